pragma Singleton
import QtQuick
import Quorvel

// The dark palette, the Cairo font rule and the shared card / primary-button measures.
QtObject {
    readonly property color appBackground: ThemeSupport.colorFromHex("#0F0F16")
    readonly property color appCardBackground: ThemeSupport.colorFromHex("#1A1A24")
    readonly property color appPrimary: ThemeSupport.colorFromHex("#6366F1")
    readonly property color appSuccess: ThemeSupport.colorFromHex("#10B981")
    readonly property color appError: ThemeSupport.colorFromHex("#EF4444")
    readonly property color appSecondaryText: Qt.rgba(1, 1, 1, 0.7)
    readonly property color appMutedText: Qt.rgba(1, 1, 1, 0.4)
    readonly property color appBorder: Qt.rgba(1, 1, 1, 0.1)
    // The dark appearance of the system's controls: an entry under the pointer or the keys and
    // a pressed control take the primary colour deepened on the card fill.
    readonly property color controlHighlight: Qt.tint(appCardBackground,
        Qt.rgba(appPrimary.r, appPrimary.g, appPrimary.b, 0.35))
    readonly property color controlPressed: Qt.tint(appCardBackground,
        Qt.rgba(appPrimary.r, appPrimary.g, appPrimary.b, 0.5))

    // Card style: fill, 1-point outline, black shadow at 0.25, blur 8, 4 down.
    readonly property real cardBorderWidth: 1
    readonly property color cardShadowColor: Qt.rgba(0, 0, 0, 0.25)
    readonly property real cardShadowRadius: 8
    readonly property real cardShadowOffsetY: 4

    // Primary button style: white text, radius 8, padding 10 above/below and 20 at the sides.
    readonly property color primaryForeground: "white"
    readonly property real primaryCornerRadius: 8
    readonly property real primaryVerticalPadding: 10
    readonly property real primaryHorizontalPadding: 20

    // Input field box: black at 30 %, radius 10, 1-point border.
    readonly property color fieldFill: Qt.rgba(0, 0, 0, 0.3)
    readonly property real fieldCornerRadius: 10
    readonly property real standardPadding: 10

    function colorFromHex(text) {
        return ThemeSupport.colorFromHex(text)
    }

    // "Cairo-Regular", "Cairo-SemiBold" or "Cairo-Bold" at `size`, else the system font of
    // that size and weight; `bold` (optional) sets the bold weight on top, as a text that
    // names the regular face and asks for bold does.
    function cairo(face, size, bold) {
        return ThemeSupport.cairo(face, size, bold === true)
    }
}
