/*
 * Runs Google sign-in through the system browser. signInWithGoogle builds a consent link that
 * carries a random state and an S256 code challenge, stores that attempt as the one pending
 * Attempt, starts its timeout and opens the link. handleOpenURL takes the attempt only when the
 * redirect's state matches it, then exchangeCodeForToken trades the code and the code verifier for
 * an identity token, whose payload gives the e-mail and name. Every path first takes the attempt
 * out with takePending and then ends it with finish, so each callback runs at most once.
 */
#include "services/GoogleAuthHelper.h"

#include "models/AppConstants.h"
#include "platform/Async.h"
#include "services/AuthError.h"
#include "platform/ClientConfig.h"
#include "platform/Log.h"
#include "platform/NetworkError.h"
#include "platform/SharedSession.h"
#include "platform/UrlOpener.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <array>

namespace {

const QString kType = QStringLiteral("GoogleAuthHelper");
// Five minutes (300000 ms) before an attempt that gets no redirect is ended with the cancellation
// text.
constexpr int kDefaultPendingTimeoutMs = 5 * 60 * 1000;
// Sixty seconds, used both by the request set-up and by the reply guard of the token exchange.
constexpr int kTokenRequestTimeoutMs = 60 * 1000;

// Used for a user's refusal, a timeout, an attempt replaced by a newer one and a helper that is
// destroyed while an attempt is pending.
QString cancelledText() {
    return QStringLiteral("تم إلغاء عملية تسجيل الدخول بواسطة جوجل.");
}
QString tokenFailedText() {
    return QStringLiteral("فشل استخراج توكن توثيق جوجل");
}
QString unexpectedAnswerText() {
    return QStringLiteral("استجابة غير صحيحة من السيرفر");
}
// The name an identity keeps when its token carries no readable name.
QString defaultName() {
    return AppConstants::newUserName();
}

// URL-safe alphabet with no trailing "=". For example, 32 bytes become 43 characters.
QString base64Url(const QByteArray& bytes) {
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Fills the buffer from the system generator, four bytes per 32-bit word, lowest byte first. For a
// count of 6, two words are drawn and the last two bytes of the second word are dropped.
QByteArray secureRandomBytes(int count) {
    QByteArray bytes(count, Qt::Uninitialized);
    for (int i = 0; i < count; i += 4) {
        const quint32 word = QRandomGenerator::system()->generate();
        for (int j = 0; j < 4 && i + j < count; ++j)
            bytes[i + j] = char((word >> (8 * j)) & 0xff);
    }
    return bytes;
}

// Leaves letters, digits, "-", ".", "_" and "~" as they are and percent-encodes every other byte
// of the UTF-8 text.
QByteArray encoded(const QString& value) {
    return QUrl::toPercentEncoding(value);
}

// Joins name=value pairs with each value percent-encoded as a query or form component, so a
// "+", "/", ":" or blank in a value survives both a URL query and a form body.
QByteArray encodePairs(const std::initializer_list<std::pair<const char*, QString>>& pairs) {
    QByteArray out;
    for (const auto& [name, value] : pairs) {
        if (!out.isEmpty())
            out += '&';
        out += name;
        out += '=';
        out += encoded(value);
    }
    return out;
}

Error failure(const AuthError& error) {
    return error.toError();
}

} // namespace

// Created on first use and never deleted, so its destructor does not run at exit.
GoogleAuthHelper& GoogleAuthHelper::shared() {
    static GoogleAuthHelper* instance = new GoogleAuthHelper();
    return *instance;
}

GoogleAuthHelper::GoogleAuthHelper(QObject* parent)
    : QObject(parent)
    , m_clientId(ClientConfig::current().googleClientId.trimmed()) {
    const QString scheme = redirectSchemeFor(m_clientId);
    // With no valid scheme, m_redirectUri stays empty, and every later signInWithGoogle then fails
    // at once with the invalid-link error.
    if (!scheme.isEmpty())
        m_redirectUri = scheme + QStringLiteral(":/oauth2redirect");
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(kDefaultPendingTimeoutMs);
    connect(&m_timeout, &QTimer::timeout, this, [this]() {
        // Does nothing when the attempt was already taken, for example by a redirect that arrived
        // at the same moment.
        if (auto attempt = takePending()) {
            Log::line(QStringLiteral("⚠️"), kType,
                      QStringLiteral("Google sign-in timed out waiting for the browser."));
            finish(std::move(*attempt),
                   Result<GoogleIdentity>::failure(failure(AuthError::custom(cancelledText()))));
        }
    });
}

GoogleAuthHelper::~GoogleAuthHelper() {
    // Ends a still-pending attempt with the cancellation text, so its caller is not left waiting.
    // finish still drops the call if the context is gone.
    if (auto attempt = takePending())
        finish(std::move(*attempt),
               Result<GoogleIdentity>::failure(failure(AuthError::custom(cancelledText()))));
}

QString GoogleAuthHelper::redirectSchemeFor(const QString& clientId) {
    // Reverses the dot-separated labels. For example, "123.apps.example" gives "example.apps.123".
    const QStringList labels = clientId.trimmed().split(QLatin1Char('.'));
    QStringList reversed;
    for (auto it = labels.crbegin(); it != labels.crend(); ++it) {
        // An empty label ends the search with no scheme. This covers an empty id, "a..b" and a
        // leading or trailing dot.
        if (it->isEmpty())
            return {};
        reversed << *it;
    }
    const QString scheme = reversed.join(QLatin1Char('.'));
    // A URL scheme: a letter, then letters, digits, "+", "-" or ".".
    if (scheme.isEmpty() || !scheme.at(0).isLetter() || scheme.at(0).unicode() > 127)
        return {};
    for (const QChar c : scheme) {
        const bool ok = c.unicode() < 128 && (c.isLetterOrNumber() || c == QLatin1Char('+') ||
                                              c == QLatin1Char('-') || c == QLatin1Char('.'));
        if (!ok)
            return {};
    }
    return scheme;
}

QString GoogleAuthHelper::redirectUri() const {
    return m_redirectUri;
}

QString GoogleAuthHelper::redirectScheme() const {
    return redirectSchemeFor(m_clientId);
}

// Restarting an active timer makes the new interval count from now, not from when the attempt
// began.
void GoogleAuthHelper::setPendingTimeout(int milliseconds) {
    m_timeout.setInterval(milliseconds);
    if (m_timeout.isActive())
        m_timeout.start();
}

// After the swap, m_pending is empty. Stopping the timer here keeps an old countdown from ending
// whatever attempt is stored next.
std::optional<GoogleAuthHelper::Attempt> GoogleAuthHelper::takePending() {
    std::optional<Attempt> attempt;
    attempt.swap(m_pending);
    m_timeout.stop();
    return attempt;
}

void GoogleAuthHelper::finish(Attempt attempt, Result<GoogleIdentity> result) {
    // A missing callback or a destroyed context (the QPointer reads null) drops the result
    // silently.
    if (!attempt.done || !attempt.context)
        return;
    // The callback and the result are moved into the closure handed to deliverTo, so the attempt's
    // copy is no longer used.
    deliverTo(attempt.context.data(),
              [done = std::move(attempt.done), result = std::move(result)]() { done(result); });
}

void GoogleAuthHelper::signInWithGoogle(QObject* context,
                                        std::function<void(Result<GoogleIdentity>)> done) {
    // The state and the code verifier each come from 32 fresh random bytes.
    Attempt attempt{context, std::move(done), base64Url(secureRandomBytes(32)),
                    base64Url(secureRandomBytes(32))};
    // The challenge is the SHA-256 of the verifier's ASCII bytes, base64url-encoded. Only the
    // verifier itself goes to the token request later.
    const QString challenge = base64Url(
        QCryptographicHash::hash(attempt.codeVerifier.toLatin1(), QCryptographicHash::Sha256));

    const ClientConfig& config = ClientConfig::current();
    QUrl url = ClientConfig::join(config.googleAuthBaseUrl, QStringLiteral("/o/oauth2/v2/auth"));
    // Every value is already percent-encoded by encodePairs. Strict mode keeps the query exactly
    // as built.
    url.setQuery(QString::fromLatin1(encodePairs({
                     {"client_id", m_clientId},
                     {"redirect_uri", m_redirectUri},
                     {"response_type", QStringLiteral("code")},
                     {"scope", QStringLiteral("openid email profile")},
                     {"state", attempt.expectedState},
                     {"code_challenge", challenge},
                     {"code_challenge_method", QStringLiteral("S256")},
                 })),
                 QUrl::StrictMode);
    // The link must be absolute http or https with a host. A client id or redirect URI that is
    // empty makes it unusable.
    const bool usable =
        !m_clientId.isEmpty() && !m_redirectUri.isEmpty() && url.isValid() &&
        !url.host().isEmpty() &&
        (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
    // The new attempt fails before the pending one is touched, so an earlier pending attempt stays
    // pending.
    if (!usable) {
        finish(std::move(attempt),
               Result<GoogleIdentity>::failure(failure(
                   AuthError::googleSignInFailed(QStringLiteral("رابط توثيق جوجل غير صحيح")))));
        return;
    }

    if (auto earlier = takePending())
        finish(std::move(*earlier),
               Result<GoogleIdentity>::failure(failure(AuthError::custom(cancelledText()))));
    // Only now is the attempt stored, after the replaced one has been answered, so a single
    // attempt is ever pending.
    m_pending = std::move(attempt);
    m_timeout.start();

    // Opened from the event loop, so the caller has returned before the browser takes over.
    // A browser that cannot be opened (also an opener that starts and then fails) ends this
    // attempt as soon as that is known, unless a newer attempt replaced it.
    const QString state = m_pending->expectedState;
    QMetaObject::invokeMethod(
        this,
        [this, url, state]() {
            Log::line(QStringLiteral("🌐"), kType,
                      QStringLiteral("Opening system default browser for Google OAuth..."));
            // The opener reports through this callback. A successful open needs no further action,
            // because the redirect or the timeout ends the attempt.
            UrlOpener::open(url, this, [this, state](bool opened) {
                if (opened)
                    return;
                Log::line(QStringLiteral("❌"), kType,
                          QStringLiteral("Could not open the system browser for Google OAuth."));
                // Compares the captured state so that a failure to open affects only the attempt
                // that opened the link. It ignores an attempt that has already ended or been
                // replaced.
                if (!m_pending || m_pending->expectedState != state)
                    return;
                finish(std::move(*takePending()),
                       Result<GoogleIdentity>::failure(UrlOpener::notOpenedError()));
            });
        },
        Qt::QueuedConnection);
}

void GoogleAuthHelper::handleOpenURL(const QUrl& url) {
    // The query carries the code and the state; the fragment is dropped as well.
    Log::line(QStringLiteral("🔗"), kType,
              QStringLiteral("Received URL callback in app: ") +
                  url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo));

    const QString text = url.toString(QUrl::FullyEncoded);
    // A cheap first filter. Only URLs that mention a code or the redirect path are parsed further.
    if (!text.contains(QLatin1String("code=")) && !text.contains(QLatin1String("oauth2redirect")))
        return;
    if (!url.isValid() || !url.hasQuery())
        return;
    const QUrlQuery query(url);
    if (query.isEmpty())
        return;
    // A redirect with no state, or with a state that differs from the pending one, is ignored and
    // leaves the pending attempt and its timer untouched.
    if (!m_pending || !query.hasQueryItem(QStringLiteral("state")) ||
        query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) !=
            m_pending->expectedState)
        return;

    // Taken out before any answer. A second redirect with the same state then finds nothing
    // pending.
    Attempt attempt = std::move(*takePending());

    if (query.hasQueryItem(QStringLiteral("error"))) {
        const QString error = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
        // Only "access_denied" counts as the user cancelling. Every other error value becomes the
        // token-failure text.
        const AuthError authError = error == QLatin1String("access_denied")
                                        ? AuthError::custom(cancelledText())
                                        : AuthError::googleSignInFailed(tokenFailedText());
        finish(std::move(attempt), Result<GoogleIdentity>::failure(failure(authError)));
        return;
    }

    // When the query repeats "code", the first value is used. An empty first value fails the
    // attempt.
    const QStringList codes = query.allQueryItemValues(QStringLiteral("code"), QUrl::FullyDecoded);
    if (codes.isEmpty() || codes.first().isEmpty()) {
        finish(std::move(attempt), Result<GoogleIdentity>::failure(
                                       failure(AuthError::googleSignInFailed(tokenFailedText()))));
        return;
    }
    exchangeCodeForToken(codes.first(), std::move(attempt));
}

void GoogleAuthHelper::exchangeCodeForToken(const QString& code, Attempt attempt) {
    QNetworkRequest request(
        ClientConfig::join(ClientConfig::current().googleTokenBaseUrl, QStringLiteral("/token")));
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    // The code and the verifier go to the token endpoint only, never after a redirect.
    NetworkError::prepareCredentialRequest(request, kTokenRequestTimeoutMs);
    // A form body for the code grant. It repeats the redirect URI used in the consent link and
    // adds the verifier that matches the earlier challenge.
    const QByteArray body = encodePairs({
        {"code", code},
        {"client_id", m_clientId},
        {"redirect_uri", m_redirectUri},
        {"grant_type", QStringLiteral("authorization_code")},
        {"code_verifier", attempt.codeVerifier},
    });

    QNetworkReply* reply = SharedSession::shared().post(request, body);
    NetworkError::guardReply(reply, kTokenRequestTimeoutMs);
    // The reply answers on the main thread; the attempt travels with it and is finished once.
    connect(reply, &QNetworkReply::finished, this, [reply, attempt = std::move(attempt)]() mutable {
        // Deleted later rather than now, because the reply is still read below.
        reply->deleteLater();
        switch (NetworkError::outcome(reply)) {
        case NetworkError::Outcome::transportFailure:
            finish(std::move(attempt),
                   Result<GoogleIdentity>::failure(NetworkError::fromReply(reply)));
            return;
        // A reply the network layer would not read is logged with its HTTP status only. The user
        // gets the generic wrong-answer text.
        case NetworkError::Outcome::unexpectedAnswer:
            Log::line(QStringLiteral("❌"), kType,
                      QStringLiteral("Failed to exchange code for token: HTTP %1, not read")
                          .arg(NetworkError::httpStatus(reply)));
            finish(std::move(attempt),
                   Result<GoogleIdentity>::failure(failure(AuthError::custom(unexpectedAnswerText()))));
            return;
        case NetworkError::Outcome::answer:
            break;
        }
        // A body that is not JSON gives an empty object, which fails the string check below.
        const QByteArray answer = reply->readAll();
        const QJsonObject object = QJsonDocument::fromJson(answer).object();
        const QJsonValue idToken = object.value(QLatin1String("id_token"));
        if (!idToken.isString()) {
            // The body may echo request details; only the status and the error name
            // and description are written.
            QString detail = QStringLiteral("HTTP %1").arg(NetworkError::httpStatus(reply));
            const QJsonValue error = object.value(QLatin1String("error"));
            const QJsonValue description = object.value(QLatin1String("error_description"));
            if (error.isString())
                detail += QStringLiteral(" ") + NetworkError::shortened(error.toString());
            if (description.isString())
                detail += QStringLiteral(" (") + NetworkError::shortened(description.toString()) +
                          QStringLiteral(")");
            Log::line(QStringLiteral("❌"), kType,
                      QStringLiteral("Failed to exchange code for token: ") + detail);
            finish(std::move(attempt), Result<GoogleIdentity>::failure(failure(
                                           AuthError::googleSignInFailed(tokenFailedText()))));
            return;
        }
        // The identity's token is set from the reply value itself.
        GoogleIdentity identity = identityFromIdToken(idToken.toString());
        identity.idToken = idToken.toString();
        Log::line(QStringLiteral("✅"), kType,
                  QStringLiteral("OAuth exchange succeeded for user: ") + identity.email);
        finish(std::move(attempt), Result<GoogleIdentity>::success(std::move(identity)));
    });
}

GoogleIdentity GoogleAuthHelper::identityFromIdToken(const QString& idToken) {
    // The defaults are the token itself, an empty e-mail and the default name. Any step that
    // cannot read the payload returns them as they stand.
    GoogleIdentity identity{idToken, QString(), defaultName()};
    const QStringList parts = idToken.split(QLatin1Char('.'));
    // A token without at least two dot-separated parts has no payload to read.
    if (parts.size() < 2)
        return identity;
    QString payload = parts.at(1);
    // Converts the URL-safe alphabet back to standard base64 before decoding.
    payload.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
    // Restores the dropped padding. For example, a payload of 22 characters gets two "=" to reach
    // 24.
    while (payload.size() % 4 != 0)
        payload += QLatin1Char('=');
    // Any character outside the base64 alphabet (including non-ASCII) makes decoding fail.
    const auto decoded =
        QByteArray::fromBase64Encoding(payload.toUtf8(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return identity;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*decoded, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return identity;
    const QJsonObject object = document.object();
    const QJsonValue email = object.value(QLatin1String("email"));
    const QJsonValue name = object.value(QLatin1String("name"));
    // Fields that are missing or not strings keep their defaults, independently of each other.
    if (email.isString())
        identity.email = email.toString();
    if (name.isString())
        identity.name = name.toString();
    return identity;
}
