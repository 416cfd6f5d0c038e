import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel

// One card of the library's lists, a PDF file or an exam: title and category beside the
// coloured tile, then the open button and the caption. The two kinds differ only in the
// properties the list sets; only the button reacts, through activated().
Item {
    id: card
    required property var item
    property color tileColor: "red"
    property string tileSymbol: ""
    property string buttonText: ""
    property string buttonSymbol: ""
    property color buttonColor: Theme.appPrimary
    property string captionText: ""
    property string captionSymbol: ""
    signal activated()

    implicitHeight: cardContent.implicitHeight + 32

    CardBackground {
        anchors.fill: parent
    }

    ColumnLayout {
        id: cardContent
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                ScreenText {
                    objectName: "cardTitle"
                    Layout.fillWidth: true
                    text: card.item.title
                    font: Theme.cairo("Cairo-SemiBold", 15)
                    color: "white"
                    horizontalAlignment: Text.AlignRight
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                ScreenText {
                    objectName: "cardCategory"
                    Layout.fillWidth: true
                    text: card.item.categoryId
                    font: Theme.cairo("Cairo-Regular", 12)
                    color: Theme.appSecondaryText
                    horizontalAlignment: Text.AlignRight
                    wrapMode: Text.Wrap
                }
            }
            Rectangle {
                objectName: "cardTile"
                Layout.preferredWidth: 44
                Layout.preferredHeight: 44
                radius: 10
                antialiasing: true
                color: Qt.rgba(card.tileColor.r, card.tileColor.g, card.tileColor.b, 0.15)
                SymbolIcon {
                    anchors.centerIn: parent
                    name: card.tileSymbol
                    size: 22
                    color: card.tileColor
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.appBorder
        }

        RowLayout {
            Layout.fillWidth: true
            AbstractButton {
                id: openButton
                objectName: "cardButton"
                topPadding: 6
                bottomPadding: 6
                leftPadding: 12
                rightPadding: 12
                text: card.buttonText
                // The file's title tells it from the other cards' buttons.
                Accessible.description: card.item.title
                contentItem: Row {
                    spacing: 6
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: card.buttonSymbol
                        size: 12
                        color: "white"
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: openButton.text
                        font: Theme.cairo("Cairo-Regular", 12)
                        color: "white"
                    }
                }
                FocusRing {
                    cornerRadius: 6
                }
                background: Rectangle {
                    radius: 6
                    antialiasing: true
                    color: openButton.down ? Qt.darker(card.buttonColor, 1.15) : card.buttonColor
                }
                onClicked: card.activated()
            }
            Item {
                Layout.fillWidth: true
            }
            Row {
                spacing: 4
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: card.captionSymbol
                    size: 12
                    color: Theme.appMutedText
                }
                ScreenText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.captionText
                    font: Theme.cairo("Cairo-Regular", 12)
                    color: Theme.appMutedText
                }
            }
        }
    }
}
