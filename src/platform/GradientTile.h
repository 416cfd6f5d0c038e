/*
 * A QML painted item whose radius and three colour properties each trigger a repaint when changed.
 * paint draws the shape, and itemChange repaints when the device pixel ratio changes.
 */
#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// A rounded rectangle filled with a gradient from its top-left to its bottom-right corner
// through a middle colour, painted once into a plain texture.
class GradientTile : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(QColor startColor READ startColor WRITE setStartColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor middleColor READ middleColor WRITE setMiddleColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor endColor READ endColor WRITE setEndColor NOTIFY colorsChanged)

public:
    explicit GradientTile(QQuickItem* parent = nullptr);

    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    QColor startColor() const { return m_start; }
    void setStartColor(const QColor& color);
    QColor middleColor() const { return m_middle; }
    void setMiddleColor(const QColor& color);
    QColor endColor() const { return m_end; }
    void setEndColor(const QColor& color);

    void paint(QPainter* painter) override;

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;

signals:
    void radiusChanged();
    // Shared by all three colour properties: a binding on one of them is notified when any colour
    // changes.
    void colorsChanged();

private:
    void setColor(QColor& slot, const QColor& color);

    // Zero gives square corners; paint caps larger values at half the shorter side.
    qreal m_radius = 0;
    // Each colour starts black, so a tile with no colours set paints solid black.
    QColor m_start = Qt::black;
    QColor m_middle = Qt::black;
    QColor m_end = Qt::black;
};
