/*
 * Tracks whether the item's focus came from the keyboard: focusInEvent sets visualFocus from the
 * focus reason, and focusOutEvent clears it. The constructor also hooks the item into
 * ControlAccessible.
 */
#include "platform/KeyboardFocusItem.h"

#include "platform/ControlAccessible.h"

#include <QFocusEvent>

KeyboardFocusItem::KeyboardFocusItem(QQuickItem* parent)
    : QQuickItem(parent) {
    ControlAccessible::install();
    connect(this, &QQuickItem::enabledChanged, this,
            [this] { ControlAccessible::announceEnabledChange(this); });
}

void KeyboardFocusItem::focusInEvent(QFocusEvent* event) {
    QQuickItem::focusInEvent(event);
    const Qt::FocusReason reason = event->reason();
    // A mouse click or a programmatic forceActiveFocus (OtherFocusReason) leaves it false.
    setVisualFocus(reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                   reason == Qt::ShortcutFocusReason);
}

void KeyboardFocusItem::focusOutEvent(QFocusEvent* event) {
    QQuickItem::focusOutEvent(event);
    setVisualFocus(false);
}

void KeyboardFocusItem::setVisualFocus(bool value) {
    if (m_visualFocus == value)
        return;
    m_visualFocus = value;
    emit visualFocusChanged();
}
