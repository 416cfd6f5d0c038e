#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

class AuthService;

// State of the sign-in screen. The screen declares one inside its QML, so every visit starts
// with empty fields, the password hidden, "remember me" ticked and no banner.
class LoginViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(bool isPasswordVisible READ isPasswordVisible WRITE setIsPasswordVisible NOTIFY
                   isPasswordVisibleChanged)
    Q_PROPERTY(bool rememberMe READ rememberMe WRITE setRememberMe NOTIFY rememberMeChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // The banner's text; empty while there is none (see hasErrorMessage).
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(bool hasErrorMessage READ hasErrorMessage NOTIFY errorMessageChanged)

public:
    // Uses AuthService::shared().
    explicit LoginViewModel(QObject* parent = nullptr);
    // Uses the given service, which must outlive the view model (tests).
    explicit LoginViewModel(AuthService& authService, QObject* parent = nullptr);

    QString email() const { return m_email; }
    void setEmail(const QString& value);
    QString password() const { return m_password; }
    void setPassword(const QString& value);
    bool isPasswordVisible() const { return m_isPasswordVisible; }
    void setIsPasswordVisible(bool value);
    bool rememberMe() const { return m_rememberMe; }
    void setRememberMe(bool value);
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    bool hasErrorMessage() const { return m_errorMessage.has_value(); }

    // Validates, then signs in with the trimmed e-mail and the password as typed. Every
    // outcome shows in isLoading / errorMessage.
    Q_INVOKABLE void login();
    // Signs in with a Google account; the fields are not read.
    Q_INVOKABLE void loginWithGoogle();

signals:
    void emailChanged();
    void passwordChanged();
    void isPasswordVisibleChanged();
    void rememberMeChanged();
    void isLoadingChanged();
    void errorMessageChanged();

private:
    bool validateInputs();
    void setIsLoading(bool value);
    void setErrorMessage(const std::optional<QString>& value);
    void finish(bool succeeded, const QString& failureText);

    AuthService& m_authService;
    QString m_email;
    QString m_password;
    bool m_isPasswordVisible = false;
    bool m_rememberMe = true;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
};
