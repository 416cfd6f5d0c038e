#pragma once

#include "platform/Error.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <optional>

// What a Google sign-in hands to the sign-in service.
struct GoogleIdentity {
    QString idToken;
    QString email;
    QString name;
};

// Google's authorization-code flow for an installed application, through the default browser,
// with a per-attempt "state" and PKCE (S256). At most one attempt is pending; the redirect comes
// back through handleOpenURL().
//
// Everything here runs on the main thread (the attempt is stored, replaced, timed out and
// taken out there, and the code exchange answers there), so the pending attempt needs no lock.
class GoogleAuthHelper : public QObject {
    Q_OBJECT
public:
    // The program's one helper. Tests may build their own (the client id is read from
    // ClientConfig::current() when a helper is created).
    static GoogleAuthHelper& shared();
    explicit GoogleAuthHelper(QObject* parent = nullptr);
    ~GoogleAuthHelper() override;

    // Starts an attempt: ends a pending one with the cancellation text, then opens the consent
    // page. `done` runs once on context's thread (never after context is destroyed) with the
    // identity, or an AuthError (as Error), or the token request's transport failure, or
    // UrlOpener::notOpenedError() when no browser took the consent page.
    void signInWithGoogle(QObject* context, std::function<void(Result<GoogleIdentity>)> done);

    // Every URL the desktop opens with the program comes here; unrelated URLs are ignored.
    void handleOpenURL(const QUrl& url);

    // The client id with its labels reversed, then ":/oauth2redirect".
    QString redirectUri() const;
    // The scheme part of redirectUri(), which the desktop entry registers.
    QString redirectScheme() const;
    static QString redirectSchemeFor(const QString& clientId);

    // A pending attempt whose redirect never comes ends after this long (default 5 minutes).
    void setPendingTimeout(int milliseconds);
    bool hasPendingAttempt() const { return m_pending.has_value(); }

    // Reads e-mail and name from the identity token's payload without checking its signature;
    // defaults "" and "مستخدم جديد" for whatever cannot be read.
    static GoogleIdentity identityFromIdToken(const QString& idToken);

private:
    struct Attempt {
        QPointer<QObject> context;
        std::function<void(Result<GoogleIdentity>)> done;
        QString expectedState;
        QString codeVerifier;
    };

    std::optional<Attempt> takePending();
    static void finish(Attempt attempt, Result<GoogleIdentity> result);
    void exchangeCodeForToken(const QString& code, Attempt attempt);

    QString m_clientId;
    QString m_redirectUri;
    std::optional<Attempt> m_pending;
    QTimer m_timeout;
};
