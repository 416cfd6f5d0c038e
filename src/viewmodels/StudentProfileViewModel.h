#pragma once

#include "models/AppSettingsModel.h"
#include "services/FirebaseService.h"
#include "models/UserModel.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class AuthService;
class QTimer;

// State of the profile section: a copy of the signed-in student taken when the model is made,
// the platform settings (for the policy pages), the personal-data form and its save, the
// copies to the clipboard with their short notice, and sign-out. The screen declares one
// inside its QML, so every visit starts from the signed-in student again.
//
// A successful save writes name, phone and category (and the server's "updatedAt") to the
// student's record, hands the edited copy to AuthService and rewrites the saved session, so
// the sidebar shows it at once and a restart restores it.
class StudentProfileViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasUser READ hasUser NOTIFY userChanged)
    Q_PROPERTY(QString userName READ userName NOTIFY userChanged)
    Q_PROPERTY(QString userEmail READ userEmail NOTIFY userChanged)
    Q_PROPERTY(QString userPhone READ userPhone NOTIFY userChanged)
    Q_PROPERTY(QString userCategory READ userCategory NOTIFY userChanged)
    Q_PROPERTY(QString userUid READ userUid NOTIFY userChanged)
    Q_PROPERTY(bool isSubscribed READ isSubscribed NOTIFY userChanged)
    Q_PROPERTY(QString headerName READ headerName NOTIFY userChanged)
    Q_PROPERTY(QString phoneDisplay READ phoneDisplay NOTIFY userChanged)
    Q_PROPERTY(QString subscriptionText READ subscriptionText NOTIFY userChanged)
    Q_PROPERTY(QString accountInfoText READ accountInfoText NOTIFY userChanged)
    Q_PROPERTY(QStringList categoryChoices READ categoryChoices CONSTANT)
    Q_PROPERTY(bool isEditing READ isEditing WRITE setIsEditing NOTIFY isEditingChanged)
    Q_PROPERTY(QString nameText READ nameText WRITE setNameText NOTIFY nameTextChanged)
    Q_PROPERTY(QString phoneText READ phoneText WRITE setPhoneText NOTIFY phoneTextChanged)
    Q_PROPERTY(QString selectedCategory READ selectedCategory WRITE setSelectedCategory NOTIFY
                   selectedCategoryChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool showCopiedAlert READ showCopiedAlert NOTIFY showCopiedAlertChanged)
    Q_PROPERTY(QString copiedFieldName READ copiedFieldName NOTIFY copiedFieldNameChanged)
    Q_PROPERTY(QString toastMessage READ toastMessage NOTIFY toastChanged)
    Q_PROPERTY(bool toastIsError READ toastIsError NOTIFY toastChanged)
    Q_PROPERTY(bool showToast READ showToast NOTIFY showToastChanged)

public:
    // How long the copied notice stays, and how long a save's result is shown.
    static constexpr int kCopiedNoticeMs = 2500;
    static constexpr int kToastMs = 4000;

    // Uses AuthService::shared().
    explicit StudentProfileViewModel(QObject* parent = nullptr);
    // Uses the given service, which must outlive the view model.
    explicit StudentProfileViewModel(AuthService& authService, QObject* parent = nullptr);

    const std::optional<UserModel>& user() const { return m_user; }
    const std::optional<AppSettingsModel>& appSettings() const { return m_appSettings; }

    bool hasUser() const { return m_user.has_value(); }
    QString userName() const;
    QString userEmail() const;
    QString userPhone() const;
    QString userCategory() const;
    QString userUid() const;
    bool isSubscribed() const;
    // The header's name line: the student's name (also when empty), "طالب كورفيل" without one.
    QString headerName() const;
    // The stored phone, or "غير مسجل" when there is none.
    QString phoneDisplay() const;
    QString subscriptionText() const;
    // What the copy-all button copies: name, e-mail and account number on three lines.
    QString accountInfoText() const;
    static QStringList categoryChoices();

    bool isEditing() const { return m_isEditing; }
    void setIsEditing(bool editing);
    QString nameText() const { return m_nameText; }
    void setNameText(const QString& text);
    QString phoneText() const { return m_phoneText; }
    void setPhoneText(const QString& text);
    QString selectedCategory() const { return m_selectedCategory; }
    void setSelectedCategory(const QString& category);
    bool isLoading() const { return m_isLoading; }
    bool showCopiedAlert() const { return m_showCopiedAlert; }
    QString copiedFieldName() const { return m_copiedFieldName; }

    // The last save's result text (empty before the first save) and whether it is a failure;
    // showToast is true for a few seconds after each save.
    QString toastMessage() const { return m_toastMessage.value_or(QString()); }
    bool hasToastMessage() const { return m_toastMessage.has_value(); }
    bool toastIsError() const { return m_toastIsError; }
    bool showToast() const { return m_showToast; }

    // Writes the form, the name trimmed; does nothing without a student. A name that shows
    // nothing, or is changed to one too long (AuthForm::nameProblem), is not written: its
    // message is the result shown. The stored name kept as it is passes at any length.
    // Failures keep the form open with what was typed and leave the student, the service and
    // the database as they were.
    Q_INVOKABLE void saveProfileChanges();
    // Replaces the clipboard's whole contents by the text and shows the notice naming the field.
    Q_INVOKABLE void copyToClipboard(const QString& text, const QString& fieldName);
    Q_INVOKABLE void copyAccountNumber();
    Q_INVOKABLE void copyAccountInfo();

    // The stored page when there is one, else the platform's own page; a page that is no web
    // address opens nothing. A browser that cannot be opened is told on BrowserNotice.
    QString privacyPolicyAddress() const;
    QString refundPolicyAddress() const;
    Q_INVOKABLE void openPrivacyPolicy() const;
    Q_INVOKABLE void openRefundPolicy() const;

    Q_INVOKABLE void signOut();

    // Tests: how the delayed hides are scheduled (delay, action); the default runs the action
    // on this object's thread after the delay, never after the model is gone.
    using Scheduler = std::function<void(int delayMs, std::function<void()> action)>;
    void setSchedulerForTesting(Scheduler scheduler);

signals:
    void userChanged();
    void appSettingsChanged();
    void isEditingChanged();
    void nameTextChanged();
    void phoneTextChanged();
    void selectedCategoryChanged();
    void isLoadingChanged();
    void showCopiedAlertChanged();
    void copiedFieldNameChanged();
    void toastChanged();
    void showToastChanged();

private:
    void loadUserData();
    void finishSave(const VoidResult& result, const QString& uid, const QVariantMap& written);
    void setLoading(bool loading);
    void setShowCopiedAlert(bool show);
    void setShowToast(bool show);
    // Shows `message` as the save's result for a few seconds.
    void showResult(const QString& message, bool isError);
    void schedule(int delayMs, std::function<void()> action);
    QString policyAddress(const QString& stored, const QString& path) const;

    AuthService* m_authService;
    FirebaseService m_firebaseService;
    std::optional<UserModel> m_user;
    std::optional<AppSettingsModel> m_appSettings;
    bool m_isEditing = false;
    QString m_nameText;
    QString m_phoneText;
    QString m_selectedCategory;
    bool m_isLoading = false;
    bool m_showCopiedAlert = false;
    QString m_copiedFieldName;
    std::optional<QString> m_toastMessage;
    bool m_toastIsError = false;
    bool m_showToast = false;
    quint64 m_toastGeneration = 0;
    Scheduler m_scheduler;
};
