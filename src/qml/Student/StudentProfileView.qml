import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Quorvel

// The profile section: the student's details and subscription, the personal-data form with
// its save, the account number and details copied to the clipboard, the policy pages, the
// support chat and sign-out. The sign-out button asks the shell to raise its confirmation
// dialog (signOutRequested); the shell signs out when it is confirmed.
Item {
    id: root
    objectName: "studentProfileView"

    readonly property StudentProfileViewModel viewModel: StudentProfileViewModel {}
    // Held so that the first visit of the profile starts the network monitor.
    readonly property NetworkMonitor networkMonitor: NetworkMonitor

    signal signOutRequested()

    readonly property color whatsAppColor: Qt.rgba(0.15, 0.78, 0.35, 1)

    // The system text styles used here, at their standard sizes.
    function styleFont(size, bold) {
        return Qt.font({ pixelSize: size, weight: bold ? Font.Bold : Font.Normal })
    }
    function monoFont(size) {
        return Qt.font({ family: "monospace", pixelSize: size })
    }
    function withAlpha(c, a) {
        return Qt.rgba(c.r, c.g, c.b, a)
    }
    function boldCairo(face, size) {
        const f = Theme.cairo(face, size)
        f.bold = true
        return f
    }

    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    Rectangle {
        anchors.fill: parent
        color: Theme.appBackground
    }

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.appBorder
    }

    component CardTitle: Text {
        Layout.alignment: Qt.AlignRight
        font: Theme.cairo("Cairo-Bold", 20)
        color: "white"
        horizontalAlignment: Text.AlignRight
    }

    // A card of the two columns: content right-aligned, 20 points of padding.
    component Card: Item {
        id: card
        default property alias content: cardColumn.data
        property real spacing: 14
        Layout.fillWidth: true
        implicitHeight: cardColumn.implicitHeight + 40
        CardBackground {
            anchors.fill: parent
        }
        ColumnLayout {
            id: cardColumn
            x: 20
            y: 20
            width: parent.width - 40
            spacing: card.spacing
        }
    }

    component PolicyButton: AbstractButton {
        id: policy
        Layout.fillWidth: true
        padding: 12
        contentItem: RowLayout {
            SymbolIcon {
                name: "chevron.left"
                size: 10
                color: Theme.appSecondaryText
            }
            Item {
                Layout.fillWidth: true
            }
            Text {
                text: policy.text
                font: Theme.cairo("Cairo-Regular", 14)
                color: "white"
            }
        }
        background: Rectangle {
            radius: 8
            antialiasing: true
            color: policy.down ? Qt.lighter(Theme.appBackground, 1.6) : Theme.appBackground
            border.width: 1
            border.color: Theme.appBorder
        }
    }

    // A full-width coloured button of the policies card.
    component WideButton: AbstractButton {
        id: wide
        property string symbol: ""
        property color fill: "white"
        property real iconSpacing: 10
        Layout.fillWidth: true
        topPadding: 12
        bottomPadding: 12
        contentItem: Item {
            implicitHeight: wideRow.implicitHeight
            Row {
                id: wideRow
                anchors.centerIn: parent
                spacing: wide.iconSpacing
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: wide.symbol
                    size: 15
                    color: "white"
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: wide.text
                    font: root.boldCairo("Cairo-SemiBold", 15)
                    color: "white"
                }
            }
        }
        background: Rectangle {
            radius: 10
            antialiasing: true
            color: wide.down ? Qt.darker(wide.fill, 1.15) : wide.fill
        }
    }

    // A short notice: symbol and text on a tinted rounded box.
    component Notice: Rectangle {
        id: notice
        property color tint: Theme.appSuccess
        property string symbol: "checkmark.circle.fill"
        property alias text: noticeText.text
        property string textName: ""
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: root.width - 48
        implicitWidth: noticeRow.implicitWidth + 32
        implicitHeight: noticeRow.implicitHeight + 24
        radius: 10
        antialiasing: true
        color: Qt.rgba(tint.r, tint.g, tint.b, 0.2)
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
                width: Math.min(implicitWidth, root.width - 48 - 32 - 22)
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignRight
                font.pixelSize: 11
                color: "white"
            }
        }
    }

    Flickable {
        id: scroller
        objectName: "profileScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: page.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AsNeeded
        }

        ColumnLayout {
            id: page
            x: 24
            width: scroller.width - 48
            spacing: 24

            // Header: title and name, then the logo.
            RowLayout {
                objectName: "headerView"
                Layout.fillWidth: true
                Layout.topMargin: 16
                spacing: 16
                Item {
                    Layout.fillWidth: true
                }
                ColumnLayout {
                    spacing: 4
                    Text {
                        Layout.alignment: Qt.AlignRight
                        text: "الملف الشخصي وإعدادات الحساب"
                        font: Theme.cairo("Cairo-Bold", 24)
                        color: "white"
                    }
                    Text {
                        objectName: "headerName"
                        Layout.alignment: Qt.AlignRight
                        text: root.viewModel.headerName
                        font: Theme.cairo("Cairo-Regular", 14)
                        color: Theme.appSecondaryText
                    }
                }
                AppLogoView {
                    size: 64
                }
            }

            Notice {
                objectName: "copiedAlertView"
                visible: root.viewModel.showCopiedAlert
                textName: "copiedAlertText"
                text: "تم نسخ " + root.viewModel.copiedFieldName + " إلى الحافظة بنجاح!"
            }

            // The last save's result, for a few seconds.
            Notice {
                objectName: "saveResultView"
                visible: root.viewModel.showToast
                textName: "saveResultText"
                tint: root.viewModel.toastIsError ? Theme.appError : Theme.appSuccess
                symbol: root.viewModel.toastIsError ? "exclamationmark.triangle.fill"
                                                    : "checkmark.circle.fill"
                text: root.viewModel.toastMessage
            }

            RowLayout {
                id: columns
                Layout.fillWidth: true
                spacing: 20

                // Left column: subscription, policies and contact.
                ColumnLayout {
                    objectName: "leftColumnPoliciesView"
                    Layout.alignment: Qt.AlignTop
                    // Two equal halves of whatever the row gets; sizing them from the row's own
                    // width left the first layout stuck at zero.
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    spacing: 20

                    Card {
                        objectName: "subscriptionCard"
                        CardTitle {
                            text: "إعدادات الحساب وحالة الاشتراك"
                        }
                        Divider {}
                        Rectangle {
                            Layout.fillWidth: true
                            implicitHeight: statusRow.implicitHeight + 24
                            radius: 8
                            antialiasing: true
                            color: Theme.appBackground
                            RowLayout {
                                id: statusRow
                                anchors.fill: parent
                                anchors.margins: 12
                                Text {
                                    objectName: "subscriptionStatus"
                                    text: root.viewModel.subscriptionText
                                    font: root.styleFont(10, true)
                                    color: root.viewModel.isSubscribed ? Theme.appSuccess : "orange"
                                }
                                Item {
                                    Layout.fillWidth: true
                                }
                                Text {
                                    text: "حالة الاشتراك"
                                    font.pixelSize: 10
                                    color: Theme.appSecondaryText
                                }
                            }
                        }
                    }

                    Card {
                        objectName: "policiesCard"
                        CardTitle {
                            text: "السياسات والتواصل 📄"
                        }
                        Divider {}
                        PolicyButton {
                            objectName: "privacyButton"
                            text: "سياسة الخصوصية 📄"
                            onClicked: root.viewModel.openPrivacyPolicy()
                        }
                        PolicyButton {
                            objectName: "refundButton"
                            text: "سياسة الاسترجاع 💰"
                            onClicked: root.viewModel.openRefundPolicy()
                        }
                        Item {
                            Layout.fillWidth: true
                            implicitHeight: supportButton.implicitHeight
                            DropShadow {
                                anchors.fill: supportButton
                                source: supportButton
                                color: Qt.rgba(0, 0, 0, 0.3)
                                radius: 4
                                samples: 9
                                verticalOffset: 2
                                transparentBorder: true
                            }
                            WideButton {
                                id: supportButton
                                objectName: "profileSupportButton"
                                width: parent.width
                                text: "تواصل مع الدعم الفني عبر واتساب 💬"
                                symbol: "message.fill"
                                fill: root.whatsAppColor
                                onClicked: AppConstants.openWhatsApp()
                            }
                        }
                        Divider {}
                        WideButton {
                            objectName: "profileSignOutButton"
                            text: "تسجيل الخروج 🚪"
                            symbol: "arrow.right.square.fill"
                            iconSpacing: 8
                            fill: Qt.rgba(Theme.appError.r, Theme.appError.g, Theme.appError.b, 0.85)
                            onClicked: root.signOutRequested()
                        }
                    }
                }

                // Right column: personal data and account information.
                ColumnLayout {
                    objectName: "rightColumnProfileView"
                    Layout.alignment: Qt.AlignTop
                    // Two equal halves of whatever the row gets; sizing them from the row's own
                    // width left the first layout stuck at zero.
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    spacing: 20

                    Card {
                        objectName: "personalDataCard"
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
                                        font: root.styleFont(10, true)
                                        color: "white"
                                    }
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
                            CardTitle {
                                text: "البيانات الشخصية"
                            }
                        }
                        Divider {}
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
                                visible: root.viewModel.isEditing
                                enabled: !root.viewModel.isLoading
                                Layout.fillWidth: true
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
                                // The open list's entries: white on the card's fill, the
                                // highlighted one on a deep primary, each aligned with the
                                // shown value at the right.
                                delegate: ItemDelegate {
                                    id: choice
                                    required property int index
                                    required property string modelData
                                    objectName: "categoryChoice" + index
                                    width: ListView.view ? ListView.view.width : 0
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
                                contentItem: Text {
                                    objectName: "categoryPickerText"
                                    leftPadding: categoryPicker.indicator.width + 4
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
                            Text {
                                objectName: "categoryValue"
                                visible: !root.viewModel.isEditing
                                text: root.viewModel.userCategory
                                font.pixelSize: 13
                                color: "white"
                            }
                            Text {
                                Layout.preferredWidth: 120
                                text: "القسم التعليمي"
                                font.pixelSize: 11
                                color: Theme.appSecondaryText
                                horizontalAlignment: Text.AlignRight
                            }
                        }
                    }

                    Card {
                        objectName: "accountInfoCard"
                        spacing: 16
                        CardTitle {
                            text: "معلومات الحساب 🔐"
                        }
                        Divider {}
                        RowLayout {
                            Layout.fillWidth: true
                            AbstractButton {
                                id: copyButton
                                objectName: "copyUidButton"
                                topPadding: 6
                                bottomPadding: 6
                                leftPadding: 10
                                rightPadding: 10
                                text: "نسخ"
                                contentItem: Row {
                                    spacing: 4
                                    SymbolIcon {
                                        anchors.verticalCenter: parent.verticalCenter
                                        name: "doc.on.doc"
                                        size: 11
                                        color: Theme.appPrimary
                                    }
                                    Text {
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: copyButton.text
                                        font.pixelSize: 10
                                        color: Theme.appPrimary
                                    }
                                }
                                background: Rectangle {
                                    radius: 6
                                    antialiasing: true
                                    color: Theme.appBackground
                                }
                                onClicked: root.viewModel.copyAccountNumber()
                            }
                            Item {
                                Layout.fillWidth: true
                            }
                            ColumnLayout {
                                spacing: 4
                                Text {
                                    Layout.alignment: Qt.AlignRight
                                    text: "رقم الحساب الفريد (UID)"
                                    font.pixelSize: 10
                                    color: Theme.appSecondaryText
                                }
                                Text {
                                    objectName: "uidValue"
                                    Layout.alignment: Qt.AlignRight
                                    text: root.viewModel.userUid
                                    font: root.monoFont(10)
                                    color: "white"
                                }
                            }
                        }
                        AbstractButton {
                            id: copyAllButton
                            objectName: "copyAllButton"
                            Layout.fillWidth: true
                            topPadding: 10
                            bottomPadding: 10
                            text: "نسخ معلومات الحساب لإرسالها للإدارة 📋"
                            contentItem: Item {
                                implicitHeight: copyAllRow.implicitHeight
                                Row {
                                    id: copyAllRow
                                    anchors.centerIn: parent
                                    spacing: 8
                                    SymbolIcon {
                                        anchors.verticalCenter: parent.verticalCenter
                                        name: "doc.on.doc.fill"
                                        size: 11
                                        color: "white"
                                    }
                                    Text {
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: copyAllButton.text
                                        font: root.styleFont(10, true)
                                        color: "white"
                                    }
                                }
                            }
                            background: Rectangle {
                                radius: 8
                                antialiasing: true
                                color: Qt.rgba(1, 1, 1, copyAllButton.down ? 0.22 : 0.15)
                            }
                            onClicked: root.viewModel.copyAccountInfo()
                        }
                    }
                }
            }
        }
    }
}
