#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// What a screen reader is told about the controls: the program's own (the items built on
// KeyboardFocusItem, and the password entry) and the library's progress bars. Qt Quick 6.4
// describes an item from its `Accessible` properties alone: it says of no such item that it
// is disabled, gives a progress bar no value, and gives a password entry no name while it
// hands out the typed password as its text. These items are described here
// instead, from the same `Accessible` properties plus what the item itself knows (enabled,
// focus, value, the password's length). Items without `Accessible` properties stay out of
// the tree, as Qt Quick keeps them.
namespace ControlAccessible {
// Makes the description above the one used; once per process, after Qt Quick's own
// (installed when QtQuick is imported), which it must precede in the lookup.
void install();
// Tells a reader that `item` became enabled or disabled.
void announceEnabledChange(QQuickItem* item);
} // namespace ControlAccessible

// The accessible face of a password field: it stands in the tree for `field` (a TextInput
// inside it, which carries no `Accessible` properties of its own), as a password entry named
// by `Accessible.name`, focused while the field is, whose text is one bullet per character.
class PasswordEntry : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* field READ field WRITE setField NOTIFY fieldChanged)

public:
    explicit PasswordEntry(QQuickItem* parent = nullptr);

    QQuickItem* field() const { return m_field; }
    void setField(QQuickItem* field);
    // How many characters the field holds; never what they are.
    int length() const;

signals:
    void fieldChanged();

private:
    QPointer<QQuickItem> m_field;
};
