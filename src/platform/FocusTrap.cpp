#include "platform/FocusTrap.h"

#include <QKeyEvent>
#include <QQuickWindow>

namespace {

// Far more items than any screen of the program holds; only a guard against a broken chain.
constexpr int kMaxChainSteps = 10000;

bool canTakeFocus(const QQuickItem* item, const QQuickWindow* window) {
    return item && item->window() == window && item->isVisible() && item->isEnabled();
}

// Every engaged trap; of those in one window only the one drawn on top acts.
QList<FocusTrap*>& engagedTraps() {
    static QList<FocusTrap*> traps;
    return traps;
}

// The control that opened the popup whose item `item` is, or null for any other item. A popup's
// items live in the window's overlay, away from the control they belong to.
const QQuickItem* openerOfPopupItem(const QQuickItem* item) {
    if (!item->inherits("QQuickPopupItem"))
        return nullptr;
    const QObject* popup = item->parent();
    if (!popup || !popup->inherits("QQuickPopup"))
        return nullptr;
    return popup->property("parent").value<QQuickItem*>();
}

QList<const QQuickItem*> pathFromRoot(const QQuickItem* item) {
    QList<const QQuickItem*> path;
    for (const QQuickItem* it = item; it; it = it->parentItem())
        path.prepend(it);
    return path;
}

} // namespace

bool FocusTrap::isDrawnAbove(const QQuickItem* a, const QQuickItem* b) {
    const QList<const QQuickItem*> pa = pathFromRoot(a);
    const QList<const QQuickItem*> pb = pathFromRoot(b);
    qsizetype i = 0;
    while (i < pa.size() && i < pb.size() && pa.at(i) == pb.at(i))
        ++i;
    if (i == 0)
        return false; // different trees
    if (i == pb.size())
        return i < pa.size(); // a lies inside b: drawn over it
    if (i == pa.size())
        return false; // b lies inside a
    // Siblings under the common parent: the higher z, then the later child, is drawn on top.
    const QQuickItem* ca = pa.at(i);
    const QQuickItem* cb = pb.at(i);
    if (!qFuzzyCompare(ca->z(), cb->z()))
        return ca->z() > cb->z();
    const QList<QQuickItem*> siblings = pa.at(i - 1)->childItems();
    return siblings.indexOf(const_cast<QQuickItem*>(ca)) >
           siblings.indexOf(const_cast<QQuickItem*>(cb));
}

bool FocusTrap::isTopmost() const {
    for (const FocusTrap* other : engagedTraps()) {
        if (other == this || other->m_window != m_window || !other->m_scope)
            continue;
        if (isDrawnAbove(other->m_scope, m_scope))
            return false;
    }
    return true;
}

FocusTrap::FocusTrap(QObject* parent)
    : QObject(parent) {}

FocusTrap::~FocusTrap() {
    engagedTraps().removeAll(this);
    if (m_window)
        m_window->removeEventFilter(this);
}

void FocusTrap::setScope(QQuickItem* scope) {
    if (scope == m_scope)
        return;
    release();
    QObject::disconnect(m_windowWatch);
    m_scope = scope;
    if (m_scope)
        m_windowWatch = connect(m_scope, &QQuickItem::windowChanged, this, [this] {
            release();
            if (m_active)
                engage();
        });
    emit scopeChanged();
    if (m_active)
        engage();
}

void FocusTrap::setFallback(QQuickItem* fallback) {
    if (fallback == m_fallback)
        return;
    m_fallback = fallback;
    emit fallbackChanged();
}

void FocusTrap::setInitialItem(QQuickItem* item) {
    if (item == m_initialItem)
        return;
    m_initialItem = item;
    emit initialItemChanged();
}

void FocusTrap::setActive(bool active) {
    if (active == m_active)
        return;
    m_active = active;
    if (m_active)
        engage();
    else
        release();
    emit activeChanged();
}

bool FocusTrap::contains(const QQuickItem* ancestor, const QQuickItem* item) {
    for (const QQuickItem* it = item; it;) {
        if (it == ancestor)
            return true;
        const QQuickItem* opener = openerOfPopupItem(it);
        it = opener ? opener : it->parentItem();
    }
    return false;
}

QQuickItem* FocusTrap::nextInside(QQuickItem* scope, QQuickItem* from, bool forward) {
    if (!scope)
        return nullptr;
    QQuickItem* start = contains(scope, from) ? from : scope;
    QQuickItem* current = start;
    QQuickItem* first = nullptr;
    for (int step = 0; step < kMaxChainSteps; ++step) {
        QQuickItem* next = current->nextItemInFocusChain(forward);
        if (!next || next == current || next == start || next == first)
            break;
        if (!first)
            first = next;
        if (contains(scope, next) && next != scope)
            return next;
        current = next;
    }
    return contains(scope, from) && from != scope ? from : nullptr;
}

void FocusTrap::engage() {
    if (m_engaged || !m_active || !m_scope || !m_scope->window())
        return;
    m_engaged = true;
    engagedTraps().append(this);
    attachWindow(m_scope->window());
    QQuickItem* focused = m_window->activeFocusItem();
    m_previousFocus = contains(m_scope, focused) ? nullptr : focused;
    if (!isTopmost())
        return;
    if (m_initialItem && contains(m_scope, m_initialItem))
        m_initialItem->forceActiveFocus(Qt::OtherFocusReason);
    else
        m_scope->forceActiveFocus(Qt::OtherFocusReason);
}

void FocusTrap::release() {
    if (!m_engaged)
        return;
    m_engaged = false;
    const bool wasTopmost = isTopmost();
    engagedTraps().removeAll(this);
    QQuickWindow* window = m_window;
    attachWindow(nullptr);
    if (!window)
        return;
    // Only hand the focus back when it is still ours to give: inside the layer, nowhere, or
    // fallen back to a scope around the layer as the layer was disabled.
    QQuickItem* focused = window->activeFocusItem();
    const bool ours = !focused || contains(m_scope, focused) || contains(focused, m_scope);
    QQuickItem* previous = m_previousFocus;
    m_previousFocus = nullptr;
    if (!ours || !wasTopmost)
        return;
    if (canTakeFocus(previous, window) && !contains(m_scope, previous))
        previous->forceActiveFocus(Qt::OtherFocusReason);
    else if (canTakeFocus(m_fallback, window))
        m_fallback->forceActiveFocus(Qt::OtherFocusReason);
}

void FocusTrap::attachWindow(QQuickWindow* window) {
    if (m_window == window)
        return;
    if (m_window) {
        m_window->removeEventFilter(this);
        QObject::disconnect(m_focusWatch);
    }
    m_window = window;
    if (m_window) {
        m_window->installEventFilter(this);
        // Queued: the focus change that is under way finishes before it is undone.
        m_focusWatch = connect(m_window, &QQuickWindow::activeFocusItemChanged, this,
                               &FocusTrap::pullFocusBack, Qt::QueuedConnection);
    }
}

void FocusTrap::pullFocusBack() {
    if (!m_engaged || !m_window || !m_scope || !isTopmost())
        return;
    QQuickItem* focused = m_window->activeFocusItem();
    if (!contains(m_scope, focused))
        m_scope->forceActiveFocus(Qt::OtherFocusReason);
}

bool FocusTrap::eventFilter(QObject* watched, QEvent* event) {
    if (!m_engaged || watched != m_window || !m_scope || !isTopmost())
        return QObject::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return QObject::eventFilter(watched, event);

    QQuickItem* focused = m_window->activeFocusItem();
    if (!contains(m_scope, focused)) {
        m_scope->forceActiveFocus(Qt::OtherFocusReason);
        focused = m_window->activeFocusItem();
    }
    auto* key = static_cast<QKeyEvent*>(event);
    const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
    if (!tab || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return false; // delivered to the focused item inside the layer
    if (type == QEvent::KeyPress) {
        const bool forward =
            key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
        if (QQuickItem* target = nextInside(m_scope, focused, forward))
            target->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    }
    return true; // Tab never walks out of the layer
}
