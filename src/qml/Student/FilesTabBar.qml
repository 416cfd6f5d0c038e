import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel

// The two tab buttons of the library, at the right end of their bar; the selected one is
// filled and outlined in the primary colour.
RowLayout {
    id: root
    objectName: "tabSelectionBar"

    required property StudentFilesViewModel viewModel

    spacing: 12

    Item {
        Layout.fillWidth: true
    }
    Repeater {
        model: root.viewModel.tabs
        delegate: AbstractButton {
            id: tabButton
            required property var modelData
            required property int index
            readonly property bool selected: root.viewModel.selectedTab === modelData.title
            objectName: "tabButton" + index
            topPadding: 10
            bottomPadding: 10
            leftPadding: 20
            rightPadding: 20
            text: modelData.title
            Accessible.selectable: true
            Accessible.selected: selected
            contentItem: Row {
                spacing: 8
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: tabButton.text
                    font: Theme.cairo("Cairo-SemiBold", 15)
                    color: tabButton.selected ? "white" : Theme.appSecondaryText
                }
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: tabButton.modelData.symbol
                    size: 15
                    color: tabButton.selected ? "white" : Theme.appSecondaryText
                }
            }
            FocusRing {
                cornerRadius: 10
            }
            background: Rectangle {
                radius: 10
                antialiasing: true
                color: tabButton.selected ? Theme.appPrimary : Theme.appCardBackground
                border.width: 1
                border.color: tabButton.selected ? Theme.appPrimary : Theme.appBorder
                Behavior on color {
                    ColorAnimation { duration: 200; easing.type: Easing.InOutQuad }
                }
            }
            onClicked: root.viewModel.selectedTab = modelData.title
        }
    }
}
