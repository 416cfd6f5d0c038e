#pragma once

#include "platform/Error.h"

#include <QString>
#include <optional>

// Every sign-in failure reaches the screens as one of these, with a ready Arabic text.
class AuthError {
public:
    enum class Kind { googleSignInFailed, custom, userNotFoundInFirestore, invalidCredentials };

    static AuthError googleSignInFailed(QString detail);
    static AuthError custom(QString text);
    static AuthError userNotFoundInFirestore();
    static AuthError invalidCredentials();

    Kind kind() const { return m_kind; }
    // The associated text of googleSignInFailed and custom; empty for the other kinds.
    QString detail() const { return m_detail; }
    QString description() const;

    // As a service error: domain "auth", code int(kind), the description as its text. The
    // detail travels in `status` so that fromError() gives the same error back.
    Error toError() const;
    static std::optional<AuthError> fromError(const Error& error);

private:
    AuthError(Kind kind, QString detail);

    Kind m_kind;
    QString m_detail;
};
