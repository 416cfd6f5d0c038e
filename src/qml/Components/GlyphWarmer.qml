import QtQuick

// Draws the letters of some faces once, out of sight, shortly after it is created, so that
// text shown later in those faces makes no new glyphs. The scene graph's glyph cache makes a
// glyph the first time it is drawn and, whenever the cache's texture must grow for it, copies
// the whole texture: several milliseconds inside the frame of a keystroke that brings new
// titles on screen. Here it happens once, one face per frame; then the texts are let go and
// their glyphs stay in the cache.
Item {
    id: root

    property var faces: []
    property int delay: 100

    // Each Arabic letter alone and inside a word, every pair of letters (the pairs give the
    // joined forms and the ligatures of two), the digits, Latin letters and punctuation.
    readonly property string letters: {
        const arabic = "ءآأؤإئابةتثجحخدذرزسشصضطظعغفقكلمنهوىي"
        let text = ""
        for (const a of arabic) {
            text += a + " " + a + "\u0640" + a + "\u0640" + a + " "
            for (const b of arabic)
                text += a + b + " "
        }
        return text + "0123456789 ٠١٢٣٤٥٦٧٨٩ ABCDEFGHIJKLMNOPQRSTUVWXYZ "
             + "abcdefghijklmnopqrstuvwxyz .,:;-_()%/!?'\"+*&#@،؟"
    }

    // How many faces are drawn so far; -1 once all were drawn and let go.
    property int drawn: 0
    // Frames shown since the last face was added: one more face per frame, and the texts
    // are let go once a frame that surely held the last one is on screen.
    property int framesSinceAdded: 0

    width: 0
    height: 0
    clip: true

    Timer {
        interval: root.delay
        running: root.drawn === 0 && root.faces.length > 0 && root.Window.window !== null
        onTriggered: root.drawn = 1
    }

    // Switched off rather than pointed elsewhere: a handler that changes its own target stays
    // connected until the event loop deletes it, and the frames the render thread reported
    // meanwhile (it reports them while this thread is busy) would reach it after the last
    // step and start everything again, over and over.
    Connections {
        target: root.Window.window
        enabled: root.drawn > 0
        function onFrameSwapped() {
            if (++root.framesSinceAdded < 2)
                return
            root.framesSinceAdded = 0
            root.drawn = root.drawn < root.faces.length ? root.drawn + 1 : -1
        }
    }

    // One text per face from the first step on, given its letters at its turn: a step lays out
    // its own face only, not again every face drawn before.
    Repeater {
        model: root.drawn > 0 ? root.faces.length : 0
        Text {
            required property int index
            text: index < root.drawn ? root.letters : ""
            font: root.faces[index]
        }
    }
}
