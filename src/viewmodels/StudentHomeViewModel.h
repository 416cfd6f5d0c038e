#pragma once

#include "models/AppSettingsModel.h"
#include "models/BannerItem.h"
#include "platform/Error.h"
#include "models/UserModel.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class AuthService;

// The home section's state: the carousel's banners, the intro video link and the two texts of
// the platform settings (read once, when the model is made), and a mirror of the signed-in
// student so the screen can tell subscribers apart. The home screen declares one inside its
// QML, so every visit reads the settings again. A new model starts from the settings the last
// read kept, so the screen's first state is already whole; the read then brings any change.
// With none kept, the screen holds its content back until the read ends (or kHoldMs passed),
// rather than show its own texts and then replace them.
class StudentHomeViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList banners READ bannersForQml NOTIFY bannersChanged)
    Q_PROPERTY(int bannerCount READ bannerCount NOTIFY bannersChanged)
    Q_PROPERTY(QString introVideoUrl READ introVideoUrl NOTIFY introVideoUrlChanged)
    Q_PROPERTY(QString dynamicTextBanner1 READ dynamicTextBanner1 NOTIFY dynamicTextBanner1Changed)
    Q_PROPERTY(QString dynamicTextBanner2 READ dynamicTextBanner2 NOTIFY dynamicTextBanner2Changed)
    Q_PROPERTY(bool hasSettings READ hasSettings NOTIFY appSettingsChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool showsContent READ showsContent NOTIFY showsContentChanged)
    Q_PROPERTY(bool hasUser READ hasUser NOTIFY currentUserChanged)
    Q_PROPERTY(bool showsSubscriptionCard READ showsSubscriptionCard NOTIFY currentUserChanged)
    Q_PROPERTY(bool showsVideoCard READ showsVideoCard NOTIFY introVideoUrlChanged)
    Q_PROPERTY(QString welcomeText READ welcomeText NOTIFY dynamicTextBanner1Changed)
    Q_PROPERTY(QString featuresText READ featuresText NOTIFY dynamicTextBanner2Changed)

public:
    // One settings read: answers on the context's thread, once, and not after it is gone. A
    // failure is logged by the model; an absent record changes nothing.
    using SettingsRead = std::function<void(
        QObject* context, std::function<void(Result<std::optional<AppSettingsModel>>)> done)>;
    // The settings the last read kept, at once; absent when none are kept.
    using StoredSettings = std::function<std::optional<AppSettingsModel>()>;

    // How long a model with no kept settings holds the screen's content back for its read.
    static constexpr int kHoldMs = 2000;

    // Mirrors AuthService::shared() and reads through FirebaseService.
    explicit StudentHomeViewModel(QObject* parent = nullptr);
    // Mirrors the given service (which must outlive the model), starts from `stored` and reads
    // with `read`.
    StudentHomeViewModel(AuthService& authService, SettingsRead read, QObject* parent = nullptr,
                         StoredSettings stored = {});

    // The database gateway's settings read, and the answers it kept on disk.
    static SettingsRead gatewayRead();
    static StoredSettings gatewayStored();

    const QList<BannerItem>& banners() const { return m_banners; }
    QVariantList bannersForQml() const;
    int bannerCount() const { return int(m_banners.size()); }
    QString introVideoUrl() const { return m_introVideoUrl; }
    QString dynamicTextBanner1() const { return m_dynamicTextBanner1; }
    QString dynamicTextBanner2() const { return m_dynamicTextBanner2; }
    const std::optional<AppSettingsModel>& appSettings() const { return m_appSettings; }
    bool hasSettings() const { return m_appSettings.has_value(); }
    bool isLoading() const { return m_isLoading; }
    // Whether the screen shows its content: settings are known, the read has ended, or the
    // hold is over.
    bool showsContent() const { return m_appSettings || !m_isLoading || m_holdOver; }
    const std::optional<UserModel>& currentUser() const { return m_currentUser; }
    bool hasUser() const { return m_currentUser.has_value(); }

    // No student yet, or one without a full subscription.
    bool showsSubscriptionCard() const { return !m_currentUser || !m_currentUser->isSubscribed; }
    bool showsVideoCard() const { return !m_introVideoUrl.isEmpty(); }
    // The settings' text, or the screen's own when it is empty.
    QString welcomeText() const;
    QString featuresText() const;
    static QString builtInWelcomeText();
    static QString builtInFeaturesText();

    // Starts the settings read unless the banners and settings are already there. Only the
    // constructor calls it.
    void loadHomeData();
    // The support chat with the settings' number (the support number before any settings,
    // or when the settings hold an empty one).
    Q_INVOKABLE void openWhatsAppSupport();

signals:
    void bannersChanged();
    void introVideoUrlChanged();
    void dynamicTextBanner1Changed();
    void dynamicTextBanner2Changed();
    void appSettingsChanged();
    void isLoadingChanged();
    void showsContentChanged();
    void currentUserChanged();

private:
    void apply(const AppSettingsModel& settings);
    // Back to the initial values, as on a model that never had settings.
    void forgetSettings();
    void mirrorCurrentUser();
    void setLoading(bool loading);
    // Runs `change` and tells whether showsContent() changed with it.
    template <typename Change> void updatingShowsContent(Change change);

    AuthService* m_authService;
    SettingsRead m_read;
    QList<BannerItem> m_banners;
    QString m_introVideoUrl;
    QString m_dynamicTextBanner1;
    QString m_dynamicTextBanner2;
    std::optional<AppSettingsModel> m_appSettings;
    std::optional<UserModel> m_currentUser;
    bool m_isLoading = false;
    bool m_holdOver = false;
    // Whether this model's own read has answered, and whether it shows the kept settings
    // until then.
    bool m_settingsRead = false;
    bool m_showsKept = false;
};
