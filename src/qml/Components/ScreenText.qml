import QtQuick

// A text that a person reads on a screen (a title, a welcome text, a course's or a lesson's
// title, a file name, a profile value): drawn as any Text, and published to a screen reader
// as text in its own words. Texts that belong to a control (a button's face, a field's title)
// stay plain Text: the control carries them in its name.
Text {
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
