/*
 * Each setter stores its value only when it differs, emits its change signal and asks for a
 * repaint. paint then fills the item's bounds with a three-stop diagonal gradient, drawn as a
 * rounded rectangle.
 */
#include "platform/GradientTile.h"

#include <QLinearGradient>
#include <QPainter>

GradientTile::GradientTile(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void GradientTile::setRadius(qreal radius) {
    if (qFuzzyCompare(radius, m_radius))
        return;
    m_radius = radius;
    emit radiusChanged();
    update();
}

// Shared by the three colour setters, so a change to any of them emits the one colorsChanged
// signal.
void GradientTile::setColor(QColor& slot, const QColor& color) {
    if (slot == color)
        return;
    slot = color;
    emit colorsChanged();
    update();
}

void GradientTile::setStartColor(const QColor& color) {
    setColor(m_start, color);
}

void GradientTile::setMiddleColor(const QColor& color) {
    setColor(m_middle, color);
}

void GradientTile::setEndColor(const QColor& color) {
    setColor(m_end, color);
}

void GradientTile::paint(QPainter* painter) {
    const QRectF area = boundingRect();
    // An item with zero width or height paints nothing.
    if (area.isEmpty())
        return;
    QLinearGradient gradient(area.topLeft(), area.bottomRight());
    gradient.setColorAt(0, m_start);
    gradient.setColorAt(0.5, m_middle);
    gradient.setColorAt(1, m_end);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(gradient);
    // The corner radius is capped at half the shorter side: a 40x100 tile with radius 30 gets 20,
    // a pill shape.
    const qreal r = qMin(m_radius, qMin(area.width(), area.height()) / 2);
    painter->drawRoundedRect(area, r, r);
}

// Painted in device pixels: a window on a screen of another density needs it painted again.
void GradientTile::itemChange(ItemChange change, const ItemChangeData& data) {
    if (change == ItemDevicePixelRatioHasChanged)
        update();
    QQuickPaintedItem::itemChange(change, data);
}
