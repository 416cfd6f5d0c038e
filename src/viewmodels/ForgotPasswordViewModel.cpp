/*
 * Drives the reset-link request. sendResetLink checks the typed address, clears the old banners,
 * marks the screen busy and asks the sign-in service for the mail. The answer sets either the
 * success text and the sent flag or the translated error, and then ends the busy state. Each
 * setter stores and announces only real changes.
 */
#include "viewmodels/ForgotPasswordViewModel.h"

#include "viewmodels/AuthScreen.h"
#include "services/AuthService.h"

namespace {

// Returns whether the field changed, so the setters emit their signal only then.
template <typename T> bool assign(T& field, const T& value) {
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

ForgotPasswordViewModel::ForgotPasswordViewModel(QObject* parent)
    : ForgotPasswordViewModel(AuthService::shared(), parent) {}

ForgotPasswordViewModel::ForgotPasswordViewModel(AuthService& authService, QObject* parent)
    : QObject(parent)
    , m_authService(authService) {}

void ForgotPasswordViewModel::setEmail(const QString& value) {
    if (assign(m_email, value))
        emit emailChanged();
}

void ForgotPasswordViewModel::setIsLoading(bool value) {
    if (assign(m_isLoading, value))
        emit isLoadingChanged();
}

void ForgotPasswordViewModel::setErrorMessage(const std::optional<QString>& value) {
    if (assign(m_errorMessage, value))
        emit errorMessageChanged();
}

void ForgotPasswordViewModel::setSuccessMessage(const std::optional<QString>& value) {
    if (assign(m_successMessage, value))
        emit successMessageChanged();
}

void ForgotPasswordViewModel::setIsEmailSent(bool value) {
    if (assign(m_isEmailSent, value))
        emit isEmailSentChanged();
}

void ForgotPasswordViewModel::sendResetLink() {
    const QString email = AuthForm::trimmed(m_email);
    // Only the trimmed text is tested, and only for being non-empty and holding an @. On failure
    // the earlier success text and the busy state are left as they were.
    if (email.isEmpty() || !email.contains(u'@')) {
        setErrorMessage(QStringLiteral("يرجى إدخال بريد إلكتروني صحيح."));
        return;
    }
    setIsLoading(true);
    setErrorMessage(std::nullopt);
    setSuccessMessage(std::nullopt);
    m_authService.resetPassword(email, this, [this](VoidResult result) {
        if (result.ok()) {
            setSuccessMessage(
                QStringLiteral("تم إرسال رابط إعادة ضبط كلمة المرور إلى بريدك الإلكتروني بنجاح."));
            setIsEmailSent(true);
        } else {
            setErrorMessage(AuthService::translateError(result.error()));
        }
        setIsLoading(false);
    });
}
