/*
 * Builds the four sign-in error kinds, gives each one its Arabic text, and converts them to and
 * from the shared Error form. toError() puts the kind in code and the detail in status, and
 * fromError() reads them back, recovering a missing detail from the description where it can.
 */
#include "services/AuthError.h"

#include <utility>

namespace {
const QString kDomain = QStringLiteral("auth");
}

AuthError::AuthError(Kind kind, QString detail)
    : m_kind(kind)
    , m_detail(std::move(detail)) {}

AuthError AuthError::googleSignInFailed(QString detail) {
    return AuthError(Kind::googleSignInFailed, std::move(detail));
}

AuthError AuthError::custom(QString text) {
    return AuthError(Kind::custom, std::move(text));
}

AuthError AuthError::userNotFoundInFirestore() {
    return AuthError(Kind::userNotFoundInFirestore, QString());
}

AuthError AuthError::invalidCredentials() {
    return AuthError(Kind::invalidCredentials, QString());
}

QString AuthError::description() const {
    switch (m_kind) {
    case Kind::googleSignInFailed:
        return QStringLiteral("فشل تسجيل الدخول بواسطة جوجل: ") + m_detail;
    case Kind::custom:
        return m_detail;
    case Kind::userNotFoundInFirestore:
        return QStringLiteral("تعذر العثور على بيانات الحساب في قاعدة البيانات.");
    case Kind::invalidCredentials:
        return QStringLiteral(
            "بيانات الدخول غير صحيحة. يرجى التثبت من البريد الإلكتروني وكلمة المرور.");
    }
    // Reached only for a value outside the four kinds; it falls back to the detail.
    return m_detail;
}

Error AuthError::toError() const {
    Error e;
    e.domain = kDomain;
    e.code = static_cast<int>(m_kind);
    e.description = description();
    e.status = m_detail;
    return e;
}

std::optional<AuthError> AuthError::fromError(const Error& error) {
    // Any other domain or an unknown code gives nullopt, so callers can tell auth errors from all
    // others.
    if (error.domain != kDomain)
        return std::nullopt;
    switch (error.code) {
    case static_cast<int>(Kind::googleSignInFailed): {
        if (!error.status.isEmpty())
            return googleSignInFailed(error.status);
        // Built by hand: the detail is what follows the prefix of the description.
        const QString prefix = googleSignInFailed(QString()).description();
        // Example: a description made of the prefix followed by "timeout" yields detail "timeout";
        // a description without the prefix is kept whole.
        return googleSignInFailed(error.description.startsWith(prefix)
                                      ? error.description.mid(prefix.size())
                                      : error.description);
    }
    case static_cast<int>(Kind::custom):
        // An error built by hand may leave status empty; its text is then the description.
        return custom(error.status.isEmpty() ? error.description : error.status);
    case static_cast<int>(Kind::userNotFoundInFirestore):
        return userNotFoundInFirestore();
    case static_cast<int>(Kind::invalidCredentials):
        return invalidCredentials();
    default:
        return std::nullopt;
    }
}
