import QtQuick
import Quorvel

// A short notice of the profile: symbol and text on a tinted rounded box. It lies over the page:
// its fill is opaque, so what scrolls beneath does not show through, and it takes the clicks on
// itself, so none reaches a control it hides.
Rectangle {
    id: notice
    property color tint: Theme.appSuccess
    property string symbol: "checkmark.circle.fill"
    property alias text: noticeText.text
    property string textName: ""
    // The widest the notice may be.
    property real availableWidth: 0
    // Announced by a screen reader when it shows.
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text
    implicitWidth: noticeRow.implicitWidth + 32
    implicitHeight: noticeRow.implicitHeight + 24
    radius: 10
    antialiasing: true
    // The tint at 20 % on the page's background.
    color: Qt.tint(Theme.appBackground, Qt.rgba(tint.r, tint.g, tint.b, 0.2))
    MouseArea {
        anchors.fill: parent
    }
    Row {
        id: noticeRow
        anchors.centerIn: parent
        spacing: 8
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: notice.symbol
            size: 14
            color: notice.tint
        }
        Text {
            id: noticeText
            objectName: notice.textName
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, notice.availableWidth - 32 - 22)
            wrapMode: Text.Wrap
            // Two lines at most, so that two messages at once keep above the page's columns.
            maximumLineCount: 2
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignRight
            font.pixelSize: 11
            color: "white"
        }
    }
}
