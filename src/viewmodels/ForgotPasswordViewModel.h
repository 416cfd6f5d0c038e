#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

class AuthService;

// State of the password-reset screen: ready, sending (isLoading) or sent (isEmailSent, which
// never returns to false within one view model). Declared inside the screen's QML.
class ForgotPasswordViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(bool hasErrorMessage READ hasErrorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(QString successMessage READ successMessageText NOTIFY successMessageChanged)
    Q_PROPERTY(bool hasSuccessMessage READ hasSuccessMessage NOTIFY successMessageChanged)
    Q_PROPERTY(bool isEmailSent READ isEmailSent NOTIFY isEmailSentChanged)

public:
    // Uses AuthService::shared().
    explicit ForgotPasswordViewModel(QObject* parent = nullptr);
    // Uses the given service, which must outlive the view model (tests).
    explicit ForgotPasswordViewModel(AuthService& authService, QObject* parent = nullptr);

    QString email() const { return m_email; }
    void setEmail(const QString& value);
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    bool hasErrorMessage() const { return m_errorMessage.has_value(); }
    const std::optional<QString>& successMessage() const { return m_successMessage; }
    QString successMessageText() const { return m_successMessage.value_or(QString()); }
    bool hasSuccessMessage() const { return m_successMessage.has_value(); }
    bool isEmailSent() const { return m_isEmailSent; }

    // Checks the trimmed address (not empty, one "@"), then asks for the reset mail.
    Q_INVOKABLE void sendResetLink();

signals:
    void emailChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void successMessageChanged();
    void isEmailSentChanged();

private:
    void setIsLoading(bool value);
    void setErrorMessage(const std::optional<QString>& value);
    void setSuccessMessage(const std::optional<QString>& value);
    void setIsEmailSent(bool value);

    AuthService& m_authService;
    QString m_email;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_successMessage;
    bool m_isEmailSent = false;
};
