import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quorvel

// The full-window overlay in which one lesson plays: the content (native picture, web page,
// error card or loading card) under the controls (top bar and, for the native player, the
// bottom panel). The controls hide 3 s after the last interaction and come back on hover,
// click, any key or any control action. Each overlay owns its own model and loads once.
Rectangle {
    id: root
    objectName: "videoPlayerView"
    color: "black"

    property string videoId: ""
    property string videoTitle: ""
    property string videoUrl: ""
    // What closing finally does (the shell stops the player manager).
    signal dismiss()

    readonly property VideoPlayerViewModel viewModel: VideoPlayerViewModel {}
    readonly property PlayerControlsTimer controls: PlayerControlsTimer {}
    readonly property bool hasNativePlayer: viewModel.avPlayer !== null
    // "error" wins over any surface; then the native player, the web page, else loading.
    readonly property string contentState: viewModel.hasError ? "error"
        : hasNativePlayer ? "native"
        : viewModel.hasWebView ? "web" : "loading"

    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    // Set once the student closes the player: a hover or click that lands while the overlay
    // goes away must not bring its controls back or start the hide timer again.
    property bool closed: false

    function resetControlsTimer() {
        if (!closed)
            controls.reset()
    }
    function holdControls(held) {
        if (!closed)
            controls.hold(held)
    }
    function formatTime(seconds) {
        return viewModel.formatTime(seconds)
    }
    // The time line as read aloud: "02:05 من 10:00".
    readonly property string timeDescription: formatTime(viewModel.currentTime) + " من "
        + formatTime(viewModel.duration)
    function closePlayer() {
        closed = true
        controls.stopAndHide()
        viewModel.leaveWindowFullScreen()
        viewModel.cleanupPlayer()
        returnSurface()
        root.dismiss()
    }

    // ---- keyboard ----------------------------------------------------------------------------

    // The time line runs left to right (the overlay is not mirrored), so the right arrow steps
    // forward and the left one back, as the handle moves.
    readonly property real keyStep: 10
    function stepBy(seconds) {
        if (!hasNativePlayer)
            return false
        if (seconds > 0)
            viewModel.seekForward(seconds)
        else
            viewModel.seekBackward(-seconds)
        resetControlsTimer()
        return true
    }

    // Keys that no control took: Space plays and pauses, the arrows step 10 s, Escape takes the
    // window (and a web page) out of full screen, as the full-screen button does. Anything else
    // goes on to whatever lies around the player.
    focus: true
    Accessible.role: Accessible.Pane
    Accessible.name: videoTitle
    Accessible.description: "مشغل منصة كورفيل التعليمية"
    Keys.onPressed: event => {
        event.accepted = false
        if (closed)
            return
        switch (event.key) {
        case Qt.Key_Space:
            if (hasNativePlayer && !event.isAutoRepeat) {
                viewModel.togglePlayPause()
                resetControlsTimer()
                event.accepted = true
                return
            }
            break
        case Qt.Key_Left:
        case Qt.Key_Right:
            if (stepBy(event.key === Qt.Key_Right ? keyStep : -keyStep)) {
                event.accepted = true
                return
            }
            break
        case Qt.Key_Escape:
            if (root.Window.visibility === Window.FullScreen) {
                viewModel.toggleVideoFullScreen()
                event.accepted = true
                return
            }
            break
        }
    }

    // Any key while the keyboard is in the player shows the controls and restarts their time,
    // as the pointer does; it comes before the key reaches a control, so that a Tab with the
    // controls hidden lands on one of them.
    KeyActivity {
        scope: root
        enabled: !root.closed
        onKeyPressed: root.resetControlsTimer()
    }

    // The keyboard is kept in the player: a control that hides (with the controls, or with the
    // bottom panel as the content changes) gives it back to the overlay, where the keys above
    // still act (Escape among them).
    function keepKeyboard() {
        if (closed || speedMenu.visible)
            return
        const focused = root.Window.activeFocusItem
        if (!focused || !isInside(root, focused) || !focused.visible || !focused.enabled)
            root.forceActiveFocus()
    }
    function isInside(ancestor, item) {
        for (let it = item; it; it = it.parent)
            if (it === ancestor)
                return true
        return false
    }

    // On opening, and as the content settles, the keyboard goes to the control a student wants
    // first (play and pause, or the error card's close), unless the student has moved it since.
    property Item offeredFocus: null
    function offerKeyboard() {
        if (closed || !controlsLayer.visible)
            return
        const target = contentState === "native" ? playButton
                     : contentState === "error" ? errorClose : closeButton
        const focused = root.Window.activeFocusItem
        if (focused === target || (focused !== root && focused !== offeredFocus))
            return
        offeredFocus = target
        target.forceActiveFocus(Qt.OtherFocusReason)
    }
    function settleKeyboard() {
        keepKeyboard()
        offerKeyboard()
    }
    onContentStateChanged: Qt.callLater(settleKeyboard)
    onActiveFocusChanged: if (activeFocus && !offeredFocus) Qt.callLater(settleKeyboard)

    Component.onCompleted: {
        resetControlsTimer()
        viewModel.loadMedia(videoId, videoTitle, videoUrl)
    }
    Component.onDestruction: {
        controls.cancel()
        viewModel.cleanupPlayer()
        returnSurface()
    }

    // ---- content ----------------------------------------------------------------------------

    // Made the first time a player is there, then kept and handed each new player.
    property bool nativeSurfaceMade: false
    onHasNativePlayerChanged: if (hasNativePlayer) nativeSurfaceMade = true

    // Where the native surface is kept between lessons (the window's PlayerSurfaceKeeper, which
    // RootView holds and the shell hands on): an item outliving the overlay whose take() gives
    // the kept surface, made on the first call. A new video output sets up its sink's GL
    // context for the pipeline, which every lesson's first picture waited for on this thread.
    // The overlay borrows the surface while it plays and hands it back as it closes, before it
    // leaves the window (a surface leaving the window makes its sink anew). The player released
    // last stays on the kept surface, its pipeline stopped, until the next one takes the
    // surface: a sink let go outside a pipeline would be disposed half-started.
    required property Item surfaceKeeper
    property Item borrowedSurface: null

    function borrowSurface() {
        if (!surfaceKeeper || borrowedSurface)
            return
        borrowedSurface = surfaceKeeper.take()
        borrowedSurface.parent = nativeSlot
        borrowedSurface.anchors.fill = nativeSlot
        borrowedSurface.player = viewModel.avPlayer
    }
    function returnSurface() {
        if (!borrowedSurface)
            return
        borrowedSurface.player = null
        borrowedSurface.anchors.fill = undefined
        borrowedSurface.parent = surfaceKeeper
        borrowedSurface = null
    }
    onNativeSurfaceMadeChanged: borrowSurface()
    Connections {
        target: root.viewModel
        function onSurfaceChanged() {
            if (root.borrowedSurface)
                root.borrowedSurface.player = root.viewModel.avPlayer
        }
    }

    Item {
        id: nativeSlot
        objectName: "nativeSurfaceSlot"
        anchors.fill: parent
        visible: root.contentState === "native"
    }

    // The web engine is loaded only here, only for a web lesson.
    Loader {
        id: webLoader
        objectName: "webSurfaceLoader"
        anchors.fill: parent
        active: root.viewModel.hasWebView
        visible: root.contentState === "web"
        source: active ? Qt.resolvedUrl("WebViewRepresentable.qml") : ""
        onLoaded: item.viewModel = root.viewModel
    }

    LoadingOverlay {
        objectName: "playerLoading"
        anchors.fill: parent
        visible: root.contentState === "loading"
        message: "جارٍ تجهيز مشغل الفيديو لسطح المكتب..."
        Accessible.role: Accessible.ProgressBar
        Accessible.name: message
    }

    Item {
        id: errorLayer
        objectName: "errorCard"
        anchors.fill: parent
        visible: root.contentState === "error"

        Rectangle {
            anchors.centerIn: parent
            width: errorColumn.width + 64
            height: errorColumn.height + 64
            radius: 16
            color: Theme.appCardBackground
            antialiasing: true

            Column {
                id: errorColumn
                anchors.centerIn: parent
                width: Math.min(errorText.implicitWidth, Math.max(240, root.width - 160), 560)
                spacing: 16

                SymbolIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 52
                    height: 52
                    name: "exclamationmark.triangle.fill"
                    size: 52
                    color: "orange"
                }
                Text {
                    id: errorText
                    objectName: "errorText"
                    width: parent.width
                    text: root.viewModel.errorMessage
                    // A reader tells an alert as it shows.
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                    font: Theme.cairo("Cairo-Bold", 20)
                    color: "white"
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignHCenter
                }
                AbstractButton {
                    id: errorClose
                    objectName: "errorCloseButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    focusPolicy: Qt.TabFocus
                    FocusRing { cornerRadius: 8 }
                    text: "إغلاق المشغل"
                    Accessible.name: text
                    Accessible.onPressAction: clicked()
                    leftPadding: 24
                    rightPadding: 24
                    topPadding: 10
                    bottomPadding: 10
                    contentItem: Text {
                        text: errorClose.text
                        font: Theme.cairo("Cairo-SemiBold", 15)
                        color: "white"
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        radius: 8
                        color: Theme.appPrimary
                        opacity: errorClose.pressed ? 0.8 : 1
                    }
                    onClicked: root.closePlayer()
                }
            }
        }
    }

    // ---- controls ---------------------------------------------------------------------------

    Item {
        id: controlsLayer
        objectName: "controlsLayer"
        anchors.fill: parent
        opacity: root.controls.showControls ? 1 : 0
        // The controls take clicks for as long as any of them is drawn: from the moment they
        // are to show (the pointer that brought them back may click at once) until their fade
        // out ends (a click on a fading button still counts).
        visible: root.controls.showControls || opacity > 0
        enabled: visible && !root.closed
        onEnabledChanged: if (!enabled) Qt.callLater(root.keepKeyboard)
        Behavior on opacity {
            NumberAnimation {
                objectName: "controlsFade"
                duration: root.controls.showControls ? 200 : 300
                easing.type: Easing.InOutQuad
            }
        }

        // Top bar: close, title, full screen.
        Rectangle {
            id: topBar
            objectName: "topBar"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: topRow.implicitHeight + 28
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.85) }
                GradientStop { position: 1; color: "transparent" }
            }

            RowLayout {
                id: topRow
                anchors.fill: parent
                anchors.leftMargin: 20
                anchors.rightMargin: 20
                anchors.topMargin: 14
                anchors.bottomMargin: 14
                spacing: 12

                PlayerSymbolButton {
                    id: closeButton
                    objectName: "playerCloseButton"
                    padding: 10
                    symbol: "xmark"
                    symbolSize: 16
                    symbolBold: true
                    help: "إغلاق المشغل والعودة للبرنامج"
                    background: Rectangle {
                        radius: width / 2
                        color: Qt.rgba(1, 1, 1, 0.25)
                    }
                    onClicked: root.closePlayer()
                }
                Column {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        objectName: "playerTitle"
                        width: parent.width
                        text: root.videoTitle
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        font: Theme.cairo("Cairo-Bold", 15)
                        color: "white"
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        horizontalAlignment: Text.AlignLeft
                    }
                    Text {
                        width: parent.width
                        text: "مشغل منصة كورفيل التعليمية"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        font: Theme.cairo("Cairo-Regular", 11)
                        color: Qt.rgba(1, 1, 1, 0.7)
                        horizontalAlignment: Text.AlignLeft
                    }
                }
                AbstractButton {
                    id: fullScreenButton
                    objectName: "fullScreenButton"
                    focusPolicy: Qt.TabFocus
                    text: "ملء الشاشة"
                    Accessible.name: text
                    Accessible.onPressAction: clicked()
                    Accessible.description: fullScreenHelp.text
                    FocusRing { cornerRadius: 8 }
                    hoverEnabled: true
                    leftPadding: 12
                    rightPadding: 12
                    topPadding: 7
                    bottomPadding: 7
                    contentItem: Row {
                        spacing: 6
                        SymbolIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 13
                            height: 13
                            name: "arrow.up.left.and.arrow.down.right"
                            size: 13
                            color: "white"
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: fullScreenButton.text
                            font: Theme.cairo("Cairo-SemiBold", 12)
                            color: "white"
                        }
                    }
                    background: Rectangle {
                        radius: 8
                        color: Qt.rgba(1, 1, 1, 0.2)
                    }
                    HoverHelp {
                        id: fullScreenHelp
                        text: "تكبير مشغل الفيديو لملء الشاشة بالكامل"
                        shown: fullScreenButton.hovered
                        delay: 700
                    }
                    onClicked: {
                        root.viewModel.toggleVideoFullScreen()
                        root.resetControlsTimer()
                    }
                }
            }
        }

        // Bottom panel: time line, volume, steps, play/pause, speed (native player only).
        Rectangle {
            id: bottomPanel
            objectName: "bottomPanel"
            visible: root.contentState === "native"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 24
            anchors.rightMargin: 24
            anchors.bottomMargin: 20
            height: panelColumn.implicitHeight + 32
            radius: 18
            color: Qt.rgba(0, 0, 0, 0.75)
            border.color: Qt.rgba(1, 1, 1, 0.15)
            border.width: 1
            antialiasing: true

            TextMetrics {
                id: timeMetrics
                font: Theme.cairo("Cairo-Regular", 12)
                text: "000:00"
            }

            ColumnLayout {
                id: panelColumn
                anchors.fill: parent
                anchors.leftMargin: 24
                anchors.rightMargin: 24
                anchors.topMargin: 16
                anchors.bottomMargin: 16
                spacing: 12

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    Text {
                        objectName: "currentTimeText"
                        Layout.preferredWidth: timeMetrics.width
                        text: root.formatTime(root.viewModel.currentTime)
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        font: timeMetrics.font
                        color: Qt.rgba(1, 1, 1, 0.9)
                        horizontalAlignment: Text.AlignHCenter
                    }
                    PlayerSlider {
                        id: timeSlider
                        objectName: "timeSlider"
                        Layout.fillWidth: true
                        from: 0
                        to: Math.max(root.viewModel.duration, 1)
                        value: root.viewModel.currentTime
                        onMoved: {
                            root.viewModel.seek(value)
                            root.resetControlsTimer()
                        }
                        // Its arrows step as the overlay's do, not by a tenth of a second.
                        Keys.onLeftPressed: root.stepBy(-root.keyStep)
                        Keys.onRightPressed: root.stepBy(root.keyStep)
                        Accessible.name: "موضع التشغيل"
                        Accessible.description: root.timeDescription
                        Accessible.onIncreaseAction: root.stepBy(root.keyStep)
                        Accessible.onDecreaseAction: root.stepBy(-root.keyStep)
                    }
                    Text {
                        objectName: "durationText"
                        Layout.preferredWidth: timeMetrics.width
                        text: root.formatTime(root.viewModel.duration)
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        font: timeMetrics.font
                        color: Qt.rgba(1, 1, 1, 0.7)
                        horizontalAlignment: Text.AlignHCenter
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 20

                    Row {
                        spacing: 8
                        PlayerSymbolButton {
                            id: muteButton
                            objectName: "muteButton"
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: root.viewModel.volume === 0 ? "speaker.slash.fill"
                                                                : "speaker.wave.2.fill"
                            symbolSize: 16
                            symbolColor: Qt.rgba(1, 1, 1, 0.9)
                            // No hover help; named by what a press does.
                            Accessible.name: root.viewModel.volume === 0 ? "إعادة الصوت"
                                                                         : "كتم الصوت"
                            onClicked: {
                                root.viewModel.setVolume(root.viewModel.volume > 0 ? 0 : 1)
                                root.resetControlsTimer()
                            }
                        }
                        PlayerSlider {
                            objectName: "volumeSlider"
                            anchors.verticalCenter: parent.verticalCenter
                            width: 80
                            from: 0
                            to: 1
                            value: root.viewModel.volume
                            Accessible.name: "مستوى الصوت"
                            onMoved: {
                                root.viewModel.setVolume(value)
                                root.resetControlsTimer()
                            }
                        }
                    }
                    Item { Layout.fillWidth: true }
                    Row {
                        spacing: 16
                        // The step buttons carry crossed symbols; each help names its action.
                        PlayerSymbolButton {
                            objectName: "stepBackButton"
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: "goforward.10"
                            symbolSize: 22
                            help: "تأخير 10 ثواني"
                            onClicked: {
                                root.viewModel.seekBackward(10)
                                root.resetControlsTimer()
                            }
                        }
                        AbstractButton {
                            id: playButton
                            objectName: "playButton"
                            anchors.verticalCenter: parent.verticalCenter
                            focusPolicy: Qt.TabFocus
                            FocusRing { cornerRadius: 8 }
                            width: 48
                            height: 48
                            property string symbol: root.viewModel.isPlaying ? "pause.fill"
                                                                              : "play.fill"
                            text: root.viewModel.isPlaying ? "إيقاف مؤقت" : "تشغيل"
                            Accessible.name: text
                            Accessible.onPressAction: clicked()
                            contentItem: Item {
                                SymbolIcon {
                                    anchors.centerIn: parent
                                    width: 22
                                    height: 22
                                    name: playButton.symbol
                                    size: 22
                                    color: "white"
                                }
                            }
                            background: Rectangle {
                                radius: 24
                                color: Theme.appPrimary
                                opacity: playButton.pressed ? 0.8 : 1
                                antialiasing: true
                            }
                            onClicked: {
                                root.viewModel.togglePlayPause()
                                root.resetControlsTimer()
                            }
                        }
                        PlayerSymbolButton {
                            objectName: "stepForwardButton"
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: "gobackward.10"
                            symbolSize: 22
                            help: "تقديم 10 ثواني"
                            onClicked: {
                                root.viewModel.seekForward(10)
                                root.resetControlsTimer()
                            }
                        }
                    }
                    Item { Layout.fillWidth: true }
                    AbstractButton {
                        id: speedButton
                        objectName: "speedButton"
                        focusPolicy: Qt.TabFocus
                        text: "سرعة التشغيل " + root.viewModel.speedLabel
                        Accessible.name: text
                        Accessible.onPressAction: clicked()
                        FocusRing { cornerRadius: 8 }
                        leftPadding: 10
                        rightPadding: 10
                        topPadding: 6
                        bottomPadding: 6
                        contentItem: Row {
                            spacing: 5
                            SymbolIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                width: 13
                                height: 13
                                name: "speedometer"
                                size: 13
                                color: "white"
                            }
                            Text {
                                objectName: "speedLabel"
                                anchors.verticalCenter: parent.verticalCenter
                                text: root.viewModel.speedLabel
                                font: Theme.cairo("Cairo-Bold", 12)
                                color: "white"
                            }
                        }
                        background: Rectangle {
                            radius: 8
                            color: Qt.rgba(1, 1, 1, 0.2)
                        }
                        onClicked: speedMenu.open()

                        // Opens above its button, right edges aligned: the button sits at the
                        // window's right, so a menu opening to its right would run into the edge.
                        // While it is open the controls stay up (the menu belongs to them);
                        // they hide 3 s after it closes.
                        Menu {
                            id: speedMenu
                            objectName: "speedMenu"
                            x: speedButton.width - width
                            y: -height
                            // Entries reach the menu's sides (its right edge is the button's);
                            // their fills are inset.
                            leftPadding: 0
                            rightPadding: 0
                            topPadding: 4
                            bottomPadding: 4
                            onAboutToShow: root.holdControls(true)
                            onAboutToHide: root.holdControls(false)
                            background: Rectangle {
                                implicitWidth: 160
                                radius: 8
                                color: Theme.appCardBackground
                                border.width: 1
                                border.color: Qt.rgba(1, 1, 1, 0.15)
                                antialiasing: true
                            }
                            Repeater {
                                model: [
                                    { text: "0.75x (بطيء)", rate: 0.75 },
                                    { text: "1.0x (طبيعي)", rate: 1.0 },
                                    { text: "1.25x (سريع)", rate: 1.25 },
                                    { text: "1.5x (أسرع)", rate: 1.5 },
                                    { text: "2.0x (مضاعف)", rate: 2.0 }
                                ]
                                // Dark, its text at the right as the window reads; the entry
                                // under the pointer or the keys on the primary colour.
                                MenuItem {
                                    id: speedEntry
                                    required property var modelData
                                    objectName: "speedEntry" + modelData.rate
                                    text: modelData.text
                                    // The speed in use is checked. A press toggles a checkable
                                    // entry by itself; the binding is set again once chosen.
                                    readonly property bool inUse:
                                        root.viewModel.playbackRate === modelData.rate
                                    checkable: true
                                    checked: inUse
                                    Accessible.name: text
                                    Accessible.checkable: true
                                    Accessible.checked: checked
                                    Accessible.onPressAction: clicked()
                                    font: Theme.cairo("Cairo-Regular", 13)
                                    leftInset: 4
                                    rightInset: 4
                                    leftPadding: 16
                                    rightPadding: 16
                                    topPadding: 6
                                    bottomPadding: 6
                                    contentItem: Text {
                                        objectName: "speedEntryText"
                                        text: speedEntry.text
                                        font: speedEntry.font
                                        color: "white"
                                        horizontalAlignment: Text.AlignRight
                                        verticalAlignment: Text.AlignVCenter
                                    }
                                    background: Rectangle {
                                        objectName: "speedEntryBackground"
                                        implicitHeight: 32
                                        radius: 6
                                        color: speedEntry.down ? Qt.darker(Theme.appPrimary, 1.2)
                                             : speedEntry.highlighted ? Theme.appPrimary
                                             : "transparent"
                                    }
                                    indicator: SymbolIcon {
                                        objectName: "speedEntryMark"
                                        x: speedEntry.leftPadding
                                        y: (speedEntry.height - height) / 2
                                        width: 12
                                        height: 12
                                        name: "checkmark"
                                        size: 12
                                        color: Qt.rgba(1, 1, 1, 0.7)
                                        visible: speedEntry.checked
                                    }
                                    onTriggered: {
                                        root.viewModel.setPlaybackSpeed(modelData.rate)
                                        speedEntry.checked = Qt.binding(() => speedEntry.inUse)
                                        root.resetControlsTimer()
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // The pointer entering or moving over the overlay restarts the hide timer. The handler
    // sits on the overlay itself: on an item laid over the controls it would take their
    // hovers, and no button beneath would show its help.
    HoverHandler {
        objectName: "overlayHover"
        // The overlay covers the window, so once the pointer is in it never enters again:
        // moving it counts too (the timer's 0.8 s rule keeps a moving pointer from
        // restarting it on every step). The scene sends hovers of its own at a resting
        // pointer while something animates; only a new place is a move.
        property point lastPosition: Qt.point(NaN, NaN)
        onHoveredChanged: if (hovered) root.resetControlsTimer()
        onPointChanged: {
            if (!hovered)
                return
            const p = point.scenePosition
            if (p.x === lastPosition.x && p.y === lastPosition.y)
                return
            lastPosition = p
            root.resetControlsTimer()
        }
    }
    // Clicks anywhere restart it too. Laid over everything, so that it sees the clicks the web
    // page takes; a point handler only ever grabs passively, so the press still reaches the
    // page and the buttons beneath.
    Item {
        anchors.fill: parent
        z: 100
        PointHandler {
            objectName: "overlayTap"
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onActiveChanged: if (active) root.resetControlsTimer()
        }
    }
}
