#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QQuickWindow;

// Keeps the keyboard inside one item (a modal layer) while `active`: on activation the item
// takes the focus, Tab and Shift+Tab cycle through its own focusable items only, no key reaches
// an item outside it, and focus taken away by something beneath is taken back. On deactivation
// the focus returns to the item that had it before, when that one can still take it, otherwise
// to `fallback`. Traps may stack (a dialog under the player): the one drawn on top acts.
// A popup opened from inside the item (a menu of its controls) counts as inside it.
class FocusTrap : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(QQuickItem* fallback READ fallback WRITE setFallback NOTIFY fallbackChanged)
    // What takes the keyboard on every activation (the scope's own choice when unset).
    Q_PROPERTY(QQuickItem* initialItem READ initialItem WRITE setInitialItem NOTIFY
                   initialItemChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

public:
    explicit FocusTrap(QObject* parent = nullptr);
    ~FocusTrap() override;

    QQuickItem* scope() const { return m_scope; }
    void setScope(QQuickItem* scope);
    QQuickItem* fallback() const { return m_fallback; }
    void setFallback(QQuickItem* fallback);
    QQuickItem* initialItem() const { return m_initialItem; }
    void setInitialItem(QQuickItem* item);
    bool active() const { return m_active; }
    void setActive(bool active);

    // True when `item` is `ancestor` or lies inside it, also inside a popup (a menu) opened
    // from a control inside it.
    static bool contains(const QQuickItem* ancestor, const QQuickItem* item);
    // The next (or previous) item of the window's Tab chain that lies inside `scope`, starting
    // after `from`; null when the scope holds none.
    static QQuickItem* nextInside(QQuickItem* scope, QQuickItem* from, bool forward);
    // True when `a` is painted over `b` (higher z, later sibling, or inside it).
    static bool isDrawnAbove(const QQuickItem* a, const QQuickItem* b);

signals:
    void scopeChanged();
    void fallbackChanged();
    void initialItemChanged();
    void activeChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void engage();
    void release();
    void attachWindow(QQuickWindow* window);
    void pullFocusBack();
    // Of the engaged traps of one window, only the one whose layer is drawn on top acts.
    bool isTopmost() const;

    QPointer<QQuickItem> m_scope;
    QPointer<QQuickItem> m_fallback;
    QPointer<QQuickItem> m_initialItem;
    QPointer<QQuickItem> m_previousFocus;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_focusWatch;
    QMetaObject::Connection m_windowWatch;
    bool m_active = false;
    bool m_engaged = false;
};
