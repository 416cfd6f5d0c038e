#include "models/AppConstants.h"
#include "services/AuthService.h"
#include "models/BannerItem.h"
#include "platform/ClientConfig.h"
#include "services/FirebaseService.h"
#include "StandinServer.h"
#include "viewmodels/StudentHomeViewModel.h"
#include "TestSupport.h"
#include "platform/UrlOpener.h"
#include "StandinClient.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {

// Used by both the client config and every seed, so the two name the same key and project.
const QString kKey = QStringLiteral("home-test-key");
const QString kProject = QStringLiteral("quorvel-home");
// Prefix of the single warning line for a failed read; the error's description follows it.
const QString kReadFailure = QStringLiteral("⚠️ تعذر جلب إعدادات المنصة من فيربيس: ");

UserModel student(bool subscribed) {
    return UserModel(QStringLiteral("uid-home"), QStringLiteral("ريم خالد"),
                     QStringLiteral("reem@example.org"), QStringLiteral("0790000001"),
                     QStringLiteral("student"), QStringLiteral("توجيهي علمي فصل اول"), subscribed,
                     {});
}

// The number defaults to a non-empty value; the last two record fields are always left empty.
AppSettingsModel settings(QString video, QStringList banners, QString text1, QString text2,
                          QString number = QStringLiteral("962790000111")) {
    return AppSettingsModel(std::move(video), std::move(banners), std::move(text1),
                            std::move(text2), std::move(number), {}, {});
}

// A read that answers with a fixed result, on the model's thread, as the gateway does.
StudentHomeViewModel::SettingsRead answering(Result<std::optional<AppSettingsModel>> result,
                                             int* reads = nullptr) {
    // done is queued on context, so it runs from the event loop and never inside the constructor.
    // This lets tests connect spies after building the model and still see every signal. reads
    // counts each call.
    return [result, reads](QObject* context, auto done) {
        if (reads)
            ++*reads;
        QMetaObject::invokeMethod(
            context, [done, result] { done(result); }, Qt::QueuedConnection);
    };
}

Result<std::optional<AppSettingsModel>> found(const AppSettingsModel& s) {
    return Result<std::optional<AppSettingsModel>>::success(s);
}

} // namespace

class TestHomeViewModel : public QObject {
    Q_OBJECT

    TempHome m_home;
    StandinServer m_server;
    std::unique_ptr<AuthService> m_auth;

    // Replaces all server data with this settings collection, then clears the request log so
    // requests() later holds only the model's own reads.
    void seedSettings(const QJsonObject& settingsDocs) {
        QString error;
        QVERIFY2(m_server.loadSeed(QJsonObject{{"apiKey", kKey},
                                               {"projectId", kProject},
                                               {"collections",
                                                QJsonObject{{"settings", settingsDocs}}}},
                                   &error),
                 qPrintable(error));
        m_server.clearRequests();
    }

    // A model reading through the gateway, once its read has finished.
    std::unique_ptr<StudentHomeViewModel> loadedModel() {
        // The model reads when it is built. The wait gives up after ten seconds with only a
        // warning.
        auto model = std::make_unique<StudentHomeViewModel>(*m_auth,
                                                            StudentHomeViewModel::gatewayRead());
        if (!QTest::qWaitFor([&] { return !model->isLoading(); }, 10000))
            qWarning("the settings read did not finish");
        return model;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_server.listen());
        ClientConfig::setCurrent(
            standinClientConfig(m_server, kKey, kProject, StandinServices::database));
        FirebaseService::configureIfNeeded();
    }

    void init() {
        m_auth = AuthService::createForTesting();
        // Fixed so the fallback support number in supportChatNumber is known: 962700000000.
        AppConstants::setSupportWhatsAppNumber(QStringLiteral("962700000000"));
    }
    void cleanup() {
        UrlOpener::setHandler({});
        m_auth.reset();
        m_server.clearFaults();
    }

    // Banner ids are list positions as text and are kept even for unusable entries. Only a proper
    // link counts as usable: the empty string and "not a link at all" do not. An unusable row
    // carries an empty imageUrl.
    void bannersFromTheSettings_data() {
        QTest::addColumn<QJsonArray>("images");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QList<bool>>("usable");
        const QString base = QStringLiteral("http://127.0.0.1:9/media/images/");
        QTest::newRow("three, the second empty")
            << QJsonArray{base + "a.png", "", base + "c.png"} << QStringList{"0", "1", "2"}
            << QList<bool>{true, false, true};
        QTest::newRow("empty list") << QJsonArray{} << QStringList{} << QList<bool>{};
        QTest::newRow("a link with blanks")
            << QJsonArray{"not a link at all", base + "b.png"} << QStringList{"0", "1"}
            << QList<bool>{false, true};
    }
    void bannersFromTheSettings() {
        QFETCH(QJsonArray, images);
        QFETCH(QStringList, ids);
        QFETCH(QList<bool>, usable);
        seedSettings(QJsonObject{
            {"app_config", QJsonObject{{"introVideoUrl", "https://youtu.be/abc123"},
                                       {"bannerImages", images},
                                       {"introText", "مرحباً"},
                                       {"secondBannerText", "نص ثانٍ"}}}});
        auto model = loadedModel();
        QVERIFY(model->hasSettings());
        QCOMPARE(model->introVideoUrl(), QStringLiteral("https://youtu.be/abc123"));
        QCOMPARE(model->dynamicTextBanner1(), QStringLiteral("مرحباً"));
        QCOMPARE(model->dynamicTextBanner2(), QStringLiteral("نص ثانٍ"));
        QCOMPARE(model->bannerCount(), ids.size());
        const QVariantList rows = model->bannersForQml();
        for (int i = 0; i < ids.size(); ++i) {
            const BannerItem& banner = model->banners().at(i);
            QCOMPARE(banner.id, ids.at(i));
            QCOMPARE(banner.imageUrl, std::optional<QString>(images.at(i).toString()));
            QVERIFY(banner.title.isEmpty() && banner.subtitle.isEmpty());
            QVERIFY(!banner.actionUrl && !banner.badgeText);
            QCOMPARE(banner.usableImageUrl().has_value(), usable.at(i));
            const QVariantMap row = rows.at(i).toMap();
            QCOMPARE(row.value("id").toString(), ids.at(i));
            QCOMPARE(row.value("hasImage").toBool(), usable.at(i));
            QCOMPARE(row.value("imageUrl").toString(),
                     usable.at(i) ? images.at(i).toString() : QString());
            QVERIFY(!row.value("showsBadge").toBool());
        }
    }

    // Missing texts are filled by the settings read itself, so the screen's own texts stand
    // only for texts stored empty.
    void textsAndTheirFallbacks_data() {
        QTest::addColumn<QJsonObject>("doc");
        QTest::addColumn<QString>("welcome");
        QTest::addColumn<QString>("features");
        // The stored record has no text fields, so the texts come filled in from the read itself.
        // Texts stored empty instead get the model's built-in texts, and snake_case keys are read
        // as well.
        QTest::newRow("no texts stored")
            << QJsonObject{{"bannerImages", QJsonArray{}}} << "منصة كورفيل التعليمية"
            << "شروحات ومراجعات حصرياً";
        QTest::newRow("texts stored empty")
            << QJsonObject{{"introText", ""}, {"secondBannerText", ""}}
            << StudentHomeViewModel::builtInWelcomeText()
            << StudentHomeViewModel::builtInFeaturesText();
        QTest::newRow("texts stored") << QJsonObject{{"intro_text", "أ"}, {"second_banner_text", "ب"}}
                                      << "أ"
                                      << "ب";
    }
    void textsAndTheirFallbacks() {
        QFETCH(QJsonObject, doc);
        QFETCH(QString, welcome);
        QFETCH(QString, features);
        seedSettings(QJsonObject{{"app_config", doc}});
        auto model = loadedModel();
        QVERIFY(model->hasSettings());
        QCOMPARE(model->welcomeText(), welcome);
        QCOMPARE(model->featuresText(), features);
        // None of these records has a video link, so the video card stays hidden.
        QVERIFY(!model->showsVideoCard());
    }

    void builtInTexts() {
        // The features text is three bullet lines joined by line breaks.
        QCOMPARE(StudentHomeViewModel::builtInFeaturesText().split(QLatin1Char('\n')),
                 (QStringList{"• مشاهدة جميع الدروس بجودة عالية",
                              "• إمكانية التنزيل للمشاهدة بدون إنترنت",
                              "• ملفات وتلخيصات PDF لكل درس"}));
        QVERIFY(StudentHomeViewModel::builtInWelcomeText().startsWith(
            QStringLiteral("أهلاً بك في منصة كورفيل التعليمية للرياضيات.")));
    }

    // Every source of the settings fails or is missing: nothing is published, nothing logged.
    void noSettingsChangeNothing() {
        seedSettings(QJsonObject{});
        StandinFault broken;
        broken.status = 500;
        broken.body = R"({"error":{"code":500,"message":"boom","status":"INTERNAL"}})";
        // Every documents request fails, so no settings come back from any source.
        m_server.setFault(QStringLiteral("/documents"), broken);
        LogCapture log;
        auto model = std::make_unique<StudentHomeViewModel>(*m_auth,
                                                            StudentHomeViewModel::gatewayRead());
        QSignalSpy banners(model.get(), &StudentHomeViewModel::bannersChanged);
        QSignalSpy link(model.get(), &StudentHomeViewModel::introVideoUrlChanged);
        QSignalSpy record(model.get(), &StudentHomeViewModel::appSettingsChanged);
        QTRY_VERIFY_WITH_TIMEOUT(!model->isLoading(), 10000);
        // At least one request proves the model did try to read before giving up quietly.
        QVERIFY(!m_server.requests().isEmpty());
        QCOMPARE(banners.count() + link.count() + record.count(), 0);
        QVERIFY(!model->hasSettings());
        QCOMPARE(model->bannerCount(), 0);
        QVERIFY(model->introVideoUrl().isEmpty());
        QCOMPARE(model->welcomeText(), StudentHomeViewModel::builtInWelcomeText());
        QCOMPARE(log.count(kReadFailure), 0);
    }

    void aFailedReadLogsOneLine() {
        LogCapture log;
        Error error;
        error.domain = QStringLiteral("database");
        error.description = QStringLiteral("الخدمة غير متاحة");
        StudentHomeViewModel model(
            *m_auth, answering(Result<std::optional<AppSettingsModel>>::failure(error)));
        QSignalSpy banners(&model, &StudentHomeViewModel::bannersChanged);
        QSignalSpy record(&model, &StudentHomeViewModel::appSettingsChanged);
        QSignalSpy text(&model, &StudentHomeViewModel::dynamicTextBanner1Changed);
        QTRY_VERIFY(!model.isLoading());
        // Comparing all log lines shows that exactly one line, the prefix plus the error's
        // description, is logged.
        QCOMPARE(log.lines(), QStringList{kReadFailure + QStringLiteral("الخدمة غير متاحة")});
        QCOMPARE(banners.count() + record.count() + text.count(), 0);
        QVERIFY(!model.hasSettings());
    }

    void appliesTheRecordOnceInOrder() {
        int reads = 0;
        StudentHomeViewModel model(
            *m_auth,
            answering(found(settings("https://example.org/v.mp4", {"http://127.0.0.1:9/x.png"},
                                     "أ", "ب")),
                      &reads));
        QStringList order;
        const QList<std::pair<void (StudentHomeViewModel::*)(), QString>> signals_{
            {&StudentHomeViewModel::appSettingsChanged, "appSettings"},
            {&StudentHomeViewModel::introVideoUrlChanged, "introVideoUrl"},
            {&StudentHomeViewModel::dynamicTextBanner1Changed, "dynamicTextBanner1"},
            {&StudentHomeViewModel::dynamicTextBanner2Changed, "dynamicTextBanner2"},
            {&StudentHomeViewModel::bannersChanged, "banners"}};
        for (const auto& [signal, name] : signals_)
            connect(&model, signal, this, [&order, name = name] { order << name; });
        QTRY_VERIFY(!model.isLoading());
        // The whole record is announced first and the banners last; the video link and the two
        // texts come between them in that order.
        QCOMPARE(order, (QStringList{"appSettings", "introVideoUrl", "dynamicTextBanner1",
                                     "dynamicTextBanner2", "banners"}));
        QCOMPARE(reads, 1);
        // Banners and settings are there: another load reads nothing.
        model.loadHomeData();
        QCOMPARE(reads, 1);
        QVERIFY(!model.isLoading());
    }

    void mirrorsTheStudentAndSignOutClearsIt() {
        m_auth->setCurrentUser(student(true));
        StudentHomeViewModel model(*m_auth, answering(found(settings({}, {}, {}, {}))));
        QVERIFY(model.hasUser());
        // The subscription card shows when the user is unsubscribed or nobody is signed in.
        QVERIFY(!model.showsSubscriptionCard());
        QSignalSpy changed(&model, &StudentHomeViewModel::currentUserChanged);
        m_auth->setCurrentUser(student(false));
        // One emission for each change of the user.
        QCOMPARE(changed.count(), 1);
        QVERIFY(model.showsSubscriptionCard());
        m_auth->signOut();
        QVERIFY(!model.currentUser().has_value());
        QVERIFY(!model.hasUser());
        QVERIFY(model.showsSubscriptionCard());
    }

    void supportChatNumber_data() {
        QTest::addColumn<bool>("withSettings");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("path");
        // Blanks and the plus sign are dropped: "+962 79 111 2233" gives the path /962791112233.
        // With no settings, or an empty stored number, the number from AppConstants is used.
        QTest::newRow("before any settings") << false << "" << "/962700000000";
        QTest::newRow("number of the settings") << true << "+962 79 111 2233" << "/962791112233";
        QTest::newRow("empty number of the settings") << true << "" << "/962700000000";
    }
    void supportChatNumber() {
        QFETCH(bool, withSettings);
        QFETCH(QString, stored);
        QFETCH(QString, path);
        QList<QUrl> opened;
        UrlOpener::setHandler([&opened](const QUrl& url) {
            opened << url;
            return true;
        });
        // A read that never answers leaves the model without settings.
        StudentHomeViewModel::SettingsRead read =
            withSettings ? answering(found(settings({}, {}, {}, {}, stored)))
                         : StudentHomeViewModel::SettingsRead([](QObject*, auto) {});
        StudentHomeViewModel model(*m_auth, read);
        if (withSettings)
            QTRY_VERIFY(model.hasSettings());
        model.openWhatsAppSupport();
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().path(), path);
        // The chat host comes from the client config, not from the stored number.
        QCOMPARE(opened.first().host(), ClientConfig::current().whatsAppHost);
    }
};

// Runs without a GUI application, since this model needs only the core event loop.
QTEST_GUILESS_MAIN(TestHomeViewModel)
#include "tst_homeviewmodel.moc"
