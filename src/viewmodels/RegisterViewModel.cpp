/*
 * Holds the registration form's fields and creates the account through the sign-in service.
 * Setters store their values and announce changes through the inherited assign helper.
 * registerAccount first runs validateInputs, which stops at the first failing rule and shows that
 * rule's message. It then turns loading on, clears the banner and calls signUp, whose callback
 * shows the translated error on failure and ends loading either way.
 */
#include "viewmodels/RegisterViewModel.h"

#include "models/AppConstants.h"
#include "services/AuthService.h"
#include "viewmodels/AuthScreen.h"

namespace {

constexpr qsizetype kMinimumPasswordLength = 6;

} // namespace

RegisterViewModel::RegisterViewModel(QObject* parent)
    : RegisterViewModel(AuthService::shared(), parent) {}

RegisterViewModel::RegisterViewModel(AuthService& authService, QObject* parent)
    : FormViewModel(authService, parent)
    , m_selectedCategory(AppConstants::allCategory()) {}

void RegisterViewModel::setName(const QString& value) {
    assign(m_name, value, &RegisterViewModel::nameChanged);
}

void RegisterViewModel::setEmail(const QString& value) {
    assign(m_email, value, &RegisterViewModel::emailChanged);
}

void RegisterViewModel::setPhone(const QString& value) {
    assign(m_phone, value, &RegisterViewModel::phoneChanged);
}

void RegisterViewModel::setPassword(const QString& value) {
    assign(m_password, value, &RegisterViewModel::passwordChanged);
}

void RegisterViewModel::setConfirmPassword(const QString& value) {
    assign(m_confirmPassword, value, &RegisterViewModel::confirmPasswordChanged);
}

void RegisterViewModel::setIsPasswordVisible(bool value) {
    assign(m_isPasswordVisible, value, &RegisterViewModel::isPasswordVisibleChanged);
}

void RegisterViewModel::setIsConfirmPasswordVisible(bool value) {
    assign(m_isConfirmPasswordVisible, value, &RegisterViewModel::isConfirmPasswordVisibleChanged);
}

// Rules are checked in the order name, e-mail, phone, password length, confirmation, and only the
// first failure is reported. Name, e-mail and phone are judged after trimming; both passwords are
// judged as typed.
bool RegisterViewModel::validateInputs() {
    const QString name = AuthForm::trimmed(m_name);
    const QString email = AuthForm::trimmed(m_email);
    const QString phone = AuthForm::trimmed(m_phone);
    if (const QString problem = AuthForm::nameProblem(name); !problem.isEmpty()) {
        setErrorMessage(problem);
        return false;
    }
    // Only a non-empty text containing '@' is required, so "a@" passes.
    if (email.isEmpty() || !email.contains(u'@')) {
        setErrorMessage(QStringLiteral("يرجى إدخال بريد إلكتروني صحيح."));
        return false;
    }
    if (phone.isEmpty()) {
        setErrorMessage(QStringLiteral("يرجى إدخال رقم الهاتف."));
        return false;
    }
    // With the minimum of 6, five characters fail and six pass.
    if (AuthForm::characterCount(m_password) < kMinimumPasswordLength) {
        setErrorMessage(QStringLiteral("كلمة المرور يجب أن تتكون من 6 أرقام/أحرف على الأقل."));
        return false;
    }
    if (!AuthForm::canonicallyEqual(m_password, m_confirmPassword)) {
        setErrorMessage(QStringLiteral("كلمتا المرور غير متطابقتين."));
        return false;
    }
    return true;
}

void RegisterViewModel::registerAccount() {
    if (!validateInputs())
        return;
    setIsLoading(true);
    // Validation failures have already returned with their own message; an error left from an
    // earlier attempt is cleared before the request starts.
    setErrorMessage(std::nullopt);
    m_authService.signUp(AuthForm::trimmed(m_name), AuthForm::trimmed(m_email), m_password,
                         AuthForm::trimmed(m_phone), m_selectedCategory, this,
                         [this](Result<UserModel> result) {
                             // On success the banner stays empty; loading ends after either
                             // outcome.
                             if (!result.ok())
                                 setErrorMessage(AuthService::translateError(result.error()));
                             setIsLoading(false);
                         });
}
