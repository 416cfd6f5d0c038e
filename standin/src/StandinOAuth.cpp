/*
 * Implements the StandinAccounts side of the authorization flow. handleAuthorize validates every
 * request, then renders a consent page from compiled-in templates, or, for approve and deny,
 * redirects to redirect_uri with a code or an error. issueAuthorizationCode stores each code in
 * m_codes with its client, redirect, challenge, scope, account and expiry. handleToken removes the
 * code on the first exchange and answers with an access token. When the scope includes openid, it
 * also returns an ID token that is recorded in m_googleTokens.
 */
#include "StandinAccounts.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QMap>
#include <QUrl>
#include <algorithm>

// The OAuth endpoints of an installed application: the consent page, authorization codes and
// their exchange with PKCE, and the Google ID tokens that signInWithIdp accepts.

namespace {

// URL-safe alphabet without '=' padding, as used for JWT segments and the S256 challenge.
QByteArray base64Url(const QByteArray& data) {
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

StandinHttpReply oauthError(int status, const QString& error, const QString& description) {
    return StandinHttpReply::json(
        status, QJsonObject{{"error", error}, {"error_description", description}});
}

QByteArray htmlEscape(const QString& text) {
    return text.toHtmlEscaped().toUtf8();
}

// A page template of the compiled-in resources (standin/pages).
QByteArray pageTemplate(const QString& name) {
    // A missing resource yields an empty template, so the page comes out empty rather than
    // failing.
    QFile file(QStringLiteral(":/standin/pages/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The template with each "{{name}}" replaced by its value, in one pass, so that a value is
// never read as a placeholder itself. Values are inserted as given: escape them first.
QByteArray fillTemplate(const QByteArray& text, const QMap<QByteArray, QByteArray>& values) {
    // A '{{' with no later '}}' ends the scan and the rest is copied verbatim, and a name not in
    // values becomes empty. With x set to "{{y}}", "a{{x}}b" gives "a{{y}}b" because scanning
    // resumes after the replaced placeholder.
    QByteArray out;
    qsizetype from = 0;
    while (true) {
        const qsizetype open = text.indexOf("{{", from);
        const qsizetype close = open < 0 ? -1 : text.indexOf("}}", open + 2);
        if (close < 0) {
            out += text.mid(from);
            return out;
        }
        out += text.mid(from, open - from);
        const QByteArray name = text.mid(open + 2, close - open - 2);
        out += values.value(name);
        from = close + 2;
    }
}

StandinHttpReply htmlPage(int status, const QString& title, const QByteArray& content) {
    const QByteArray page = fillTemplate(pageTemplate(QStringLiteral("page.html")),
                                         {{"title", htmlEscape(title)}, {"content", content}});
    return StandinHttpReply::text(status, "text/html; charset=utf-8", page);
}

// Reversed client id as scheme: "1-x.apps.googleusercontent.com" ->
// "com.googleusercontent.apps.1-x".
QString reversedClientId(const QString& clientId) {
    QStringList labels = clientId.split(QLatin1Char('.'));
    std::reverse(labels.begin(), labels.end());
    return labels.join(QLatin1Char('.'));
}

// Uses '&' when uri already holds a '?', else '?'. Keys and values are fully percent-encoded, so a
// code with '+' and '/' travels as %2B and %2F.
QString appendQuery(const QString& uri, const QList<QPair<QString, QString>>& items) {
    QString out = uri;
    bool first = !uri.contains(QLatin1Char('?'));
    for (const auto& item : items) {
        out += first ? QLatin1Char('?') : QLatin1Char('&');
        first = false;
        out += QString::fromLatin1(QUrl::toPercentEncoding(item.first)) + QLatin1Char('=') +
               QString::fromLatin1(QUrl::toPercentEncoding(item.second));
    }
    return out;
}

} // namespace

std::optional<QString> StandinAccounts::validateAuthorize(const StandinHttpRequest& request) const {
    const QString clientId = request.queryValue(QStringLiteral("client_id"));
    if (clientId.isEmpty())
        return QStringLiteral("invalid_request: Missing required parameter: client_id");
    // An empty configured client id refuses every client.
    if (m_clientId.isEmpty() || clientId != m_clientId)
        return QStringLiteral("invalid_client: The OAuth client was not found.");
    const QString redirect = request.queryValue(QStringLiteral("redirect_uri"));
    if (redirect.isEmpty())
        return QStringLiteral("invalid_request: Missing required parameter: redirect_uri");
    const QUrl url(redirect, QUrl::StrictMode);
    const bool customScheme = url.isValid() && url.scheme() == reversedClientId(clientId).toLower();
    const bool loopback =
        url.isValid() && url.scheme() == QLatin1String("http") &&
        (url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("localhost"));
    if (!customScheme && !loopback)
        return QStringLiteral("redirect_uri_mismatch: The redirect URI is not registered for "
                              "this client.");
    if (request.queryValue(QStringLiteral("response_type")) != QLatin1String("code"))
        return QStringLiteral("unsupported_response_type: Only response_type=code is supported.");
    const QString challenge = request.queryValue(QStringLiteral("code_challenge"));
    const QString method = request.queryValue(QStringLiteral("code_challenge_method"));
    if (!challenge.isEmpty() && method != QLatin1String("S256"))
        return QStringLiteral("invalid_request: code_challenge_method must be S256.");
    if (challenge.isEmpty() && !method.isEmpty())
        return QStringLiteral("invalid_request: Missing required parameter: code_challenge");
    return std::nullopt;
}

// action selects the step: 'deny', 'approve', or anything else for the consent page. authPath is
// the base that the consent links point back to.
StandinHttpReply StandinAccounts::handleAuthorize(const StandinHttpRequest& request,
                                                  const QString& action,
                                                  const QByteArray& authPath) {
    if (request.method != "GET" && request.method != "HEAD")
        return htmlPage(405, QStringLiteral("Method not allowed"), QByteArray());
    // Validation runs for every action, so the approve and deny links get the same checks as the
    // consent page.
    if (const auto problem = validateAuthorize(request))
        return htmlPage(400, QStringLiteral("400 — خطأ في الطلب / Request error"),
                        "<p>" + htmlEscape(*problem) + "</p>");
    const QString redirect = request.queryValue(QStringLiteral("redirect_uri"));
    const QString state = request.queryValue(QStringLiteral("state"));
    auto redirectTo = [](const QString& location) {
        StandinHttpReply reply =
            StandinHttpReply::text(302, "text/html; charset=utf-8", QByteArray());
        reply.headers.append({QByteArray("Location"), location.toUtf8()});
        return reply;
    };
    if (action == QLatin1String("deny")) {
        QList<QPair<QString, QString>> items{
            {QStringLiteral("error"), QStringLiteral("access_denied")}};
        // state is echoed whenever the item is present, even if it is empty.
        if (request.hasQueryItem(QStringLiteral("state")))
            items.append({QStringLiteral("state"), state});
        return redirectTo(appendQuery(redirect, items));
    }
    if (action == QLatin1String("approve")) {
        bool ok = false;
        const int index = request.queryValue(QStringLiteral("account")).toInt(&ok);
        // account is the index into m_oauthAccounts that the consent page rendered.
        if (!ok || index < 0 || index >= m_oauthAccounts.size())
            return htmlPage(400, QStringLiteral("400 — خطأ في الطلب / Request error"),
                            "<p>invalid_request: unknown account</p>");
        QString scope = request.queryValue(QStringLiteral("scope"));
        const QString code = issueAuthorizationCode(
            request.queryValue(QStringLiteral("client_id")), redirect,
            request.queryValue(QStringLiteral("code_challenge")), index, scope);
        QList<QPair<QString, QString>> items;
        if (request.hasQueryItem(QStringLiteral("state")))
            items.append({QStringLiteral("state"), state});
        items.append({QStringLiteral("code"), code});
        items.append({QStringLiteral("scope"), scope});
        return redirectTo(appendQuery(redirect, items));
    }
    // The consent page: one link per account, and a way to decline.
    const QByteArray base = authPath;
    const QByteArray query = request.query;
    QByteArray accounts;
    for (int i = 0; i < m_oauthAccounts.size(); ++i) {
        const StandinOAuthAccount& a = m_oauthAccounts[i];
        // The raw query is reused unchanged, so approve receives the same validated parameters
        // plus account=i. It is HTML-escaped only for the attribute.
        const QByteArray href = base + "/approve?" + query + "&account=" + QByteArray::number(i);
        accounts += fillTemplate(pageTemplate(QStringLiteral("account.html")),
                                 {{"index", QByteArray::number(i)},
                                  {"href", htmlEscape(QString::fromUtf8(href))},
                                  {"name", htmlEscape(a.name.isEmpty() ? a.email : a.name)},
                                  {"email", htmlEscape(a.email)}});
    }
    const QByteArray content =
        fillTemplate(pageTemplate(QStringLiteral("consent.html")),
                     {{"accounts", accounts},
                      {"denyHref", htmlEscape(QString::fromUtf8(base + "/deny?" + query))}});
    return htmlPage(200, QStringLiteral("تسجيل الدخول / Sign in"), content);
}

QString StandinAccounts::issueAuthorizationCode(const QString& clientId, const QString& redirectUri,
                                                const QString& codeChallenge, int accountIndex,
                                                const QString& scope) {
    // "+" and "/" on purpose: clients must form-encode the code when they send it back.
    const QString code = QStringLiteral("4/0A+") +
                         QString::fromLatin1(randomBytes(36).toBase64()); // 36 bytes: no padding
    // The code is the key into m_codes and expires 600 seconds after issue. handleToken later
    // checks the stored entry against the exchange form.
    m_codes.insert(code, AuthCode{clientId, redirectUri, codeChallenge, scope, accountIndex,
                                  QDateTime::currentDateTimeUtc().addSecs(600)});
    return code;
}

// Builds header.payload.signature from base64url compact JSON. The third segment is base64url of
// randomBytes(64), not derived from the first two. email and name are added only when set, and exp
// is 3600 seconds after iat.
QString StandinAccounts::googleIdToken(const StandinOAuthAccount& account) {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QJsonObject header{{"alg", "RS256"}, {"kid", "standin"}, {"typ", "JWT"}};
    QJsonObject payload{{"iss", "https://accounts.google.com"},
                        {"azp", m_clientId},
                        {"aud", m_clientId},
                        {"sub", account.sub},
                        {"email_verified", true},
                        {"iat", now},
                        {"exp", now + 3600}};
    if (!account.email.isEmpty())
        payload.insert(QStringLiteral("email"), account.email);
    if (!account.name.isEmpty())
        payload.insert(QStringLiteral("name"), account.name);
    return QString::fromLatin1(base64Url(QJsonDocument(header).toJson(QJsonDocument::Compact)) +
                               '.' +
                               base64Url(QJsonDocument(payload).toJson(QJsonDocument::Compact)) +
                               '.' + base64Url(randomBytes(64)));
}

// An index outside m_oauthAccounts gives an empty string. Otherwise the token is recorded with its
// account and a one-hour expiry.
QString StandinAccounts::issueGoogleIdToken(int accountIndex) {
    if (accountIndex < 0 || accountIndex >= m_oauthAccounts.size())
        return {};
    const QString token = googleIdToken(m_oauthAccounts[accountIndex]);
    m_googleTokens.insert(token,
                          GoogleToken{accountIndex, QDateTime::currentDateTimeUtc().addSecs(3600)});
    return token;
}

// Checks run in order and the first failure answers: POST, grant_type, client_id, presence of code
// and redirect_uri, then the stored code. Only authorization_code grants are accepted.
StandinHttpReply StandinAccounts::handleToken(const StandinHttpRequest& request) {
    if (request.method != "POST")
        return oauthError(405, QStringLiteral("invalid_request"), QStringLiteral("Use POST"));
    const auto form = StandinForm::parse(request.body);
    const QString grantType = StandinForm::value(form, QStringLiteral("grant_type"));
    if (grantType.isEmpty())
        return oauthError(400, QStringLiteral("invalid_request"),
                          QStringLiteral("Missing required parameter: grant_type"));
    if (grantType != QLatin1String("authorization_code"))
        return oauthError(400, QStringLiteral("unsupported_grant_type"),
                          QStringLiteral("Invalid grant_type: ") + grantType);
    const QString clientId = StandinForm::value(form, QStringLiteral("client_id"));
    if (clientId.isEmpty())
        return oauthError(400, QStringLiteral("invalid_request"),
                          QStringLiteral("Missing required parameter: client_id"));
    if (clientId != m_clientId)
        return oauthError(401, QStringLiteral("invalid_client"),
                          QStringLiteral("The OAuth client was not found."));
    const QString code = StandinForm::value(form, QStringLiteral("code"));
    if (code.isEmpty())
        return oauthError(400, QStringLiteral("invalid_request"),
                          QStringLiteral("Missing required parameter: code"));
    const QString redirect = StandinForm::value(form, QStringLiteral("redirect_uri"));
    if (redirect.isEmpty())
        return oauthError(400, QStringLiteral("invalid_request"),
                          QStringLiteral("Missing required parameter: redirect_uri"));
    // Codes are single use: taken out on the first exchange attempt.
    const auto it = m_codes.constFind(code);
    if (it == m_codes.constEnd())
        return oauthError(400, QStringLiteral("invalid_grant"),
                          QStringLiteral("Malformed auth code."));
    const AuthCode issued = it.value();
    // The code is removed before expiry, client, redirect and verifier are checked, so a failed
    // exchange also uses it up.
    m_codes.remove(code);
    if (issued.expiry <= QDateTime::currentDateTimeUtc() || issued.clientId != clientId)
        return oauthError(400, QStringLiteral("invalid_grant"), QStringLiteral("Bad Request"));
    if (issued.redirectUri != redirect)
        return oauthError(400, QStringLiteral("redirect_uri_mismatch"),
                          QStringLiteral("Bad Request"));
    // A code issued without a challenge needs no verifier, and one sent anyway is ignored.
    if (!issued.challenge.isEmpty()) {
        const QString verifier = StandinForm::value(form, QStringLiteral("code_verifier"));
        if (verifier.isEmpty())
            return oauthError(400, QStringLiteral("invalid_grant"),
                              QStringLiteral("Missing code verifier."));
        // The Latin-1 bytes of the verifier are hashed with SHA-256 and base64url-encoded without
        // padding. The result must equal the stored challenge text exactly.
        const QByteArray digest =
            QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256);
        if (QString::fromLatin1(base64Url(digest)) != issued.challenge)
            return oauthError(400, QStringLiteral("invalid_grant"),
                              QStringLiteral("Invalid code verifier."));
    }
    QJsonObject out{{"access_token", QStringLiteral("ya29.") + randomToken(48)},
                    {"expires_in", 3599},
                    {"token_type", "Bearer"},
                    {"scope", issued.scope}};
    // The scope is split on single blanks. Only an exact 'openid' item adds id_token, for the
    // account the code was issued to.
    if (issued.scope.split(QLatin1Char(' ')).contains(QLatin1String("openid")))
        out.insert(QStringLiteral("id_token"), issueGoogleIdToken(issued.accountIndex));
    return StandinHttpReply::json(200, out);
}
