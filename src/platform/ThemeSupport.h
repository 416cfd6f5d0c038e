#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The logic behind the QML theme: colours from hexadecimal text, the Cairo font rule and the
// logo resource. QML reaches it as the singleton ThemeSupport; Theme.qml wraps it.
class ThemeSupport : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QUrl logoUrl READ logoUrl CONSTANT)
    // True when the bundled logo image can be read (the drawn logo stands otherwise).
    Q_PROPERTY(bool hasLogo READ hasLogo CONSTANT)

public:
    static ThemeSupport& shared();
    static ThemeSupport* create(QQmlEngine*, QJSEngine*);

    // Trims every non-letter/non-digit at both ends, reads an unsigned hexadecimal number the
    // way a scanner does (optional 0x, stops at the first non-hex digit, 0 when nothing reads)
    // and picks the channels by the trimmed length: 3 (RGB), 6 (RRGGBB), 8 (AARRGGBB); any
    // other length gives the nearly black, nearly transparent rgba(1, 1, 0, 1/255).
    static QColor parseHex(const QString& text);

    // "Cairo-Regular", "Cairo-SemiBold" or "Cairo-Bold" at a pixel size when the font database
    // has that face, otherwise the system font of that size with the face's weight.
    // With `bold`, the bold weight is set on top (a regular face asked for in bold).
    static QFont cairoFont(const QString& face, qreal size, bool bold = false);
    // The weight a face name stands for (regular for names it does not know).
    static QFont::Weight weightOfFace(const QString& face);
    // True when the font database offers the named face itself.
    static bool hasFace(const QString& face);

    // The bundled logo image, or an empty address when none can be read (the drawn logo then
    // stands). The resource path can be replaced for tests.
    static QUrl logoUrlFor(const QString& resourcePath);
    QUrl logoUrl() const;
    bool hasLogo() const { return !logoUrl().isEmpty(); }

    Q_INVOKABLE QColor colorFromHex(const QString& text) const { return parseHex(text); }
    Q_INVOKABLE QFont cairo(const QString& face, qreal size, bool bold = false) const {
        return cairoFont(face, size, bold);
    }

    static QString defaultLogoPath();

private:
    ThemeSupport() = default;
};
