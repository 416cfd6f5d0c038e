import QtQuick
import Qt5Compat.GraphicalEffects
import Quorvel

// The home banners, one at a time in a card 280 high, the next one every 4.5 s, with one dot
// per banner that also selects it. Only the shown banner's card exists (so an image is asked
// for only when its banner comes on show); the one leaving fades out.
Item {
    id: root
    objectName: "bannerCarousel"

    // Rows of StudentHomeViewModel.banners.
    property var banners: []
    readonly property int count: banners ? banners.length : 0
    property int currentIndex: 0

    visible: count > 0
    implicitHeight: count > 0 ? column.implicitHeight : 0

    // One timer tick: the next banner, round the end; nothing without banners.
    function advance() {
        if (count === 0)
            return
        currentIndex = (currentIndex + 1) % count
    }
    function select(position) {
        if (position >= 0 && position < count)
            currentIndex = position
    }

    // A new, shorter list never leaves the index past its end; a new list restarts the clock.
    onCountChanged: {
        if (currentIndex >= count)
            currentIndex = 0
    }
    // restart() would start the clock even for an empty list, which the binding cannot undo.
    onBannersChanged: {
        if (banners && banners.length > 0)
            ticker.restart()
        else
            ticker.stop()
    }

    Timer {
        id: ticker
        objectName: "bannerTimer"
        interval: 4500
        repeat: true
        running: root.count > 0
        onTriggered: root.advance()
    }

    Column {
        id: column
        width: parent.width
        spacing: 12

        Item {
            id: stage
            objectName: "bannerStage"
            width: parent.width
            height: 280

            Repeater {
                model: root.count
                delegate: Loader {
                    id: slot
                    required property int index
                    readonly property bool shown: index === root.currentIndex
                    // Read through these: a list that just shrank may no longer hold this one.
                    readonly property var banner: index < root.count ? root.banners[index] : null
                    readonly property bool bannerHasImage: banner ? !!banner.hasImage : false
                    readonly property string bannerImageUrl: banner ? banner.imageUrl || "" : ""
                    readonly property string bannerTitle: banner ? banner.title || "" : ""
                    readonly property string bannerSubtitle: banner ? banner.subtitle || "" : ""
                    readonly property string bannerBadge: banner ? banner.badgeText || "" : ""
                    readonly property bool bannerShowsBadge: banner ? !!banner.showsBadge : false
                    objectName: "bannerSlot" + index
                    width: stage.width
                    height: stage.height
                    active: shown || leaving.running
                    opacity: 0
                    scale: 0.98

                    onShownChanged: {
                        if (shown) {
                            leaving.stop()
                            entering.restart()
                        } else {
                            entering.stop()
                            leaving.restart()
                        }
                    }
                    Component.onCompleted: {
                        if (shown) {
                            opacity = 1
                            scale = 1
                        }
                    }

                    ParallelAnimation {
                        id: entering
                        NumberAnimation {
                            target: slot; property: "opacity"; from: 0; to: 1; duration: 500
                            easing.type: Easing.InOutQuad
                        }
                        NumberAnimation {
                            target: slot; property: "scale"; from: 0.98; to: 1; duration: 500
                            easing.type: Easing.InOutQuad
                        }
                    }
                    NumberAnimation {
                        id: leaving
                        target: slot; property: "opacity"; to: 0; duration: 500
                        easing.type: Easing.InOutQuad
                    }

                    sourceComponent: Item {
                        objectName: "bannerCard"
                        readonly property bool hasImage: slot.bannerHasImage
                        layer.enabled: true
                        layer.effect: DropShadow {
                            horizontalOffset: 0
                            verticalOffset: 5
                            radius: 10
                            samples: 21
                            color: Qt.rgba(0, 0, 0, 0.3)
                            transparentBorder: true
                        }

                        Loader {
                            anchors.fill: parent
                            sourceComponent: parent.hasImage ? imageCard : drawnCard
                        }
                        Rectangle {
                            objectName: "bannerOutline"
                            anchors.fill: parent
                            radius: 16
                            color: "transparent"
                            border.width: 1
                            border.color: Qt.rgba(Theme.appPrimary.r, Theme.appPrimary.g,
                                                  Theme.appPrimary.b, 0.4)
                            antialiasing: true
                        }

                        Component {
                            id: imageCard
                            CachedBannerImageView {
                                url: slot.bannerImageUrl
                            }
                        }
                        Component {
                            id: drawnCard
                            Item {
                                objectName: "bannerGradientCard"
                                DiagonalGradient {
                                    anchors.fill: parent
                                    radius: 16
                                    startColor: Theme.colorFromHex("#3730A3")
                                    middleColor: Theme.colorFromHex("#1E1B4B")
                                    endColor: Theme.appCardBackground
                                }
                                Column {
                                    anchors.left: parent.left
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    anchors.margins: 24
                                    spacing: 10

                                    Rectangle {
                                        objectName: "bannerBadge"
                                        visible: slot.bannerShowsBadge
                                        width: badgeText.implicitWidth + 20
                                        height: badgeText.implicitHeight + 8
                                        radius: height / 2
                                        color: Theme.appPrimary
                                        ScreenText {
                                            id: badgeText
                                            anchors.centerIn: parent
                                            text: slot.bannerBadge
                                            font: {
                                                const f = Theme.cairo("Cairo-Regular", 12)
                                                f.bold = true
                                                return f
                                            }
                                            color: "white"
                                        }
                                    }
                                    ScreenText {
                                        objectName: "bannerTitle"
                                        visible: slot.bannerTitle !== ""
                                        width: parent.width
                                        text: slot.bannerTitle
                                        font: Theme.cairo("Cairo-Bold", 24)
                                        color: "white"
                                        maximumLineCount: 1
                                        elide: Text.ElideRight
                                    }
                                    ScreenText {
                                        objectName: "bannerSubtitle"
                                        visible: slot.bannerSubtitle !== ""
                                        width: parent.width
                                        text: slot.bannerSubtitle
                                        font: Theme.cairo("Cairo-Regular", 14)
                                        color: Theme.appSecondaryText
                                        wrapMode: Text.WordWrap
                                        maximumLineCount: 2
                                        elide: Text.ElideRight
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        Row {
            objectName: "bannerDots"
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8
            height: 10

            Repeater {
                model: root.count
                delegate: Rectangle {
                    id: dot
                    required property int index
                    readonly property bool current: index === root.currentIndex
                    objectName: "bannerDot" + index
                    anchors.verticalCenter: parent.verticalCenter
                    width: current ? 10 : 7
                    height: width
                    radius: width / 2
                    color: current ? Theme.appPrimary : Qt.rgba(1, 1, 1, 0.3)
                    antialiasing: true
                    // Settles like a critically damped spring of half a second.
                    Behavior on width {
                        NumberAnimation { duration: 500; easing.type: Easing.OutCubic }
                    }
                    Behavior on color {
                        ColorAnimation { duration: 500; easing.type: Easing.OutCubic }
                    }
                    MouseArea {
                        // A little larger than the dot, so it is easy to hit.
                        anchors.centerIn: parent
                        width: 16
                        height: 16
                        onClicked: root.select(dot.index)
                    }
                }
            }
        }
    }
}
