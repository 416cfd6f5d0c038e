#include "viewmodels/ForgotPasswordViewModel.h"

#include "services/AuthService.h"
#include "viewmodels/AuthScreen.h"

ForgotPasswordViewModel::ForgotPasswordViewModel(QObject* parent)
    : ForgotPasswordViewModel(AuthService::shared(), parent) {}

ForgotPasswordViewModel::ForgotPasswordViewModel(AuthService& authService, QObject* parent)
    : FormViewModel(authService, parent) {}

void ForgotPasswordViewModel::setEmail(const QString& value) {
    assign(m_email, value, &ForgotPasswordViewModel::emailChanged);
}

void ForgotPasswordViewModel::setSuccessMessage(const std::optional<QString>& value) {
    assign(m_successMessage, value, &ForgotPasswordViewModel::successMessageChanged);
}

void ForgotPasswordViewModel::setIsEmailSent(bool value) {
    assign(m_isEmailSent, value, &ForgotPasswordViewModel::isEmailSentChanged);
}

void ForgotPasswordViewModel::sendResetLink() {
    const QString email = AuthForm::trimmed(m_email);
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
