#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// Tells of every key pressed while the keyboard is inside `scope` (also in a popup opened from
// it), before the key reaches any item: a layer that shows itself on any key hears also the
// keys that a control or a focus trap around it takes for itself (Tab). Main thread only.
class KeyActivity : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)

public:
    explicit KeyActivity(QObject* parent = nullptr);
    ~KeyActivity() override;

    QQuickItem* scope() const { return m_scope; }
    void setScope(QQuickItem* scope);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);

signals:
    void scopeChanged();
    void enabledChanged();
    // Emitted before the key is delivered; `key` is a Qt::Key.
    void keyPressed(int key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch();

    QPointer<QQuickItem> m_scope;
    bool m_enabled = true;
    bool m_watching = false;
};
