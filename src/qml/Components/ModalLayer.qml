import QtQuick
import Quorvel

// A layer over what lies beneath it (lay it over that area with anchors.fill). While `shown`
// it takes every click, wheel turn and hover over its area and holds the keyboard: Tab cycles
// through its own controls and no key reaches anything beneath. When it goes, the focus
// returns to the item that had it, or to `focusFallback` when that one is gone. The content
// (the default property) lies above the input shield; `initialFocusItem` (or the content's
// own `focus: true`) names the control that takes the keyboard first.
FocusScope {
    id: root
    property bool shown: false
    property Item focusFallback: null
    // The control that takes the keyboard each time the layer is shown.
    property Item initialFocusItem: null
    default property alias content: contentArea.data

    visible: shown
    enabled: shown

    MouseArea {
        objectName: "layerInputShield"
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        preventStealing: true
        onWheel: wheel => wheel.accepted = true
    }

    FocusScope {
        id: contentArea
        anchors.fill: parent
        focus: true
    }

    FocusTrap {
        scope: root
        fallback: root.focusFallback
        initialItem: root.initialFocusItem
        active: root.shown && root.visible
    }
}
