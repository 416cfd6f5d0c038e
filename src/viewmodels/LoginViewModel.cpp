/*
 * Backs the sign-in screen. The setters store the fields and announce only real changes. login
 * validates the fields before calling the service, while loginWithGoogle calls it at once. Both
 * set the busy state and clear the banner before the call, and finish ends every answer by setting
 * the failure text, if any, and then clearing the busy state.
 */
#include "viewmodels/LoginViewModel.h"

#include "platform/UrlOpener.h"
#include "services/AuthService.h"
#include "viewmodels/AuthScreen.h"
#include "viewmodels/BrowserNotice.h"

LoginViewModel::LoginViewModel(QObject* parent)
    : LoginViewModel(AuthService::shared(), parent) {}

LoginViewModel::LoginViewModel(AuthService& authService, QObject* parent)
    : FormViewModel(authService, parent) {
    // A configuration the program could not read is said at once, not at the first attempt.
    if (const QString problem = AuthService::configurationProblem(); !problem.isEmpty())
        setErrorMessage(problem);
}

void LoginViewModel::setEmail(const QString& value) {
    assign(m_email, value, &LoginViewModel::emailChanged);
}

void LoginViewModel::setPassword(const QString& value) {
    assign(m_password, value, &LoginViewModel::passwordChanged);
}

void LoginViewModel::setIsPasswordVisible(bool value) {
    assign(m_isPasswordVisible, value, &LoginViewModel::isPasswordVisibleChanged);
}

void LoginViewModel::setRememberMe(bool value) {
    assign(m_rememberMe, value, &LoginViewModel::rememberMeChanged);
}

bool LoginViewModel::validateInputs() {
    const QString email = AuthForm::trimmed(m_email);
    if (email.isEmpty()) {
        setErrorMessage(QStringLiteral("يرجى إدخال البريد الإلكتروني."));
        return false;
    }
    // The checks run in order and stop at the first failure: an@b passes the @ test but fails for
    // lacking a dot. The password is tested as typed, so spaces alone count as a password.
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
        // A browser that could not be opened gets its own notice instead of the service's
        // translated error.
        if (result.ok())
            finish(true, {});
        else if (UrlOpener::isNotOpenedError(result.error()))
            finish(false, BrowserNotice::googleSignInFailureText());
        else
            finish(false, AuthService::translateError(result.error()));
    });
}
