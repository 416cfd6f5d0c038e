#include "platform/WindowPicture.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

WindowPicture::WindowPicture(QQuickItem* parent)
    : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
}

void WindowPicture::take() {
    clear();
    QQuickWindow* win = window();
    if (!win)
        return;
    // The grab syncs the scene first; this item has no node by then, so it is left out.
    QImage picture = win->grabWindow();
    if (picture.isNull())
        return;
    m_picture = std::move(picture);
    m_pictureChanged = true;
    update();
    emit hasPictureChanged();
}

void WindowPicture::clear() {
    if (m_picture.isNull())
        return;
    m_picture = QImage();
    m_pictureChanged = true;
    update();
    emit hasPictureChanged();
}

QSGNode* WindowPicture::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    QQuickWindow* win = window();
    if (!win || m_picture.isNull() || width() <= 0 || height() <= 0) {
        m_pictureChanged = false;
        delete old;
        return nullptr;
    }
    auto* node = static_cast<QSGImageNode*>(old);
    if (!node) {
        node = win->createImageNode();
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        m_pictureChanged = true;
    }
    if (m_pictureChanged) {
        // The node owns its texture and deletes the one it had.
        node->setTexture(win->createTextureFromImage(m_picture));
        m_pictureChanged = false;
    }
    node->setRect(QRectF(0, 0, width(), height()));
    return node;
}
