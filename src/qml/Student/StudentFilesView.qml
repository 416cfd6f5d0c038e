import QtQuick
import Quorvel

// A section of the shell, built anew on every visit; for now it shows only its title.
Item {
    id: root
    objectName: "studentFilesView"

    Text {
        objectName: "sectionTitle"
        anchors.centerIn: parent
        text: "الملفات والامتحانات"
        font: Theme.cairo("Cairo-Bold", 24)
        color: "white"
    }
}
