import QtQuick

// Draws the letters of some faces once, out of sight, shortly after it is created, so that
// text shown later in those faces makes no new glyphs. The scene graph's glyph cache makes a
// glyph the first time it is drawn: several milliseconds inside the frame of a keystroke that
// brings new titles on screen. Here that happens beforehand, a part of the letters per frame
// in every face; then the texts are let go and their glyphs stay in the cache.
//
// A part stays short because the cache copies its whole picture for every new glyph of a
// frame and keeps each copy until the frame is drawn: all the letters of a face in one frame
// came to hundreds of copies of a picture of a few hundred KiB, a frame of 300 to 500 ms and
// as many MiB allocated, which held up whatever the student did next (opening a lesson).
Item {
    id: root

    property var faces: []
    property int delay: 100
    // While set, no part is drawn: something else wants the frames (a lesson is opening over
    // the screen). The warm-up goes on where it was once it is cleared.
    property bool paused: false
    // The most characters a part holds; its new glyphs are fewer.
    property int partLength: 160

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
    // The letters cut at spaces into parts of at most partLength characters (a word longer
    // than that is a part of its own), so that no part splits a word and changes its forms.
    readonly property var parts: {
        const words = letters.split(" ")
        const out = []
        let part = ""
        for (const word of words) {
            if (word.length === 0)
                continue
            if (part.length > 0 && part.length + 1 + word.length > partLength) {
                out.push(part)
                part = ""
            }
            part += (part.length > 0 ? " " : "") + word
        }
        if (part.length > 0)
            out.push(part)
        return out
    }

    // The part every face draws now, from 1; 0 before the first, -1 once all were drawn and
    // the texts let go.
    property int step: 0
    // Frames shown since the last part was given: the next part comes once a frame that
    // surely held this one is on screen.
    property int framesSinceStep: 0

    width: 0
    height: 0
    clip: true

    Timer {
        interval: root.delay
        running: root.step === 0 && !root.paused && root.faces.length > 0
                 && root.parts.length > 0 && root.Window.window !== null
        onTriggered: root.step = 1
    }

    // Switched off rather than pointed elsewhere: a handler that changes its own target stays
    // connected until the event loop deletes it, and the frames the render thread reported
    // meanwhile (it reports them while this thread is busy) would reach it after the last
    // step and start everything again, over and over.
    Connections {
        target: root.Window.window
        enabled: root.step > 0 && !root.paused
        function onFrameSwapped() {
            if (++root.framesSinceStep < 2)
                return
            root.framesSinceStep = 0
            root.step = root.step < root.parts.length ? root.step + 1 : -1
        }
    }
    onPausedChanged: framesSinceStep = 0

    // One text per face, kept from the first part to the last: a part only changes its text.
    Repeater {
        model: root.step > 0 ? root.faces.length : 0
        Text {
            required property int index
            text: root.step > 0 ? root.parts[root.step - 1] : ""
            font: root.faces[index]
        }
    }
}
