#pragma once

#include "services/AccountsRestClient.h"

#include <QList>
#include <QString>
#include <functional>

// The tokens of the last sign-in (memory only) and the queue of requests waiting while an
// expired ID token is renewed. Main thread only.
class AuthTokenStore {
public:
    explicit AuthTokenStore(AccountsRestClient& accounts)
        : m_accounts(accounts) {}

    const AuthTokens& current() const { return m_tokens; }
    // Every replacement makes a refresh that is still running stale.
    void replace(AuthTokens fresh);
    void clear() { replace(AuthTokens{}); }

    // Gives the current ID token (empty when signed out or when it cannot be renewed),
    // renewing it first when it has expired.
    void provide(std::function<void(const QString&)> give);

private:
    void refresh();
    void handOut(const QString& token);

    AccountsRestClient& m_accounts;
    AuthTokens m_tokens;
    quint64 m_generation = 0;
    bool m_refreshing = false;
    QList<std::function<void(const QString&)>> m_waiting;
};
