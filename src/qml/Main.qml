import QtQuick
import Quorvel

// The program's one window: the root view on the dark background, no smaller than 1000 x 650.
// The program shows it (maximised) once it is built.
Window {
    id: window
    objectName: "mainWindow"
    width: 1000
    height: 650
    minimumWidth: 1000
    minimumHeight: 650
    color: Theme.appBackground
    title: "كورفيل"

    palette.window: Theme.appBackground
    palette.windowText: "white"
    palette.base: Theme.appCardBackground
    palette.text: "white"
    palette.button: Theme.appCardBackground
    palette.buttonText: "white"
    palette.highlight: Theme.appPrimary
    palette.highlightedText: "white"
    palette.placeholderText: Theme.appMutedText
    palette.mid: Theme.appBorder
    palette.dark: Theme.appSecondaryText
    palette.toolTipBase: Theme.appCardBackground
    palette.toolTipText: "white"
    palette.light: Theme.controlHighlight
    palette.midlight: Theme.controlPressed
    palette.shadow: "black"

    RootView {
        anchors.fill: parent
    }
}
