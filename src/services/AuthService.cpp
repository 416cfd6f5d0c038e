/*
 * Implements the signed-in state: it restores a saved session at construction, publishes the
 * student and the authenticated flag, saves or drops the session file, sends password-reset
 * requests, signs out, and feeds ID tokens to the database client. The published user and flag
 * live on AuthService, while the held tokens, the keeps-session flag and the accounts client live
 * in Impl. assignUser and assignAuthenticated always emit, so every published change passes
 * through them.
 */
#include "services/AuthService.h"

#include "platform/ClientConfig.h"
#include "platform/FirestoreClient.h"
#include "platform/Log.h"
#include "services/AuthError.h"
#include "services/AuthServiceImpl.h"
#include "services/AuthTexts.h"
#include "services/CacheService.h"
#include "services/NetworkMonitor.h"

#include <QPointer>
#include <QQmlEngine>
#include <QThread>
#include <utility>

namespace {

const QString kType = QStringLiteral("AuthService");
const QString kSessionCacheKey = QStringLiteral("cached_user_session");
// Passed to the cache as the saved session's validity, in days.
constexpr int kSessionValidDays = 1825;

} // namespace

void AuthService::Impl::installTokenProvider() {
    // The provider holds only a guarded pointer, so once this instance is destroyed every token
    // request is answered with an empty token.
    QPointer<AuthService> guard(q);
    FirestoreClient::setTokenProvider([guard](std::function<void(const QString&)> give) {
        AuthService* service = guard.data();
        if (!service) {
            give(QString());
            return;
        }
        // On the service's own thread the token holder is asked directly; from any other thread
        // the request is queued to that thread, and the guard is checked again when it runs.
        if (QThread::currentThread() == service->thread()) {
            service->d->tokens.provide(std::move(give));
            return;
        }
        QMetaObject::invokeMethod(
            service,
            [guard, give = std::move(give)]() mutable {
                if (guard)
                    guard->d->tokens.provide(std::move(give));
                else
                    give(QString());
            },
            Qt::QueuedConnection);
    });
}

void AuthService::Impl::completeSignIn(const UserModel& user, const QString& successLine,
                                       bool keepSession) {
    // Without "remember me" any older saved session is removed, so the next start shows the
    // sign-in screen.
    keepsSession = keepSession;
    if (keepSession)
        CacheService::shared().save(user, kSessionCacheKey);
    else
        CacheService::shared().remove(kSessionCacheKey);
    // The user is published before the flag, so listeners of isAuthenticatedChanged already see
    // the student.
    q->assignUser(user);
    q->assignAuthenticated(true);
    Log::line(QStringLiteral("✅"), kType, successLine);
}

bool AuthService::Impl::online() {
    NetworkMonitor& monitor = NetworkMonitor::shared();
    // A simulated offline mode counts as offline even while connected.
    return monitor.isConnected() && !monitor.isSimulatedOffline();
}

AuthService& AuthService::shared() {
    // Created on first use and never deleted; create() marks it C++-owned so the QML engine does
    // not delete it either.
    static AuthService* instance = new AuthService();
    return *instance;
}

AuthService* AuthService::create(QQmlEngine*, QJSEngine*) {
    AuthService* instance = &shared();
    QQmlEngine::setObjectOwnership(instance, QQmlEngine::CppOwnership);
    return instance;
}

std::unique_ptr<AuthService> AuthService::createForTesting() {
    return std::unique_ptr<AuthService>(new AuthService());
}

AuthService::AuthService()
    : d(std::make_unique<Impl>(this)) {
    FirebaseService::configureIfNeeded();
    d->installTokenProvider();
    loadCachedSession();
}

AuthService::~AuthService() = default;

void AuthService::assignUser(const std::optional<UserModel>& user) {
    m_currentUser = user;
    emit currentUserChanged();
}

void AuthService::assignAuthenticated(bool value) {
    m_isAuthenticated = value;
    emit isAuthenticatedChanged();
}

void AuthService::setCurrentUser(const std::optional<UserModel>& user) {
    assignUser(user);
    // isAuthenticatedChanged fires only when the flag actually changes, while currentUserChanged
    // always fires.
    if (m_isAuthenticated != user.has_value())
        assignAuthenticated(user.has_value());
}

void AuthService::loadCachedSession() {
    const auto user = CacheService::shared().load<UserModel>(kSessionCacheKey, kSessionValidDays);
    if (!user) {
        assignUser(std::nullopt);
        assignAuthenticated(false);
        return;
    }
    // A restored session counts as remembered, so later rewriteSavedSession calls write it again.
    d->keepsSession = true;
    assignUser(user);
    assignAuthenticated(true);
    Log::line(QStringLiteral("✅"), kType,
              QStringLiteral("تم استعادة الجلسة المحفوظة أوفلاين للمستخدم: ") + user->name);
}

void AuthService::resetPassword(const QString& email, QObject* context,
                                std::function<void(VoidResult)> done) {
    // A configuration problem fails at once, before any request, through the same delivery path as
    // a reply.
    if (const QString problem = configurationProblem(); !problem.isEmpty()) {
        deliverResult(context, done, VoidResult::failure(AuthError::custom(problem).toError()));
        return;
    }
    // Held as a QPointer, so a context destroyed while the request runs reaches deliverResult as
    // null.
    QPointer<QObject> target(context);
    d->accounts.sendPasswordReset(email, [target, done](VoidResult sent) {
        deliverResult(target.data(), done, std::move(sent));
    });
}

void AuthService::signOut() {
    // Emitted before clearing, so listeners still see the student; the uid below is read before
    // the user is dropped.
    emit signingOut();
    CacheService::shared().remove(kSessionCacheKey);
    // The student's record (name, e-mail, phone) leaves the database client's disk cache too;
    // shared answers (courses, settings) may stay.
    if (m_currentUser)
        FirebaseService::forgetCachedUser(m_currentUser->uid());
    d->tokens.clear();
    d->keepsSession = false;
    assignUser(std::nullopt);
    assignAuthenticated(false);
    Log::line(QStringLiteral("✅"), kType, QStringLiteral("تم تسجيل الخروج ومسح الجلسة المحلية"));
}

void AuthService::forgetSavedSession() {
    CacheService::shared().remove(kSessionCacheKey);
}

QString AuthService::configurationProblem() {
    if (ClientConfig::current().isValid())
        return {};
    return AuthTexts::invalidConfiguration();
}

bool AuthService::rewriteSavedSession(const UserModel& user) {
    // A run-only sign-in has nothing to write and counts as success, so false only means a failed
    // write.
    if (!d->keepsSession)
        return true;
    return CacheService::shared().save(user, kSessionCacheKey);
}

QString AuthService::translateError(const Error& error) {
    return AuthTexts::forError(error);
}

QString AuthService::parseRestErrorMessage(const QString& message) {
    return AuthTexts::forServiceMessage(message);
}

void AuthService::setRequestTimeoutForTesting(int milliseconds) {
    d->accounts.setTimeout(milliseconds);
}

void AuthService::setClockForTesting(std::function<QDateTime()> clock) {
    d->accounts.setClock(std::move(clock));
}

bool AuthService::hasIdTokenForTesting() const {
    return !d->tokens.current().idToken.isEmpty();
}
