/*
 * Keeps one shared notice object that both C++ and QML reach, through which browser links are
 * opened and failures are shown. A call to open() skips a repeat of the same address within the
 * double-click time, records the address and its time, and hands it to UrlOpener. When the opener
 * reports failure, reportFailure() sets the message and starts a single-shot timer whose timeout
 * calls clear(). The changed signal fires whenever the message appears or goes away.
 */
#include "viewmodels/BrowserNotice.h"

#include "models/AppConstants.h"
#include "platform/UrlOpener.h"
#include "platform/WebLink.h"

#include <QGuiApplication>
#include <QJSEngine>
#include <QStyleHints>

BrowserNotice::BrowserNotice() {
    // Single shot, so each failure shows its message for kShownMs (5 s) once; a new start()
    // restarts the count.
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(kShownMs);
    connect(&m_hideTimer, &QTimer::timeout, this, &BrowserNotice::clear);
}

BrowserNotice& BrowserNotice::shared() {
    // Created on first use and never deleted, so the one object outlives every QML engine that
    // asks for it.
    static BrowserNotice* instance = new BrowserNotice();
    return *instance;
}

BrowserNotice* BrowserNotice::create(QQmlEngine*, QJSEngine*) {
    BrowserNotice* instance = &shared();
    // Keeps the QML engine from deleting the C++ singleton when the engine is torn down.
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

QString BrowserNotice::failureText(const QString& purpose) {
    return QStringLiteral("تعذر فتح المتصفح ") + purpose +
           QStringLiteral(". تأكد من وجود متصفح افتراضي على الجهاز ثم حاول مرة أخرى.");
}

QString BrowserNotice::googleSignInFailureText() {
    return failureText(QStringLiteral("لتسجيل الدخول بواسطة جوجل"));
}

int BrowserNotice::repeatWindowMs() {
    // Falls back to 400 ms when the running application is no QGuiApplication (or none exists),
    // since styleHints() needs one.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance())
               ? QGuiApplication::styleHints()->mouseDoubleClickInterval()
               : 400;
}

void BrowserNotice::open(const QUrl& url, const QString& purpose) {
    BrowserNotice* notice = &shared();
    // A repeat counts only for the same address within the window: with a 400 ms window, a second
    // click at 300 ms is dropped, while one at 500 ms, or on any other address, is opened.
    if (url == notice->m_lastOpened && notice->m_sinceLastOpened.isValid() &&
        notice->m_sinceLastOpened.elapsed() <= repeatWindowMs())
        return;
    // Recorded before the opener answers, so a repeat click is dropped even if this attempt later
    // fails.
    notice->m_lastOpened = url;
    notice->m_sinceLastOpened.start();
    UrlOpener::open(url, notice, [notice, purpose](bool opened) {
        if (!opened)
            notice->reportFailure(purpose);
    });
}

bool BrowserNotice::openLink(const QString& text, const QString& purpose) {
    const auto url = WebLink::parse(text);
    if (!url)
        return false;
    open(*url, purpose);
    return true;
}

void BrowserNotice::openSupportChat(const std::optional<QString>& customNumber) {
    if (const auto url = AppConstants::whatsAppUrl(customNumber))
        open(*url, QStringLiteral("لفتح محادثة الدعم عبر واتساب"));
}

void BrowserNotice::openWhatsApp(const QString& customNumber) {
    // The QML side has no optional, so an empty number stands for "no custom number".
    openSupportChat(customNumber.isEmpty() ? std::nullopt : std::optional<QString>(customNumber));
}

void BrowserNotice::reportFailure(const QString& purpose) {
    m_message = failureText(purpose);
    m_hideTimer.start();
    emit changed();
}

void BrowserNotice::clear() {
    // Stopped even when nothing is shown, so a pending timeout cannot clear a later message early.
    m_hideTimer.stop();
    if (m_message.isEmpty())
        return;
    m_message.clear();
    emit changed();
}
