#include "StandinAccounts.h"

#include "StandinDocuments.h"
#include "StandinValues.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QMap>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

namespace {

QByteArray randomBytes(int count) {
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), count / 4);
    for (int i = count / 4 * 4; i < count; ++i)
        bytes[i] = char(QRandomGenerator::system()->bounded(256));
    return bytes;
}

QString randomToken(int bytes) {
    return QString::fromLatin1(randomBytes(bytes).toBase64(QByteArray::Base64UrlEncoding |
                                                           QByteArray::OmitTrailingEquals));
}

QString randomLocalId() {
    return StandinValues::randomId(28);
}

bool isValidEmail(const QString& email) {
    static const QRegularExpression re(QStringLiteral("^[^@\\s]+@[^@\\s.]+(\\.[^@\\s.]+)+$"));
    return re.match(email).hasMatch();
}

QByteArray base64Url(const QByteArray& data) {
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

std::optional<QJsonObject> parseJsonBody(const QByteArray& body, StandinHttpReply* error) {
    QJsonParseError perr;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &perr);
    if (perr.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = standinGoogleError(400, QStringLiteral("INVALID_ARGUMENT"),
                                    QStringLiteral("Invalid JSON payload received."));
        return std::nullopt;
    }
    return doc.object();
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
    QFile file(QStringLiteral(":/standin/pages/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The template with each "{{name}}" replaced by its value, in one pass, so that a value is
// never read as a placeholder itself. Values are inserted as given: escape them first.
QByteArray fillTemplate(const QByteArray& text, const QMap<QByteArray, QByteArray>& values) {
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

StandinHttpReply standinAccountsError(const QString& message, int code) {
    const QString reason = code == 400 ? QStringLiteral("invalid") : QStringLiteral("forbidden");
    return StandinHttpReply::json(
        code, QJsonObject{
                  {"error", QJsonObject{{"code", code},
                                        {"message", message},
                                        {"errors", QJsonArray{QJsonObject{{"message", message},
                                                                          {"domain", "global"},
                                                                          {"reason", reason}}}}}}});
}

void StandinAccounts::clear() {
    m_accounts.clear();
    m_mails.clear();
    m_idTokens.clear();
    m_refreshTokens.clear();
    m_clientId.clear();
    m_oauthAccounts.clear();
    m_codes.clear();
    m_googleTokens.clear();
}

bool StandinAccounts::loadSeed(const QJsonValue& accounts, const QJsonValue& oauth,
                               QString* error) {
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (!accounts.isUndefined() && !accounts.isArray())
        return fail(QStringLiteral("\"accounts\" must be a list"));
    for (const QJsonValue& v : accounts.toArray()) {
        const QJsonObject o = v.toObject();
        StandinAccount a;
        a.localId = o.value(QLatin1String("localId")).toString();
        a.email = o.value(QLatin1String("email")).toString().toLower();
        a.password = o.value(QLatin1String("password")).toString();
        a.displayName = o.value(QLatin1String("displayName")).toString();
        a.disabled = o.value(QLatin1String("disabled")).toBool();
        if (a.localId.isEmpty() || !isValidEmail(a.email))
            return fail(QStringLiteral("every account needs a localId and a valid email"));
        if (indexOfEmail(a.email) >= 0 || indexOfLocalId(a.localId) >= 0)
            return fail(QStringLiteral("account %1 appears twice").arg(a.localId));
        m_accounts.append(a);
    }
    if (!oauth.isUndefined()) {
        if (!oauth.isObject())
            return fail(QStringLiteral("\"oauth\" must be an object"));
        m_clientId = oauth.toObject().value(QLatin1String("clientId")).toString();
        for (const QJsonValue& v : oauth.toObject().value(QLatin1String("accounts")).toArray()) {
            const QJsonObject o = v.toObject();
            StandinOAuthAccount a{o.value(QLatin1String("sub")).toString(),
                                  o.value(QLatin1String("email")).toString(),
                                  o.value(QLatin1String("name")).toString()};
            if (a.sub.isEmpty())
                return fail(QStringLiteral("every OAuth account needs a \"sub\""));
            m_oauthAccounts.append(a);
        }
    }
    return true;
}

void StandinAccounts::expireIdTokens() {
    const QDateTime past = QDateTime::currentDateTimeUtc().addSecs(-1);
    for (auto& t : m_idTokens)
        t.expiry = past;
}

int StandinAccounts::indexOfEmail(const QString& email) const {
    const QString wanted = email.toLower();
    for (int i = 0; i < m_accounts.size(); ++i)
        if (m_accounts[i].email == wanted)
            return i;
    return -1;
}

int StandinAccounts::indexOfLocalId(const QString& localId) const {
    for (int i = 0; i < m_accounts.size(); ++i)
        if (m_accounts[i].localId == localId)
            return i;
    return -1;
}

std::optional<StandinAccount> StandinAccounts::accountByEmail(const QString& email) const {
    const int i = indexOfEmail(email);
    if (i < 0)
        return std::nullopt;
    return m_accounts[i];
}

void StandinAccounts::addAccount(const StandinAccount& account) {
    StandinAccount a = account;
    a.email = a.email.toLower();
    if (a.localId.isEmpty())
        a.localId = randomLocalId();
    const int i = indexOfLocalId(a.localId);
    if (i >= 0)
        m_accounts[i] = a;
    else
        m_accounts.append(a);
}

std::optional<QString> StandinAccounts::userForIdToken(const QString& idToken) const {
    const auto it = m_idTokens.constFind(idToken);
    if (it == m_idTokens.constEnd() || it->expiry <= QDateTime::currentDateTimeUtc())
        return std::nullopt;
    if (indexOfLocalId(it->localId) < 0)
        return std::nullopt;
    return it->localId;
}

QJsonObject StandinAccounts::issueTokens(const QString& localId) {
    const QString idToken = randomToken(48);
    const QString refreshToken = randomToken(48);
    m_idTokens.insert(idToken,
                      IdToken{localId, QDateTime::currentDateTimeUtc().addSecs(m_lifetime)});
    m_refreshTokens.insert(refreshToken, localId);
    return QJsonObject{{"idToken", idToken},
                       {"refreshToken", refreshToken},
                       {"expiresIn", QString::number(m_lifetime)}};
}

StandinHttpReply StandinAccounts::handleAccounts(const StandinHttpRequest& request,
                                                 const QString& method) {
    if (request.method != "POST")
        return standinGoogleError(405, QStringLiteral("INVALID_ARGUMENT"),
                                  QStringLiteral("Method not allowed; use POST"));
    StandinHttpReply error;
    const auto body = parseJsonBody(request.body, &error);
    if (!body)
        return error;
    if (method == QLatin1String("signUp"))
        return signUp(*body);
    if (method == QLatin1String("signInWithPassword"))
        return signInWithPassword(*body);
    if (method == QLatin1String("signInWithIdp"))
        return signInWithIdp(*body);
    if (method == QLatin1String("sendOobCode"))
        return sendOobCode(*body);
    if (method == QLatin1String("delete"))
        return deleteAccount(*body);
    if (method == QLatin1String("lookup"))
        return lookup(*body);
    return standinGoogleError(
        404, QStringLiteral("NOT_FOUND"),
        QStringLiteral("Method accounts:%1 is not available here").arg(method));
}

StandinHttpReply StandinAccounts::signUp(const QJsonObject& body) {
    const QString email = body.value(QLatin1String("email")).toString().trimmed().toLower();
    const QString password = body.value(QLatin1String("password")).toString();
    if (email.isEmpty())
        return standinAccountsError(QStringLiteral("MISSING_EMAIL"));
    if (!isValidEmail(email))
        return standinAccountsError(QStringLiteral("INVALID_EMAIL"));
    if (password.isEmpty())
        return standinAccountsError(QStringLiteral("MISSING_PASSWORD"));
    if (password.size() < 6)
        return standinAccountsError(
            QStringLiteral("WEAK_PASSWORD : Password should be at least 6 characters"));
    if (indexOfEmail(email) >= 0)
        return standinAccountsError(QStringLiteral("EMAIL_EXISTS"));
    StandinAccount account;
    account.localId = randomLocalId();
    account.email = email;
    account.password = password;
    account.displayName = body.value(QLatin1String("displayName")).toString();
    m_accounts.append(account);
    QJsonObject out{{"kind", "identitytoolkit#SignupNewUserResponse"},
                    {"email", email},
                    {"localId", account.localId}};
    if (!account.displayName.isEmpty())
        out.insert(QStringLiteral("displayName"), account.displayName);
    const QJsonObject tokens = issueTokens(account.localId);
    for (auto it = tokens.begin(); it != tokens.end(); ++it)
        out.insert(it.key(), it.value());
    return StandinHttpReply::json(200, out);
}

StandinHttpReply StandinAccounts::signInWithPassword(const QJsonObject& body) {
    const QString email = body.value(QLatin1String("email")).toString().trimmed();
    const QString password = body.value(QLatin1String("password")).toString();
    if (email.isEmpty() || !isValidEmail(email))
        return standinAccountsError(QStringLiteral("INVALID_EMAIL"));
    if (password.isEmpty())
        return standinAccountsError(QStringLiteral("MISSING_PASSWORD"));
    const int i = indexOfEmail(email);
    if (i < 0 || m_accounts[i].password.isEmpty() || m_accounts[i].password != password)
        return standinAccountsError(QStringLiteral("INVALID_LOGIN_CREDENTIALS"));
    if (m_accounts[i].disabled)
        return standinAccountsError(QStringLiteral(
            "USER_DISABLED : The user account has been disabled by an administrator."));
    const StandinAccount& a = m_accounts[i];
    QJsonObject out{{"kind", "identitytoolkit#VerifyPasswordResponse"},
                    {"localId", a.localId},
                    {"email", a.email},
                    {"displayName", a.displayName},
                    {"registered", true}};
    const QJsonObject tokens = issueTokens(a.localId);
    for (auto it = tokens.begin(); it != tokens.end(); ++it)
        out.insert(it.key(), it.value());
    return StandinHttpReply::json(200, out);
}

StandinHttpReply StandinAccounts::signInWithIdp(const QJsonObject& body) {
    if (body.value(QLatin1String("requestUri")).toString().isEmpty())
        return standinAccountsError(QStringLiteral("MISSING_REQUEST_URI"));
    const auto form = StandinForm::parse(body.value(QLatin1String("postBody")).toString().toUtf8());
    const QString provider = StandinForm::value(form, QStringLiteral("providerId"));
    if (provider != QLatin1String("google.com"))
        return standinAccountsError(
            QStringLiteral("INVALID_PROVIDER_ID : Provider Id is not supported."));
    const QString idToken = StandinForm::value(form, QStringLiteral("id_token"));
    if (idToken.isEmpty())
        return standinAccountsError(
            QStringLiteral("INVALID_IDP_RESPONSE : Missing id_token in postBody"));
    const auto it = m_googleTokens.constFind(idToken);
    if (it == m_googleTokens.constEnd())
        return standinAccountsError(QStringLiteral(
            "INVALID_IDP_RESPONSE : Invalid Idp Response: id_token was not issued by the "
            "identity provider"));
    if (it->expiry <= QDateTime::currentDateTimeUtc())
        return standinAccountsError(
            QStringLiteral("INVALID_IDP_RESPONSE : Invalid Idp Response: id_token expired"));
    const StandinOAuthAccount google = m_oauthAccounts.value(it->accountIndex);

    bool isNew = false;
    int index = -1;
    for (int i = 0; i < m_accounts.size(); ++i)
        if (m_accounts[i].googleSub == google.sub)
            index = i;
    if (index < 0 && !google.email.isEmpty())
        index = indexOfEmail(google.email); // same address: link to the existing account
    if (index < 0) {
        StandinAccount a;
        a.localId = randomLocalId();
        a.email = google.email.toLower();
        a.displayName = google.name;
        m_accounts.append(a);
        index = int(m_accounts.size()) - 1;
        isNew = true;
    }
    StandinAccount& account = m_accounts[index];
    account.googleSub = google.sub;
    if (account.disabled)
        return standinAccountsError(QStringLiteral(
            "USER_DISABLED : The user account has been disabled by an administrator."));

    const QJsonObject rawUserInfo{{"sub", google.sub},
                                  {"email", google.email},
                                  {"name", google.name},
                                  {"email_verified", true}};
    QJsonObject out{{"kind", "identitytoolkit#VerifyAssertionResponse"},
                    {"federatedId", QStringLiteral("https://accounts.google.com/") + google.sub},
                    {"providerId", "google.com"},
                    {"localId", account.localId},
                    {"emailVerified", true},
                    {"rawUserInfo",
                     QString::fromUtf8(QJsonDocument(rawUserInfo).toJson(QJsonDocument::Compact))}};
    if (!account.email.isEmpty())
        out.insert(QStringLiteral("email"), account.email);
    const QString name = google.name.isEmpty() ? account.displayName : google.name;
    if (!name.isEmpty()) {
        out.insert(QStringLiteral("displayName"), name);
        out.insert(QStringLiteral("fullName"), name);
    }
    if (isNew)
        out.insert(QStringLiteral("isNewUser"), true);
    if (body.value(QLatin1String("returnIdpCredential")).toBool())
        out.insert(QStringLiteral("oauthIdToken"), idToken);
    const QJsonObject tokens = issueTokens(account.localId);
    for (auto t = tokens.begin(); t != tokens.end(); ++t)
        out.insert(t.key(), t.value());
    return StandinHttpReply::json(200, out);
}

StandinHttpReply StandinAccounts::sendOobCode(const QJsonObject& body) {
    const QString type = body.value(QLatin1String("requestType")).toString();
    if (type == QLatin1String("PASSWORD_RESET")) {
        const QString email = body.value(QLatin1String("email")).toString().trimmed();
        if (email.isEmpty())
            return standinAccountsError(QStringLiteral("MISSING_EMAIL"));
        if (!isValidEmail(email))
            return standinAccountsError(QStringLiteral("INVALID_EMAIL"));
        const int i = indexOfEmail(email);
        if (i < 0)
            return standinAccountsError(QStringLiteral("EMAIL_NOT_FOUND"));
        m_mails.append(StandinMail{type, m_accounts[i].email});
        return StandinHttpReply::json(
            200, QJsonObject{{"kind", "identitytoolkit#GetOobConfirmationCodeResponse"},
                             {"email", m_accounts[i].email}});
    }
    if (type == QLatin1String("VERIFY_EMAIL")) {
        const auto user = userForIdToken(body.value(QLatin1String("idToken")).toString());
        if (!user)
            return standinAccountsError(QStringLiteral("INVALID_ID_TOKEN"));
        const StandinAccount& a = m_accounts[indexOfLocalId(*user)];
        m_mails.append(StandinMail{type, a.email});
        return StandinHttpReply::json(
            200, QJsonObject{{"kind", "identitytoolkit#GetOobConfirmationCodeResponse"},
                             {"email", a.email}});
    }
    return standinAccountsError(QStringLiteral("INVALID_REQ_TYPE : Unsupported request type"));
}

StandinHttpReply StandinAccounts::deleteAccount(const QJsonObject& body) {
    const auto user = userForIdToken(body.value(QLatin1String("idToken")).toString());
    if (!user)
        return standinAccountsError(QStringLiteral("INVALID_ID_TOKEN"));
    m_accounts.removeAt(indexOfLocalId(*user));
    for (auto it = m_idTokens.begin(); it != m_idTokens.end();)
        it = it->localId == *user ? m_idTokens.erase(it) : std::next(it);
    for (auto it = m_refreshTokens.begin(); it != m_refreshTokens.end();)
        it = it.value() == *user ? m_refreshTokens.erase(it) : std::next(it);
    return StandinHttpReply::json(200,
                                  QJsonObject{{"kind", "identitytoolkit#DeleteAccountResponse"}});
}

StandinHttpReply StandinAccounts::lookup(const QJsonObject& body) {
    const auto user = userForIdToken(body.value(QLatin1String("idToken")).toString());
    if (!user)
        return standinAccountsError(QStringLiteral("INVALID_ID_TOKEN"));
    const StandinAccount& a = m_accounts[indexOfLocalId(*user)];
    QJsonObject u{{"localId", a.localId}, {"email", a.email}, {"disabled", a.disabled}};
    if (!a.displayName.isEmpty())
        u.insert(QStringLiteral("displayName"), a.displayName);
    return StandinHttpReply::json(
        200,
        QJsonObject{{"kind", "identitytoolkit#GetAccountInfoResponse"}, {"users", QJsonArray{u}}});
}

StandinHttpReply StandinAccounts::handleRefresh(const StandinHttpRequest& request) {
    if (request.method != "POST")
        return standinGoogleError(405, QStringLiteral("INVALID_ARGUMENT"),
                                  QStringLiteral("Method not allowed; use POST"));
    QString grantType, refreshToken;
    if (request.header("Content-Type").startsWith("application/json")) {
        StandinHttpReply error;
        const auto body = parseJsonBody(request.body, &error);
        if (!body)
            return error;
        grantType = body->value(QLatin1String("grant_type")).toString();
        refreshToken = body->value(QLatin1String("refresh_token")).toString();
    } else {
        const auto form = StandinForm::parse(request.body);
        grantType = StandinForm::value(form, QStringLiteral("grant_type"));
        refreshToken = StandinForm::value(form, QStringLiteral("refresh_token"));
    }
    if (grantType.isEmpty())
        return standinAccountsError(QStringLiteral("MISSING_GRANT_TYPE"));
    if (grantType != QLatin1String("refresh_token"))
        return standinAccountsError(QStringLiteral("INVALID_GRANT_TYPE"));
    if (refreshToken.isEmpty())
        return standinAccountsError(QStringLiteral("MISSING_REFRESH_TOKEN"));
    const auto it = m_refreshTokens.constFind(refreshToken);
    if (it == m_refreshTokens.constEnd())
        return standinAccountsError(QStringLiteral("INVALID_REFRESH_TOKEN"));
    const int i = indexOfLocalId(it.value());
    if (i < 0)
        return standinAccountsError(QStringLiteral("USER_NOT_FOUND"));
    if (m_accounts[i].disabled)
        return standinAccountsError(QStringLiteral("USER_DISABLED"));
    const QString localId = it.value();
    const QString idToken = randomToken(48);
    m_idTokens.insert(idToken,
                      IdToken{localId, QDateTime::currentDateTimeUtc().addSecs(m_lifetime)});
    return StandinHttpReply::json(200, QJsonObject{{"access_token", idToken},
                                                   {"expires_in", QString::number(m_lifetime)},
                                                   {"token_type", "Bearer"},
                                                   {"refresh_token", refreshToken},
                                                   {"id_token", idToken},
                                                   {"user_id", localId},
                                                   {"project_id", m_projectId}});
}

std::optional<QString> StandinAccounts::validateAuthorize(const StandinHttpRequest& request) const {
    const QString clientId = request.queryValue(QStringLiteral("client_id"));
    if (clientId.isEmpty())
        return QStringLiteral("invalid_request: Missing required parameter: client_id");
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

StandinHttpReply StandinAccounts::handleAuthorize(const StandinHttpRequest& request,
                                                  const QString& action,
                                                  const QByteArray& authPath) {
    if (request.method != "GET" && request.method != "HEAD")
        return htmlPage(405, QStringLiteral("Method not allowed"), QByteArray());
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
        if (request.hasQueryItem(QStringLiteral("state")))
            items.append({QStringLiteral("state"), state});
        return redirectTo(appendQuery(redirect, items));
    }
    if (action == QLatin1String("approve")) {
        bool ok = false;
        const int index = request.queryValue(QStringLiteral("account")).toInt(&ok);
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
    m_codes.insert(code, AuthCode{clientId, redirectUri, codeChallenge, scope, accountIndex,
                                  QDateTime::currentDateTimeUtc().addSecs(600)});
    return code;
}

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

QString StandinAccounts::issueGoogleIdToken(int accountIndex) {
    if (accountIndex < 0 || accountIndex >= m_oauthAccounts.size())
        return {};
    const QString token = googleIdToken(m_oauthAccounts[accountIndex]);
    m_googleTokens.insert(token,
                          GoogleToken{accountIndex, QDateTime::currentDateTimeUtc().addSecs(3600)});
    return token;
}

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
    m_codes.remove(code);
    if (issued.expiry <= QDateTime::currentDateTimeUtc() || issued.clientId != clientId)
        return oauthError(400, QStringLiteral("invalid_grant"), QStringLiteral("Bad Request"));
    if (issued.redirectUri != redirect)
        return oauthError(400, QStringLiteral("redirect_uri_mismatch"),
                          QStringLiteral("Bad Request"));
    if (!issued.challenge.isEmpty()) {
        const QString verifier = StandinForm::value(form, QStringLiteral("code_verifier"));
        if (verifier.isEmpty())
            return oauthError(400, QStringLiteral("invalid_grant"),
                              QStringLiteral("Missing code verifier."));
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
    if (issued.scope.split(QLatin1Char(' ')).contains(QLatin1String("openid")))
        out.insert(QStringLiteral("id_token"), issueGoogleIdToken(issued.accountIndex));
    return StandinHttpReply::json(200, out);
}
