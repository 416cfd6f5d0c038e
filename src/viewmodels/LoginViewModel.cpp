#include "viewmodels/LoginViewModel.h"

#include "viewmodels/AuthScreen.h"
#include "services/AuthService.h"

LoginViewModel::LoginViewModel(QObject* parent)
    : LoginViewModel(AuthService::shared(), parent) {}

LoginViewModel::LoginViewModel(AuthService& authService, QObject* parent)
    : QObject(parent)
    , m_authService(authService) {}

void LoginViewModel::setEmail(const QString& value) {
    if (value == m_email)
        return;
    m_email = value;
    emit emailChanged();
}

void LoginViewModel::setPassword(const QString& value) {
    if (value == m_password)
        return;
    m_password = value;
    emit passwordChanged();
}

void LoginViewModel::setIsPasswordVisible(bool value) {
    if (value == m_isPasswordVisible)
        return;
    m_isPasswordVisible = value;
    emit isPasswordVisibleChanged();
}

void LoginViewModel::setRememberMe(bool value) {
    if (value == m_rememberMe)
        return;
    m_rememberMe = value;
    emit rememberMeChanged();
}

void LoginViewModel::setIsLoading(bool value) {
    if (value == m_isLoading)
        return;
    m_isLoading = value;
    emit isLoadingChanged();
}

void LoginViewModel::setErrorMessage(const std::optional<QString>& value) {
    if (value == m_errorMessage)
        return;
    m_errorMessage = value;
    emit errorMessageChanged();
}

bool LoginViewModel::validateInputs() {
    const QString email = AuthForm::trimmed(m_email);
    if (email.isEmpty()) {
        setErrorMessage(QStringLiteral("يرجى إدخال البريد الإلكتروني."));
        return false;
    }
    if (!email.contains(u'@') || !email.contains(u'.')) {
        setErrorMessage(QStringLiteral("يرجى إدخال بريد إلكتروني صحيح."));
        return false;
    }
    if (m_password.isEmpty()) {
        setErrorMessage(QStringLiteral("يرجى إدخال كلمة المرور."));
        return false;
    }
    return true;
}

void LoginViewModel::finish(bool succeeded, const QString& failureText) {
    if (succeeded) {
        // An unticked "remember me" keeps this sign-in to the running program only.
        if (!m_rememberMe)
            m_authService.forgetSavedSession();
    } else {
        setErrorMessage(failureText);
    }
    setIsLoading(false);
}

void LoginViewModel::login() {
    if (!validateInputs())
        return;
    setIsLoading(true);
    setErrorMessage(std::nullopt);
    m_authService.signIn(
        AuthForm::trimmed(m_email), m_password, this, [this](Result<UserModel> result) {
            finish(result.ok(),
                   result.ok() ? QString() : AuthService::translateError(result.error()));
        });
}

void LoginViewModel::loginWithGoogle() {
    setIsLoading(true);
    setErrorMessage(std::nullopt);
    m_authService.signInWithGoogle(this, [this](Result<UserModel> result) {
        finish(result.ok(), result.ok() ? QString() : AuthService::translateError(result.error()));
    });
}
