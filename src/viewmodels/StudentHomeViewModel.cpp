/*
 * Holds the home screen's state, built from the platform settings and the signed-in student. The
 * constructor first applies settings kept from an earlier read and then starts one read through
 * the injected SettingsRead. That read's answer applies new settings, drops the kept ones when the
 * record is gone, or only logs a failure. showsContent comes from m_appSettings, m_isLoading and
 * m_holdOver. The read's answer and the hold timer change these inside updatingShowsContent, which
 * emits showsContentChanged only when the value actually flips.
 */
#include "viewmodels/StudentHomeViewModel.h"

#include "models/AppConstants.h"
#include "services/AuthService.h"
#include "services/FirebaseService.h"
#include "platform/Log.h"
#include "viewmodels/BrowserNotice.h"

#include <QTimer>
#include <QVariantMap>

// Several fields may change together and produce at most one signal. An answer that ends loading
// while nothing was shown turns the value true and emits once.
template <typename Change> void StudentHomeViewModel::updatingShowsContent(Change change) {
    const bool before = showsContent();
    change();
    if (showsContent() != before)
        emit showsContentChanged();
}

StudentHomeViewModel::StudentHomeViewModel(QObject* parent)
    : StudentHomeViewModel(AuthService::shared(), gatewayRead(), parent, gatewayStored()) {}

StudentHomeViewModel::StudentHomeViewModel(AuthService& authService, SettingsRead read,
                                           QObject* parent, StoredSettings stored)
    : QObject(parent)
    , m_authService(&authService)
    , m_read(std::move(read))
    , m_currentUser(authService.currentUser()) {
    connect(m_authService, &AuthService::currentUserChanged, this,
            &StudentHomeViewModel::mirrorCurrentUser);
    // An empty StoredSettings, the default, skips the kept copy; m_showsKept marks that what is
    // shown came from it.
    if (stored) {
        if (const std::optional<AppSettingsModel> kept = stored()) {
            apply(*kept);
            m_showsKept = true;
        }
    }
    loadHomeData();
    // With nothing kept and a read pending, showsContent is false, so the hold starts. The timer
    // is bound to this, and after 2000 ms m_holdOver turns showsContent true even without an
    // answer. An empty m_read never raises loading, so no hold starts.
    if (!showsContent()) {
        QTimer::singleShot(kHoldMs, this, [this] {
            updatingShowsContent([this] { m_holdOver = true; });
        });
    }
}

StudentHomeViewModel::StoredSettings StudentHomeViewModel::gatewayStored() {
    return [] { return FirebaseService().storedAppSettings(); };
}

StudentHomeViewModel::SettingsRead StudentHomeViewModel::gatewayRead() {
    // fetchAppSettings yields only an optional, so this adapter always reports success, and a
    // missing record arrives as an empty optional.
    return [](QObject* context,
              std::function<void(Result<std::optional<AppSettingsModel>>)> done) {
        FirebaseService().fetchAppSettings(
            context, [done = std::move(done)](std::optional<AppSettingsModel> settings) {
                done(Result<std::optional<AppSettingsModel>>::success(std::move(settings)));
            });
    };
}

void StudentHomeViewModel::loadHomeData() {
    // Settings kept from an earlier read are no reason to skip this one.
    if (m_settingsRead && !m_banners.isEmpty() && m_appSettings)
        return;
    // An empty SettingsRead leaves loading false and the kept state shown.
    if (!m_read)
        return;
    setLoading(true);
    // Marks the read as done, then applies the answer and ends loading in one pass; result is
    // captured by reference because the change runs synchronously inside that pass.
    m_read(this, [this](Result<std::optional<AppSettingsModel>> result) {
        m_settingsRead = true;
        updatingShowsContent([this, &result] {
            if (!result.ok())
                Log::raw(QStringLiteral("⚠️ تعذر جلب إعدادات المنصة من فيربيس: ") +
                         result.error().description);
            else if (result.value())
                apply(*result.value());
            else if (m_showsKept)
                // Settings that are gone from the service are not shown from the copy.
                forgetSettings();
            // Cleared on every answer, failures included. A failure therefore leaves the kept
            // settings shown, and only this first answer can forget them.
            m_showsKept = false;
            setLoading(false);
        });
    });
}

// appSettingsChanged is emitted unconditionally, the other signals only when their value differs.
void StudentHomeViewModel::apply(const AppSettingsModel& settings) {
    // In the order the screen expects: the record, the link, the texts, then the banners.
    m_appSettings = settings;
    emit appSettingsChanged();
    if (m_introVideoUrl != settings.introVideoUrl) {
        m_introVideoUrl = settings.introVideoUrl;
        emit introVideoUrlChanged();
    }
    if (m_dynamicTextBanner1 != settings.introText) {
        m_dynamicTextBanner1 = settings.introText;
        emit dynamicTextBanner1Changed();
    }
    if (m_dynamicTextBanner2 != settings.secondBannerText) {
        m_dynamicTextBanner2 = settings.secondBannerText;
        emit dynamicTextBanner2Changed();
    }
    // The banners are rebuilt and compared as a whole list, so an equal list emits nothing.
    const QList<BannerItem> banners = BannerItem::fromBannerImages(settings.bannerImages);
    if (banners != m_banners) {
        m_banners = banners;
        emit bannersChanged();
    }
}

void StudentHomeViewModel::forgetSettings() {
    m_appSettings.reset();
    emit appSettingsChanged();
    if (!m_introVideoUrl.isEmpty()) {
        m_introVideoUrl.clear();
        emit introVideoUrlChanged();
    }
    if (!m_dynamicTextBanner1.isEmpty()) {
        m_dynamicTextBanner1.clear();
        emit dynamicTextBanner1Changed();
    }
    if (!m_dynamicTextBanner2.isEmpty()) {
        m_dynamicTextBanner2.clear();
        emit dynamicTextBanner2Changed();
    }
    if (!m_banners.isEmpty()) {
        m_banners.clear();
        emit bannersChanged();
    }
}

QVariantList StudentHomeViewModel::bannersForQml() const {
    QVariantList rows;
    rows.reserve(m_banners.size());
    for (const BannerItem& banner : m_banners) {
        // imageUrl holds the raw string only when usableImageUrl() yields a value, otherwise
        // hasImage is false; an absent badge text becomes an empty string.
        const std::optional<QUrl> image = banner.usableImageUrl();
        rows.append(QVariantMap{
            {QStringLiteral("id"), banner.id},
            {QStringLiteral("title"), banner.title},
            {QStringLiteral("subtitle"), banner.subtitle},
            {QStringLiteral("badgeText"), banner.badgeText.value_or(QString())},
            {QStringLiteral("showsBadge"), banner.showsBadge()},
            {QStringLiteral("hasImage"), image.has_value()},
            {QStringLiteral("imageUrl"), image ? banner.imageUrl.value_or(QString()) : QString()},
        });
    }
    return rows;
}

QString StudentHomeViewModel::builtInWelcomeText() {
    return QStringLiteral("أهلاً بك في منصة كورفيل التعليمية للرياضيات. استمتع بمشاهدة وتحميل كافة "
                          "الشروحات للثانوية العامة.");
}

QString StudentHomeViewModel::builtInFeaturesText() {
    return QStringLiteral("• مشاهدة جميع الدروس بجودة عالية\n• إمكانية التنزيل للمشاهدة بدون "
                          "إنترنت\n• ملفات وتلخيصات PDF لكل درس");
}

QString StudentHomeViewModel::welcomeText() const {
    // Empty settings text and settings never read alike give the built-in text.
    return m_dynamicTextBanner1.isEmpty() ? builtInWelcomeText() : m_dynamicTextBanner1;
}

QString StudentHomeViewModel::featuresText() const {
    return m_dynamicTextBanner2.isEmpty() ? builtInFeaturesText() : m_dynamicTextBanner2;
}

void StudentHomeViewModel::openWhatsAppSupport() {
    // Before any settings, std::nullopt is passed instead of a number.
    BrowserNotice::openSupportChat(m_appSettings ? std::optional<QString>(m_appSettings->whatsappNumber)
                                             : std::nullopt);
}

void StudentHomeViewModel::mirrorCurrentUser() {
    m_currentUser = m_authService->currentUser();
    emit currentUserChanged();
}

void StudentHomeViewModel::setLoading(bool loading) {
    // Emits no showsContentChanged itself; the read's answer wraps this call in
    // updatingShowsContent.
    if (loading == m_isLoading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged();
}
