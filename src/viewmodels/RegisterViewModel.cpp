#include "viewmodels/RegisterViewModel.h"

#include "viewmodels/AuthScreen.h"
#include "services/AuthService.h"

namespace {

template <typename T> bool assign(T& field, const T& value) {
    if (field == value)
        return false;
    field = value;
    return true;
}

constexpr qsizetype kMinimumPasswordLength = 6;

} // namespace

RegisterViewModel::RegisterViewModel(QObject* parent)
    : RegisterViewModel(AuthService::shared(), parent) {}

RegisterViewModel::RegisterViewModel(AuthService& authService, QObject* parent)
    : QObject(parent)
    , m_authService(authService)
    , m_selectedCategory(QStringLiteral("الكل")) {}

void RegisterViewModel::setName(const QString& value) {
    if (assign(m_name, value))
        emit nameChanged();
}

void RegisterViewModel::setEmail(const QString& value) {
    if (assign(m_email, value))
        emit emailChanged();
}

void RegisterViewModel::setPhone(const QString& value) {
    if (assign(m_phone, value))
        emit phoneChanged();
}

void RegisterViewModel::setPassword(const QString& value) {
    if (assign(m_password, value))
        emit passwordChanged();
}

void RegisterViewModel::setConfirmPassword(const QString& value) {
    if (assign(m_confirmPassword, value))
        emit confirmPasswordChanged();
}

void RegisterViewModel::setIsPasswordVisible(bool value) {
    if (assign(m_isPasswordVisible, value))
        emit isPasswordVisibleChanged();
}

void RegisterViewModel::setIsConfirmPasswordVisible(bool value) {
    if (assign(m_isConfirmPasswordVisible, value))
        emit isConfirmPasswordVisibleChanged();
}

void RegisterViewModel::setIsLoading(bool value) {
    if (assign(m_isLoading, value))
        emit isLoadingChanged();
}

void RegisterViewModel::setErrorMessage(const std::optional<QString>& value) {
    if (assign(m_errorMessage, value))
        emit errorMessageChanged();
}

bool RegisterViewModel::validateInputs() {
    const QString name = AuthForm::trimmed(m_name);
    const QString email = AuthForm::trimmed(m_email);
    const QString phone = AuthForm::trimmed(m_phone);
    if (name.isEmpty()) {
        setErrorMessage(QStringLiteral("يرجى إدخال الاسم بالكامل."));
        return false;
    }
    if (email.isEmpty() || !email.contains(u'@')) {
        setErrorMessage(QStringLiteral("يرجى إدخال بريد إلكتروني صحيح."));
        return false;
    }
    if (phone.isEmpty()) {
        setErrorMessage(QStringLiteral("يرجى إدخال رقم الهاتف."));
        return false;
    }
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
    setErrorMessage(std::nullopt);
    m_authService.signUp(AuthForm::trimmed(m_name), AuthForm::trimmed(m_email), m_password,
                         AuthForm::trimmed(m_phone), m_selectedCategory, this,
                         [this](Result<UserModel> result) {
                             if (!result.ok())
                                 setErrorMessage(AuthService::translateError(result.error()));
                             setIsLoading(false);
                         });
}
