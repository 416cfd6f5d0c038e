import QtQuick
import Quorvel

// The box around an input field: black at 30 %, radius 10, 1-point border, standard padding.
// While its field holds the keyboard (`highlighted`) the outline is the primary colour, 2
// points wide: the dark theme's focus ring of a field. Children are laid out by the user (usually one Row anchored to `contentArea`).
Rectangle {
    id: root
    default property alias content: contentArea.data
    property real padding: Theme.standardPadding
    readonly property alias contentArea: contentArea
    property bool highlighted: false

    implicitHeight: contentArea.childrenRect.height + 2 * padding
    radius: Theme.fieldCornerRadius
    color: Theme.fieldFill
    border.color: highlighted ? Theme.appPrimary : Theme.appBorder
    border.width: highlighted ? 2 : 1
    antialiasing: true

    Item {
        id: contentArea
        anchors.fill: parent
        anchors.margins: root.padding
    }
}
