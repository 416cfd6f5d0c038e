#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QQuickPaintedItem>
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
    static QFont cairoFont(const QString& face, qreal size);
    // The weight a face name stands for (regular for names it does not know).
    static QFont::Weight weightOfFace(const QString& face);
    // True when the font database offers the named face itself.
    static bool hasFace(const QString& face);

    // The bundled logo image, or an empty address when none can be read (the drawn logo then
    // stands). The resource path can be replaced for tests.
    static QUrl logoUrlFor(const QString& resourcePath);
    QUrl logoUrl() const;

    Q_INVOKABLE QColor colorFromHex(const QString& text) const { return parseHex(text); }
    Q_INVOKABLE QFont cairo(const QString& face, qreal size) const { return cairoFont(face, size); }

    static QString defaultLogoPath();

private:
    ThemeSupport() = default;
};

// A symbol from src/resources/icons/<name>.svg painted in one colour. The SVG's own colours
// are ignored: only its coverage counts, filled with `color`.
class SymbolIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(bool bold READ bold WRITE setBold NOTIFY boldChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY validChanged)

public:
    explicit SymbolIcon(QQuickItem* parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString& name);
    qreal size() const { return m_size; }
    void setSize(qreal size);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    bool bold() const { return m_bold; }
    void setBold(bool bold);
    // True when the named symbol exists and could be read.
    bool valid() const { return m_valid; }

    // Resource path of a symbol's SVG; empty for names that could leave the icon folder.
    static QString resourcePath(const QString& name);
    // True when a symbol of that name ships with the program.
    static bool exists(const QString& name);

    void paint(QPainter* painter) override;

signals:
    void nameChanged();
    void sizeChanged();
    void colorChanged();
    void boldChanged();
    void validChanged();

private:
    void reload();

    QString m_name;
    qreal m_size = 16;
    QColor m_color = Qt::white;
    bool m_bold = false;
    bool m_valid = false;
};
