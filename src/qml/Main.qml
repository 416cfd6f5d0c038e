import QtQuick
import QtQuick.Window

Window {
    id: window
    objectName: "mainWindow"
    width: 1000
    height: 650
    minimumWidth: 1000
    minimumHeight: 650
    visible: true
    color: "#0F0F16"
    title: "كورفيل"
}
