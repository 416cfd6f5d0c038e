/*
 * Draws named SVG symbols from the application's resources as tinted textures. rendererFor parses
 * each name once, and rasterize paints a symbol at the item's device-pixel size, optionally
 * thickened, with its coverage recoloured. For each window, SymbolTextures holds those textures
 * under texturesLock, counted by the icons that show them. updatePaintNode takes a reference on
 * the new key before releasing the old one, releaseTexture drops an icon's reference, and trim
 * deletes the least recently released unused textures beyond a bound. A generation number per
 * cache keeps an icon from releasing into a later cache of the same window.
 */
#include "platform/SymbolIcon.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSGImageNode>
#include <QSGTexture>
#include <QSvgRenderer>
#include <QtMath>
#include <memory>

namespace {

// Parsed symbols, shared by every icon item of the (single, GUI) thread.
QSvgRenderer* rendererFor(const QString& name) {
    // A name that fails (rejected by resourcePath, missing, or an invalid SVG) is cached as null,
    // so it is not tried again. Entries are never erased, so the raw pointers handed out stay
    // valid.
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

// One window's symbol textures, counted by the icons that draw them. Touched on the window's
// render thread while the GUI thread waits (the sync), and by an icon's destructor, hence the
// lock. A texture nobody draws any more stays for a while (a row refilled a moment later
// often wants it back), and is deleted at a later sync, when no node can still show it.
struct SymbolTextures {
    struct Entry {
        QSGTexture* texture = nullptr;
        // How many icons hold this key as their current texture.
        int users = 0;
        // The clock value at the last release; trim deletes the smallest first.
        quint64 lastUsed = 0;
    };
    QHash<QString, Entry> entries;
    quint64 clock = 0;
    // Tells a cache apart from an earlier one of the same window, whose textures are gone.
    quint64 generation = 0;
    static constexpr int kUnusedKept = 64;

    // An unknown key, or one with no users left, is ignored. Each release advances the clock, so
    // later releases count as newer.
    void release(const QString& key) {
        auto it = entries.find(key);
        if (it != entries.end() && it->users > 0) {
            --it->users;
            it->lastUsed = ++clock;
        }
    }
    // Only at the sync: the nodes of deleted icons are gone by then.
    void trim() {
        // For example, 66 unused entries lead to deleting the two least recently released. Each
        // removal scans every entry.
        int unused = 0;
        for (const Entry& e : std::as_const(entries))
            unused += e.users == 0;
        while (unused > kUnusedKept) {
            auto oldest = entries.end();
            for (auto it = entries.begin(); it != entries.end(); ++it)
                if (it->users == 0 && (oldest == entries.end() || it->lastUsed < oldest->lastUsed))
                    oldest = it;
            // Nodes do not own these textures, so the cache deletes them itself.
            delete oldest->texture;
            entries.erase(oldest);
            --unused;
        }
    }
    // Deletes every texture, including ones in use. This runs when the window's scene graph is
    // invalidated.
    ~SymbolTextures() {
        for (const Entry& e : std::as_const(entries))
            delete e.texture;
    }
};

QMutex texturesLock;
QHash<QQuickWindow*, SymbolTextures*> texturesByWindow;

// Called with texturesLock held.
SymbolTextures* texturesOf(QQuickWindow* window) {
    // operator[] inserts a null pointer for a window seen for the first time, which is filled in
    // below.
    SymbolTextures*& textures = texturesByWindow[window];
    if (!textures) {
        static quint64 generations = 0;
        textures = new SymbolTextures;
        textures->generation = ++generations;
        // Emitted on the render thread before the window's graphics resources go away.
        QObject::connect(window, &QQuickWindow::sceneGraphInvalidated, window, [window] {
            QMutexLocker lock(&texturesLock);
            delete texturesByWindow.take(window);
        }, Qt::DirectConnection);
        QObject::connect(window, &QObject::destroyed, [window] {
            QMutexLocker lock(&texturesLock);
            // Its scene graph was invalidated first; this only drops a cache left behind.
            delete texturesByWindow.take(window);
        });
    }
    return textures;
}

// Every input that changes the pixels, with the colour written as 8 hex digits of ARGB, as in
// "close|24x24|ff000000|0".
QString textureKey(const QString& name, QSize pixels, const QColor& color, bool bold) {
    return QStringLiteral("%1|%2x%3|%4|%5")
        .arg(name)
        .arg(pixels.width())
        .arg(pixels.height())
        .arg(color.rgba(), 8, 16, QLatin1Char('0'))
        .arg(bold ? 1 : 0);
}

} // namespace

SymbolIcon::SymbolIcon(QQuickItem* parent)
    : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
    setImplicitSize(m_size, m_size);
}

SymbolIcon::~SymbolIcon() {
    releaseTexture();
}

QString SymbolIcon::resourcePath(const QString& name) {
    // Only lower-case dot-separated words are accepted: "arrow.left" maps to a resource path,
    // while "Arrow" or "../x" give an empty string and so no symbol.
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
    // reload runs before nameChanged is emitted, so validChanged comes first.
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
    // validChanged is emitted only when validity actually changes.
    const bool valid = rendererFor(m_name) != nullptr;
    if (valid != m_valid) {
        m_valid = valid;
        emit validChanged();
    }
}

QImage SymbolIcon::rasterize(const QString& name, QSize pixels, const QColor& color, bool bold) {
    QSvgRenderer* renderer = rendererFor(name);
    if (!renderer || pixels.isEmpty())
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Fit the symbol into the item, keeping its aspect ratio, centred.
    QSizeF box = renderer->defaultSize();
    // A symbol with no default size is taken as square, so scaling still fills the item.
    if (box.isEmpty())
        box = QSizeF(1, 1);
    // For example, a 24x16 symbol in 32x32 pixels becomes 32x21.3, centred 5.3 pixels down.
    box.scale(QSizeF(pixels), Qt::KeepAspectRatio);
    const QRectF target((pixels.width() - box.width()) / 2, (pixels.height() - box.height()) / 2,
                        box.width(), box.height());
    if (bold) {
        // A heavier stroke: the coverage painted a little around its own position.
        const qreal d = box.width() * 0.025;
        for (const QPointF off : {QPointF(-d, 0), QPointF(d, 0), QPointF(0, -d), QPointF(0, d)})
            renderer->render(&p, target.translated(off));
    }
    renderer->render(&p, target);
    // SourceIn keeps the painted alpha and replaces every colour with `color`, so the symbol's own
    // colours are dropped.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), color);
    return image;
}

QSGNode* SymbolIcon::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGImageNode*>(old);
    QQuickWindow* win = window();
    const qreal dpr = win ? win->effectiveDevicePixelRatio() : 1.0;
    // Rounded up, so the texture covers at least the item's device pixels.
    const QSize pixels(qCeil(width() * dpr), qCeil(height() * dpr));
    // With no window, no valid symbol or no pixels, the icon gives up its reference and its node.
    if (!win || !m_valid || pixels.isEmpty()) {
        releaseTexture();
        delete node;
        return nullptr;
    }
    const QString key = textureKey(m_name, pixels, m_color, m_bold);
    QSGTexture* texture = nullptr;
    {
        QMutexLocker lock(&texturesLock);
        SymbolTextures* textures = texturesOf(win);
        // Trimmed before the lookup, while no node of a deleted icon can still show a texture.
        textures->trim();
        // operator[] creates an empty entry for a new key; if rasterizing fails it is removed
        // again below, so no null entry lingers.
        SymbolTextures::Entry& entry = textures->entries[key];
        if (!entry.texture) {
            const QImage image = rasterize(m_name, pixels, m_color, m_bold);
            if (!image.isNull())
                entry.texture = win->createTextureFromImage(image);
        }
        if (!entry.texture) {
            textures->entries.remove(key);
        } else if (key != m_textureKey || win != m_textureWindow ||
                   textures->generation != m_textureGeneration) {
            ++entry.users;
            // The old reference belongs to this cache only if both window and generation match;
            // otherwise that cache is gone or belongs to another window.
            if (m_textureWindow == win && textures->generation == m_textureGeneration)
                textures->release(m_textureKey);
            m_textureKey = key;
            m_textureWindow = win;
            m_textureGeneration = textures->generation;
        }
        texture = entry.texture;
    }
    if (!texture) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = win->createImageNode();
        // The window's cache owns and deletes the texture, not the node.
        node->setOwnsTexture(false);
        node->setFiltering(QSGTexture::Linear);
    }
    // Set only when it differs, so an unchanged texture does not mark the node dirty.
    if (node->texture() != texture)
        node->setTexture(texture);
    node->setRect(QRectF(0, 0, width(), height()));
    return node;
}

void SymbolIcon::releaseTexture() {
    if (!m_textureWindow)
        return;
    QMutexLocker lock(&texturesLock);
    // value() rather than texturesOf, so releasing never creates a cache. A cache made after
    // invalidation has a new generation and is left alone.
    SymbolTextures* textures = texturesByWindow.value(m_textureWindow);
    if (textures && textures->generation == m_textureGeneration)
        textures->release(m_textureKey);
    m_textureKey.clear();
    m_textureWindow = nullptr;
}

void SymbolIcon::releaseResources() {
    // Qt calls this when the item's graphics resources should go, so the reference is dropped here
    // as well.
    releaseTexture();
}

void SymbolIcon::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A new size means new pixels and so a new texture key.
    if (newGeometry.size() != oldGeometry.size())
        update();
}

void SymbolIcon::itemChange(ItemChange change, const ItemChangeData& value) {
    // A new ratio changes the pixel size and so the texture key.
    if (change == ItemDevicePixelRatioHasChanged)
        update();
    QQuickItem::itemChange(change, value);
}
