#pragma once

#include <QColor>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QImage;

// A symbol from src/resources/icons/<name>.svg painted in one colour. The SVG's own colours
// are ignored: only its coverage counts, filled with `color`.
//
// The symbol is rasterised once per name, pixel size, colour and weight, and every icon of a
// window showing the same one draws that one texture (from the window's atlas): a card list
// refilled with other courses uploads no new icon images, and icons batch together.
class SymbolIcon : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(bool bold READ bold WRITE setBold NOTIFY boldChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY validChanged)

public:
    explicit SymbolIcon(QQuickItem* parent = nullptr);
    ~SymbolIcon() override;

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
    // The symbol rasterised at `pixels`, tinted; a null image for an unknown name.
    static QImage rasterize(const QString& name, QSize pixels, const QColor& color, bool bold);

signals:
    void nameChanged();
    void sizeChanged();
    void colorChanged();
    void boldChanged();
    void validChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void releaseResources() override;

private:
    void reload();
    void releaseTexture();

    QString m_name;
    qreal m_size = 16;
    QColor m_color = Qt::white;
    bool m_bold = false;
    bool m_valid = false;
    // The shared texture this icon's node draws, by key in its window's cache (render side).
    QString m_textureKey;
    QQuickWindow* m_textureWindow = nullptr;
    quint64 m_textureGeneration = 0;
};
