#pragma once

#include "platform/Error.h"
#include "models/UserModel.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;
class QJSEngine;

// The one owner of the signed-in state. Holds the signed-in student, restores the saved one at
// creation (no request), signs in with e-mail/password or Google, registers new accounts, asks
// for password-reset mails and signs out. Everything runs on the main thread; every answer is
// delivered to the caller's context (never after it is destroyed), exactly once.
//
// The ID and refresh tokens of the last sign-in live in memory only: they are handed to the
// document-database client and refreshed there when expired, never cached, logged or shown.
class AuthService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isAuthenticated READ isAuthenticated NOTIFY isAuthenticatedChanged)
    Q_PROPERTY(bool hasCurrentUser READ hasCurrentUser NOTIFY currentUserChanged)

public:
    static AuthService& shared();
    static AuthService* create(QQmlEngine*, QJSEngine*);

    // Tests: a fresh instance that is not `shared`, so every restore case starts from creation.
    // It installs itself as the database client's token provider while it lives.
    static std::unique_ptr<AuthService> createForTesting();
    ~AuthService() override;

    bool isAuthenticated() const { return m_isAuthenticated; }
    bool hasCurrentUser() const { return m_currentUser.has_value(); }
    const std::optional<UserModel>& currentUser() const { return m_currentUser; }
    // Replaces the published student (the profile hands back an edited copy). Not written to
    // the saved session. Keeps isAuthenticated equal to "a student is held".
    void setCurrentUser(const std::optional<UserModel>& user);

    // `keepSession`: the student's "remember me". When false the sign-in lasts for this run
    // only: no saved session is written and an older one is removed, so the next start shows
    // the sign-in screen. The plain overloads keep the session.
    void signIn(const QString& email, const QString& password, bool keepSession,
                QObject* context, std::function<void(Result<UserModel>)> done);
    void signIn(const QString& email, const QString& password, QObject* context,
                std::function<void(Result<UserModel>)> done);
    void signUp(const QString& name, const QString& email, const QString& password,
                const QString& phone, const QString& category, QObject* context,
                std::function<void(Result<UserModel>)> done);
    void signInWithGoogle(bool keepSession, QObject* context,
                          std::function<void(Result<UserModel>)> done);
    void signInWithGoogle(QObject* context, std::function<void(Result<UserModel>)> done);
    // Succeeds when the mail was sent, and also for an address without an account (so the
    // screen does not reveal which addresses have one); fails on anything else.
    void resetPassword(const QString& email, QObject* context,
                       std::function<void(VoidResult)> done);

    Q_INVOKABLE void signOut();
    // Removes the saved session only; the published state stays.
    void forgetSavedSession();
    // Writes the student as the saved session restored at the next start (the profile's saved
    // edits), only when the running sign-in keeps its session: after a sign-in with "remember
    // me" unticked nothing is written. The published state stays. False when the file could
    // not be written.
    bool rewriteSavedSession(const UserModel& user);

    // The text for a client configuration the program could not use (every account operation
    // then fails with it, and the sign-in screen shows it at once); empty when it is usable.
    static QString configurationProblem();

    // The text shown to the student for any failure.
    static QString translateError(const Error& error);
    // Maps an error message of the accounts service to its Arabic text.
    static QString parseRestErrorMessage(const QString& message);

    // Tests: the time-out of the accounts requests (60 s by default) and the clock used for
    // the expiry of the ID token.
    void setRequestTimeoutForTesting(int milliseconds);
    void setClockForTesting(std::function<QDateTime()> clock);
    // Tests: whether an ID token from a sign-in is held (its value is never exposed).
    bool hasIdTokenForTesting() const;

signals:
    void currentUserChanged();
    void isAuthenticatedChanged();
    // Emitted by signOut() before anything is cleared, while the student is still held.
    void signingOut();

private:
    AuthService();

    struct Impl;
    friend struct Impl;

    void assignUser(const std::optional<UserModel>& user);
    void assignAuthenticated(bool value);
    void loadCachedSession();

    std::optional<UserModel> m_currentUser;
    bool m_isAuthenticated = false;
    std::unique_ptr<Impl> d;
};
