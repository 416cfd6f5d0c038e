#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

class AuthService;

// What the sign-in, registration and reset forms share: the sign-in service they call, whether
// a request runs (isLoading) and the error banner's text (absent while there is no banner),
// and the compare-and-announce setter of their fields.
class FormViewModel : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // The banner's text; empty while there is none (see hasErrorMessage).
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(bool hasErrorMessage READ hasErrorMessage NOTIFY errorMessageChanged)

public:
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    bool hasErrorMessage() const { return m_errorMessage.has_value(); }

signals:
    void isLoadingChanged();
    void errorMessageChanged();

protected:
    // The service must outlive the view model.
    FormViewModel(AuthService& authService, QObject* parent);

    void setIsLoading(bool value) { assign(m_isLoading, value, &FormViewModel::isLoadingChanged); }
    void setErrorMessage(const std::optional<QString>& value) {
        assign(m_errorMessage, value, &FormViewModel::errorMessageChanged);
    }

    // Stores `value` in `field` and emits `changed` only when it differs.
    template <typename T, typename Owner>
    void assign(T& field, const T& value, void (Owner::*changed)()) {
        if (field == value)
            return;
        field = value;
        emit(static_cast<Owner*>(this)->*changed)();
    }

    AuthService& m_authService;

private:
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
};
