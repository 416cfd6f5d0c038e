#pragma once

#include "viewmodels/FormViewModel.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

// State of the sign-in screen. The screen declares one inside its QML, so every visit starts
// with empty fields, the password hidden, "remember me" ticked and no banner.
class LoginViewModel : public FormViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(bool isPasswordVisible READ isPasswordVisible WRITE setIsPasswordVisible NOTIFY
                   isPasswordVisibleChanged)
    Q_PROPERTY(bool rememberMe READ rememberMe WRITE setRememberMe NOTIFY rememberMeChanged)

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

private:
    bool validateInputs();
    void finish(bool succeeded, const QString& failureText);

    QString m_email;
    QString m_password;
    bool m_isPasswordVisible = false;
    bool m_rememberMe = true;
};
