#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QObject;

// The ID and refresh tokens of one sign-in, and when the ID token is to be renewed.
struct AuthTokens {
    QString idToken;
    QString refreshToken;
    QDateTime expiresAt;
};

// The accounts service's REST interface (accounts and secure-token endpoints). Every answer is
// read here into a result; failures carry the texts the screens show. Main thread only; no
// answer arrives after `context` is destroyed.
class AccountsRestClient {
public:
    struct Account {
        QString uid;
        AuthTokens tokens;
    };
    struct GoogleAccount {
        QString uid;
        QString email;
        QString name;
        AuthTokens tokens;
    };
    // A refresh: new tokens (an empty refresh token means "keep the old one"), or what may be
    // logged about the failure and whether the service refused the refresh token for good.
    struct Refreshed {
        std::optional<AuthTokens> tokens;
        bool refused = false;
        QString failure;
    };
    // One answer of the service, or why there is none: the transfer failed, or what came back
    // is no answer the program reads (a redirect, a body over the limit).
    struct Answer {
        std::optional<Error> failure;
        bool isHttp = false;
        int status = 0;
        QByteArray body;
    };

    explicit AccountsRestClient(QObject* context);

    void setTimeout(int milliseconds) { m_timeoutMs = milliseconds; }
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    QDateTime now() const;

    void signInWithPassword(const QString& email, const QString& password,
                            std::function<void(Result<Account>)> done);
    void signUp(const QString& email, const QString& password,
                std::function<void(Result<Account>)> done);
    void signInWithIdp(const QString& googleIdToken,
                       std::function<void(Result<GoogleAccount>)> done);
    // Succeeds when the mail was sent, and for an address without an account.
    void sendPasswordReset(const QString& email, std::function<void(VoidResult)> done);
    // Removes an account that was just created; `then` runs whatever the outcome.
    void deleteAccount(const QString& idToken, std::function<void()> then);
    // False (and `done` is never called) when the token address cannot be used.
    bool refresh(const QString& refreshToken, std::function<void(const Refreshed&)> done);

private:
    static QUrl withKey(QUrl url);
    static std::optional<QUrl> accountsUrl(const QString& path);

    void account(bool signUp, const QString& email, const QString& password,
                 std::function<void(Result<Account>)> done);
    void post(const QUrl& url, const QByteArray& contentType, const QByteArray& body,
              std::function<void(const Answer&)> done);
    void postJson(const QUrl& url, const QJsonObject& body,
                  std::function<void(const Answer&)> done);
    AuthTokens tokensFrom(const QJsonObject& object, const char* idKey, const char* refreshKey,
                          const char* expiresKey) const;

    QObject* m_context;
    int m_timeoutMs;
    std::function<QDateTime()> m_clock;
};
