import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Quorvel

// The home section: the banner carousel, the subscription card for students without a
// subscription, the welcome card beside the intro video, and two information cards. Built anew
// on every visit, with a new view model that reads the platform settings again; it starts from
// the settings the last read kept, so the first state shown is whole.
Item {
    id: root
    objectName: "studentHomeView"

    readonly property StudentHomeViewModel viewModel: StudentHomeViewModel {}

    function boldFont(face, size) {
        const f = Theme.cairo(face, size)
        f.bold = true
        return f
    }
    // The system text styles the screen uses.
    readonly property font headlineFont: Qt.font({ pixelSize: 15, bold: true })
    readonly property font subheadlineFont: Qt.font({ pixelSize: 13 })

    Rectangle {
        anchors.fill: parent
        color: Theme.appBackground
    }

    // A control inside the scroll view that the keyboard moves to is scrolled into view.
    FocusFollower {
        flickable: scroll.contentItem
    }

    ScrollView {
        id: scroll
        objectName: "homeScroll"
        anchors.fill: parent
        // Shown once its first state is known whole (see StudentHomeViewModel::showsContent).
        visible: root.viewModel.showsContent
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        ColumnLayout {
            id: content
            width: scroll.availableWidth
            spacing: 24

            // Padding: 24 at the sides, 32 at the bottom (the carousel brings 16 on top).
            readonly property real side: 24

            BannerCarouselView {
                objectName: "homeCarousel"
                visible: root.viewModel.bannerCount > 0
                Layout.fillWidth: true
                Layout.leftMargin: content.side
                Layout.rightMargin: content.side
                Layout.topMargin: 16
                Layout.preferredHeight: implicitHeight
                banners: root.viewModel.banners
            }

            // The subscription card.
            Item {
                id: subscriptionCard
                objectName: "subscriptionCard"
                visible: root.viewModel.showsSubscriptionCard
                Layout.fillWidth: true
                Layout.leftMargin: content.side
                Layout.rightMargin: content.side
                Layout.preferredHeight: subscriptionRow.implicitHeight + 40

                DiagonalGradient {
                    anchors.fill: parent
                    radius: 16
                    startColor: Theme.colorFromHex("#8E2DE2")
                    endColor: Theme.colorFromHex("#4A00E0")
                }
                RowLayout {
                    id: subscriptionRow
                    anchors.fill: parent
                    anchors.margins: 20
                    spacing: 20

                    AbstractButton {
                        id: whatsAppButton
                        objectName: "subscribeWhatsAppButton"
                        Accessible.name: "تفعيل الاشتراك عبر واتساب 💬"
                        Layout.alignment: Qt.AlignVCenter
                        topPadding: 14
                        bottomPadding: 14
                        leftPadding: 24
                        rightPadding: 24
                        onClicked: root.viewModel.openWhatsAppSupport()
                        contentItem: Row {
                            spacing: 8
                            SymbolIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "message.fill"
                                size: 16
                                color: "white"
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "تفعيل الاشتراك عبر واتساب 💬"
                                font: root.headlineFont
                                color: "white"
                            }
                        }
                        FocusRing {
                            cornerRadius: 4
                        }
                        background: Item {
                            DropShadow {
                                anchors.fill: buttonFill
                                source: buttonFill
                                verticalOffset: 2
                                radius: 4
                                samples: 9
                                color: Qt.rgba(0, 0, 0, 0.3)
                                transparentBorder: true
                            }
                            Rectangle {
                                id: buttonFill
                                anchors.fill: parent
                                radius: 12
                                color: Qt.rgba(0.15, 0.78, 0.35, whatsAppButton.down ? 0.8 : 1)
                                antialiasing: true
                            }
                        }
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    ColumnLayout {
                        Layout.alignment: Qt.AlignVCenter
                        Layout.maximumWidth: subscriptionRow.width - whatsAppButton.width - 20
                        spacing: 8

                        RowLayout {
                            Layout.alignment: Qt.AlignRight
                            spacing: 8
                            ScreenText {
                                objectName: "subscriptionTitle"
                                text: "باقة الاشتراك المميز ✨"
                                font: Theme.cairo("Cairo-Bold", 20)
                                color: "white"
                            }
                            SymbolIcon {
                                name: "star.circle.fill"
                                size: 22
                                color: "orange"
                            }
                        }
                        ScreenText {
                            Layout.alignment: Qt.AlignRight
                            Layout.fillWidth: true
                            text: "اشترك الآن لتفعيل كافة الدروس والفيديوهات وتحميلها للمشاهدة بدون إنترنت!"
                            font: Theme.cairo("Cairo-Regular", 14)
                            color: Theme.appSecondaryText
                            horizontalAlignment: Text.AlignRight
                            wrapMode: Text.WordWrap
                        }
                    }
                }
            }

            // The welcome card beside the intro video.
            RowLayout {
                objectName: "introVideoAndWelcomeSection"
                Layout.fillWidth: true
                Layout.leftMargin: content.side
                Layout.rightMargin: content.side
                spacing: 20

                Item {
                    id: welcomeCard
                    objectName: "welcomeCard"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    Layout.fillHeight: true
                    Layout.minimumHeight: welcomeColumn.implicitHeight + 40
                    implicitHeight: welcomeColumn.implicitHeight + 40

                    CardBackground {
                        anchors.fill: parent
                        cornerRadius: 16
                    }
                    ColumnLayout {
                        id: welcomeColumn
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.margins: 20
                        spacing: 14

                        RowLayout {
                            Layout.alignment: Qt.AlignHCenter
                            spacing: 8
                            SymbolIcon {
                                name: "graduationcap.fill"
                                size: 22
                                color: Theme.appPrimary
                            }
                            ScreenText {
                                text: "منصة كورفيل للرياضيات"
                                font: root.boldFont("Cairo-Bold", 20)
                                color: "white"
                            }
                        }
                        ScreenText {
                            objectName: "welcomeText"
                            Layout.fillWidth: true
                            text: root.viewModel.welcomeText
                            font: Theme.cairo("Cairo-Regular", 14)
                            color: Qt.rgba(1, 1, 1, 0.9)
                            lineHeightMode: Text.FixedHeight
                            lineHeight: fontMetrics.height + 6
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.WordWrap
                            FontMetrics {
                                id: fontMetrics
                                font: Theme.cairo("Cairo-Regular", 14)
                            }
                        }
                    }
                }

                Item {
                    id: videoCard
                    objectName: "introVideoCard"
                    visible: root.viewModel.showsVideoCard
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    implicitHeight: videoColumn.implicitHeight + 40
                    Layout.preferredHeight: implicitHeight

                    CardBackground {
                        anchors.fill: parent
                        cornerRadius: 16
                    }
                    ColumnLayout {
                        id: videoColumn
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.margins: 20
                        spacing: 14

                        RowLayout {
                            Layout.alignment: Qt.AlignRight
                            spacing: 8
                            ScreenText {
                                text: "الفيديو التعريفي بالمنصة"
                                font: Theme.cairo("Cairo-Bold", 20)
                                color: "white"
                            }
                            SymbolIcon {
                                name: "play.circle.fill"
                                size: 22
                                color: Theme.appPrimary
                            }
                        }
                        Item {
                            Layout.fillWidth: true
                            Layout.preferredHeight: 240

                            DropShadow {
                                anchors.fill: videoShape
                                source: videoShape
                                verticalOffset: 3
                                radius: 6
                                samples: 13
                                color: Qt.rgba(0, 0, 0, 0.4)
                                transparentBorder: true
                            }
                            Rectangle {
                                id: videoShape
                                anchors.fill: parent
                                radius: 12
                                color: "black"
                            }
                            Loader {
                                id: introVideo
                                objectName: "introVideoLoader"
                                anchors.fill: parent
                                // Only with a link: the web engine loads on the first video.
                                active: root.viewModel.showsVideoCard
                                sourceComponent: YouTubeWebView {
                                    urlString: root.viewModel.introVideoUrl
                                    layer.enabled: true
                                    layer.effect: OpacityMask {
                                        maskSource: Rectangle {
                                            width: introVideo.width
                                            height: introVideo.height
                                            radius: 12
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // The two information cards.
            RowLayout {
                objectName: "staticBannersGridSection"
                Layout.fillWidth: true
                Layout.leftMargin: content.side
                Layout.rightMargin: content.side
                Layout.bottomMargin: 32
                spacing: 20

                Repeater {
                    model: [
                        {
                            symbol: "book.closed.circle.fill",
                            title: "متاح على المنصة دروس رياضيات للثانوية العامة",
                            from: "#6366F1",
                            to: "#8E2DE2"
                        },
                        {
                            symbol: "star.circle.fill",
                            title: "مميزات الاشتراك في المنصة",
                            from: "#4A00E0",
                            to: "#8E2DE2"
                        }
                    ]
                    delegate: Item {
                        id: infoCard
                        required property var modelData
                        required property int index
                        objectName: "infoCard" + index
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.alignment: Qt.AlignVCenter
                        implicitHeight: infoColumn.implicitHeight + 48

                        DiagonalGradient {
                            anchors.fill: parent
                            radius: 16
                            startColor: Theme.colorFromHex(infoCard.modelData.from)
                            endColor: Theme.colorFromHex(infoCard.modelData.to)
                        }
                        ColumnLayout {
                            id: infoColumn
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            anchors.margins: 24
                            spacing: 12

                            SymbolIcon {
                                Layout.alignment: Qt.AlignHCenter
                                name: infoCard.modelData.symbol
                                size: 36
                                color: "white"
                            }
                            ScreenText {
                                objectName: "infoTitle"
                                Layout.fillWidth: true
                                text: infoCard.modelData.title
                                font: root.headlineFont
                                color: "white"
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.WordWrap
                            }
                            ScreenText {
                                objectName: "infoBody"
                                Layout.fillWidth: true
                                text: infoCard.index === 0
                                      ? "• توجيهي علمي (فصل أول وفصل ثاني)\n• توجيهي أدبي (فصل أول وفصل ثاني)"
                                      : root.viewModel.featuresText
                                font: root.subheadlineFont
                                color: Qt.rgba(1, 1, 1, 0.95)
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.WordWrap
                                lineHeightMode: Text.FixedHeight
                                lineHeight: bodyMetrics.height + 4
                                FontMetrics {
                                    id: bodyMetrics
                                    font: root.subheadlineFont
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
