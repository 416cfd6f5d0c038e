#pragma once

#include "viewmodels/FormViewModel.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

// State of the registration screen. Declared inside the screen's QML: every visit starts with
// five empty fields, both passwords masked and no banner. Accounts made here get the category
// "الكل".
class RegisterViewModel : public FormViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString phone READ phone WRITE setPhone NOTIFY phoneChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString confirmPassword READ confirmPassword WRITE setConfirmPassword NOTIFY
                   confirmPasswordChanged)
    Q_PROPERTY(QString selectedCategory READ selectedCategory NOTIFY selectedCategoryChanged)
    Q_PROPERTY(bool isPasswordVisible READ isPasswordVisible WRITE setIsPasswordVisible NOTIFY
                   isPasswordVisibleChanged)
    Q_PROPERTY(bool isConfirmPasswordVisible READ isConfirmPasswordVisible WRITE
                   setIsConfirmPasswordVisible NOTIFY isConfirmPasswordVisibleChanged)

public:
    // Uses AuthService::shared().
    explicit RegisterViewModel(QObject* parent = nullptr);
    // Uses the given service, which must outlive the view model (tests).
    explicit RegisterViewModel(AuthService& authService, QObject* parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString& value);
    QString email() const { return m_email; }
    void setEmail(const QString& value);
    QString phone() const { return m_phone; }
    void setPhone(const QString& value);
    QString password() const { return m_password; }
    void setPassword(const QString& value);
    QString confirmPassword() const { return m_confirmPassword; }
    void setConfirmPassword(const QString& value);
    QString selectedCategory() const { return m_selectedCategory; }
    bool isPasswordVisible() const { return m_isPasswordVisible; }
    void setIsPasswordVisible(bool value);
    bool isConfirmPasswordVisible() const { return m_isConfirmPasswordVisible; }
    void setIsConfirmPasswordVisible(bool value);

    // Validates, then creates the account with the trimmed name, e-mail and phone, the
    // password as typed and the selected category. ("register" is a C++ keyword.)
    Q_INVOKABLE void registerAccount();

signals:
    void nameChanged();
    void emailChanged();
    void phoneChanged();
    void passwordChanged();
    void confirmPasswordChanged();
    void selectedCategoryChanged();
    void isPasswordVisibleChanged();
    void isConfirmPasswordVisibleChanged();

private:
    bool validateInputs();

    QString m_name;
    QString m_email;
    QString m_phone;
    QString m_password;
    QString m_confirmPassword;
    QString m_selectedCategory;
    bool m_isPasswordVisible = false;
    bool m_isConfirmPasswordVisible = false;
};
