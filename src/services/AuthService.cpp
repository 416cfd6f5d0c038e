#include "services/AuthService.h"

#include "models/AppConstants.h"
#include "platform/Async.h"
#include "services/AuthError.h"
#include "services/CacheService.h"
#include "platform/ClientConfig.h"
#include "services/FirebaseService.h"
#include "platform/FirestoreClient.h"
#include "services/GoogleAuthHelper.h"
#include "platform/Log.h"
#include "platform/NetworkError.h"
#include "services/NetworkMonitor.h"
#include "platform/SharedSession.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QQmlEngine>
#include <QThread>
#include <QUrl>
#include <cmath>
#include <utility>

namespace {

const QString kType = QStringLiteral("AuthService");
const QString kSessionCacheKey = QStringLiteral("cached_user_session");
constexpr int kSessionValidDays = 1825;
constexpr int kDefaultTimeoutMs = 60000;
// An ID token is renewed this long before the service's own expiry.
constexpr qint64 kTokenMarginSeconds = 60;
constexpr qint64 kDefaultTokenLifetimeSeconds = 3600;

QString offlineRefusalText() {
    return QStringLiteral("تعذر الاتصال بالشبكة (أنت في وضع الأوفلاين غير متصل بالإنترنت).");
}
QString googleCancelledText() {
    return QStringLiteral("تم إلغاء عملية تسجيل الدخول بواسطة جوجل.");
}
QString newUserName() {
    return AppConstants::newUserName();
}
QString badAddressText() {
    return QStringLiteral("مسار السيرفر غير صحيح");
}
QString notHttpText() {
    return QStringLiteral("تعذر الاتصال بالسيرفر");
}
QString badAnswerText() {
    return QStringLiteral("استجابة غير صحيحة من السيرفر");
}
QString signUpFailedText() {
    return QStringLiteral("فشلت عملية إنشاء الحساب");
}
QString noAccountIdText() {
    return QStringLiteral("تعذر استلام معرف الحساب");
}
QString resetFailedText() {
    return QStringLiteral("تعذر إرسال رسالة استعادة كلمة المرور. يرجى المحاولة مرة أخرى.");
}
QString unexpectedFailureText() {
    return QStringLiteral("حدث خطأ غير متوقع. يرجى المحاولة مرة أخرى.");
}

// One answer of the accounts service, or why there is none: the transfer failed, or what came
// back is no answer the program reads (a redirect, a body over the limit).
struct HttpAnswer {
    std::optional<Error> failure;
    bool isHttp = false;
    int status = 0;
    QByteArray body;
};

struct Tokens {
    QString idToken;
    QString refreshToken;
    QDateTime expiresAt;
};

struct AccountAnswer {
    QString uid;
    Tokens tokens;
};

struct GoogleAccount {
    QString uid;
    QString email;
    QString name;
    Tokens tokens;
};

std::optional<QJsonObject> parseObject(const QByteArray& body) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// "error" → "message" of a service error body, when it is a text.
std::optional<QString> serviceMessage(const QJsonObject& object) {
    const QJsonValue error = object.value(QLatin1String("error"));
    if (!error.isObject())
        return std::nullopt;
    const QJsonValue message = error.toObject().value(QLatin1String("message"));
    if (!message.isString())
        return std::nullopt;
    return message.toString();
}

// What may be logged about a failed answer: its status and the service's error message, never
// the body (a body may hold tokens).
QString answerSummary(const HttpAnswer& answer) {
    if (!answer.isHttp)
        return QStringLiteral("no HTTP answer");
    QString text = QStringLiteral("HTTP %1").arg(answer.status);
    if (const auto object = parseObject(answer.body))
        if (const auto message = serviceMessage(*object))
            text += QStringLiteral(" ") + NetworkError::shortened(*message);
    return text;
}

// A token lifetime in whole seconds: a number or a decimal text within a sane range, else the
// default hour (a value beyond 64 bits must never reach an integer cast).
qint64 lifetimeSeconds(const QJsonValue& value) {
    constexpr qint64 kMin = 1;
    constexpr qint64 kMax = 24 * 3600;
    std::optional<qint64> seconds;
    if (value.isString()) {
        bool ok = false;
        const qint64 parsed = value.toString().toLongLong(&ok);
        if (ok)
            seconds = parsed;
    } else if (value.isDouble()) {
        const double number = value.toDouble();
        if (std::isfinite(number) && number >= double(kMin) && number <= double(kMax))
            seconds = static_cast<qint64>(number);
    }
    return seconds && *seconds >= kMin && *seconds <= kMax ? *seconds
                                                           : kDefaultTokenLifetimeSeconds;
}

Error authError(const AuthError& error) {
    return error.toError();
}

// The e-mail flows hand an AuthError on as it is and wrap everything else.
Error emailFlowFailure(const Error& error) {
    if (AuthError::fromError(error))
        return error;
    return AuthError::custom(AuthService::translateError(error)).toError();
}

// The Google flow wraps every failure, its own ones included.
Error googleFlowFailure(const Error& error) {
    return AuthError::custom(AuthService::translateError(error)).toError();
}

template <typename T>
void answer(QObject* context, const std::function<void(Result<T>)>& done, Result<T> result) {
    if (!done)
        return;
    deliverTo(context, [done, result = std::move(result)]() { done(result); });
}

} // namespace

struct AuthService::Impl {
    explicit Impl(AuthService* owner)
        : q(owner) {}

    AuthService* q;
    FirebaseService firebase;
    int timeoutMs = kDefaultTimeoutMs;
    std::function<QDateTime()> clock;

    // The last sign-in's tokens (memory only). `generation` changes with every replacement so a
    // refresh that was overtaken by a sign-out or a new sign-in is dropped.
    Tokens tokens;
    quint64 generation = 0;
    bool refreshing = false;
    QList<std::function<void(const QString&)>> waitingForToken;

    QDateTime now() const { return clock ? clock() : QDateTime::currentDateTimeUtc(); }

    Tokens tokensFrom(const QJsonObject& object, const char* idKey, const char* refreshKey,
                      const char* expiresKey) const {
        Tokens t;
        t.idToken = object.value(QLatin1String(idKey)).toString();
        t.refreshToken = object.value(QLatin1String(refreshKey)).toString();
        t.expiresAt = now().addSecs(lifetimeSeconds(object.value(QLatin1String(expiresKey))) -
                                    kTokenMarginSeconds);
        return t;
    }

    void setTokens(Tokens fresh) {
        tokens = std::move(fresh);
        ++generation;
    }

    static QUrl withKey(QUrl url) {
        const QByteArray key = QUrl::toPercentEncoding(ClientConfig::current().apiKey);
        url.setQuery(QStringLiteral("key=") + QString::fromLatin1(key), QUrl::StrictMode);
        return url;
    }

    static std::optional<QUrl> accountsUrl(const QString& path) {
        const QUrl base = ClientConfig::current().authBaseUrl;
        const QUrl url = withKey(ClientConfig::join(base, path));
        if (!url.isValid() || url.host().isEmpty() ||
            (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
            return std::nullopt;
        return url;
    }

    void post(const QUrl& url, const QByteArray& contentType, const QByteArray& body,
              std::function<void(const HttpAnswer&)> done) {
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        NetworkError::prepareCredentialRequest(request, timeoutMs);
        QNetworkReply* reply = SharedSession::shared().post(request, body);
        NetworkError::guardReply(reply, timeoutMs);
        QObject::connect(reply, &QNetworkReply::finished, q, [reply, done = std::move(done)]() {
            reply->deleteLater();
            HttpAnswer result;
            switch (NetworkError::outcome(reply)) {
            case NetworkError::Outcome::transportFailure:
                result.failure = NetworkError::fromReply(reply);
                break;
            case NetworkError::Outcome::unexpectedAnswer:
                result.failure = AuthError::custom(badAnswerText()).toError();
                break;
            case NetworkError::Outcome::answer:
                result.isHttp = true;
                result.status = NetworkError::httpStatus(reply);
                result.body = reply->readAll();
                break;
            }
            done(result);
        });
    }

    void postJson(const QUrl& url, const QJsonObject& body,
                  std::function<void(const HttpAnswer&)> done) {
        post(url, QByteArrayLiteral("application/json"),
             QJsonDocument(body).toJson(QJsonDocument::Compact), std::move(done));
    }

    // Password sign-in (signUp false) or account creation (signUp true).
    void restAccount(bool signUp, const QString& email, const QString& password,
                     std::function<void(Result<AccountAnswer>)> done) {
        const auto url = accountsUrl(signUp ? QStringLiteral("/v1/accounts:signUp")
                                            : QStringLiteral("/v1/accounts:signInWithPassword"));
        if (!url) {
            done(Result<AccountAnswer>::failure(authError(AuthError::custom(badAddressText()))));
            return;
        }
        const QJsonObject body{{QStringLiteral("email"), email},
                               {QStringLiteral("password"), password},
                               {QStringLiteral("returnSecureToken"), true}};
        postJson(*url, body, [this, signUp, done = std::move(done)](const HttpAnswer& a) {
            using R = Result<AccountAnswer>;
            if (a.failure) {
                done(R::failure(*a.failure));
                return;
            }
            if (!a.isHttp) {
                done(R::failure(authError(AuthError::custom(notHttpText()))));
                return;
            }
            const auto object = parseObject(a.body);
            if (!object) {
                done(R::failure(authError(AuthError::custom(badAnswerText()))));
                return;
            }
            if (a.status != 200) {
                if (const auto message = serviceMessage(*object))
                    done(R::failure(authError(AuthError::custom(parseRestErrorMessage(*message)))));
                else if (signUp)
                    done(R::failure(authError(AuthError::custom(signUpFailedText()))));
                else
                    done(R::failure(authError(AuthError::invalidCredentials())));
                return;
            }
            const QJsonValue localId = object->value(QLatin1String("localId"));
            if (!localId.isString()) {
                done(R::failure(authError(AuthError::custom(noAccountIdText()))));
                return;
            }
            done(R::success(AccountAnswer{
                localId.toString(), tokensFrom(*object, "idToken", "refreshToken", "expiresIn")}));
        });
    }

    void restGoogle(const QString& googleIdToken, std::function<void(Result<GoogleAccount>)> done) {
        using R = Result<GoogleAccount>;
        const auto url = accountsUrl(QStringLiteral("/v1/accounts:signInWithIdp"));
        if (!url) {
            done(R::failure(authError(
                AuthError::googleSignInFailed(QStringLiteral("رابط الفايربيس غير صحيح")))));
            return;
        }
        const QString postBody =
            QStringLiteral("id_token=") +
            QString::fromLatin1(QUrl::toPercentEncoding(googleIdToken)) +
            QStringLiteral("&providerId=") +
            QString::fromLatin1(QUrl::toPercentEncoding(ClientConfig::current().googleProviderId));
        const QJsonObject body{{QStringLiteral("postBody"), postBody},
                               {QStringLiteral("requestUri"), QStringLiteral("http://localhost")},
                               {QStringLiteral("returnIdpCredential"), true},
                               {QStringLiteral("returnSecureToken"), true}};
        postJson(*url, body, [this, done = std::move(done)](const HttpAnswer& a) {
            if (a.failure) {
                done(R::failure(*a.failure));
                return;
            }
            if (!a.isHttp || a.status != 200) {
                Log::line(QStringLiteral("❌"), kType,
                          QStringLiteral("Firebase Google Auth error: ") + answerSummary(a));
                done(R::failure(authError(AuthError::googleSignInFailed(
                    QStringLiteral("فشل تسجيل الدخول بـ Google في قاعدة الفايربيس")))));
                return;
            }
            QJsonParseError parseError;
            const QJsonDocument doc = QJsonDocument::fromJson(a.body, &parseError);
            if (parseError.error != QJsonParseError::NoError) {
                Error e;
                e.domain = QStringLiteral("json");
                e.code = static_cast<int>(parseError.error);
                e.description = QStringLiteral("تعذر قراءة بيانات الاستجابة من السيرفر.");
                done(R::failure(e));
                return;
            }
            const QJsonObject object = doc.object();
            const QJsonValue localId = object.value(QLatin1String("localId"));
            if (!doc.isObject() || !localId.isString()) {
                done(R::failure(authError(AuthError::googleSignInFailed(
                    QStringLiteral("تعذر استخراج معرف المستخدم من الفايربيس")))));
                return;
            }
            const QJsonValue email = object.value(QLatin1String("email"));
            const QJsonValue name = object.value(QLatin1String("displayName"));
            done(R::success(
                GoogleAccount{localId.toString(), email.isString() ? email.toString() : QString(),
                              name.isString() ? name.toString() : newUserName(),
                              tokensFrom(object, "idToken", "refreshToken", "expiresIn")}));
        });
    }

    // Removes an account that was just created (its student record could not be written), so
    // that the address can be registered again.
    void deleteAccount(const QString& idToken, std::function<void()> then) {
        const auto url = accountsUrl(QStringLiteral("/v1/accounts:delete"));
        if (!url || idToken.isEmpty()) {
            Log::line(QStringLiteral("⚠️"), kType,
                      QStringLiteral("تعذر حذف الحساب الجديد بعد فشل حفظ بياناته"));
            then();
            return;
        }
        postJson(*url, QJsonObject{{QStringLiteral("idToken"), idToken}},
                 [then = std::move(then)](const HttpAnswer& a) {
                     if (a.failure || a.status != 200)
                         Log::line(QStringLiteral("⚠️"), kType,
                                   QStringLiteral("تعذر حذف الحساب الجديد بعد فشل حفظ بياناته: ") +
                                       (a.failure ? a.failure->description
                                                         : answerSummary(a)));
                     else
                         Log::line(QStringLiteral("🗑️"), kType,
                                   QStringLiteral("تم حذف الحساب الجديد لتعذر حفظ بياناته"));
                     then();
                 });
    }

    // The token provider of the document-database client (main thread).
    void provideToken(std::function<void(const QString&)> give) {
        if (tokens.idToken.isEmpty()) {
            give(QString());
            return;
        }
        if (now() < tokens.expiresAt || tokens.refreshToken.isEmpty()) {
            give(tokens.idToken);
            return;
        }
        waitingForToken << std::move(give);
        if (!refreshing)
            refreshToken();
    }

    void handOutToken(const QString& token) {
        const auto waiting = std::exchange(waitingForToken, {});
        for (const auto& give : waiting)
            give(token);
    }

    void refreshToken() {
        const QUrl url = withKey(ClientConfig::join(ClientConfig::current().secureTokenBaseUrl,
                                                    QStringLiteral("/v1/token")));
        if (!url.isValid() || url.host().isEmpty()) {
            handOutToken(QString());
            return;
        }
        refreshing = true;
        const quint64 startedAt = generation;
        const QByteArray form = QByteArrayLiteral("grant_type=refresh_token&refresh_token=") +
                                QUrl::toPercentEncoding(tokens.refreshToken);
        post(url, QByteArrayLiteral("application/x-www-form-urlencoded"), form,
             [this, startedAt](const HttpAnswer& a) {
                 refreshing = false;
                 if (generation != startedAt) {
                     // Signed out or signed in again meanwhile: the current state decides.
                     handOutToken(tokens.idToken);
                     return;
                 }
                 const auto object =
                     a.isHttp && a.status == 200 ? parseObject(a.body) : std::nullopt;
                 const QJsonValue idToken =
                     object ? object->value(QLatin1String("id_token")) : QJsonValue();
                 if (!idToken.isString() || idToken.toString().isEmpty()) {
                     Log::line(
                         QStringLiteral("⚠️"), kType,
                         QStringLiteral("تعذر تجديد رمز الدخول: ") +
                             (a.failure ? a.failure->description : answerSummary(a)));
                     // A refused refresh token will not work again; a transport failure may.
                     if (a.isHttp && a.status >= 400 && a.status < 500)
                         setTokens(Tokens{});
                     handOutToken(QString());
                     return;
                 }
                 Tokens fresh = tokensFrom(*object, "id_token", "refresh_token", "expires_in");
                 if (fresh.refreshToken.isEmpty())
                     fresh.refreshToken = tokens.refreshToken;
                 setTokens(std::move(fresh));
                 handOutToken(tokens.idToken);
             });
    }

    void installTokenProvider() {
        QPointer<AuthService> guard(q);
        FirestoreClient::setTokenProvider([guard](std::function<void(const QString&)> give) {
            AuthService* service = guard.data();
            if (!service) {
                give(QString());
                return;
            }
            if (QThread::currentThread() == service->thread()) {
                service->d->provideToken(std::move(give));
                return;
            }
            QMetaObject::invokeMethod(
                service,
                [guard, give = std::move(give)]() mutable {
                    if (guard)
                        guard->d->provideToken(std::move(give));
                    else
                        give(QString());
                },
                Qt::QueuedConnection);
        });
    }

    // Common ending of the three sign-in flows.
    void completeSignIn(const UserModel& user, const QString& successLine, bool keepSession) {
        if (keepSession)
            CacheService::shared().save(user, kSessionCacheKey);
        else
            CacheService::shared().remove(kSessionCacheKey);
        q->assignUser(user);
        q->assignAuthenticated(true);
        Log::line(QStringLiteral("✅"), kType, successLine);
    }

    static bool online() {
        NetworkMonitor& monitor = NetworkMonitor::shared();
        return monitor.isConnected() && !monitor.isSimulatedOffline();
    }
};

AuthService& AuthService::shared() {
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
    assignUser(user);
    assignAuthenticated(true);
    Log::line(QStringLiteral("✅"), kType,
              QStringLiteral("تم استعادة الجلسة المحفوظة أوفلاين للمستخدم: ") + user->name);
}

void AuthService::signIn(const QString& email, const QString& password, QObject* context,
                         std::function<void(Result<UserModel>)> done) {
    signIn(email, password, true, context, std::move(done));
}

void AuthService::signIn(const QString& email, const QString& password, bool keepSession,
                         QObject* context, std::function<void(Result<UserModel>)> done) {
    using R = Result<UserModel>;
    if (const QString problem = configurationProblem(); !problem.isEmpty()) {
        answer(context, done, R::failure(authError(AuthError::custom(problem))));
        return;
    }
    if (!Impl::online()) {
        answer(context, done, R::failure(authError(AuthError::custom(offlineRefusalText()))));
        return;
    }
    QPointer<QObject> target(context);
    d->restAccount(false, email, password,
                   [this, target, done, keepSession](Result<AccountAnswer> account) {
        if (!account.ok()) {
            answer(target.data(), done, R::failure(emailFlowFailure(account.error())));
            return;
        }
        const Tokens previous = d->tokens;
        // The record read is made with the new account's token.
        d->setTokens(account.value().tokens);
        d->firebase.fetchUser(
            account.value().uid, this,
            [this, target, done, previous, keepSession](Result<std::optional<UserModel>> record) {
                if (!record.ok() || !record.value()) {
                    d->setTokens(previous);
                    answer(target.data(), done,
                           R::failure(record.ok() ? authError(AuthError::userNotFoundInFirestore())
                                                  : emailFlowFailure(record.error())));
                    return;
                }
                const UserModel user = *record.value();
                d->completeSignIn(user, QStringLiteral("تسجيل دخول ناجح للمستخدم: ") + user.name,
                                  keepSession);
                answer(target.data(), done, R::success(user));
            });
    });
}

void AuthService::signUp(const QString& name, const QString& email, const QString& password,
                         const QString& phone, const QString& category, QObject* context,
                         std::function<void(Result<UserModel>)> done) {
    using R = Result<UserModel>;
    if (const QString problem = configurationProblem(); !problem.isEmpty()) {
        answer(context, done, R::failure(authError(AuthError::custom(problem))));
        return;
    }
    if (!Impl::online()) {
        answer(context, done, R::failure(authError(AuthError::custom(offlineRefusalText()))));
        return;
    }
    QPointer<QObject> target(context);
    d->restAccount(true, email, password, [=, this](Result<AccountAnswer> account) {
        if (!account.ok()) {
            answer(target.data(), done, R::failure(emailFlowFailure(account.error())));
            return;
        }
        const Tokens previous = d->tokens;
        const Tokens fresh = account.value().tokens;
        d->setTokens(fresh);
        const QDateTime now = d->now();
        const UserModel user(account.value().uid, name, email, phone, QStringLiteral("student"),
                             category, false, QStringList{category}, now, now);
        d->firebase.saveUser(user, this, [=, this](VoidResult written) {
            if (!written.ok()) {
                const Error failure = emailFlowFailure(written.error());
                d->deleteAccount(fresh.idToken, [=, this]() {
                    d->setTokens(previous);
                    answer(target.data(), done, R::failure(failure));
                });
                return;
            }
            d->completeSignIn(user, QStringLiteral("إنشاء حساب ناجح للمستخدم: ") + name, true);
            answer(target.data(), done, R::success(user));
        });
    });
}

void AuthService::signInWithGoogle(QObject* context, std::function<void(Result<UserModel>)> done) {
    signInWithGoogle(true, context, std::move(done));
}

void AuthService::signInWithGoogle(bool keepSession, QObject* context,
                                   std::function<void(Result<UserModel>)> done) {
    using R = Result<UserModel>;
    Log::line(QStringLiteral("🔑"), kType,
              QStringLiteral("Launching Google System Browser Session..."));
    if (const QString problem = configurationProblem(); !problem.isEmpty()) {
        answer(context, done, R::failure(authError(AuthError::custom(problem))));
        return;
    }
    QPointer<QObject> target(context);
    GoogleAuthHelper::shared().signInWithGoogle(this, [=, this](Result<GoogleIdentity> google) {
        if (!google.ok()) {
            answer(target.data(), done, R::failure(googleFlowFailure(google.error())));
            return;
        }
        const GoogleIdentity identity = google.value();
        d->restGoogle(identity.idToken, [=, this](Result<GoogleAccount> account) {
            if (!account.ok()) {
                answer(target.data(), done, R::failure(googleFlowFailure(account.error())));
                return;
            }
            const GoogleAccount acc = account.value();
            const QString name = !acc.name.isEmpty()        ? acc.name
                                 : !identity.name.isEmpty() ? identity.name
                                                            : newUserName();
            const Tokens previous = d->tokens;
            d->setTokens(acc.tokens);
            const QString successLine =
                QStringLiteral("تم تسجيل المستخدم في Firebase Auth و Firestore بنجاح: ") + acc.uid;
            d->firebase.fetchUser(acc.uid, this, [=, this](Result<std::optional<UserModel>> read) {
                if (!read.ok()) {
                    d->setTokens(previous);
                    answer(target.data(), done, R::failure(googleFlowFailure(read.error())));
                    return;
                }
                if (read.value()) {
                    const UserModel user = *read.value();
                    d->completeSignIn(user, successLine, keepSession);
                    answer(target.data(), done, R::success(user));
                    return;
                }
                const QDateTime now = d->now();
                const UserModel user(
                    acc.uid, name, acc.email.isEmpty() ? identity.email : acc.email, QString(),
                    QStringLiteral("student"), AppConstants::academicCategories().value(0), false,
                    QStringList(), now, now);
                d->firebase.saveUser(user, this, [=, this](VoidResult written) {
                    if (!written.ok()) {
                        d->setTokens(previous);
                        answer(target.data(), done, R::failure(googleFlowFailure(written.error())));
                        return;
                    }
                    d->completeSignIn(user, successLine, keepSession);
                    answer(target.data(), done, R::success(user));
                });
            });
        });
    });
}

void AuthService::resetPassword(const QString& email, QObject* context,
                                std::function<void(VoidResult)> done) {
    if (const QString problem = configurationProblem(); !problem.isEmpty()) {
        answer(context, done, VoidResult::failure(authError(AuthError::custom(problem))));
        return;
    }
    const auto url = Impl::accountsUrl(QStringLiteral("/v1/accounts:sendOobCode"));
    if (!url) {
        answer(context, done, VoidResult::failure(authError(AuthError::custom(badAddressText()))));
        return;
    }
    const QJsonObject body{{QStringLiteral("requestType"), QStringLiteral("PASSWORD_RESET")},
                           {QStringLiteral("email"), email}};
    QPointer<QObject> target(context);
    d->postJson(*url, body, [target, done](const HttpAnswer& a) {
        if (a.failure) {
            answer(target.data(), done,
                   VoidResult::failure(
                       authError(AuthError::custom(translateError(*a.failure)))));
            return;
        }
        const auto object = parseObject(a.body);
        // Sent only when the service says so: a 200 holding an object without "error".
        if (a.status == 200 && object && !object->contains(QLatin1String("error"))) {
            answer(target.data(), done, voidSuccess());
            return;
        }
        const auto message = object ? serviceMessage(*object) : std::nullopt;
        // An unknown address is reported like a sent mail, so the screen does not tell which
        // addresses have an account.
        if (message && message->contains(QLatin1String("EMAIL_NOT_FOUND"))) {
            answer(target.data(), done, voidSuccess());
            return;
        }
        Log::line(QStringLiteral("❌"), kType,
                  QStringLiteral("Password reset request failed: ") + answerSummary(a));
        const QString text = message ? parseRestErrorMessage(*message) : resetFailedText();
        answer(target.data(), done, VoidResult::failure(authError(AuthError::custom(text))));
    });
}

void AuthService::signOut() {
    CacheService::shared().remove(kSessionCacheKey);
    // The student's record (name, e-mail, phone) leaves the database client's disk cache too;
    // shared answers (courses, settings) may stay.
    if (m_currentUser)
        FirebaseService::forgetCachedUser(m_currentUser->uid());
    d->setTokens(Tokens{});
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
    return QStringLiteral("ملف إعدادات البرنامج غير صالح، لذلك تعذر الاتصال بالخدمة. يرجى إعادة "
                          "تثبيت البرنامج أو التواصل مع الدعم الفني.");
}

bool AuthService::rewriteSavedSession(const UserModel& user) {
    return CacheService::shared().save(user, kSessionCacheKey);
}

QString AuthService::translateError(const Error& error) {
    const QString description = error.description;
    if (description.contains(QLatin1String("canceled")) ||
        description.contains(QLatin1String("cancelled")))
        return googleCancelledText();
    return description.isEmpty() ? unexpectedFailureText() : description;
}

QString AuthService::parseRestErrorMessage(const QString& message) {
    struct Rule {
        QStringList codes;
        QString text;
    };
    static const QList<Rule> rules = {
        {{QStringLiteral("EMAIL_EXISTS")},
         QStringLiteral("البريد الإلكتروني مستخدم بالفعل بحساب آخر.")},
        {{QStringLiteral("INVALID_EMAIL")}, QStringLiteral("البريد الإلكتروني المدخل غير صحيح.")},
        {{QStringLiteral("WEAK_PASSWORD")},
         QStringLiteral("كلمة المرور ضعيفة جداً. يجب أن تتكون من 6 أرقام/أحرف على الأقل.")},
        {{QStringLiteral("EMAIL_NOT_FOUND"), QStringLiteral("INVALID_PASSWORD"),
          QStringLiteral("INVALID_LOGIN_CREDENTIALS")},
         AuthError::invalidCredentials().description()},
        {{QStringLiteral("USER_DISABLED")}, QStringLiteral("تم تعطيل هذا الحساب من قبل الإدارة.")},
        {{QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER")},
         QStringLiteral(
             "تم حظر محاولات الدخول مؤقتاً لكثرة المحاولات الخاطئة. يرجى الانتظار قليلاً.")},
    };
    for (const Rule& rule : rules)
        for (const QString& code : rule.codes)
            if (message.contains(code))
                return rule.text;
    return QStringLiteral("فشلت العملية: ") + NetworkError::shortened(message);
}

void AuthService::setRequestTimeoutForTesting(int milliseconds) {
    d->timeoutMs = milliseconds;
}

void AuthService::setClockForTesting(std::function<QDateTime()> clock) {
    d->clock = std::move(clock);
}

bool AuthService::hasIdTokenForTesting() const {
    return !d->tokens.idToken.isEmpty();
}
