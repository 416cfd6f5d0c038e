import QtQuick
import Quorvel

// A message banner: tinted 15 % fill, radius 8. By default the error look of the sign-in
// screens: the message aligned right and taking the free width, the warning symbol at its
// right, a 1-point outline at 40 %. `leadingIcon` puts the symbol first with the message
// after it and free space to the right (used without outline on the reset screen).
Rectangle {
    id: root
    property string text: ""
    property color tint: Theme.appError
    property string iconName: "exclamationmark.triangle.fill"
    property bool outlined: true
    property bool leadingIcon: false
    property real spacing: 8
    property real padding: Theme.standardPadding

    // Announced by a screen reader when it shows, in its own words.
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text

    implicitHeight: Math.max(message.implicitHeight, symbol.height) + 2 * padding
    radius: 8
    antialiasing: true
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.15)
    border.width: outlined ? 1 : 0
    border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.4)

    SymbolIcon {
        id: symbol
        objectName: "bannerIcon"
        name: root.iconName
        size: 16
        color: root.tint
        anchors.verticalCenter: parent.verticalCenter
        x: root.leadingIcon ? root.padding : root.width - root.padding - width
    }

    Text {
        id: message
        objectName: "bannerText"
        text: root.text
        color: root.tint
        font: Theme.cairo("Cairo-Regular", 14)
        wrapMode: Text.Wrap
        horizontalAlignment: root.leadingIcon ? Text.AlignLeft : Text.AlignRight
        anchors.verticalCenter: parent.verticalCenter
        x: root.leadingIcon ? symbol.x + symbol.width + root.spacing : root.padding
        width: root.width - 2 * root.padding - symbol.width - root.spacing
    }
}
