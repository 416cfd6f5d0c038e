/*
 * Sends the sign-in, sign-up, Google sign-in, password-reset, account-deletion and token-refresh
 * requests to the accounts and secure-token endpoints, and turns each reply into a typed result.
 * Every request goes through post(), which builds the request, sends it on the shared network
 * session and reduces the reply to an Answer: either a transport or unreadable-answer failure, or
 * an HTTP status with its body. Each operation's handler then checks that Answer in a fixed order
 * and reads tokens through tokensFrom(), whose expiry is measured from now(), so a clock set for
 * tests moves every expiry. Handlers are connected with the context object, so none runs once it
 * is destroyed.
 */
#include "services/AccountsRestClient.h"

#include "models/AppConstants.h"
#include "platform/ClientConfig.h"
#include "platform/Log.h"
#include "platform/NetworkError.h"
#include "platform/SharedSession.h"
#include "services/AuthError.h"
#include "services/AuthTexts.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <cmath>
#include <utility>

namespace {

// Log category for every line written here; it is the same text AuthService logs under.
const QString kType = QStringLiteral("AuthService");
// Default request time-out of 60 s; setTimeout() replaces it for requests sent afterwards.
constexpr int kDefaultTimeoutMs = 60000;
// An ID token is renewed this long before the service's own expiry.
constexpr qint64 kTokenMarginSeconds = 60;
// Used when expiresIn is missing, unreadable or out of range.
constexpr qint64 kDefaultTokenLifetimeSeconds = 3600;

using Answer = AccountsRestClient::Answer;

// An empty body, bad JSON, or a top-level array or scalar all give nullopt, so callers treat them
// alike.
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
QString answerSummary(const Answer& answer) {
    if (!answer.isHttp)
        return QStringLiteral("no HTTP answer");
    // Example: a 400 whose body holds error.message "X" gives "HTTP 400 X", with the message
    // passed through NetworkError::shortened first.
    QString text = QStringLiteral("HTTP %1").arg(answer.status);
    if (const auto object = parseObject(answer.body))
        if (const auto message = serviceMessage(*object))
            text += QStringLiteral(" ") + NetworkError::shortened(*message);
    return text;
}

// A transport failure already carries its own description; only an HTTP answer is summarised by
// status and service message.
QString failureSummary(const Answer& answer) {
    return answer.failure ? answer.failure->description : answerSummary(answer);
}

// A token lifetime in whole seconds: a number or a decimal text within a sane range, else the
// default hour (a value beyond 64 bits must never reach an integer cast).
qint64 lifetimeSeconds(const QJsonValue& value) {
    constexpr qint64 kMin = 1;
    constexpr qint64 kMax = 24 * 3600;
    std::optional<qint64> seconds;
    // A decimal text such as "3600" is parsed as a 64-bit integer; a text with a fraction, or one
    // past 64 bits, fails toLongLong and falls to the default.
    if (value.isString()) {
        bool ok = false;
        const qint64 parsed = value.toString().toLongLong(&ok);
        if (ok)
            seconds = parsed;
    } else if (value.isDouble()) {
        // A JSON number is range-checked as a double before the cast, so NaN or 1e30 never reaches
        // it; 3600.9 passes and truncates to 3600.
        const double number = value.toDouble();
        if (std::isfinite(number) && number >= double(kMin) && number <= double(kMax))
            seconds = static_cast<qint64>(number);
    }
    // Worked: 86400 is kept, while 86401 or 0 gives 3600, and "-5" parses but fails the range and
    // also gives 3600.
    return seconds && *seconds >= kMin && *seconds <= kMax ? *seconds
                                                           : kDefaultTokenLifetimeSeconds;
}

// Wraps a ready text as an auth error of kind custom, in the Error form that results carry.
Error custom(const QString& text) {
    return AuthError::custom(text).toError();
}

Error googleFailed(const QString& detail) {
    return AuthError::googleSignInFailed(detail).toError();
}

} // namespace

AccountsRestClient::AccountsRestClient(QObject* context)
    : m_context(context)
    , m_timeoutMs(kDefaultTimeoutMs) {}

// The injected clock when one is set, else the current UTC time; every token expiry is measured
// from here.
QDateTime AccountsRestClient::now() const {
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

AuthTokens AccountsRestClient::tokensFrom(const QJsonObject& object, const char* idKey,
                                          const char* refreshKey, const char* expiresKey) const {
    AuthTokens t;
    t.idToken = object.value(QLatin1String(idKey)).toString();
    t.refreshToken = object.value(QLatin1String(refreshKey)).toString();
    // Expiry is now plus the lifetime minus the 60 s margin: expiresIn "3600" gives now + 3540 s,
    // so renewal starts a minute early. A missing id or refresh key gives an empty string.
    t.expiresAt = now().addSecs(lifetimeSeconds(object.value(QLatin1String(expiresKey))) -
                                kTokenMarginSeconds);
    return t;
}

// Puts the configured API key, percent-encoded, as the only query item; setQuery replaces any
// query the joined address had.
QUrl AccountsRestClient::withKey(QUrl url) {
    const QByteArray key = QUrl::toPercentEncoding(ClientConfig::current().apiKey);
    url.setQuery(QStringLiteral("key=") + QString::fromLatin1(key), QUrl::StrictMode);
    return url;
}

std::optional<QUrl> AccountsRestClient::accountsUrl(const QString& path) {
    const QUrl base = ClientConfig::current().authBaseUrl;
    const QUrl url = withKey(ClientConfig::join(base, path));
    // Rejects an address that is invalid, has no host or is not http/https, so a bad configured
    // base URL fails before any request is sent.
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return std::nullopt;
    return url;
}

void AccountsRestClient::post(const QUrl& url, const QByteArray& contentType,
                              const QByteArray& body, std::function<void(const Answer&)> done) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    // Credential request settings and the reply guard use the same time-out, so one setting bounds
    // the whole exchange.
    NetworkError::prepareCredentialRequest(request, m_timeoutMs);
    QNetworkReply* reply = SharedSession::shared().post(request, body);
    NetworkError::guardReply(reply, m_timeoutMs);
    // m_context is the receiver context, so the handler is dropped if that object is destroyed
    // before the reply finishes.
    QObject::connect(reply, &QNetworkReply::finished, m_context, [reply, done = std::move(done)]() {
        // deleteLater lets the reply still be read below and frees it after the handler returns.
        reply->deleteLater();
        Answer result;
        switch (NetworkError::outcome(reply)) {
        case NetworkError::Outcome::transportFailure:
            result.failure = NetworkError::fromReply(reply);
            break;
        case NetworkError::Outcome::unexpectedAnswer:
            // An answer the program does not read gets the generic bad-answer text rather than a
            // network error.
            result.failure = custom(AuthTexts::badAnswer());
            break;
        case NetworkError::Outcome::answer:
            result.isHttp = true;
            result.status = NetworkError::httpStatus(reply);
            // Status and body are filled only here; in the two failure cases isHttp stays false
            // and status stays 0.
            result.body = reply->readAll();
            break;
        }
        done(result);
    });
}

void AccountsRestClient::postJson(const QUrl& url, const QJsonObject& body,
                                  std::function<void(const Answer&)> done) {
    // Serialises the object compactly as the body and sends it with a JSON content type.
    post(url, QByteArrayLiteral("application/json"),
         QJsonDocument(body).toJson(QJsonDocument::Compact), std::move(done));
}

void AccountsRestClient::signInWithPassword(const QString& email, const QString& password,
                                            std::function<void(Result<Account>)> done) {
    account(false, email, password, std::move(done));
}

void AccountsRestClient::signUp(const QString& email, const QString& password,
                                std::function<void(Result<Account>)> done) {
    account(true, email, password, std::move(done));
}

void AccountsRestClient::account(bool signUp, const QString& email, const QString& password,
                                 std::function<void(Result<Account>)> done) {
    using R = Result<Account>;
    // Sign-in and sign-up share the request body and answer handling; signUp picks the endpoint
    // and the text used for an unexplained refusal.
    const auto url = accountsUrl(signUp ? QStringLiteral("/v1/accounts:signUp")
                                        : QStringLiteral("/v1/accounts:signInWithPassword"));
    if (!url) {
        done(R::failure(custom(AuthTexts::badAddress())));
        return;
    }
    const QJsonObject body{{QStringLiteral("email"), email},
                           {QStringLiteral("password"), password},
                           {QStringLiteral("returnSecureToken"), true}};
    // The handler reaches this through tokensFrom, so the client must outlive the reply.
    postJson(*url, body, [this, signUp, done = std::move(done)](const Answer& a) {
        if (a.failure) {
            done(R::failure(*a.failure));
            return;
        }
        if (!a.isHttp) {
            done(R::failure(custom(AuthTexts::notHttp())));
            return;
        }
        // The body is parsed before the status is checked, so an error answer that is not a JSON
        // object gives the bad-answer text, not the refusal texts below.
        const auto object = parseObject(a.body);
        if (!object) {
            done(R::failure(custom(AuthTexts::badAnswer())));
            return;
        }
        // A refusal prefers the service's own message; without one, sign-up gets a general failure
        // text and sign-in is reported as wrong credentials.
        if (a.status != 200) {
            if (const auto message = serviceMessage(*object))
                done(R::failure(custom(AuthTexts::forServiceMessage(*message))));
            else if (signUp)
                done(R::failure(custom(AuthTexts::signUpFailed())));
            else
                done(R::failure(AuthError::invalidCredentials().toError()));
            return;
        }
        const QJsonValue localId = object->value(QLatin1String("localId"));
        // A 200 without a text localId is refused, because the account needs a uid.
        if (!localId.isString()) {
            done(R::failure(custom(AuthTexts::noAccountId())));
            return;
        }
        done(R::success(Account{localId.toString(),
                                tokensFrom(*object, "idToken", "refreshToken", "expiresIn")}));
    });
}

void AccountsRestClient::signInWithIdp(const QString& googleIdToken,
                                       std::function<void(Result<GoogleAccount>)> done) {
    using R = Result<GoogleAccount>;
    const auto url = accountsUrl(QStringLiteral("/v1/accounts:signInWithIdp"));
    if (!url) {
        done(R::failure(googleFailed(AuthTexts::badGoogleAddress())));
        return;
    }
    // The Google token and the provider id go form-encoded inside the JSON field postBody, each
    // percent-encoded so an & or = in them cannot split the form.
    const QString postBody =
        QStringLiteral("id_token=") + QString::fromLatin1(QUrl::toPercentEncoding(googleIdToken)) +
        QStringLiteral("&providerId=") +
        QString::fromLatin1(QUrl::toPercentEncoding(ClientConfig::current().googleProviderId));
    const QJsonObject body{{QStringLiteral("postBody"), postBody},
                           {QStringLiteral("requestUri"), QStringLiteral("http://localhost")},
                           {QStringLiteral("returnIdpCredential"), true},
                           {QStringLiteral("returnSecureToken"), true}};
    postJson(*url, body, [this, done = std::move(done)](const Answer& a) {
        if (a.failure) {
            done(R::failure(*a.failure));
            return;
        }
        // Non-HTTP and non-200 answers are logged by status and service message only, and the
        // student sees one fixed refusal text.
        if (!a.isHttp || a.status != 200) {
            Log::line(QStringLiteral("❌"), kType,
                      QStringLiteral("Firebase Google Auth error: ") + answerSummary(a));
            done(R::failure(googleFailed(AuthTexts::googleRefused())));
            return;
        }
        // Parsed here rather than with parseObject, so a JSON syntax error can report its parse
        // error code under the "json" domain.
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(a.body, &parseError);
        if (parseError.error != QJsonParseError::NoError) {
            Error e;
            e.domain = QStringLiteral("json");
            e.code = static_cast<int>(parseError.error);
            e.description = AuthTexts::unreadableAnswer();
            done(R::failure(e));
            return;
        }
        const QJsonObject object = doc.object();
        const QJsonValue localId = object.value(QLatin1String("localId"));
        // Valid JSON that is not an object yields an empty object from doc.object(), so it fails
        // here as having no localId.
        if (!doc.isObject() || !localId.isString()) {
            done(R::failure(googleFailed(AuthTexts::noGoogleAccountId())));
            return;
        }
        // A missing email becomes empty text, and a missing display name becomes the default
        // new-user name.
        const QJsonValue email = object.value(QLatin1String("email"));
        const QJsonValue name = object.value(QLatin1String("displayName"));
        done(R::success(
            GoogleAccount{localId.toString(), email.isString() ? email.toString() : QString(),
                          name.isString() ? name.toString() : AppConstants::newUserName(),
                          tokensFrom(object, "idToken", "refreshToken", "expiresIn")}));
    });
}

void AccountsRestClient::sendPasswordReset(const QString& email,
                                           std::function<void(VoidResult)> done) {
    const auto url = accountsUrl(QStringLiteral("/v1/accounts:sendOobCode"));
    if (!url) {
        done(VoidResult::failure(custom(AuthTexts::badAddress())));
        return;
    }
    const QJsonObject body{{QStringLiteral("requestType"), QStringLiteral("PASSWORD_RESET")},
                           {QStringLiteral("email"), email}};
    postJson(*url, body, [done = std::move(done)](const Answer& a) {
        if (a.failure) {
            // A transport failure is turned into its student text and rewrapped as a custom error.
            done(VoidResult::failure(custom(AuthTexts::forError(*a.failure))));
            return;
        }
        const auto object = parseObject(a.body);
        // Sent only when the service says so: a 200 holding an object without "error".
        if (a.status == 200 && object && !object->contains(QLatin1String("error"))) {
            done(voidSuccess());
            return;
        }
        // The service message is read even from a 200 that carried "error", so that case reports
        // the service's text too.
        const auto message = object ? serviceMessage(*object) : std::nullopt;
        // An unknown address is reported like a sent mail, so the screen does not tell which
        // addresses have an account.
        if (message && message->contains(QLatin1String("EMAIL_NOT_FOUND"))) {
            done(voidSuccess());
            return;
        }
        Log::line(QStringLiteral("❌"), kType,
                  QStringLiteral("Password reset request failed: ") + answerSummary(a));
        done(VoidResult::failure(
            custom(message ? AuthTexts::forServiceMessage(*message) : AuthTexts::resetFailed())));
    });
}

// Runs then once on each path: at once when there is no usable address or token, else when the
// answer arrives; nothing is returned to the caller.
void AccountsRestClient::deleteAccount(const QString& idToken, std::function<void()> then) {
    const QString failed = QStringLiteral("تعذر حذف الحساب الجديد بعد فشل حفظ بياناته");
    const auto url = accountsUrl(QStringLiteral("/v1/accounts:delete"));
    if (!url || idToken.isEmpty()) {
        Log::line(QStringLiteral("⚠️"), kType, failed);
        then();
        return;
    }
    postJson(*url, QJsonObject{{QStringLiteral("idToken"), idToken}},
             [failed, then = std::move(then)](const Answer& a) {
                 // A transport failure or any status other than 200 is logged as a warning with
                 // failureSummary.
                 if (a.failure || a.status != 200)
                     Log::line(QStringLiteral("⚠️"), kType,
                               failed + QStringLiteral(": ") + failureSummary(a));
                 else
                     Log::line(QStringLiteral("🗑️"), kType,
                               QStringLiteral("تم حذف الحساب الجديد لتعذر حفظ بياناته"));
                 then();
             });
}

bool AccountsRestClient::refresh(const QString& refreshToken,
                                 std::function<void(const Refreshed&)> done) {
    // The secure-token base is checked only for validity and a host, and false is returned
    // synchronously so the caller knows no answer will come.
    const QUrl url = withKey(ClientConfig::join(ClientConfig::current().secureTokenBaseUrl,
                                                QStringLiteral("/v1/token")));
    if (!url.isValid() || url.host().isEmpty())
        return false;
    // The refresh token is percent-encoded into the form body, so characters such as + or & arrive
    // intact.
    const QByteArray form = QByteArrayLiteral("grant_type=refresh_token&refresh_token=") +
                            QUrl::toPercentEncoding(refreshToken);
    post(url, QByteArrayLiteral("application/x-www-form-urlencoded"), form,
         [this, done = std::move(done)](const Answer& a) {
             Refreshed result;
             // Only a 200 is parsed; any other answer has no object and falls to the failure
             // branch.
             const auto object = a.isHttp && a.status == 200 ? parseObject(a.body) : std::nullopt;
             const QJsonValue idToken =
                 object ? object->value(QLatin1String("id_token")) : QJsonValue();
             // Success needs a non-empty text id_token; a missing refresh_token is then read as
             // empty text.
             if (idToken.isString() && !idToken.toString().isEmpty()) {
                 result.tokens = tokensFrom(*object, "id_token", "refresh_token", "expires_in");
             } else {
                 // Example: a 400 sets refused, while a 503, or a time-out with no HTTP answer,
                 // leaves it false so the caller may try again.
                 result.failure = failureSummary(a);
                 // A refused refresh token will not work again; a transport failure may.
                 result.refused = a.isHttp && a.status >= 400 && a.status < 500;
             }
             done(result);
         });
    // True once the request is sent; done then runs later from post's handler.
    return true;
}
