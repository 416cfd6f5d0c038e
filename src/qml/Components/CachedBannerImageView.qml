import QtQuick
import QtQuick.Controls.Basic
import Qt5Compat.GraphicalEffects
import Quorvel

// One banner image, loaded through the process-wide image cache: stretched to exactly the
// frame, corners rounded 16. While it loads, a spinner and the loading text; when no image
// came (failure, time-out, not an image), the photo symbol.
Item {
    id: root
    objectName: "cachedBannerImage"

    // The image link; the process-wide cache answers for it.
    property string url: ""
    readonly property url source: FastImageCacheManager.imageSource(url)
    readonly property bool isLoading: image.status === Image.Loading
                                      || (image.status === Image.Null && url !== "")
    // A failed load is answered with a blank image; the cache knows it was none.
    readonly property bool hasImage: image.status === Image.Ready
                                     && !FastImageCacheManager.lastLoadFailed(url)
    readonly property bool failed: !isLoading && !hasImage

    Rectangle {
        objectName: "bannerImagePlaceholder"
        anchors.fill: parent
        visible: !root.hasImage
        radius: 16
        color: Theme.appCardBackground
        antialiasing: true

        Column {
            anchors.centerIn: parent
            spacing: 8

            BusyIndicator {
                objectName: "bannerImageSpinner"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: root.isLoading
                running: visible
                scale: 0.9
            }
            Text {
                objectName: "bannerImageLoadingText"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: root.isLoading
                text: "جاري تحميل البانر..."
                font.pixelSize: 11
                color: Theme.appSecondaryText
            }
            SymbolIcon {
                objectName: "bannerImageSymbol"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: root.failed
                name: "photo.fill"
                size: 40
                color: Theme.appMutedText
            }
        }
    }

    Image {
        id: image
        objectName: "bannerImage"
        anchors.fill: parent
        source: root.source
        // The program's own cache decides; every new view asks it again.
        cache: false
        asynchronous: true
        fillMode: Image.Stretch
        smooth: true
        visible: root.hasImage
        layer.enabled: visible
        layer.effect: OpacityMask {
            maskSource: Rectangle {
                width: image.width
                height: image.height
                radius: 16
            }
        }
    }
}
