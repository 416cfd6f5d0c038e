/*
 * Blurs a caster's coverage on the CPU into a premultiplied shadow image and shows it through the
 * scene graph. render draws the caster (a rounded rectangle or a fitted mask) into a padded alpha
 * buffer, blurs it with a separable Gaussian made of fractional taps, and tints it with the
 * colour. ShadowImages caches the results under a key built from every input, so items with the
 * same look share one image and callers asking at the same time wait for a single blur. Setters
 * mark the look changed and start the rounded-rectangle patch on the thread pool. updatePaintNode
 * then uses a stretched nine-patch node when the caster is large enough, and a full-size image
 * node otherwise.
 */
#include "platform/SoftShadow.h"

#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSet>
#include <QThreadPool>
#include <QWaitCondition>
#include <QSGImageNode>
#include <QSGNinePatchNode>
#include <QSGTexture>
#include <QtMath>
#include <cmath>
#include <vector>

namespace {

// One tap of the blur: its weight, and where it reads relative to the pixel, between two
// neighbours `offset` and `offset + 1` at `fraction`.
struct Tap {
    // Normalised in render, so the weights of all taps add up to 1.
    float weight;
    // The floor of the tap's distance in pixels, which may be negative.
    int offset;
    // In [0, 1): how far between the two neighbours the tap reads.
    float fraction;
};

// One pass of the separable blur over `length` values `stride` apart (a row or a column);
// nothing lies beyond the edges.
void blurLine(const float* in, float* out, int length, int stride, const std::vector<Tap>& taps) {
    // Each output value is a weighted sum of linearly interpolated reads. For example, a tap at
    // distance 1.5 has offset 1 and fraction 0.5, so it reads halfway between x+1 and x+2.
    for (int x = 0; x < length; ++x) {
        float sum = 0;
        for (const Tap& tap : taps) {
            const int left = x + tap.offset;
            // Reads past either end count as 0, so coverage near an edge fades out; the padding
            // around the caster gives its blur room to stay inside.
            const float a = (left >= 0 && left < length) ? in[left * stride] : 0.0F;
            const float b = (left + 1 >= 0 && left + 1 < length) ? in[(left + 1) * stride] : 0.0F;
            sum += tap.weight * (a + (b - a) * tap.fraction);
        }
        out[x * stride] = sum;
    }
}

// The blurred images of the process, by look. A look asked for while another thread blurs it
// waits for that image instead of blurring it twice.
class ShadowImages {
public:
    static ShadowImages& shared() {
        static ShadowImages images;
        return images;
    }

    // Returns the cached image for the key. Otherwise it marks the key pending, runs make outside
    // the lock and stores the result; a null result is stored as well.
    template <typename Make>
    QImage get(const QByteArray& key, Make make) {
        QMutexLocker lock(&m_mutex);
        // wakeAll wakes waiters for every key, so each wake-up checks the cache and the pending
        // set again.
        for (;;) {
            const auto it = m_images.constFind(key);
            if (it != m_images.constEnd())
                return it.value();
            if (!m_pending.contains(key))
                break;
            m_done.wait(&m_mutex);
        }
        m_pending.insert(key);
        // make runs unlocked, so blurs of different looks can run in parallel and a get for a
        // cached look is not held up by an unrelated blur.
        lock.unlock();
        const QImage image = make();
        lock.relock();
        m_pending.remove(key);
        // Looks are few (a handful per screen); a bound keeps a stream of animated ones small.
        if (m_images.size() >= kMaxImages)
            m_images.clear();
        m_images.insert(key, image);
        // Wakes every caller that was waiting for this or any other key.
        m_done.wakeAll();
        return image;
    }

    // Runs the blur on the global thread pool through get. A render-thread get of the same key
    // that arrives meanwhile waits for it, and the pending set still keeps a key that is requested
    // twice in a row to one blur.
    template <typename Make>
    void prefetch(const QByteArray& key, Make make) {
        {
            const QMutexLocker lock(&m_mutex);
            if (m_images.contains(key) || m_pending.contains(key))
                return;
        }
        QThreadPool::globalInstance()->start([this, key, make] { get(key, make); });
    }

private:
    // When this many images are held, the whole cache is cleared rather than one entry evicted.
    static constexpr qsizetype kMaxImages = 64;
    QMutex m_mutex;
    QWaitCondition m_done;
    QHash<QByteArray, QImage> m_images;
    QSet<QByteArray> m_pending;
};

// Everything a blurred image depends on.
QByteArray lookKey(QSize caster, int pad, qreal cornerRadius, qreal blurRadius, int samples,
                   const QColor& color, const QImage& mask) {
    // Radii are written with ten significant digits, so nearly equal values still get different
    // keys. A mask enters by its QImage cache key, so masks are told apart by image identity, not
    // by content; with no mask it is 0.
    return QByteArray::number(caster.width()) + ',' + QByteArray::number(caster.height()) + ',' +
           QByteArray::number(pad) + ',' + QByteArray::number(cornerRadius, 'g', 10) + ',' +
           QByteArray::number(blurRadius, 'g', 10) + ',' + QByteArray::number(samples) + ',' +
           QByteArray::number(color.rgba64()) + ',' +
           QByteArray::number(mask.isNull() ? 0 : mask.cacheKey());
}

// The side of the smallest rounded rectangle whose middle row and column lie beyond the corners
// and beyond the blur's reach from them, with three pixels of straight middle.
int patchSide(qreal radius, int pad) {
    // Each corner's radius plus the blur reach inward from it, on both sides, plus 3 straight
    // pixels. For example, radius 8.3 and pad 5 give 2*(9+5)+3 = 31, and render then adds the pad
    // again on each side: a 41-pixel image.
    return 2 * (qCeil(radius) + pad) + 3;
}

QString localPath(const QUrl& url) {
    // A qrc:/x URL becomes the resource path :/x. Local file URLs become paths, and any other
    // scheme gives an empty string, so no mask is loaded.
    if (url.scheme() == QLatin1String("qrc"))
        return QLatin1Char(':') + url.path();
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

} // namespace

SoftShadow::SoftShadow(QQuickItem* parent)
    : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
}

void SoftShadow::setCornerRadius(qreal radius) {
    if (qFuzzyCompare(radius, m_cornerRadius))
        return;
    m_cornerRadius = radius;
    emit cornerRadiusChanged();
    invalidate();
}

void SoftShadow::setBlurRadius(qreal radius) {
    if (qFuzzyCompare(radius, m_blurRadius))
        return;
    // Negative radii are stored as 0.
    m_blurRadius = qMax<qreal>(0, radius);
    emit blurRadiusChanged();
    // padding is derived from the blur radius, so it changes along with it.
    emit paddingChanged();
    invalidate();
}

void SoftShadow::setSamples(int samples) {
    if (samples == m_samples)
        return;
    // At least one tap, which means no blur at all.
    m_samples = qMax(1, samples);
    emit samplesChanged();
    invalidate();
}

void SoftShadow::setColor(const QColor& color) {
    if (color == m_color)
        return;
    m_color = color;
    emit colorChanged();
    invalidate();
}

void SoftShadow::setMaskSource(const QUrl& source) {
    if (source == m_maskSource)
        return;
    m_maskSource = source;
    const QString path = localPath(source);
    // The mask is loaded here, on the calling thread. A file that cannot be read gives a null
    // image, and the rounded rectangle is used instead.
    m_mask = path.isEmpty() ? QImage() : QImage(path);
    emit maskSourceChanged();
    invalidate();
}

int SoftShadow::padding() const {
    // For example, a blur radius of 4.2 gives 5 + 1 = 6 logical pixels.
    return int(std::ceil(m_blurRadius)) + 1;
}

void SoftShadow::invalidate() {
    // Read and cleared at the next sync, so the render side rebuilds the texture.
    m_lookChanged = true;
    prefetch();
    update();
}

void SoftShadow::componentComplete() {
    QQuickItem::componentComplete();
    // prefetch does nothing until here, so a single blur starts with every initial property set,
    // rather than one blur per setter.
    prefetch();
}

// The window's effective ratio, then the application's, then 1 when neither exists.
qreal SoftShadow::devicePixelRatio() const {
    if (const QQuickWindow* win = window())
        return win->effectiveDevicePixelRatio();
    return qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
}

// Only the nine-patch image of a rounded rectangle: it depends on the look alone, not on the
// size, so it is known before the item is laid out.
void SoftShadow::prefetch() {
    // With a mask the image depends on the caster's size, which is known only at layout, so there
    // is nothing to prefetch.
    if (!isComponentComplete() || !m_mask.isNull())
        return;
    const qreal dpr = devicePixelRatio();
    // The work is done in device pixels: padding 6 at ratio 2 gives a pad of 12.
    const int pad = qRound(padding() * dpr);
    const qreal radius = m_cornerRadius * dpr;
    const int side = patchSide(radius, pad);
    const qreal blur = m_blurRadius * dpr;
    // Taps scale with the ratio along with the blur radius, so the spacing between taps stays
    // about the same in device pixels.
    const int samples = qRound(m_samples * dpr);
    const QColor color = m_color;
    ShadowImages::shared().prefetch(
        lookKey(QSize(side, side), pad, radius, blur, samples, color, {}),
        [side, pad, radius, blur, samples, color] {
            return render(QSize(side, side), pad, radius, blur, samples, color);
        });
}

QImage SoftShadow::render(QSize casterSize, int pad, qreal cornerRadius, qreal blurRadius,
                          int samples, const QColor& color, const QImage& mask) {
    const int width = casterSize.width() + 2 * pad;
    const int height = casterSize.height() + 2 * pad;
    // An empty caster gives a null image.
    if (casterSize.isEmpty() || width <= 0 || height <= 0)
        return {};

    // The caster's coverage.
    QImage shape(width, height, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF caster(pad, pad, casterSize.width(), casterSize.height());
        if (!mask.isNull()) {
            // The mask keeps its aspect ratio and is centred in the caster's rectangle.
            const QSizeF fitted = QSizeF(mask.size()).scaled(caster.size(), Qt::KeepAspectRatio);
            QRectF target(QPointF(), fitted);
            target.moveCenter(caster.center());
            painter.drawImage(target, mask);
        } else {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::black);
            // A radius larger than half the short side is capped there.
            const qreal r = qMin(cornerRadius, qMin(caster.width(), caster.height()) / 2);
            painter.drawRoundedRect(caster, r, r);
        }
    }

    // The Gaussian: deviation from the radius, taps spread over the radius.
    const int half = qMax(0, samples / 2);
    // For example, blur radius 10 gives a deviation of 11 / 3.3333 ≈ 3.3. The lower bound keeps
    // the divisor in exp from being zero.
    const float deviation = qMax(0.00001F, float(blurRadius + 1) / 3.3333F);
    // Taps spread evenly over ±blurRadius: radius 10 with half 4 puts one every 2.5 pixels. With
    // half 0 there is one tap at 0, and the image is left unblurred.
    const float step = half > 0 ? float(blurRadius) / float(half) : 0.0F;
    std::vector<Tap> taps;
    float total = 0;
    for (int i = -half; i <= half; ++i) {
        const float d = float(i) * step;
        const float weight = std::exp(-d * d / (2 * deviation * deviation));
        // floor, not truncation, so negative distances split correctly: -2.5 gives offset -3 and
        // fraction 0.5.
        const float left = std::floor(d);
        taps.push_back({weight, int(left), d - left});
        total += weight;
    }
    // After normalising, an area covered everywhere keeps coverage 1.
    for (Tap& tap : taps)
        tap.weight /= total;

    std::vector<float> a(size_t(width) * size_t(height));
    // Only alpha is kept, as the coverage; the colour is applied at the end.
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(shape.constScanLine(y));
        for (int x = 0; x < width; ++x)
            a[size_t(y) * size_t(width) + size_t(x)] = float(qAlpha(line[x])) / 255.0F;
    }
    std::vector<float> b(a.size());
    // Rows go from a into b, then columns from b back into a. Two 1-D passes make the 2-D
    // Gaussian, and the result ends in a.
    for (int y = 0; y < height; ++y)
        blurLine(&a[size_t(y) * size_t(width)], &b[size_t(y) * size_t(width)], width, 1, taps);
    // A column's values lie `width` apart.
    for (int x = 0; x < width; ++x)
        blurLine(&b[size_t(x)], &a[size_t(x)], height, width, taps);

    QImage result(width, height, QImage::Format_ARGB32_Premultiplied);
    const float alpha = float(color.alphaF());
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // The clamp keeps float rounding from going past full coverage.
            const float coverage = qBound(0.0F, a[size_t(y) * size_t(width) + size_t(x)], 1.0F);
            // For example, colour alpha 0.5 at coverage 0.4 gives 51.
            const int out = qRound(alpha * coverage * 255.0F);
            // The image format is premultiplied, so the colour channels are scaled by the alpha
            // here.
            line[x] = qPremultiply(qRgba(color.red(), color.green(), color.blue(), out));
        }
    }
    return result;
}

// Runs on the render thread during the sync, while the GUI thread is blocked, so members are read
// here directly.
QSGNode* SoftShadow::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    QQuickWindow* win = window();
    const qreal dpr = win ? win->effectiveDevicePixelRatio() : 1.0;
    const int pad = qRound(padding() * dpr);
    const QSize device(qRound(width() * dpr), qRound(height() * dpr));
    // The item is the caster grown by the pad on every side, so the caster is what remains inside.
    const QSize caster(device.width() - 2 * pad, device.height() - 2 * pad);
    // With no window, or an item no larger than twice the padding, there is no node at all.
    if (!win || caster.isEmpty()) {
        delete old;
        return nullptr;
    }
    // Capped at half the caster's short side, as render does.
    const qreal radius = qMin(m_cornerRadius * dpr, qMin(caster.width(), caster.height()) / 2.0);
    const int side = patchSide(radius, pad);
    const qreal blur = m_blurRadius * dpr;
    const int samples = qRound(m_samples * dpr);
    const QColor color = m_color;
    // For example, with side 31, a 30-pixel-wide caster is blurred whole instead of in nine
    // patches.
    const bool patched = m_mask.isNull() && caster.width() >= side && caster.height() >= side;
    // Both flags are cleared here, whichever branch follows.
    const bool lookChanged = m_lookChanged;
    const bool sizeChanged = m_sizeChanged;
    m_lookChanged = false;
    m_sizeChanged = false;
    const QRectF bounds(0, 0, width(), height());

    if (patched) {
        auto* node = dynamic_cast<QSGNinePatchNode*>(old);
        // A new node is made when there is none or the old one is an image node from the other
        // branch.
        const bool fresh = !node;
        if (fresh) {
            delete old;
            node = win->createNinePatchNode();
        }
        // A size change alone keeps the texture: only the bounds move.
        if (fresh || lookChanged) {
            const QImage shadow = ShadowImages::shared().get(
                lookKey(QSize(side, side), pad, radius, blur, samples, color, {}),
                [side, pad, radius, blur, samples, color] {
                    return render(QSize(side, side), pad, radius, blur, samples, color);
                });
            // The node owns its texture and deletes the one it had.
            node->setTexture(win->createTextureFromImage(shadow));
        }
        // Everything but the 3 middle pixels is border. For example, side 31 and pad 10 at ratio 2
        // give (31+20-3)/2 = 24 device pixels, which is 12 logical.
        const qreal border = (side + 2 * pad - 3) / 2.0 / dpr;
        node->setBounds(bounds);
        node->setDevicePixelRatio(dpr);
        node->setPadding(border, border, border, border);
        node->update();
        return node;
    }

    auto* node = dynamic_cast<QSGImageNode*>(old);
    if (!node) {
        delete old;
        node = win->createImageNode();
        // The node deletes its texture when it is replaced.
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
    }
    // This image covers the whole caster, so a new size needs a new blur.
    if (!node->texture() || lookChanged || sizeChanged) {
        const QImage mask = m_mask;
        const QImage shadow = ShadowImages::shared().get(
            lookKey(caster, pad, radius, blur, samples, color, mask),
            [caster, pad, radius, blur, samples, color, mask] {
                return render(caster, pad, radius, blur, samples, color, mask);
            });
        // Only an empty caster gives a null image, and then no node is kept.
        if (shadow.isNull()) {
            delete node;
            return nullptr;
        }
        node->setTexture(win->createTextureFromImage(shadow));
    }
    node->setRect(bounds);
    return node;
}

void SoftShadow::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A move alone keeps the texture; only a size change marks it stale.
    if (newGeometry.size() != oldGeometry.size()) {
        m_sizeChanged = true;
        update();
    }
}

// Blurred in device pixels: a window on a screen of another density needs it blurred again.
void SoftShadow::itemChange(ItemChange change, const ItemChangeData& data) {
    if (change == ItemDevicePixelRatioHasChanged)
        invalidate();
    QQuickItem::itemChange(change, data);
}
