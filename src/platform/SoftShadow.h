#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// The soft shadow of a rounded rectangle (or of an image's coverage), blurred once on the CPU
// and shown as a plain texture: a Gaussian blur of `blurRadius` with `samples` taps, coloured
// with `color`. The item is the caster's rectangle grown by `padding` on every side, so the
// blur has room; place it at (-padding, offset - padding) behind the caster.
//
// A rounded rectangle's shadow is the same all along its straight sides, so only the shadow of
// the smallest such rectangle is blurred (its corners, and a straight middle a few pixels
// long) and drawn stretched in nine patches: the blur does not grow with the card, and a card
// that changes size is not blurred again.
//
// Blurred images are shared by every shadow of the same look, and a rounded rectangle's is
// blurred on a worker thread as soon as the item is complete, so that by the time the render
// thread draws it the image is usually ready.
class SoftShadow : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY cornerRadiusChanged)
    Q_PROPERTY(qreal blurRadius READ blurRadius WRITE setBlurRadius NOTIFY blurRadiusChanged)
    Q_PROPERTY(int samples READ samples WRITE setSamples NOTIFY samplesChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QUrl maskSource READ maskSource WRITE setMaskSource NOTIFY maskSourceChanged)
    Q_PROPERTY(int padding READ padding NOTIFY paddingChanged)

public:
    explicit SoftShadow(QQuickItem* parent = nullptr);

    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);
    qreal blurRadius() const { return m_blurRadius; }
    void setBlurRadius(qreal radius);
    int samples() const { return m_samples; }
    void setSamples(int samples);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    // An image whose alpha casts the shadow instead of the rounded rectangle, fitted into the
    // caster's rectangle keeping its aspect ratio.
    QUrl maskSource() const { return m_maskSource; }
    void setMaskSource(const QUrl& source);
    // Logical pixels the blur reaches beyond the caster.
    int padding() const;

    // The shadow for a caster of `casterSize` device pixels inside an image grown by `pad` on
    // every side; `mask` (optional) gives the caster's coverage instead of the rounded shape.
    static QImage render(QSize casterSize, int pad, qreal cornerRadius, qreal blurRadius,
                         int samples, const QColor& color, const QImage& mask = {});

protected:
    void componentComplete() override;
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;

signals:
    void cornerRadiusChanged();
    void blurRadiusChanged();
    void samplesChanged();
    void colorChanged();
    void maskSourceChanged();
    void paddingChanged();

private:
    void invalidate();
    // Starts blurring the nine-patch image of the current look on a worker thread.
    void prefetch();
    qreal devicePixelRatio() const;

    qreal m_cornerRadius = 0;
    qreal m_blurRadius = 0;
    int m_samples = 9;
    QColor m_color = Qt::black;
    QUrl m_maskSource;
    QImage m_mask;
    // The look changed since the texture was made (read and cleared on the render side, during
    // the sync).
    bool m_lookChanged = true;
    bool m_sizeChanged = true;
};
