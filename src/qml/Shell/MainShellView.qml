import QtQuick
import Quorvel

Item {
    id: root
}
