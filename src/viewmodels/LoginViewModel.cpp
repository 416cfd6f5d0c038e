#include "viewmodels/LoginViewModel.h"

#include "viewmodels/AuthScreen.h"
#include "services/AuthService.h"

LoginViewModel::LoginViewModel(QObject* parent)
    : LoginViewModel(AuthService::shared(), parent) {}

LoginViewModel::LoginViewModel(AuthService& authService, QObject* parent)
    : QObject(parent)
    , m_authService(authService) {
    // A configuration the program could not read is said at once, not at the first attempt.
    if (const QString problem = AuthService::configurationProblem(); !problem.isEmpty())
        m_errorMessage = problem;
}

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
    if (!succeeded)
        setErrorMessage(failureText);
    setIsLoading(false);
}

void LoginViewModel::login() {
    if (!validateInputs())
        return;
    setIsLoading(true);
    setErrorMessage(std::nullopt);
    m_authService.signIn(
        // The service keeps or drops the saved session itself: this view model is gone by the
        // time a successful answer would reach it (the shell replaces the sign-in screen).
        AuthForm::trimmed(m_email), m_password, m_rememberMe, this,
        [this](Result<UserModel> result) {
            finish(result.ok(),
                   result.ok() ? QString() : AuthService::translateError(result.error()));
        });
}

void LoginViewModel::loginWithGoogle() {
    setIsLoading(true);
    setErrorMessage(std::nullopt);
    m_authService.signInWithGoogle(m_rememberMe, this, [this](Result<UserModel> result) {
        finish(result.ok(), result.ok() ? QString() : AuthService::translateError(result.error()));
    });
}
