import QtQuick
import Quorvel

// The box around an input field: black at 30 %, radius 10, 1-point border, standard padding.
// Children are laid out by the user (usually one Row anchored to `contentArea`).
Rectangle {
    id: root
    default property alias content: contentArea.data
    property real padding: Theme.standardPadding
    readonly property alias contentArea: contentArea

    implicitHeight: contentArea.childrenRect.height + 2 * padding
    radius: Theme.fieldCornerRadius
    color: Theme.fieldFill
    border.color: Theme.appBorder
    border.width: 1
    antialiasing: true

    Item {
        id: contentArea
        anchors.fill: parent
        anchors.margins: root.padding
    }
}
