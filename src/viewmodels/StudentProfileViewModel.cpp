#include "viewmodels/StudentProfileViewModel.h"

#include "models/AppConstants.h"
#include "services/AuthService.h"
#include "platform/ClientConfig.h"
#include "viewmodels/AuthScreen.h"
#include "viewmodels/BrowserNotice.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>

StudentProfileViewModel::StudentProfileViewModel(QObject* parent)
    : StudentProfileViewModel(AuthService::shared(), parent) {}

StudentProfileViewModel::StudentProfileViewModel(AuthService& authService, QObject* parent)
    : QObject(parent)
    , m_authService(&authService) {
    loadUserData();
}

void StudentProfileViewModel::loadUserData() {
    if (const auto& user = m_authService->currentUser()) {
        m_user = *user;
        m_nameText = user->name;
        m_phoneText = user->phone;
        m_selectedCategory = user->category;
    }
    // Nothing is shown when the settings cannot be read: the policy pages fall back to the
    // platform's own.
    m_firebaseService.fetchAppSettings(this, [this](std::optional<AppSettingsModel> settings) {
        if (!settings)
            return;
        m_appSettings = std::move(settings);
        emit appSettingsChanged();
    });
}

QString StudentProfileViewModel::userName() const {
    return m_user ? m_user->name : QString();
}

QString StudentProfileViewModel::userEmail() const {
    return m_user ? m_user->email : QString();
}

QString StudentProfileViewModel::userPhone() const {
    return m_user ? m_user->phone : QString();
}

QString StudentProfileViewModel::userCategory() const {
    return m_user ? m_user->category : QString();
}

QString StudentProfileViewModel::userUid() const {
    return m_user ? m_user->uid() : QString();
}

bool StudentProfileViewModel::isSubscribed() const {
    return m_user && m_user->isSubscribed;
}

QString StudentProfileViewModel::headerName() const {
    return m_user ? m_user->name : QStringLiteral("طالب كورفيل");
}

QString StudentProfileViewModel::phoneDisplay() const {
    if (!m_user || m_user->phone.isEmpty())
        return QStringLiteral("غير مسجل");
    return m_user->phone;
}

QString StudentProfileViewModel::subscriptionText() const {
    return isSubscribed() ? QStringLiteral("حساب مفعل ومميز ✨")
                          : QStringLiteral("حساب مجاني غير مشترك");
}

QString StudentProfileViewModel::accountInfoText() const {
    return QStringLiteral("اسم الطالب: ") + userName() + QLatin1Char('\n') +
           QStringLiteral("البريد: ") + userEmail() + QLatin1Char('\n') +
           QStringLiteral("رقم الحساب (UID): ") + userUid();
}

QStringList StudentProfileViewModel::categoryChoices() {
    return AppConstants::academicCategories();
}

void StudentProfileViewModel::setIsEditing(bool editing) {
    if (editing == m_isEditing)
        return;
    m_isEditing = editing;
    emit isEditingChanged();
}

void StudentProfileViewModel::setNameText(const QString& text) {
    if (text == m_nameText)
        return;
    m_nameText = text;
    emit nameTextChanged();
}

void StudentProfileViewModel::setPhoneText(const QString& text) {
    if (text == m_phoneText)
        return;
    m_phoneText = text;
    emit phoneTextChanged();
}

void StudentProfileViewModel::setSelectedCategory(const QString& category) {
    if (category == m_selectedCategory)
        return;
    m_selectedCategory = category;
    emit selectedCategoryChanged();
}

void StudentProfileViewModel::setLoading(bool loading) {
    if (loading == m_isLoading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged();
}

void StudentProfileViewModel::saveProfileChanges() {
    if (!m_user)
        return;
    // The name as registration takes it: trimmed, required and not beyond the longest that
    // the screens show. Nothing is written while it is wrong; the form stays open with it. A
    // stored name left as it is passes whatever its length: the limit came after some names
    // were stored, and Google's names never met it.
    const bool nameKept = AuthForm::trimmed(m_nameText) == AuthForm::trimmed(m_user->name);
    const AuthForm::NameLimit limit =
        nameKept ? AuthForm::NameLimit::Waived : AuthForm::NameLimit::Applies;
    if (const QString problem = AuthForm::nameProblem(m_nameText, limit); !problem.isEmpty()) {
        showResult(problem, true);
        return;
    }
    setLoading(true);
    // The phone is written as typed: an empty one is stored empty.
    const QVariantMap fields{{QStringLiteral("name"), AuthForm::trimmed(m_nameText)},
                             {QStringLiteral("phone"), m_phoneText},
                             {QStringLiteral("category"), m_selectedCategory}};
    const QString uid = m_user->uid();
    m_firebaseService.updateUserFields(uid, fields, this, [this, uid, fields](VoidResult result) {
        finishSave(result, uid, fields);
    });
}

void StudentProfileViewModel::finishSave(const VoidResult& result, const QString& uid,
                                         const QVariantMap& written) {
    if (result.ok()) {
        // The values that were written, not the form as it is now: the copy (and the saved
        // session) must hold what the record holds.
        m_user->name = written.value(QStringLiteral("name")).toString();
        m_user->phone = written.value(QStringLiteral("phone")).toString();
        m_user->category = written.value(QStringLiteral("category")).toString();
        emit userChanged();
        // Only while the same student is still signed in: a save that ends after a sign-out
        // (or another sign-in) must not bring the old student back.
        const auto& signedIn = m_authService->currentUser();
        if (signedIn && signedIn->uid() == uid) {
            m_authService->setCurrentUser(*m_user);
            m_authService->rewriteSavedSession(*m_user);
        }
        setIsEditing(false);
        showResult(QStringLiteral("تم حفظ البيانات بنجاح"), false);
    } else {
        showResult(QStringLiteral("فشل تحديث البيانات: ") + result.error().description, true);
    }
    setLoading(false);
}

void StudentProfileViewModel::showResult(const QString& message, bool isError) {
    m_toastMessage = message;
    m_toastIsError = isError;
    emit toastChanged();
    setShowToast(true);
    const quint64 generation = ++m_toastGeneration;
    schedule(kToastMs, [this, generation]() {
        if (generation == m_toastGeneration)
            setShowToast(false);
    });
}

void StudentProfileViewModel::copyToClipboard(const QString& text, const QString& fieldName) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        // A fresh mime object holding only the text: nothing of the earlier contents stays.
        auto* data = new QMimeData;
        data->setText(text);
        clipboard->setMimeData(data);
    }
    if (m_copiedFieldName != fieldName) {
        m_copiedFieldName = fieldName;
        emit copiedFieldNameChanged();
    }
    setShowCopiedAlert(true);
    // An earlier copy's pending hide is kept: it hides the notice 2.5 s after that copy.
    schedule(kCopiedNoticeMs, [this]() { setShowCopiedAlert(false); });
}

void StudentProfileViewModel::copyAccountNumber() {
    copyToClipboard(userUid(), QStringLiteral("رقم الحساب"));
}

void StudentProfileViewModel::copyAccountInfo() {
    copyToClipboard(accountInfoText(), QStringLiteral("معلومات الحساب كاملة"));
}

void StudentProfileViewModel::setShowCopiedAlert(bool show) {
    if (show == m_showCopiedAlert)
        return;
    m_showCopiedAlert = show;
    emit showCopiedAlertChanged();
}

void StudentProfileViewModel::setShowToast(bool show) {
    if (show == m_showToast)
        return;
    m_showToast = show;
    emit showToastChanged();
}

void StudentProfileViewModel::schedule(int delayMs, std::function<void()> action) {
    if (m_scheduler) {
        m_scheduler(delayMs, std::move(action));
        return;
    }
    QTimer::singleShot(delayMs, this, std::move(action));
}

void StudentProfileViewModel::setSchedulerForTesting(Scheduler scheduler) {
    m_scheduler = std::move(scheduler);
}

QString StudentProfileViewModel::policyAddress(const QString& stored, const QString& path) const {
    if (!stored.isEmpty())
        return stored;
    return ClientConfig::current().platformWebsiteURL + path;
}

QString StudentProfileViewModel::privacyPolicyAddress() const {
    return policyAddress(m_appSettings ? m_appSettings->privacyPolicyUrl : QString(),
                         QStringLiteral("/privacy"));
}

QString StudentProfileViewModel::refundPolicyAddress() const {
    return policyAddress(m_appSettings ? m_appSettings->refundPolicyUrl : QString(),
                         QStringLiteral("/refund"));
}

void StudentProfileViewModel::openPrivacyPolicy() const {
    BrowserNotice::openLink(privacyPolicyAddress(), QStringLiteral("لعرض سياسة الخصوصية"));
}

void StudentProfileViewModel::openRefundPolicy() const {
    BrowserNotice::openLink(refundPolicyAddress(), QStringLiteral("لعرض سياسة الاسترجاع"));
}

void StudentProfileViewModel::signOut() {
    m_authService->signOut();
}
