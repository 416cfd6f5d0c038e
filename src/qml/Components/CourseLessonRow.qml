import QtQuick
import QtQuick.Controls.Basic
import Quorvel

// One lesson of a course card: the controls at the left, then the title column and the status
// symbol at the right edge; where the row is too narrow for that, it grows taller rather than
// crush the title. Everything shown comes from the card's view model (the row's roles); the row
// only reports which control was pressed.
Rectangle {
    id: row
    objectName: "lessonRow_" + lessonId

    required property string lessonId
    required property string lessonTitle
    required property string qualityName
    required property bool hasQualityBadge
    required property bool isOpen
    required property string accessBadge
    required property string accessBadgeText
    required property bool isDownloaded
    required property string controls
    required property bool isPaused
    required property real progress
    required property string progressText
    required property string statusSymbol
    required property string statusTone
    required property bool canDownload
    required property string failureMessage

    signal deleteRequested()
    signal offlinePlayRequested()
    signal cancelRequested()
    signal pauseRequested()
    signal resumeRequested()
    signal downloadRequested()
    signal watchRequested()

    // The platform's orange and grey in the dark appearance.
    readonly property color orange: "#FF9F0A"
    readonly property color grey: "#98989D"

    function withAlpha(c, a) {
        return Qt.rgba(c.r, c.g, c.b, a)
    }
    function tone(name) {
        return name === "success" ? Theme.appSuccess
                                  : name === "primary" ? Theme.appPrimary : row.orange
    }
    function systemFont(size, weight) {
        return Qt.font({ pixelSize: size, weight: weight })
    }
    function cairoBold(face, size) {
        const f = Theme.cairo(face, size)
        f.bold = true
        return f
    }

    implicitHeight: content.height + 24
    radius: 10
    antialiasing: true
    color: isDownloaded ? withAlpha(Theme.appSuccess, 0.12) : withAlpha(Theme.appCardBackground, 0.7)
    border.width: 1
    border.color: isDownloaded ? withAlpha(Theme.appSuccess, 0.4) : Theme.appBorder

    // The title wrapped as shown in a given width: whether it holds there in two lines at most,
    // each word whole.
    component TitleProbe: Text {
        property real room: 0
        readonly property bool needed: room > 0 && row.oneLineWidth > room
        readonly property bool holds: needed && row.widestWord <= room && lineCount <= 2
        visible: false
        width: Math.max(0, room)
        text: needed ? row.lessonTitle : ""
        font: lessonTitleText.font
        wrapMode: Text.Wrap
    }

    // A plain button: only its face (symbol, text, fill, outline) is drawn.
    component FaceButton: AbstractButton {
        id: face
        property string symbol: ""
        property real symbolSize: 14
        property color tint: "white"
        property color fill: "transparent"
        property color outline: "transparent"
        property real cornerRadius: 0
        property real gap: 6
        property var textFont: Theme.cairo("Cairo-SemiBold", 15)
        property string help: ""

        // Named by its face, or by its help when it has no text; the lesson's title tells it
        // from the same button of the course's other lessons.
        Accessible.name: text !== "" ? text : help
        Accessible.description: row.lessonTitle
        hoverEnabled: true
        HoverHelp {
            text: face.help
            shown: face.hovered
        }

        contentItem: Row {
            spacing: face.gap
            SymbolIcon {
                objectName: "symbol"
                anchors.verticalCenter: parent.verticalCenter
                name: face.symbol
                size: face.symbolSize
                width: face.symbolSize
                height: face.symbolSize
                color: face.tint
            }
            Text {
                objectName: "label"
                visible: face.text !== ""
                anchors.verticalCenter: parent.verticalCenter
                text: face.text
                font: face.textFont
                color: face.tint
            }
        }
        FocusRing {
            cornerRadius: face.cornerRadius
        }
        background: Rectangle {
            radius: face.cornerRadius
            color: face.down ? Qt.darker(face.fill, 1.15) : face.fill
            border.width: face.outline.a > 0 ? 1 : 0
            border.color: face.outline
            antialiasing: true
            opacity: face.hovered ? 0.92 : 1
        }
    }

    // How the row is arranged, from widths the title's own layout never feeds: the controls
    // beside the title column or under it, the badges beside the title or on a line above it.
    // Beside the controls first: on one line there, else on two lines broken between words;
    // else the same under the controls, where the title has the row's whole width; else, for a
    // title longer than two such lines, that whole width under its badges.
    readonly property real besideSpace: Math.max(0, width - 24 - controlsBox.implicitWidth - 12
                                                  - 12 - 22)
    readonly property real belowSpace: Math.max(0, width - 24 - 12 - 22)
    readonly property real badgesWidth: (hasQualityBadge ? qualityBadge.width + 6 : 0)
                                        + (accessBadge !== "" ? accessBadgeBox.width + 6 : 0)
    readonly property real oneLineWidth: Math.ceil(titleMeasure.implicitWidth)
    // The widest word, with room for the tail of a final letter past its advance.
    readonly property real widestWord: {
        let widest = 0
        for (const word of lessonTitle.split(/\s+/))
            widest = Math.max(widest, titleMetrics.advanceWidth(word))
        return Math.ceil(widest) + 2
    }
    readonly property var arrangement: {
        const badges = Math.max(0, badgesWidth - 6)
        const choices = [
            [false, besideSpace, sideInline, sideApart],
            [true, belowSpace, belowInline, belowApart]]
        for (const [below, room, inline, apart] of choices) {
            if (oneLineWidth <= room - badgesWidth)
                return { below: below, apart: false }
            if (oneLineWidth <= room && badges <= room)
                return { below: below, apart: true }
            if (inline.holds)
                return { below: below, apart: false }
            if (apart.holds && badges <= room)
                return { below: below, apart: true }
        }
        return { below: true, apart: true }
    }
    readonly property bool controlsBelow: arrangement.below
    readonly property bool badgesApart: arrangement.apart && badgesBox.visibleCount > 0

    Item {
        id: content
        x: 12
        y: 12
        width: Math.max(0, row.width - 24)
        height: Math.max(22, row.controlsBelow
                                 ? titleColumn.height + 12 + controlsBox.height
                                 : Math.max(titleColumn.height, controlsBox.height))

        // The controls: one of three groups.
        Row {
            id: controlsBox
            objectName: "controls"
            x: 0
            y: row.controlsBelow ? titleColumn.height + 12 : (content.height - height) / 2
            spacing: 8

            // Each group is laid out from the right, as Tab reads it.
            // A. Downloaded: delete, offline play.
            Row {
                objectName: "downloadedControls"
                visible: row.controls === "downloaded"
                spacing: 8
                // Built only while shown: most rows never need these controls.
                Loader {
                    active: row.controls === "downloaded"
                    sourceComponent: Row {
                        spacing: 8
                        layoutDirection: Qt.RightToLeft
                        FaceButton {
                            objectName: "offlinePlayButton"
                            anchors.verticalCenter: parent.verticalCenter
                            leftPadding: 14
                            rightPadding: 14
                            topPadding: 7
                            bottomPadding: 7
                            symbol: "play.circle.fill"
                            symbolSize: 15
                            text: "أوفلاين"
                            fill: Theme.appSuccess
                            cornerRadius: 8
                            onClicked: row.offlinePlayRequested()
                        }
                        FaceButton {
                            objectName: "deleteButton"
                            anchors.verticalCenter: parent.verticalCenter
                            padding: 6
                            symbol: "trash"
                            symbolSize: 15
                            tint: Theme.appError
                            help: "حذف التنزيل"
                            onClicked: row.deleteRequested()
                        }
                    }
                }
            }

            // B. Downloading or paused: cancel, pause or resume, progress.
            Row {
                objectName: "activeControls"
                visible: row.controls === "active"
                spacing: 8
                // Built only while shown, like group A.
                Loader {
                    active: row.controls === "active"
                    sourceComponent: Row {
                        spacing: 8
                        layoutDirection: Qt.RightToLeft
                        Column {
                            objectName: "progressColumn"
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 2
                            ProgressBar {
                                id: bar
                                objectName: "progressBar"
                                Accessible.name: row.progressText
                                Accessible.description: row.lessonTitle
                                width: 80
                                height: 5
                                from: 0
                                to: 1.0
                                value: row.progress
                                readonly property color tint: row.isPaused ? row.orange : Theme.appPrimary
                                background: Rectangle {
                                    implicitWidth: 80
                                    implicitHeight: 5
                                    radius: 2.5
                                    color: row.withAlpha(bar.tint, 0.2)
                                }
                                contentItem: Item {
                                    implicitWidth: 80
                                    implicitHeight: 5
                                    Rectangle {
                                        width: bar.visualPosition * parent.width
                                        height: parent.height
                                        radius: 2.5
                                        color: bar.tint
                                    }
                                }
                            }
                            ScreenText {
                                objectName: "progressText"
                                text: row.progressText
                                font: row.cairoBold("Cairo-Regular", 12)
                                color: row.isPaused ? row.orange : Theme.appPrimary
                            }
                        }
                        FaceButton {
                            objectName: row.isPaused ? "resumeButton" : "pauseButton"
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: row.isPaused ? "play.circle.fill" : "pause.circle.fill"
                            symbolSize: 20
                            tint: row.isPaused ? row.orange : Theme.appPrimary
                            help: row.isPaused ? "استكمال التحميل" : "إيقاف مؤقت"
                            onClicked: row.isPaused ? row.resumeRequested() : row.pauseRequested()
                        }
                        FaceButton {
                            objectName: "cancelButton"
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: "xmark.circle"
                            symbolSize: 16
                            tint: Theme.appError
                            help: "إلغاء التحميل"
                            onClicked: row.cancelRequested()
                        }
                    }
                }
            }

            // C. Not on disk: download, watch (locked: both raise the subscribe alert). A failed
            // download shows this group too, and nothing of its failure (the task's message is
            // for the platform's staff), except a failed resume, whose reason shows under the
            // title. A lesson that plays as a web page has nothing to download, so an open one
            // offers only "مشاهدة".
            Row {
                objectName: "idleControls"
                visible: row.controls === "idle"
                spacing: 8
                layoutDirection: Qt.RightToLeft
                FaceButton {
                    objectName: "watchButton"
                    anchors.verticalCenter: parent.verticalCenter
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 7
                    bottomPadding: 7
                    symbol: row.isOpen ? "play.fill" : "lock.fill"
                    symbolSize: 13
                    text: row.isOpen ? "مشاهدة" : "للمشتركين"
                    fill: row.isOpen ? Theme.appPrimary : row.withAlpha(row.orange, 0.8)
                    cornerRadius: 8
                    onClicked: row.watchRequested()
                }
                FaceButton {
                    objectName: "downloadButton"
                    visible: !row.isOpen || row.canDownload
                    anchors.verticalCenter: parent.verticalCenter
                    leftPadding: 10
                    rightPadding: 10
                    topPadding: 6
                    bottomPadding: 6
                    gap: 4
                    symbol: row.isOpen ? "arrow.down.circle" : "lock.fill"
                    symbolSize: 12
                    text: row.isOpen ? "تحميل" : "مغلق"
                    textFont: Theme.cairo("Cairo-Regular", 12)
                    tint: Theme.appSecondaryText
                    fill: row.isOpen ? Theme.appCardBackground : row.withAlpha(row.grey, 0.2)
                    outline: Theme.appBorder
                    cornerRadius: 6
                    onClicked: row.downloadRequested()
                }
            }
        }

        // The title column, pushed to the right edge beside the status symbol.
        Column {
            id: titleColumn
            objectName: "titleColumn"
            x: content.width - 22 - 12 - width
            y: row.controlsBelow ? 0 : (content.height - height) / 2
            width: row.controlsBelow ? row.belowSpace : row.besideSpace
            spacing: 4

            Item {
                id: titleLine
                width: parent.width
                height: row.badgesApart
                        ? badgesBox.height + 4 + lessonTitleText.height
                        : Math.max(badgesBox.visibleCount > 0 ? badgesBox.height : 0,
                                   lessonTitleText.height)

                // The badges, at the title's left or on their own line above it.
                Row {
                    id: badgesBox
                    readonly property int visibleCount: (row.hasQualityBadge ? 1 : 0)
                                                        + (row.accessBadge !== "" ? 1 : 0)
                    visible: visibleCount > 0
                    x: row.badgesApart ? parent.width - width
                                       : lessonTitleText.x - 6 - width
                    y: row.badgesApart ? 0 : (parent.height - height) / 2
                    spacing: 6
                    layoutDirection: Qt.LeftToRight

                    Rectangle {
                        id: qualityBadge
                        objectName: "qualityBadge"
                        visible: row.hasQualityBadge
                        anchors.verticalCenter: parent.verticalCenter
                        width: qualityFace.implicitWidth + 12
                        height: qualityFace.implicitHeight + 4
                        radius: 4
                        color: row.withAlpha(Theme.appPrimary, 0.25)
                        border.width: 1
                        border.color: row.withAlpha(Theme.appPrimary, 0.4)
                        antialiasing: true
                        Row {
                            id: qualityFace
                            anchors.centerIn: parent
                            spacing: 4
                            SymbolIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "film.fill"
                                size: 10
                                width: 10
                                height: 10
                                color: Theme.appPrimary
                            }
                            ScreenText {
                                objectName: "qualityName"
                                anchors.verticalCenter: parent.verticalCenter
                                text: row.qualityName
                                font: row.systemFont(10, Font.Bold)
                                color: Theme.appPrimary
                            }
                        }
                    }

                    Rectangle {
                        id: accessBadgeBox
                        objectName: "accessBadge"
                        readonly property color tint: row.accessBadge === "free" ? Theme.appSuccess
                                                                                 : row.orange
                        visible: row.accessBadge !== ""
                        anchors.verticalCenter: parent.verticalCenter
                        width: accessText.implicitWidth + 12
                        height: accessText.implicitHeight + 4
                        radius: 4
                        color: row.withAlpha(tint, 0.2)
                        antialiasing: true
                        ScreenText {
                            id: accessText
                            objectName: "accessBadgeText"
                            anchors.centerIn: parent
                            text: row.accessBadgeText
                            font: row.systemFont(10, Font.Bold)
                            color: parent.tint
                        }
                    }
                }

                // The title wrapped in the width each arrangement would give it, never shown;
                // laid out only where the title does not fit on one line there.
                TitleProbe { id: sideInline; room: row.besideSpace - row.badgesWidth }
                TitleProbe { id: sideApart; room: row.besideSpace }
                TitleProbe { id: belowInline; room: row.belowSpace - row.badgesWidth }
                TitleProbe { id: belowApart; room: row.belowSpace }
                FontMetrics {
                    id: titleMetrics
                    font: lessonTitleText.font
                }
                // The title laid out on one line, never shown: its width is the line's, with
                // the tail of a final letter that reaches past the font's advance (a width cut
                // to the advance wrapped short titles). Measured apart from the title, so that
                // the title's width never feeds back into what it is made from.
                Text {
                    id: titleMeasure
                    visible: false
                    text: row.lessonTitle
                    font: lessonTitleText.font
                }
                ScreenText {
                    id: lessonTitleText
                    objectName: "lessonTitle"
                    x: parent.width - width
                    y: row.badgesApart ? badgesBox.height + 4 : (parent.height - height) / 2
                    // As wide as its one line, up to the space the arrangement leaves it.
                    width: Math.min(row.oneLineWidth,
                                    Math.max(0, titleColumn.width
                                             - (row.badgesApart ? 0 : row.badgesWidth)))
                    text: row.lessonTitle
                    font: Theme.cairo("Cairo-SemiBold", 15)
                    color: "white"
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignRight
                }
            }

            ScreenText {
                objectName: "offlineNote"
                visible: row.isDownloaded
                anchors.right: parent.right
                // Laid out only when shown: the emoji's colour glyph is costly to measure.
                text: row.isDownloaded ? "جاهز للمشاهدة بدون إنترنت 💾" : ""
                font: row.systemFont(12, Font.DemiBold)
                color: Theme.appSuccess
            }

            // Why the resume of the lesson's download failed.
            Text {
                objectName: "failureNote"
                // Announced when it shows.
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
                visible: row.failureMessage !== ""
                width: parent.width
                text: row.failureMessage
                font: Theme.cairo("Cairo-Regular", 12)
                color: Theme.appError
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignRight
            }
        }

        SymbolIcon {
            objectName: "statusSymbol"
            x: content.width - width
            y: (content.height - height) / 2
            width: 22
            height: 22
            name: row.statusSymbol
            size: 22
            color: row.tone(row.statusTone)
        }
    }
}
