import QtQuick

// The keyboard's focus ring around a control (its parent by default): shown only while Tab or
// Shift+Tab gave it the focus (`visualFocus`), drawn just outside its edges so that it shows
// on any fill, dark or coloured.
Rectangle {
    property Item control: parent
    property real cornerRadius: 8

    objectName: "focusRing"
    anchors.fill: control
    anchors.margins: -3
    z: 100
    visible: control !== null && control.visualFocus === true
    radius: cornerRadius + 3
    color: "transparent"
    border.color: Qt.rgba(1, 1, 1, 0.85)
    border.width: 2
    antialiasing: true
}
