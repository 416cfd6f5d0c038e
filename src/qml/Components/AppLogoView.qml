import QtQuick
import Quorvel

// The logo: the bundled logo image when one can be read, otherwise the drawn tile (gradient
// rounded square with the graduation cap and the name).
Item {
    id: root
    property real size: 72
    readonly property bool usesImage: ThemeSupport.hasLogo

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size

    Loader {
        anchors.fill: parent
        sourceComponent: root.usesImage ? imageLogo : drawnLogo
    }

    Component {
        id: imageLogo
        Item {
            SoftShadow {
                x: -padding
                y: 2 - padding
                width: parent.width + 2 * padding
                height: parent.height + 2 * padding
                maskSource: ThemeSupport.logoUrl
                color: Qt.rgba(0, 0, 0, 0.3)
                blurRadius: root.size * 0.1
                samples: Math.round(root.size * 0.2 + 1)
            }
            Image {
                id: picture
                objectName: "logoImage"
                anchors.fill: parent
                source: ThemeSupport.logoUrl
                fillMode: Image.PreserveAspectFit
                smooth: true
                mipmap: true
            }
        }
    }

    Component {
        id: drawnLogo
        Item {
            objectName: "drawnLogo"
            SoftShadow {
                x: -padding
                y: Math.round(root.size * 0.08) - padding
                width: parent.width + 2 * padding
                height: parent.height + 2 * padding
                cornerRadius: root.size * 0.28
                color: Qt.rgba(Theme.appPrimary.r, Theme.appPrimary.g, Theme.appPrimary.b, 0.4)
                blurRadius: root.size * 0.15
                samples: Math.round(root.size * 0.3 + 1)
            }
            GradientTile {
                id: tile
                objectName: "logoTile"
                anchors.fill: parent
                radius: root.size * 0.28
                startColor: "#6366F1"
                middleColor: "#3730A3"
                endColor: "#1E1B4B"
            }
            Column {
                objectName: "logoStack"
                anchors.centerIn: parent
                spacing: root.size * 0.04
                SymbolIcon {
                    objectName: "logoSymbol"
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "graduationcap.fill"
                    size: root.size * 0.42
                    bold: true
                    color: "white"
                }
                Text {
                    objectName: "logoName"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "كورفيل"
                    font.pixelSize: Math.max(1, Math.round(root.size * 0.18))
                    font.bold: true
                    color: Qt.rgba(1, 1, 1, 0.95)
                }
            }
        }
    }
}
