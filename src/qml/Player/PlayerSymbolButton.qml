import QtQuick
import QtQuick.Controls.Basic
import Quorvel

// A plain button showing one symbol, with an optional hover help. A reader names it by its
// help, which says what it does; one without help is named where it is used.
AbstractButton {
    id: root
    property string symbol: ""
    property real symbolSize: 16
    property color symbolColor: "white"
    property bool symbolBold: false
    property string help: ""

    Accessible.name: help
    // A reader's press is a click (the template does not answer it by itself here).
    Accessible.onPressAction: clicked()

    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    FocusRing { cornerRadius: 6 }
    implicitWidth: icon.width + leftPadding + rightPadding
    implicitHeight: icon.height + topPadding + bottomPadding

    contentItem: Item {
        SymbolIcon {
            id: icon
            anchors.centerIn: parent
            width: root.symbolSize
            height: root.symbolSize
            name: root.symbol
            size: root.symbolSize
            color: root.symbolColor
            bold: root.symbolBold
            opacity: root.pressed ? 0.6 : 1
        }
    }

    HoverHelp {
        text: root.help
        shown: root.hovered
        delay: 700
    }
}
