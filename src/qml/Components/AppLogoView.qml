import QtQuick
import Qt5Compat.GraphicalEffects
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
            Image {
                id: picture
                objectName: "logoImage"
                anchors.fill: parent
                source: ThemeSupport.logoUrl
                fillMode: Image.PreserveAspectFit
                smooth: true
                mipmap: true
                visible: false
            }
            DropShadow {
                anchors.fill: picture
                source: picture
                color: Qt.rgba(0, 0, 0, 0.3)
                radius: root.size * 0.1
                samples: Math.round(root.size * 0.2 + 1)
                verticalOffset: 2
                transparentBorder: true
            }
        }
    }

    Component {
        id: drawnLogo
        Item {
            objectName: "drawnLogo"
            Rectangle {
                id: tileShape
                anchors.fill: parent
                radius: root.size * 0.28
                antialiasing: true
                visible: false
            }
            LinearGradient {
                id: tile
                objectName: "logoTile"
                anchors.fill: parent
                source: tileShape
                start: Qt.point(0, 0)
                end: Qt.point(width, height)
                gradient: Gradient {
                    GradientStop { position: 0.0; color: "#6366F1" }
                    GradientStop { position: 0.5; color: "#3730A3" }
                    GradientStop { position: 1.0; color: "#1E1B4B" }
                }
                visible: false
            }
            DropShadow {
                anchors.fill: tile
                source: tile
                color: Qt.rgba(Theme.appPrimary.r, Theme.appPrimary.g, Theme.appPrimary.b, 0.4)
                radius: root.size * 0.15
                samples: Math.round(root.size * 0.3 + 1)
                verticalOffset: root.size * 0.08
                transparentBorder: true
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
