/*
 * Holds the current tokens and hands out the ID token through provide, renewing it through the
 * accounts client once it has expired. Requests that arrive during a renewal wait in m_waiting,
 * and handOut answers them all with one token. A generation counter, raised by every replace, lets
 * a renewal's reply see that the tokens changed meanwhile.
 */
#include "services/AuthTokenStore.h"

#include "platform/Log.h"

#include <utility>

void AuthTokenStore::replace(AuthTokens fresh) {
    m_tokens = std::move(fresh);
    ++m_generation;
}

void AuthTokenStore::provide(std::function<void(const QString&)> give) {
    if (m_tokens.idToken.isEmpty()) {
        give(QString());
        return;
    }
    // With no refresh token, an expired ID token is given out as it is.
    if (m_accounts.now() < m_tokens.expiresAt || m_tokens.refreshToken.isEmpty()) {
        give(m_tokens.idToken);
        return;
    }
    m_waiting << std::move(give);
    if (!m_refreshing)
        refresh();
}

void AuthTokenStore::handOut(const QString& token) {
    // The queue is emptied before the calls, so a callback that calls provide again queues for the
    // next renewal.
    const auto waiting = std::exchange(m_waiting, {});
    for (const auto& give : waiting)
        give(token);
}

void AuthTokenStore::refresh() {
    const quint64 startedAt = m_generation;
    const bool sent =
        m_accounts.refresh(m_tokens.refreshToken, [this, startedAt](const auto& refreshed) {
            m_refreshing = false;
            if (m_generation != startedAt) {
                // Signed out or signed in again meanwhile: the current state decides.
                handOut(m_tokens.idToken);
                return;
            }
            if (!refreshed.tokens) {
                Log::line(QStringLiteral("⚠️"), QStringLiteral("AuthService"),
                          QStringLiteral("تعذر تجديد رمز الدخول: ") + refreshed.failure);
                // Only a refused renewal clears the tokens. Other failures keep them, so a later
                // provide tries again.
                if (refreshed.refused)
                    clear();
                handOut(QString());
                return;
            }
            AuthTokens fresh = *refreshed.tokens;
            // A reply without a refresh token keeps the old one.
            if (fresh.refreshToken.isEmpty())
                fresh.refreshToken = m_tokens.refreshToken;
            replace(std::move(fresh));
            handOut(m_tokens.idToken);
        });
    // When no request was sent, no reply will come, so the waiting callers are answered with an
    // empty token straight away.
    if (sent)
        m_refreshing = true;
    else
        handOut(QString());
}
