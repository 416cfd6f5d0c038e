#include "platform/KeyActivity.h"

#include "platform/FocusTrap.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickWindow>

KeyActivity::KeyActivity(QObject* parent)
    : QObject(parent) {}

KeyActivity::~KeyActivity() {
    if (m_watching)
        QCoreApplication::instance()->removeEventFilter(this);
}

void KeyActivity::setScope(QQuickItem* scope) {
    if (scope == m_scope)
        return;
    m_scope = scope;
    watch();
    emit scopeChanged();
}

void KeyActivity::setEnabled(bool enabled) {
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    watch();
    emit enabledChanged();
}

// On the application rather than the window: its filters run before any filter of the window
// (a focus trap there takes Tab and never passes it on).
void KeyActivity::watch() {
    const bool watching = m_enabled && m_scope && QCoreApplication::instance();
    if (watching == m_watching)
        return;
    m_watching = watching;
    if (m_watching)
        QCoreApplication::instance()->installEventFilter(this);
    else
        QCoreApplication::instance()->removeEventFilter(this);
}

bool KeyActivity::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !m_scope)
        return QObject::eventFilter(watched, event);
    // A key goes to the window first, then to its items: only the first counts.
    auto* window = qobject_cast<QQuickWindow*>(watched);
    if (!window || window != m_scope->window())
        return QObject::eventFilter(watched, event);
    if (FocusTrap::contains(m_scope, window->activeFocusItem())) {
        const QPointer<KeyActivity> alive(this);
        emit keyPressed(static_cast<QKeyEvent*>(event)->key());
        if (!alive)
            return false;
    }
    return QObject::eventFilter(watched, event);
}
