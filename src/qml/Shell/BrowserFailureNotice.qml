import QtQuick
import Quorvel

// BrowserNotice's message on a card: the warning symbol at the right, the text beside it. It is
// laid over the section, so nothing beneath moves when it comes or goes. It takes the pointer
// over its own card, so a click meant for the message never presses a control hidden under it;
// that click puts the message away.
Item {
    id: root
    objectName: "browserFailureNotice"
    // The widest the card may be; the text wraps within it.
    property real maximumWidth: 560
    readonly property real padding: 16
    readonly property real gap: 10

    visible: BrowserNotice.shown
    // Announced by a screen reader when it shows.
    Accessible.role: Accessible.AlertMessage
    Accessible.name: BrowserNotice.message
    width: Math.min(maximumWidth, message.implicitWidth + symbol.width + gap + 2 * padding)
    height: Math.max(message.height, symbol.height) + 2 * padding

    MouseArea {
        objectName: "browserFailureDismiss"
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onClicked: BrowserNotice.clear()
        onWheel: wheel => wheel.accepted = false
    }

    CardBackground {
        anchors.fill: parent
        cornerRadius: 12
        borderColor: Qt.rgba(Theme.appError.r, Theme.appError.g, Theme.appError.b, 0.5)
    }

    SymbolIcon {
        id: symbol
        name: "exclamationmark.triangle.fill"
        size: 18
        color: Theme.appError
        x: root.width - root.padding - width
        anchors.verticalCenter: parent.verticalCenter
    }

    Text {
        id: message
        objectName: "browserFailureText"
        text: BrowserNotice.message
        color: "white"
        font: Theme.cairo("Cairo-SemiBold", 14)
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignRight
        x: root.padding
        width: root.width - 2 * root.padding - symbol.width - root.gap
        anchors.verticalCenter: parent.verticalCenter
    }
}
