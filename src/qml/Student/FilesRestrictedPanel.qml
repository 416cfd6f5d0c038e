import QtQuick
import QtQuick.Controls.Basic
import Qt5Compat.GraphicalEffects
import Quorvel

// The subscribers-only panel of the library: lock, title, text and the WhatsApp button that
// opens the support chat to subscribe. Its width is the owner's; its height follows the text.
Item {
    id: lockPanel

    // The support chat's green (sRGB 0.15, 0.78, 0.35).
    readonly property color whatsAppColor: Qt.rgba(0.15, 0.78, 0.35, 1)

    height: lockColumn.implicitHeight + 64
    CardBackground {
        anchors.fill: parent
    }
    Column {
        id: lockColumn
        x: 32
        y: 32
        width: parent.width - 64
        spacing: 20
        SymbolIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "lock.shield.fill"
            size: 56
            color: "orange"
        }
        ScreenText {
            objectName: "lockTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: "🔒 المحتوى للمشتركين فقط"
            font: Theme.cairo("Cairo-Bold", 24)
            color: "white"
        }
        ScreenText {
            objectName: "lockMessage"
            x: 16
            width: parent.width - 32
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: "هذا القسم مخصص للطلاب المشتركين فقط. يحتوي على ملفات الشرح، أوراق العمل، والمذكرات الخاصة بالمنهج، بالإضافة للامتحانات الدورية التفاعلية."
            font: Theme.cairo("Cairo-Regular", 14)
            color: Theme.appSecondaryText
            lineHeightMode: Text.FixedHeight
            lineHeight: lockMetrics.height + 6
            FontMetrics {
                id: lockMetrics
                font: Theme.cairo("Cairo-Regular", 14)
            }
        }
        Item {
            width: parent.width
            height: whatsAppButton.implicitHeight + 6
            DropShadow {
                anchors.fill: whatsAppButton
                source: whatsAppButton
                color: Qt.rgba(0, 0, 0, 0.3)
                radius: 6
                samples: 13
                verticalOffset: 3
                transparentBorder: true
            }
            AbstractButton {
                id: whatsAppButton
                objectName: "subscribeWhatsAppButton"
                anchors.horizontalCenter: parent.horizontalCenter
                topPadding: 14
                bottomPadding: 14
                leftPadding: 28
                rightPadding: 28
                text: "تواصل معنا عبر واتساب للاشتراك 💬"
                contentItem: Row {
                    spacing: 10
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "message.fill"
                        size: 15
                        color: "white"
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: whatsAppButton.text
                        font: Qt.font({ pixelSize: 13, weight: Font.Bold })
                        color: "white"
                    }
                }
                FocusRing {
                    cornerRadius: 12
                }
                background: Rectangle {
                    radius: 12
                    antialiasing: true
                    color: whatsAppButton.down ? Qt.darker(lockPanel.whatsAppColor, 1.15)
                                               : lockPanel.whatsAppColor
                }
                onClicked: BrowserNotice.openWhatsApp()
            }
        }
    }
}
