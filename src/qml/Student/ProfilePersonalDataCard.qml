import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Quorvel

// The personal data card: name, e-mail, phone and academic category, as text or, while
// editing, as fields and the category picker; the edit button turns into the save button.
ProfileCard {
    id: root
    objectName: "personalDataCard"

    required property StudentProfileViewModel viewModel

    function withAlpha(c, a) {
        return Qt.rgba(c.r, c.g, c.b, a)
    }

    spacing: 16
    RowLayout {
        Layout.fillWidth: true
        AbstractButton {
            id: editButton
            objectName: "editSaveButton"
            readonly property bool saving: root.viewModel.isEditing
            enabled: !root.viewModel.isLoading
            opacity: enabled ? 1 : 0.5
            topPadding: 6
            bottomPadding: 6
            leftPadding: 12
            rightPadding: 12
            text: saving ? "حفظ" : "تعديل"
            contentItem: Row {
                spacing: 6
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: editButton.saving ? "checkmark" : "pencil"
                    size: 11
                    bold: true
                    color: "white"
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: editButton.text
                    font: Qt.font({ pixelSize: 10, weight: Font.Bold })
                    color: "white"
                }
            }
            FocusRing {
                cornerRadius: 6
            }
            background: Rectangle {
                radius: 6
                antialiasing: true
                color: editButton.saving ? Theme.appSuccess : Theme.appPrimary
            }
            onClicked: {
                if (saving)
                    root.viewModel.saveProfileChanges()
                else
                    root.viewModel.isEditing = true
            }
        }
        Item {
            Layout.fillWidth: true
        }
        ProfileCard.Title {
            text: "البيانات الشخصية"
        }
    }
    ProfileCard.Divider {}
    ProfileFieldRow {
        Layout.fillWidth: true
        fieldName: "nameField"
        label: "الاسم بالكامل"
        value: root.viewModel.userName
        isEditing: root.viewModel.isEditing
        editText: root.viewModel.nameText
        fieldEnabled: !root.viewModel.isLoading
        onEdited: text => root.viewModel.nameText = text
    }
    ProfileFieldRow {
        Layout.fillWidth: true
        fieldName: "emailField"
        label: "البريد الإلكتروني"
        value: root.viewModel.userEmail
        isEditing: false
    }
    ProfileFieldRow {
        Layout.fillWidth: true
        fieldName: "phoneField"
        label: "رقم الهاتف"
        value: root.viewModel.phoneDisplay
        isEditing: root.viewModel.isEditing
        editText: root.viewModel.phoneText
        fieldEnabled: !root.viewModel.isLoading
        onEdited: text => root.viewModel.phoneText = text
    }
    RowLayout {
        objectName: "categoryRow"
        Layout.fillWidth: true
        ComboBox {
            id: categoryPicker
            objectName: "categoryPicker"
            Accessible.name: "القسم التعليمي"
            visible: root.viewModel.isEditing
            enabled: !root.viewModel.isLoading
            Layout.fillWidth: true
            // Never narrower than the longest category needs, so the chosen one shows whole.
            Layout.minimumWidth: Math.ceil(fieldProbe.implicitWidth) + leftPadding + rightPadding
                                 + contentItem.leftPadding + contentItem.rightPadding
            model: root.viewModel.categoryChoices
            currentIndex: root.viewModel.categoryChoices.indexOf(
                              root.viewModel.selectedCategory)
            displayText: root.viewModel.selectedCategory
            font.pixelSize: 13
            // Dark like the text fields beside it, with its list too.
            palette.dark: "white"
            palette.text: "white"
            palette.buttonText: "white"
            palette.window: Theme.appCardBackground
            palette.base: Theme.appCardBackground
            palette.light: Theme.appCardBackground
            palette.mid: Theme.appPrimary
            palette.highlight: Theme.appPrimary
            palette.highlightedText: "white"
            // The widest category as the field shows it and as the open list sets it (the
            // chosen entry semibold): each probe lays all of them out, one to a line.
            Text {
                id: fieldProbe
                visible: false
                text: root.viewModel.categoryChoices.join("\n")
                font: categoryPicker.font
            }
            Text {
                id: entryProbe
                visible: false
                text: fieldProbe.text
                font: Qt.font({ family: categoryPicker.font.family,
                                pixelSize: categoryPicker.font.pixelSize,
                                weight: Font.DemiBold })
            }
            // The open list's entries: white on the card's fill, the highlighted one on a deep
            // primary, each aligned with the shown value at the right.
            delegate: ItemDelegate {
                id: choice
                required property int index
                required property string modelData
                objectName: "categoryChoice" + index
                width: ListView.view ? ListView.view.width : 0
                leftPadding: 12
                rightPadding: categoryPicker.rightPadding + 8
                text: modelData
                font.pixelSize: categoryPicker.font.pixelSize
                font.weight: categoryPicker.currentIndex === index
                             ? Font.DemiBold : Font.Normal
                highlighted: categoryPicker.highlightedIndex === index
                hoverEnabled: categoryPicker.hoverEnabled
                contentItem: Text {
                    objectName: "categoryChoiceText"
                    text: choice.text
                    font: choice.font
                    color: "white"
                    verticalAlignment: Text.AlignVCenter
                    horizontalAlignment: Text.AlignRight
                    elide: Text.ElideRight
                }
                background: Rectangle {
                    objectName: "categoryChoiceFill"
                    implicitHeight: 34
                    color: choice.down ? Qt.tint(Theme.appCardBackground,
                                                 root.withAlpha(Theme.appPrimary, 0.5))
                         : choice.highlighted ? Qt.tint(Theme.appCardBackground,
                                                        root.withAlpha(Theme.appPrimary, 0.35))
                         : Theme.appCardBackground
                }
            }
            // The list as wide as its longest entry needs, never narrower than the field, its
            // right edge on the field's, so that every entry ends where the field's value does.
            popup: T.Popup {
                y: categoryPicker.height
                width: Math.max(categoryPicker.width,
                                Math.ceil(entryProbe.implicitWidth) + 12
                                + categoryPicker.rightPadding + 8)
                x: categoryPicker.width - width
                height: Math.min(contentItem.implicitHeight,
                                 categoryPicker.Window.height - topMargin - bottomMargin)
                topMargin: 6
                bottomMargin: 6
                leftMargin: 6
                rightMargin: 6
                contentItem: ListView {
                    clip: true
                    implicitHeight: contentHeight
                    model: categoryPicker.delegateModel
                    currentIndex: categoryPicker.highlightedIndex
                    highlightMoveDuration: 0
                    Rectangle {
                        z: 10
                        width: parent.width
                        height: parent.height
                        color: "transparent"
                        border.color: categoryPicker.palette.mid
                    }
                    T.ScrollIndicator.vertical: ScrollIndicator {}
                }
                background: Rectangle {
                    color: categoryPicker.palette.window
                }
            }
            contentItem: Text {
                objectName: "categoryPickerText"
                leftPadding: 4
                rightPadding: 8
                text: categoryPicker.displayText
                font: categoryPicker.font
                color: "white"
                verticalAlignment: Text.AlignVCenter
                horizontalAlignment: Text.AlignRight
                elide: Text.ElideRight
            }
            background: Rectangle {
                implicitHeight: 30
                radius: 5
                color: Theme.fieldFill
                border.width: 1
                border.color: categoryPicker.activeFocus
                              ? Theme.appPrimary : Qt.rgba(1, 1, 1, 0.2)
            }
            onActivated: index => root.viewModel.selectedCategory
                         = root.viewModel.categoryChoices[index]
        }
        Item {
            visible: !root.viewModel.isEditing
            Layout.fillWidth: true
        }
        ScreenText {
            objectName: "categoryValue"
            Accessible.name: "القسم التعليمي: " + text
            visible: !root.viewModel.isEditing
            text: root.viewModel.userCategory
            font.pixelSize: 13
            color: "white"
        }
        Text {
            // 120 wide; what the picker needs beyond its share comes from the label's own
            // free space, never from its text.
            Layout.fillWidth: true
            Layout.preferredWidth: 120
            Layout.maximumWidth: 120
            Layout.minimumWidth: implicitWidth
            text: "القسم التعليمي"
            font.pixelSize: 11
            color: Theme.appSecondaryText
            horizontalAlignment: Text.AlignRight
        }
    }
}
