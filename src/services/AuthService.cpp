#include "AuthService.h"

#include "Async.h"
#include "AuthError.h"
#include "Log.h"

namespace {
const QString kType = QStringLiteral("AuthService");
}

struct AuthService::Impl {
    int timeoutMs = 60000;
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };
};

AuthService& AuthService::shared() {
    static AuthService* instance = new AuthService();
    return *instance;
}

AuthService* AuthService::create(QQmlEngine*, QJSEngine*) {
    return &shared();
}

std::unique_ptr<AuthService> AuthService::createForTesting() {
    return std::unique_ptr<AuthService>(new AuthService());
}

AuthService::AuthService()
    : d(std::make_unique<Impl>()) {}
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
    if (m_isAuthenticated != user.has_value())
        assignAuthenticated(user.has_value());
}

void AuthService::loadCachedSession() {}

static Error notReady() {
    return AuthError::custom(QStringLiteral("تعذر الاتصال بالسيرفر")).toError();
}

void AuthService::signIn(const QString&, const QString&, QObject* context,
                         std::function<void(Result<UserModel>)> done) {
    deliverTo(context, [done] { done(Result<UserModel>::failure(notReady())); });
}

void AuthService::signUp(const QString&, const QString&, const QString&, const QString&,
                         const QString&, QObject* context,
                         std::function<void(Result<UserModel>)> done) {
    deliverTo(context, [done] { done(Result<UserModel>::failure(notReady())); });
}

void AuthService::signInWithGoogle(QObject* context, std::function<void(Result<UserModel>)> done) {
    deliverTo(context, [done] { done(Result<UserModel>::failure(notReady())); });
}

void AuthService::resetPassword(const QString&, QObject* context,
                                std::function<void(VoidResult)> done) {
    deliverTo(context, [done] { done(VoidResult::failure(notReady())); });
}

void AuthService::signOut() {
    assignUser(std::nullopt);
    assignAuthenticated(false);
    Log::line(QStringLiteral("✅"), kType, QStringLiteral("تم تسجيل الخروج ومسح الجلسة المحلية"));
}

void AuthService::forgetSavedSession() {}

QString AuthService::translateError(const Error& error) {
    return error.description;
}

QString AuthService::parseRestErrorMessage(const QString& message) {
    return QStringLiteral("فشلت العملية: ") + message;
}

void AuthService::setRequestTimeoutForTesting(int milliseconds) {
    d->timeoutMs = milliseconds;
}
void AuthService::setClockForTesting(std::function<QDateTime()> clock) {
    d->clock = std::move(clock);
}
bool AuthService::hasIdTokenForTesting() const {
    return false;
}
