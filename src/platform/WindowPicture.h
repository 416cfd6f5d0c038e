#pragma once

#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// A still picture of the item's window, taken on request and drawn stretched over the item
// (lay it over the whole window). It takes no input. Until a picture is taken it holds and
// draws nothing.
class WindowPicture : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasPicture READ hasPicture NOTIFY hasPictureChanged)

public:
    explicit WindowPicture(QQuickItem* parent = nullptr);

    bool hasPicture() const { return !m_picture.isNull(); }
    // The picture held, in the window's pixels; null when none is.
    const QImage& picture() const { return m_picture; }

    // Takes the window as it looks at this moment: the scene is drawn on the spot, so changes
    // made just before are in the picture. An earlier picture is dropped first and is not in it.
    // Holds nothing when the window cannot be drawn (not shown).
    Q_INVOKABLE void take();
    // Drops the picture and its texture.
    Q_INVOKABLE void clear();

signals:
    void hasPictureChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;

private:
    QImage m_picture;
    bool m_pictureChanged = false;
};
