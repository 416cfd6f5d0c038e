#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The one place where a link that the browser could not take is told to the student: every
// button that hands a page to the browser opens it through here, and the shell shows the
// message over its content for a few seconds. QML reaches it as the singleton BrowserNotice.
class BrowserNotice : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)

public:
    static constexpr int kShownMs = 5000;

    static BrowserNotice& shared();
    static BrowserNotice* create(QQmlEngine*, QJSEngine*);

    // Hands `url` to the browser (UrlOpener); when that fails, the notice tells the student
    // what could not be opened. `purpose` completes "تعذر فتح المتصفح ..." (e.g. "لبدء الامتحان").
    static void open(const QUrl& url, const QString& purpose);

    // Shows the failure message for `purpose`; a later one replaces it and starts its time anew.
    void reportFailure(const QString& purpose);
    static QString failureText(const QString& purpose);

    QString message() const { return m_message; }
    bool shown() const { return !m_message.isEmpty(); }
    // Hides the message now, as its time running out does.
    Q_INVOKABLE void clear();

signals:
    void changed();

private:
    BrowserNotice();

    QString m_message;
    QTimer m_hideTimer;
};
