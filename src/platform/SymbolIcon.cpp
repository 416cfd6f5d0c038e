#include "platform/SymbolIcon.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QtMath>
#include <memory>

namespace {

// Parsed symbols, shared by every icon item of the (single, GUI) thread.
QSvgRenderer* rendererFor(const QString& name) {
    static QHash<QString, std::shared_ptr<QSvgRenderer>> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        std::shared_ptr<QSvgRenderer> renderer;
        const QString path = SymbolIcon::resourcePath(name);
        if (!path.isEmpty() && QFile::exists(path)) {
            renderer = std::make_shared<QSvgRenderer>(path);
            if (!renderer->isValid())
                renderer.reset();
        }
        it = cache.insert(name, renderer);
    }
    return it.value().get();
}

} // namespace

SymbolIcon::SymbolIcon(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    setImplicitSize(m_size, m_size);
}

QString SymbolIcon::resourcePath(const QString& name) {
    static const QRegularExpression allowed(QStringLiteral("^[a-z0-9]+(\\.[a-z0-9]+)*$"));
    if (!allowed.match(name).hasMatch())
        return {};
    return QStringLiteral(":/qt/qml/Quorvel/resources/icons/") + name + QStringLiteral(".svg");
}

bool SymbolIcon::exists(const QString& name) {
    return rendererFor(name) != nullptr;
}

void SymbolIcon::setName(const QString& name) {
    if (name == m_name)
        return;
    m_name = name;
    reload();
    emit nameChanged();
    update();
}

void SymbolIcon::setSize(qreal size) {
    if (qFuzzyCompare(size, m_size))
        return;
    m_size = size;
    setImplicitSize(size, size);
    emit sizeChanged();
    update();
}

void SymbolIcon::setColor(const QColor& color) {
    if (color == m_color)
        return;
    m_color = color;
    emit colorChanged();
    update();
}

void SymbolIcon::setBold(bool bold) {
    if (bold == m_bold)
        return;
    m_bold = bold;
    emit boldChanged();
    update();
}

void SymbolIcon::reload() {
    const bool valid = rendererFor(m_name) != nullptr;
    if (valid != m_valid) {
        m_valid = valid;
        emit validChanged();
    }
}

void SymbolIcon::paint(QPainter* painter) {
    QSvgRenderer* renderer = rendererFor(m_name);
    if (!renderer || width() <= 0 || height() <= 0)
        return;
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize pixels(qCeil(width() * dpr), qCeil(height() * dpr));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // Fit the symbol into the item, keeping its aspect ratio, centred.
        QSizeF box = renderer->defaultSize();
        if (box.isEmpty())
            box = QSizeF(1, 1);
        box.scale(QSizeF(pixels), Qt::KeepAspectRatio);
        const QRectF target((pixels.width() - box.width()) / 2,
                            (pixels.height() - box.height()) / 2, box.width(), box.height());
        if (m_bold) {
            // A heavier stroke: the coverage painted a little around its own position.
            const qreal d = box.width() * 0.025;
            for (const QPointF off : {QPointF(-d, 0), QPointF(d, 0), QPointF(0, -d), QPointF(0, d)})
                renderer->render(&p, target.translated(off));
        }
        renderer->render(&p, target);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), m_color);
    }
    image.setDevicePixelRatio(dpr);
    painter->drawImage(QRectF(0, 0, width(), height()), image);
}
