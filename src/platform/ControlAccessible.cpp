#include "platform/ControlAccessible.h"

#include "platform/KeyboardFocusItem.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QQuickWindow>

namespace {

// The item's `Accessible` attached object, if QML made one (it is the item's child). Qt
// Quick's own type is private; its properties are read by name.
QObject* attachedOf(const QObject* item) {
    for (QObject* child : item->children())
        if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0)
            return child;
    return nullptr;
}

bool isLibraryButton(const QObject* object) {
    return object->inherits("QQuickAbstractButton");
}

bool inTree(const QQuickItem* item) {
    const QObject* attached = attachedOf(item);
    return attached && !attached->property("ignored").toBool();
}

class ItemAccessible : public QAccessibleObject,
                       public QAccessibleActionInterface,
                       public QAccessibleTextInterface,
                       public QAccessibleValueInterface {
public:
    explicit ItemAccessible(QQuickItem* item)
        : QAccessibleObject(item),
          m_item(item),
          m_password(qobject_cast<PasswordEntry*>(item)) {}

    QObject* attached() const { return m_item ? attachedOf(m_item) : nullptr; }
    QVariant attachedValue(const char* name) const {
        const QObject* a = attached();
        return a ? a->property(name) : QVariant();
    }

    bool isValid() const override { return m_item && QAccessibleObject::isValid(); }
    QWindow* window() const override { return m_item ? m_item->window() : nullptr; }

    QAccessibleInterface* parent() const override {
        if (!m_item)
            return nullptr;
        QQuickWindow* window = m_item->window();
        QQuickItem* content = window ? window->contentItem() : nullptr;
        for (QQuickItem* p = m_item->parentItem(); p; p = p->parentItem()) {
            if (p == content)
                return QAccessible::queryAccessibleInterface(window);
            if (inTree(p))
                return QAccessible::queryAccessibleInterface(p);
        }
        return nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }

    QAccessible::Role role() const override {
        bool ok = false;
        const int value = attachedValue("role").toInt(&ok);
        if (m_password)
            return QAccessible::EditableText;
        if (ok && value != QAccessible::NoRole)
            return QAccessible::Role(value);
        // The library's own role is set on the attached object only once a reader is known
        // to be there; until then say what the control is.
        if (m_item && m_item->inherits("QQuickMenuItem"))
            return QAccessible::MenuItem;
        if (m_item && m_item->inherits("QQuickCheckBox"))
            return QAccessible::CheckBox;
        if (m_item && m_item->inherits("QQuickRadioButton"))
            return QAccessible::RadioButton;
        return QAccessible::Button;
    }

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name: {
            const QString name = attachedValue("name").toString();
            // A button showing only a symbol is named by its hover help: what it does.
            if (name.isEmpty() && m_item)
                return m_item->property("help").toString();
            return name;
        }
        case QAccessible::Description:
            return attachedValue("description").toString();
        case QAccessible::Value:
            return m_password ? QString(m_password->length(), QChar(0x2022)) : QString();
        default:
            return QString();
        }
    }

    QRect rect() const override {
        if (!m_item || !m_item->window())
            return QRect();
        const QPointF topLeft = m_item->mapToGlobal(QPointF(0, 0));
        return QRectF(topLeft, m_item->size()).toAlignedRect();
    }

    QAccessible::State state() const override {
        QAccessible::State s;
        if (!m_item)
            return s;
        const QQuickWindow* window = m_item->window();
        s.invisible = !window || !window->isVisible() || !m_item->isVisible() ||
                      qFuzzyIsNull(m_item->opacity());
        s.disabled = !m_item->isEnabled();
        s.focusable = attachedValue("focusable").toBool() || m_item->activeFocusOnTab();
        s.focused = m_item->hasActiveFocus();
        s.pressed = attachedValue("pressed").toBool();
        s.checkable = attachedValue("checkable").toBool();
        s.checked = s.checkable && attachedValue("checked").toBool();
        s.selectable = attachedValue("selectable").toBool();
        s.selected = s.selectable && attachedValue("selected").toBool();
        if (m_password) {
            const QQuickItem* field = m_password->field();
            s.focusable = true;
            s.editable = true;
            s.passwordEdit = true;
            s.focused = field && field->hasActiveFocus();
        }
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        if (type == QAccessible::TextInterface && m_password)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::ValueInterface && role() == QAccessible::ProgressBar)
            return static_cast<QAccessibleValueInterface*>(this);
        return nullptr;
    }

    // A progress bar's value, read-only, between its `from` and `to`.
    QVariant currentValue() const override { return m_item ? m_item->property("value") : 0; }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return m_item ? m_item->property("to") : 0; }
    QVariant minimumValue() const override { return m_item ? m_item->property("from") : 0; }
    QVariant minimumStepSize() const override { return 0; }

    // Actions: a press (a toggle for a check box) and the keyboard focus.
    QStringList actionNames() const override {
        if (m_password)
            return {setFocusAction()};
        if (role() == QAccessible::ProgressBar)
            return {};
        if (role() == QAccessible::CheckBox)
            return {toggleAction(), setFocusAction()};
        return {pressAction(), setFocusAction()};
    }
    void doAction(const QString& name) override {
        if (!m_item)
            return;
        if (name == setFocusAction()) {
            QQuickItem* target = m_password && m_password->field() ? m_password->field()
                                                                   : m_item.data();
            target->forceActiveFocus(Qt::OtherFocusReason);
            return;
        }
        QObject* a = attached();
        if (!a || !m_item->isEnabled())
            return;
        // The press happens once the reader has its answer: what it starts (a lesson that
        // opens) may take longer than a reader waits for one.
        // A library button is pressed as a click presses it: a checkable one changes its
        // state, then it reports the click.
        if (isLibraryButton(m_item) && (name == pressAction() || name == toggleAction())) {
            if (m_item->property("checkable").toBool())
                QMetaObject::invokeMethod(m_item, "toggle", Qt::QueuedConnection);
            QMetaObject::invokeMethod(m_item, "clicked", Qt::QueuedConnection);
            return;
        }
        // The program's own controls answer the `Accessible` signal (`Accessible.onPressAction`).
        if (name == pressAction())
            QMetaObject::invokeMethod(a, "pressAction", Qt::QueuedConnection);
        else if (name == toggleAction())
            QMetaObject::invokeMethod(a, "toggleAction", Qt::QueuedConnection);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    // The password's text: a bullet per character, the caret at the end.
    QString text(int start, int end) const override {
        const QString all = text(QAccessible::Value);
        if (end < 0 || end > all.size())
            end = int(all.size());
        start = qBound(0, start, end);
        return all.mid(start, end - start);
    }
    int characterCount() const override { return m_password ? m_password->length() : 0; }
    int cursorPosition() const override { return characterCount(); }
    void setCursorPosition(int) override {}
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override {
        *start = *end = 0;
        return QString();
    }

private:
    QPointer<QQuickItem> m_item;
    QPointer<PasswordEntry> m_password;
};

// The items described here: the program's own controls, and the library's buttons and
// progress bars, which Qt Quick 6.4 publishes without their disabled state and without a
// value, and whose buttons a reader's press does not press.
bool describedHere(const QObject* object) {
    return qobject_cast<const KeyboardFocusItem*>(object) ||
           qobject_cast<const PasswordEntry*>(object) || isLibraryButton(object) ||
           object->inherits("QQuickProgressBar");
}

QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item || !describedHere(item))
        return nullptr;
    if (!inTree(item))
        return nullptr;
    return new ItemAccessible(item);
}

} // namespace

void ControlAccessible::install() {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

void ControlAccessible::announceEnabledChange(QQuickItem* item) {
    if (!QAccessible::isActive() || !inTree(item))
        return;
    QAccessible::State changed;
    changed.disabled = true;
    QAccessibleStateChangeEvent event(item, changed);
    QAccessible::updateAccessibility(&event);
}

PasswordEntry::PasswordEntry(QQuickItem* parent)
    : QQuickItem(parent) {
    ControlAccessible::install();
}

void PasswordEntry::setField(QQuickItem* field) {
    if (m_field == field)
        return;
    m_field = field;
    emit fieldChanged();
}

int PasswordEntry::length() const {
    return m_field ? m_field->property("length").toInt() : 0;
}
