#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// An item that knows how it got the keyboard: `visualFocus` is true while it holds the active
// focus that Tab, Shift+Tab or a shortcut gave it. A button draws its focus ring only then, not
// after a click or when the program hands it the focus (a dialog opening).
class KeyboardFocusItem : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool visualFocus READ visualFocus NOTIFY visualFocusChanged)

public:
    explicit KeyboardFocusItem(QQuickItem* parent = nullptr);

    bool visualFocus() const { return m_visualFocus; }

signals:
    void visualFocusChanged();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void setVisualFocus(bool value);

    bool m_visualFocus = false;
};
