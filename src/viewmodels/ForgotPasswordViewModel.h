#pragma once

#include "viewmodels/FormViewModel.h"

#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

// State of the password-reset screen: ready, sending (isLoading) or sent (isEmailSent, which
// never returns to false within one view model). Declared inside the screen's QML.
class ForgotPasswordViewModel : public FormViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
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
    const std::optional<QString>& successMessage() const { return m_successMessage; }
    QString successMessageText() const { return m_successMessage.value_or(QString()); }
    bool hasSuccessMessage() const { return m_successMessage.has_value(); }
    bool isEmailSent() const { return m_isEmailSent; }

    // Checks the trimmed address (not empty, one "@"), then asks for the reset mail.
    Q_INVOKABLE void sendResetLink();

signals:
    void emailChanged();
    void successMessageChanged();
    void isEmailSentChanged();

private:
    void setSuccessMessage(const std::optional<QString>& value);
    void setIsEmailSent(bool value);

    QString m_email;
    std::optional<QString> m_successMessage;
    bool m_isEmailSent = false;
};
