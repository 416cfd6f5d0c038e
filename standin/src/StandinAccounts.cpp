/*
 * Keeps an in-memory account store and answers the accounts service's REST calls with its JSON
 * shapes and error messages. handleAccounts accepts only POST, parses the body as a JSON object
 * and dispatches on the method name; handleRefresh exchanges a refresh token for a new id token.
 * Every successful sign-in goes through issueTokens, which records an id token with an expiry and
 * a refresh token, each keyed by the token string, and userForIdToken later resolves an id token
 * back to a live account. loadSeed appends to whatever the store holds, so a fresh store needs
 * clear() first.
 */
#include "StandinAccounts.h"

#include "StandinDocuments.h"
#include "StandinValues.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>

// The account store and the accounts service's endpoints; the OAuth endpoints are in
// StandinOAuth.cpp.

namespace {

// Gives each call a new id; used by signUp, by Google sign-in when it creates an account, and by
// addAccount when the account has no id.
QString randomLocalId() {
    return StandinValues::randomId(28);
}

bool isValidEmail(const QString& email) {
    static const QRegularExpression re(QStringLiteral("^[^@\\s]+@[^@\\s.]+(\\.[^@\\s.]+)+$"));
    return re.match(email).hasMatch();
}

// Both malformed JSON and valid JSON that is not an object, such as an array or a bare number,
// give the same 400 INVALID_ARGUMENT. `error` is written only on failure.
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

} // namespace

// The reason is "invalid" for 400 and "forbidden" for any other code. The message, including forms
// such as "WEAK_PASSWORD : ...", appears verbatim at the top level and in the single errors entry.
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

// Fills count/4 whole 32-bit words, then the zero to three trailing bytes one at a time. With
// count 48 that is 12 words and no tail; with count 10 it is 2 words, then bytes 8 and 9.
QByteArray StandinAccounts::randomBytes(int count) {
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), count / 4);
    for (int i = count / 4 * 4; i < count; ++i)
        bytes[i] = char(QRandomGenerator::system()->bounded(256));
    return bytes;
}

// Base64url without padding: 48 random bytes become exactly 64 characters, with no '+', '/' or
// '='.
QString StandinAccounts::randomToken(int bytes) {
    return QString::fromLatin1(randomBytes(bytes).toBase64(QByteArray::Base64UrlEncoding |
                                                           QByteArray::OmitTrailingEquals));
}

// Empties every store and token map but leaves m_lifetime and m_projectId as they are.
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

// A missing "accounts" key is accepted as an empty list, because toArray() of an undefined value
// is empty. If an entry fails, the entries before it stay appended. OAuth accounts need only a
// "sub"; their email is neither validated nor lowercased here, and `error` may be null.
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
        // The duplicate test looks at both earlier seed entries and accounts already in the store,
        // by lowercased email and by exact localId.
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

// Puts the expiry one second in the past because userForIdToken treats an expiry at or before now
// as expired. Refresh tokens are untouched, so a client can still obtain new id tokens.
void StandinAccounts::expireIdTokens() {
    const QDateTime past = QDateTime::currentDateTimeUtc().addSecs(-1);
    for (auto& t : m_idTokens)
        t.expiry = past;
}

// Lowercases the query. Every insertion path in this file stores emails lowercased (loadSeed,
// addAccount, signUp, signInWithIdp), so the match ignores case.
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

// Matches by localId, replacing an existing entry or appending. A blank localId is first given a
// random one, so such an account is always appended.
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

// Fails for an unknown token, an expired one, or one whose account has since been removed.
// sendOobCode, deleteAccount and lookup index m_accounts with indexOfLocalId only after this check
// passes.
std::optional<QString> StandinAccounts::userForIdToken(const QString& idToken) const {
    const auto it = m_idTokens.constFind(idToken);
    if (it == m_idTokens.constEnd() || it->expiry <= QDateTime::currentDateTimeUtc())
        return std::nullopt;
    if (indexOfLocalId(it->localId) < 0)
        return std::nullopt;
    return it->localId;
}

// Each call adds a new pair and leaves older tokens valid. With m_lifetime 3600 the id token
// expires an hour after issue, and "expiresIn" is the string "3600", not a number.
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

// The method is checked before the body, so a GET gets 405 whatever it carries. The body is parsed
// before dispatch, so an unknown method with bad JSON gets 400 rather than 404.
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
    // The token fields are merged into the same object, so the reply carries the account fields
    // and the tokens side by side.
    const QJsonObject tokens = issueTokens(account.localId);
    for (auto it = tokens.begin(); it != tokens.end(); ++it)
        out.insert(it.key(), it.value());
    return StandinHttpReply::json(200, out);
}

// The email is only trimmed here; indexOfEmail lowercases it. An unknown email and a wrong
// password give the same error. An account with an empty password, such as one created by Google
// sign-in, can never pass.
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
    // Checked after the credentials, so a disabled account with a wrong password still gets
    // INVALID_LOGIN_CREDENTIALS.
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

// requestUri only has to be non-empty. postBody is parsed as a form, and only provider
// "google.com" with an id_token present in m_googleTokens and not yet expired is accepted.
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
    // Matching by Google sub runs first, and the last matching account wins. Only when no account
    // matches does the Google email link the sign-in to an existing account with that address.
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
    // Recording the sub makes later sign-ins match in the first loop rather than by address.
    account.googleSub = google.sub;
    if (account.disabled)
        return standinAccountsError(QStringLiteral(
            "USER_DISABLED : The user account has been disabled by an administrator."));

    // rawUserInfo goes into the reply as a compact JSON string nested inside the JSON object.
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
    // The name from Google is preferred, falling back to the stored display name, and fills both
    // displayName and fullName.
    const QString name = google.name.isEmpty() ? account.displayName : google.name;
    if (!name.isEmpty()) {
        out.insert(QStringLiteral("displayName"), name);
        out.insert(QStringLiteral("fullName"), name);
    }
    if (isNew)
        out.insert(QStringLiteral("isNewUser"), true);
    // With returnIdpCredential set, the Google id token from the request is echoed back as
    // oauthIdToken.
    if (body.value(QLatin1String("returnIdpCredential")).toBool())
        out.insert(QStringLiteral("oauthIdToken"), idToken);
    const QJsonObject tokens = issueTokens(account.localId);
    for (auto t = tokens.begin(); t != tokens.end(); ++t)
        out.insert(t.key(), t.value());
    return StandinHttpReply::json(200, out);
}

// Nothing is sent: each accepted request appends its type and the stored, lowercased address to
// m_mails. PASSWORD_RESET works from an email address, while VERIFY_EMAIL needs a live id token.
// Any other type is refused.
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

// Removes the account together with every id token and refresh token that points at it, so those
// refresh tokens then give INVALID_REFRESH_TOKEN. Tokens of other accounts are untouched.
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

// The reply holds a single-element users array; displayName is present only when it is set.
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

// The body is read as JSON when Content-Type starts with "application/json", and as a form
// otherwise. The checks run in order, so a missing grant_type is reported before a bad refresh
// token.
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
    // Reached when the token's localId no longer has an account in the store.
    const int i = indexOfLocalId(it.value());
    if (i < 0)
        return standinAccountsError(QStringLiteral("USER_NOT_FOUND"));
    if (m_accounts[i].disabled)
        return standinAccountsError(QStringLiteral("USER_DISABLED"));
    // The refresh token is reused and returned unchanged. The new id token is given as both
    // access_token and id_token, and expires_in is a string of seconds.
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
