/*
 * Hands pages to the browser through UrlOpener and, when the opener reports failure, shows a
 * message for kShownMs milliseconds on one shared instance. QML receives that same instance under
 * C++ ownership, so the engine never deletes it. Each reportFailure restarts the single-shot
 * timer, whose timeout calls clear.
 */
#include "platform/BrowserNotice.h"

#include "platform/UrlOpener.h"

#include <QJSEngine>

BrowserNotice::BrowserNotice() {
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(kShownMs);
    connect(&m_hideTimer, &QTimer::timeout, this, &BrowserNotice::clear);
}

BrowserNotice& BrowserNotice::shared() {
    // Created on first use and never freed, so it outlives every engine and every pending opener
    // callback.
    static BrowserNotice* instance = new BrowserNotice();
    return *instance;
}

BrowserNotice* BrowserNotice::create(QQmlEngine*, QJSEngine*) {
    BrowserNotice* instance = &shared();
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

void BrowserNotice::open(const QUrl& url, const QString& purpose) {
    BrowserNotice* notice = &shared();
    UrlOpener::open(url, notice, [notice, purpose](bool opened) {
        if (!opened)
            notice->reportFailure(purpose);
    });
}

QString BrowserNotice::failureText(const QString& purpose) {
    // Worded as the sign-in screen's message when Google's page cannot be opened.
    return QStringLiteral("تعذر فتح المتصفح ") + purpose +
           QStringLiteral(". تأكد من وجود متصفح افتراضي على الجهاز ثم حاول مرة أخرى.");
}

void BrowserNotice::reportFailure(const QString& purpose) {
    m_message = failureText(purpose);
    m_hideTimer.start();
    emit changed();
}

void BrowserNotice::clear() {
    m_hideTimer.stop();
    // A second clear emits nothing.
    if (m_message.isEmpty())
        return;
    m_message.clear();
    emit changed();
}
