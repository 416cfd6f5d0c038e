#pragma once

#include "StandinHttp.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

struct StandinAccount {
    QString localId;
    QString email;
    QString password;
    QString displayName;
    bool disabled = false;
    QString googleSub; // set once the account signed in with Google
};

struct StandinMail {
    QString requestType; // "PASSWORD_RESET", "VERIFY_EMAIL"
    QString email;
};

struct StandinOAuthAccount {
    QString sub;
    QString email;
    QString name;
};

// Accounts (sign-up, password and identity sign-in, reset mail, token refresh) and the
// installed-application OAuth flow with PKCE (StandinOAuth.cpp).
class StandinAccounts {
public:
    void clear();
    bool loadSeed(const QJsonValue& accounts, const QJsonValue& oauth, QString* error);
    void setProjectId(const QString& projectId) { m_projectId = projectId; }
    void setTokenLifetimeSeconds(int seconds) { m_lifetime = seconds; }
    int tokenLifetimeSeconds() const { return m_lifetime; }
    void expireIdTokens();

    // "/v1/accounts:<method>"
    StandinHttpReply handleAccounts(const StandinHttpRequest& request, const QString& method);
    // "/v1/token"
    StandinHttpReply handleRefresh(const StandinHttpRequest& request);
    // "/o/oauth2/v2/auth", ".../approve", ".../deny"; `authPath` is the raw authorize path.
    StandinHttpReply handleAuthorize(const StandinHttpRequest& request, const QString& action,
                                     const QByteArray& authPath);
    // "/token"
    StandinHttpReply handleToken(const StandinHttpRequest& request);

    // The account of a current (issued, not expired) ID token.
    std::optional<QString> userForIdToken(const QString& idToken) const;

    QString issueAuthorizationCode(const QString& clientId, const QString& redirectUri,
                                   const QString& codeChallenge, int accountIndex,
                                   const QString& scope = QStringLiteral("openid email profile"));
    QString issueGoogleIdToken(int accountIndex);

    QString oauthClientId() const { return m_clientId; }
    const QList<StandinOAuthAccount>& oauthAccounts() const { return m_oauthAccounts; }
    QList<StandinAccount> accounts() const { return m_accounts; }
    std::optional<StandinAccount> accountByEmail(const QString& email) const;
    void addAccount(const StandinAccount& account);
    QList<StandinMail> sentMails() const { return m_mails; }
    void clearSentMails() { m_mails.clear(); }

private:
    struct IdToken {
        QString localId;
        QDateTime expiry;
    };
    struct AuthCode {
        QString clientId, redirectUri, challenge, scope;
        int accountIndex = 0;
        QDateTime expiry;
    };
    struct GoogleToken {
        int accountIndex = 0;
        QDateTime expiry;
    };

    // Random secrets for tokens and codes: raw, and as URL-safe base64 without padding.
    static QByteArray randomBytes(int count);
    static QString randomToken(int bytes);

    StandinHttpReply signUp(const QJsonObject& body);
    StandinHttpReply signInWithPassword(const QJsonObject& body);
    StandinHttpReply signInWithIdp(const QJsonObject& body);
    StandinHttpReply sendOobCode(const QJsonObject& body);
    StandinHttpReply deleteAccount(const QJsonObject& body);
    StandinHttpReply lookup(const QJsonObject& body);
    QJsonObject issueTokens(const QString& localId);
    int indexOfEmail(const QString& email) const;
    int indexOfLocalId(const QString& localId) const;
    std::optional<QString> validateAuthorize(const StandinHttpRequest& request) const;
    QString googleIdToken(const StandinOAuthAccount& account);

    QString m_projectId;
    QList<StandinAccount> m_accounts;
    QList<StandinMail> m_mails;
    QHash<QString, IdToken> m_idTokens;
    QHash<QString, QString> m_refreshTokens; // refresh token -> localId
    int m_lifetime = 3600;

    QString m_clientId;
    QList<StandinOAuthAccount> m_oauthAccounts;
    QHash<QString, AuthCode> m_codes;
    QHash<QString, GoogleToken> m_googleTokens;
};

// {"error": {"code": 400, "message": CODE, "errors": [...]}} as the accounts service answers.
StandinHttpReply standinAccountsError(const QString& message, int code = 400);
