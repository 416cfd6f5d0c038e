#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <optional>

class QQmlEngine;
class QJSEngine;

// The one place where a link that the browser could not take is told to the student: every
// button of the shell that hands a page to the browser opens it through here, and the shell
// shows the message over its content for a few seconds. The Google sign-in's own failure is
// worded here too, so the student reads one message for one trouble. QML reaches it as the
// singleton BrowserNotice.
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

    // "تعذر فتح المتصفح " + purpose + the advice; `purpose` says what the page was for
    // (e.g. "لبدء الامتحان").
    static QString failureText(const QString& purpose);
    // The sign-in screen's text when Google's page could not be handed to the browser.
    static QString googleSignInFailureText();

    // Hands `url` to the browser (UrlOpener); when that fails, the notice tells the student
    // what could not be opened. The second click of a double-click reaches a button as a click
    // of its own: the address just handed on is not handed on again within repeatWindowMs().
    static void open(const QUrl& url, const QString& purpose);
    // The desktop's double-click time.
    static int repeatWindowMs();
    // As open, for an address from the platform's data: false (and nothing opened) when it is
    // no web page (WebLink::parse).
    static bool openLink(const QString& text, const QString& purpose);
    // The support chat (AppConstants::whatsAppUrl) for the given number, or the support
    // number's when it is empty or absent.
    static void openSupportChat(const std::optional<QString>& customNumber = std::nullopt);
    // For the screens' support buttons: an empty number opens the support number's chat.
    Q_INVOKABLE void openWhatsApp(const QString& customNumber = {});

    // Shows the failure message for `purpose`; a later one replaces it and starts its time anew.
    void reportFailure(const QString& purpose);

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
    QUrl m_lastOpened;
    QElapsedTimer m_sinceLastOpened;
};
