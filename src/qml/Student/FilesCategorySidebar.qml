import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel

// The library's category column: the heading, then one button per academic category; the
// selected one is ticked and tinted in the primary colour.
ColumnLayout {
    id: root
    objectName: "categorySidebar"

    required property StudentFilesViewModel viewModel

    spacing: 12

    ScreenText {
        Layout.alignment: Qt.AlignRight
        Layout.topMargin: 20
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        text: "الأقسام التعليمية"
        font: Qt.font({ pixelSize: 13, weight: Font.DemiBold })
        color: Theme.appMutedText
    }

    ScrollView {
        Layout.fillWidth: true
        Layout.fillHeight: true
        contentWidth: availableWidth
        clip: true

        Column {
            x: 10
            width: parent.width - 20
            spacing: 6
            Repeater {
                model: root.viewModel.categories
                delegate: AbstractButton {
                    id: categoryButton
                    required property string modelData
                    required property int index
                    readonly property bool selected: root.viewModel.selectedCategory === modelData
                    objectName: "categoryButton" + index
                    width: parent.width
                    topPadding: 10
                    bottomPadding: 10
                    leftPadding: 16
                    rightPadding: 16
                    text: modelData
                    Accessible.selectable: true
                    Accessible.selected: selected
                    contentItem: RowLayout {
                        spacing: 8
                        SymbolIcon {
                            visible: categoryButton.selected
                            name: "checkmark.circle.fill"
                            size: 14
                            color: Theme.appPrimary
                        }
                        Item {
                            Layout.fillWidth: true
                        }
                        Text {
                            Layout.maximumWidth: categoryButton.availableWidth - 22
                            text: categoryButton.text
                            font: Qt.font({ pixelSize: 13,
                                            weight: categoryButton.selected ? Font.Bold
                                                                            : Font.Normal })
                            color: categoryButton.selected ? Theme.appPrimary : "white"
                            horizontalAlignment: Text.AlignRight
                            wrapMode: Text.WordWrap
                        }
                    }
                    FocusRing {
                        cornerRadius: 8
                    }
                    background: Rectangle {
                        radius: 8
                        antialiasing: true
                        color: categoryButton.selected
                               ? Qt.rgba(Theme.appPrimary.r, Theme.appPrimary.g, Theme.appPrimary.b, 0.15)
                               : "transparent"
                        Behavior on color {
                            ColorAnimation { duration: 200 }
                        }
                    }
                    onClicked: root.viewModel.selectedCategory = modelData
                }
            }
        }
    }
}
