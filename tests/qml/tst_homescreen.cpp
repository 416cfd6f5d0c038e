#include "models/AppConstants.h"
#include "services/AuthService.h"
#include "platform/ClientConfig.h"
#include "services/FastImageCacheManager.h"
#include "services/FirebaseService.h"
#include "platform/FirestoreClient.h"
#include "MediaFixtures.h"
#include "QmlTestSupport.h"
#include "StandinServer.h"
#include "StandinClient.h"
#include "viewmodels/StudentHomeViewModel.h"
#include "TestSupport.h"
#include "platform/UrlOpener.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <memory>

namespace {

// The key and project must match between the seed and the client config, so both use these values.
const QString kKey = QStringLiteral("home-screen-key");
const QString kProject = QStringLiteral("quorvel-home-screen");

// Only the subscribed flag varies, so tests can choose whether the subscription card should show.
UserModel student(bool subscribed) {
    return UserModel(QStringLiteral("uid-screen"), QStringLiteral("سارة أحمد"),
                     QStringLiteral("sara@example.org"), QStringLiteral("0790000002"),
                     QStringLiteral("student"), QStringLiteral("توجيهي علمي فصل اول"), subscribed,
                     {});
}

// showsBadge and hasImage are derived from whether badge and imageUrl are empty, so a banner built
// with only an id is a drawn card with no badge and no image.
QVariantMap banner(const QString& id, const QString& imageUrl = {}, const QString& title = {},
                   const QString& badge = {}) {
    return QVariantMap{{"id", id},
                       {"title", title},
                       {"subtitle", QString()},
                       {"badgeText", badge},
                       {"showsBadge", !badge.isEmpty()},
                       {"hasImage", !imageUrl.isEmpty()},
                       {"imageUrl", imageUrl}};
}

// Banners with ids "0" to count-1 and nothing else, enough to test movement without images.
QVariantList banners(int count) {
    QVariantList list;
    for (int i = 0; i < count; ++i)
        list << banner(QString::number(i));
    return list;
}

// A valid 300x100 PNG of one colour, for banners that must load.
QByteArray png(const QColor& color) {
    return MediaFixtures::pngBytes(QSize(300, 100), color);
}

} // namespace

class TestHomeScreen : public QObject {
    Q_OBJECT

    TempHome m_home;
    QTemporaryDir m_media;
    StandinServer m_server;
    // Declared before m_window, so on destruction the window goes before the engine that made it;
    // cleanup resets them in that same order.
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_window;
    std::unique_ptr<QmlWarningsFail> m_warnings;

    QString media(const QString& path) const {
        return m_server.baseUrl() + QStringLiteral("/media/") + path;
    }
    // Counts logged requests whose path ends with the given suffix; init clears the log, so counts
    // are per test.
    int requestsFor(const QString& path) const {
        int n = 0;
        for (const StandinRequest& r : m_server.requests())
            if (r.path.endsWith(path))
                ++n;
        return n;
    }
    // Parent directories are made first so nested names such as images/ work; a failing open
    // returns only from this helper.
    void write(const QString& name, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(QDir(m_media.path()).filePath(name)).path());
        QFile file(QDir(m_media.path()).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Replaces the whole settings collection; an empty object leaves no settings document to read.
    void seed(const QJsonObject& settingsDocs) {
        QString error;
        QVERIFY2(m_server.loadSeed(QJsonObject{{"apiKey", kKey},
                                               {"projectId", kProject},
                                               {"collections",
                                                QJsonObject{{"settings", settingsDocs}}}},
                                   &error),
                 qPrintable(error));
    }
    // introVideoUrl carries blanks and a newline around a {{BASE}} placeholder, yet the screen
    // test expects the server's own intro page URL. The banner list includes an empty entry and a
    // missing file, and the screen test expects three banners. The WhatsApp number has a plus and
    // spaces; the subscribe test expects the digits only, "/962795550000".
    QJsonObject demoSettings() const {
        return QJsonObject{
            {"app_config",
             QJsonObject{{"introVideoUrl", "  {{BASE}}/media/pages/intro.html\n"},
                         {"bannerImages", QJsonArray{"{{BASE}}/media/images/banner-1.png", "",
                                                     "{{BASE}}/media/images/missing.png"}},
                         {"introText", "أهلاً بك في منصتك"},
                         {"secondBannerText", ""},
                         {"whatsappNumber", "+962 79 555 0000"}}}};
    }

    // A window holding one item of the module, made from QML text.
    QQuickItem* show(const QString& itemQml, const QSize& size = QSize(1000, 900)) {
        QQmlComponent component(m_engine.get());
        // Window size and the item's QML fill %1, %2 and %3; the qrc URL only names the component.
        component.setData(QStringLiteral("import QtQuick\nimport Quorvel\n"
                                         "Window { width: %1; height: %2; visible: true\n"
                                         "  color: Theme.appBackground\n %3 }")
                              .arg(size.width())
                              .arg(size.height())
                              .arg(itemQml)
                              .toUtf8(),
                          QUrl(QStringLiteral("qrc:/home-test.qml")));
        // Replacing m_window deletes any window from an earlier show() in the same test.
        m_window.reset(component.create());
        auto* window = qobject_cast<QQuickWindow*>(m_window.get());
        // When the QML fails to build, the errors are printed and null is returned, so callers
        // must QVERIFY the result.
        if (!window) {
            qWarning() << component.errorString();
            return nullptr;
        }
        if (!QTest::qWaitForWindowExposed(window))
            return nullptr;
        return findItem(window->contentItem(), QStringLiteral("subject"));
    }
    // Returns null when no window exists, so it is usable after m_window was reset.
    QQuickItem* item(const QString& name) const {
        auto* window = qobject_cast<QQuickWindow*>(m_window.get());
        return window ? findItem(window->contentItem(), name) : nullptr;
    }
    QQuickItem* carousel(const QVariantList& list) {
        // The banners are set after creation, so a later setProperty goes through the same path a
        // change at run time would.
        QQuickItem* c = show(QStringLiteral("BannerCarouselView { objectName: \"subject\"; "
                                            "width: 700 }"));
        if (c)
            c->setProperty("banners", list);
        return c;
    }
    int indexOf(QQuickItem* c) const { return c->property("currentIndex").toInt(); }
    // Calling advance directly steps one banner without waiting the timer's 4.5 s.
    void tick(QQuickItem* c) { QMetaObject::invokeMethod(c, "advance"); }
    // Each position's slot exposes its card through item; null means the slot is missing or holds
    // no card at that moment.
    QQuickItem* slotItem(int position) const {
        QQuickItem* slot = item(QStringLiteral("bannerSlot%1").arg(position));
        return slot ? qvariant_cast<QQuickItem*>(slot->property("item")) : nullptr;
    }
    void click(QQuickItem* target) {
        QVERIFY(target);
        clickCentre(qobject_cast<QQuickWindow*>(m_window.get()), target);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_media.isValid());
        write(QStringLiteral("images/banner-1.png"), png(Qt::darkCyan));
        write(QStringLiteral("images/banner-2.png"), png(Qt::darkMagenta));
        // Text bytes under a .png name, so the request succeeds but decoding fails.
        write(QStringLiteral("images/broken.png"), QByteArray("not an image at all"));
        // A black page and a white page; the web view tests tell a shown page from the engine's
        // light error page by brightness.
        write(QStringLiteral("pages/intro.html"),
              QByteArray("<!DOCTYPE html><html><body style=\"background:#000\"></body></html>"));
        write(QStringLiteral("pages/light.html"),
              QByteArray("<!DOCTYPE html><html><body style=\"background:#fff\"></body></html>"));
        m_server.setMediaDir(m_media.path());
        QVERIFY(m_server.listen());
        seed(demoSettings());
        ClientConfig::setCurrent(
            standinClientConfig(m_server, kKey, kProject, StandinServices::database));
        FirebaseService::configureIfNeeded();
    }
    // A new engine each test means no component survives between tests. Clearing the image cache
    // keeps an image stored by an earlier test from saving the request bannerImageStates counts.
    void init() {
        m_warnings = std::make_unique<QmlWarningsFail>();
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        FastImageCacheManager::installImageProvider(*m_engine);
        FastImageCacheManager::shared().clear();
        m_server.clearRequests();
        AppConstants::setSupportWhatsAppNumber(QStringLiteral("962700000000"));
    }
    // The window goes before its engine; tests that seed other settings get demoSettings back
    // here.
    void cleanup() {
        m_window.reset();
        m_engine.reset();
        UrlOpener::setHandler({});
        AuthService::shared().setCurrentUser(std::nullopt);
        seed(demoSettings());
        m_warnings.reset();
    }

    // ---- the carousel ----

    void ticksMoveRoundTheBanners_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("afterTicks");
        // With three banners, ticks go 1, 2, 0, 1, wrapping after the last; one banner stays at 0,
        // and no banners stays at 0 as well.
        QTest::newRow("one banner") << 1 << QList<int>{0, 0, 0};
        QTest::newRow("three banners") << 3 << QList<int>{1, 2, 0, 1};
        QTest::newRow("no banners") << 0 << QList<int>{0, 0};
    }
    void ticksMoveRoundTheBanners() {
        QFETCH(int, count);
        QFETCH(QList<int>, afterTicks);
        QQuickItem* c = carousel(banners(count));
        QVERIFY(c);
        // The carousel is visible only when it has banners.
        QCOMPARE(c->isVisible(), count > 0);
        QCOMPARE(indexOf(c), 0);
        for (int expected : afterTicks) {
            tick(c);
            QCOMPARE(indexOf(c), expected);
            if (count > 0)
                QTRY_VERIFY(slotItem(expected)); // the shown banner's card is there
        }
        QObject* timer = c->findChild<QObject*>(QStringLiteral("bannerTimer"));
        QVERIFY(timer);
        // The timer repeats every 4500 ms and runs only when there is at least one banner.
        QCOMPARE(timer->property("interval").toInt(), 4500);
        QVERIFY(timer->property("repeat").toBool());
        QCOMPARE(timer->property("running").toBool(), count > 0);
    }

    void aDotSelectsItsBannerAndTheNextTickGoesOn() {
        QQuickItem* c = carousel(banners(3));
        QVERIFY(c);
        click(item(QStringLiteral("bannerDot2")));
        QCOMPARE(indexOf(c), 2);
        // A tick after the dot chose banner 2, the last of three, wraps to 0.
        tick(c);
        QCOMPARE(indexOf(c), 0);
    }

    void dotsMarkTheCurrentBanner() {
        QQuickItem* c = carousel(banners(3));
        QVERIFY(c);
        tick(c);
        for (int i = 0; i < 3; ++i) {
            QQuickItem* dot = item(QStringLiteral("bannerDot%1").arg(i));
            QVERIFY(dot);
            // After one tick banner 1 is current: its dot grows to 10 and takes the primary
            // colour, while the others stay 7 and mostly transparent.
            const qreal side = i == 1 ? 10 : 7;
            QTRY_COMPARE(dot->width(), side);
            QCOMPARE(dot->height(), side);
            const QColor colour = dot->property("color").value<QColor>();
            if (i == 1)
                QTRY_COMPARE(dot->property("color").value<QColor>(), QColor(0x63, 0x66, 0xF1));
            else
                QCOMPARE(colour.alphaF() < 0.5, true);
        }
    }

    // Only the shown banner's card exists once the leaving one has faded.
    void onlyTheShownCardExists() {
        QQuickItem* c = carousel(banners(3));
        QVERIFY(c);
        QVERIFY(slotItem(0));
        QVERIFY(!slotItem(1) && !slotItem(2));
        tick(c);
        // The new card exists as soon as the tick returns, while the old one is removed only after
        // its fade, hence the poll.
        QVERIFY(slotItem(1));
        QTRY_VERIFY(!slotItem(0));
        QVERIFY(!slotItem(2));
    }

    void aShorterListKeepsTheIndexInRange() {
        QQuickItem* c = carousel(banners(3));
        QVERIFY(c);
        click(item(QStringLiteral("bannerDot2")));
        QCOMPARE(indexOf(c), 2);
        // Shrinking from three banners to one while index 2 is shown brings the index back to 0,
        // and a tick keeps it there.
        c->setProperty("banners", banners(1));
        QCOMPARE(indexOf(c), 0);
        QTRY_VERIFY(slotItem(0));
        tick(c);
        QCOMPARE(indexOf(c), 0);
        // An empty list keeps the index at 0 and hides the carousel.
        c->setProperty("banners", QVariantList());
        QCOMPARE(indexOf(c), 0);
        QVERIFY(!c->isVisible());
    }

    void bannerWithoutImageIsADrawnCard() {
        // Banner 0 has a long title and a badge but no image, so it must be a gradient card with a
        // one-line title; banner 1 has neither title nor badge.
        QQuickItem* c = carousel(QVariantList{
            banner("0", {}, QStringLiteral("عنوان طويل جداً لا يتسع له سطر واحد في البطاقة"),
                   QStringLiteral("جديد")),
            banner("1")});
        QVERIFY(c);
        QVERIFY(item(QStringLiteral("bannerGradientCard")));
        QVERIFY(!item(QStringLiteral("cachedBannerImage")));
        QVERIFY(item(QStringLiteral("bannerBadge"))->isVisible());
        QQuickItem* title = item(QStringLiteral("bannerTitle"));
        QVERIFY(title->isVisible());
        QCOMPARE(title->property("maximumLineCount").toInt(), 1);
        QVERIFY(!item(QStringLiteral("bannerSubtitle"))->isVisible());
        tick(c);
        QTRY_VERIFY(!slotItem(0));
        QVERIFY(!item(QStringLiteral("bannerBadge"))->isVisible()); // empty badge: no capsule
        QVERIFY(!item(QStringLiteral("bannerTitle"))->isVisible());
    }

    void bannerImageStates_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("loads");
        // A real PNG loads; a missing file and a file that is not an image both end without an
        // image.
        QTest::newRow("image") << "images/banner-2.png" << true;
        QTest::newRow("missing: error status with a text body") << "images/missing.png" << false;
        QTest::newRow("not an image") << "images/broken.png" << false;
    }
    void bannerImageStates() {
        QFETCH(QString, path);
        QFETCH(bool, loads);
        const QVariantList list{banner("0", media(path)), banner("1")};
        // Each pass builds a new carousel with the same engine and image cache. A loaded image is
        // fetched once over both passes; a failure is fetched again, giving one request after the
        // first pass and two after the second.
        for (int showing = 1; showing <= 2; ++showing) {
            QQuickItem* c = carousel(list);
            QVERIFY(c);
            QQuickItem* image = item(QStringLiteral("cachedBannerImage"));
            QVERIFY(image);
            // Results are only compared once loading has ended, which may take up to 10 s.
            QTRY_VERIFY_WITH_TIMEOUT(!image->property("isLoading").toBool(), 10000);
            QCOMPARE(image->property("hasImage").toBool(), loads);
            QCOMPARE(item(QStringLiteral("bannerImageSymbol"))->isVisible(), !loads);
            QCOMPARE(item(QStringLiteral("bannerImage"))->isVisible(), loads);
            // A stored image answers again without a request; a failure is asked again.
            QCOMPARE(requestsFor(QStringLiteral("/") + path), loads ? 1 : showing);
        }
    }

    void theLoadingStateShowsItsText() {
        StandinFault slow;
        // A 1.5 s delay on the image keeps it loading long enough to see the loading text, which
        // must hide once the image arrives.
        slow.delayMs = 1500;
        m_server.setFault(QStringLiteral("/media/images/banner-1.png"), slow);
        QQuickItem* c = carousel(QVariantList{banner("0", media("images/banner-1.png"))});
        QVERIFY(c);
        QQuickItem* image = item(QStringLiteral("cachedBannerImage"));
        QVERIFY(image->property("isLoading").toBool());
        QVERIFY(item(QStringLiteral("bannerImageLoadingText"))->isVisible());
        QCOMPARE(item(QStringLiteral("bannerImageLoadingText"))->property("text").toString(),
                 QStringLiteral("جاري تحميل البانر..."));
        QTRY_VERIFY_WITH_TIMEOUT(image->property("hasImage").toBool(), 10000);
        QVERIFY(!item(QStringLiteral("bannerImageLoadingText"))->isVisible());
        m_server.clearFaults();
    }

    // ---- the screen ----

    void theScreenForEachStudent_data() {
        // The subscription card shows for rows 0 and 1, and is hidden only for a subscribed
        // student.
        QTest::addColumn<int>("who"); // 0: none yet, 1: unsubscribed, 2: subscribed
        QTest::newRow("no student yet") << 0;
        QTest::newRow("unsubscribed student") << 1;
        QTest::newRow("subscribed student") << 2;
    }
    void theScreenForEachStudent() {
        QFETCH(int, who);
        if (who > 0)
            AuthService::shared().setCurrentUser(student(who == 2));
        QQuickItem* home = show(QStringLiteral("StudentHomeView { objectName: \"subject\"; "
                                               "anchors.fill: parent }"));
        QVERIFY(home);
        auto* vm = qvariant_cast<StudentHomeViewModel*>(home->property("viewModel"));
        QVERIFY(vm);
        // Checks wait until the settings read has answered, up to 10 s.
        QTRY_VERIFY_WITH_TIMEOUT(vm->hasSettings(), 10000);

        QCOMPARE(item(QStringLiteral("subscriptionCard"))->isVisible(), who != 2);
        QVERIFY(item(QStringLiteral("homeCarousel"))->isVisible());
        // demoSettings lists three banner entries, so the carousel counts three.
        QCOMPARE(item(QStringLiteral("homeCarousel"))->property("count").toInt(), 3);
        QCOMPARE(item(QStringLiteral("welcomeText"))->property("text").toString(),
                 QStringLiteral("أهلاً بك في منصتك"));
        QCOMPARE(item(QStringLiteral("infoCard1"))->findChild<QQuickItem*>("infoBody")
                     ->property("text").toString(),
                 StudentHomeViewModel::builtInFeaturesText());
        QVERIFY(item(QStringLiteral("introVideoCard"))->isVisible());

        // The intro page: the stand-in's page, loaded once.
        QQuickItem* loader = item(QStringLiteral("youTubeSurfaceLoader"));
        QVERIFY(loader);
        QTRY_VERIFY(qvariant_cast<QObject*>(loader->property("item")));
        QObject* web = qvariant_cast<QObject*>(loader->property("item"));
        QCOMPARE(web->property("loadCount").toInt(), 1);
        QTRY_COMPARE(web->property("url").toUrl(), QUrl(media("pages/intro.html")));
        // Another published change and a resize leave the page alone.
        AuthService::shared().setCurrentUser(student(who != 2));
        qobject_cast<QQuickWindow*>(m_window.get())->resize(1200, 900);
        QTest::qWait(50);
        QCOMPARE(web->property("loadCount").toInt(), 1);
    }

    // What the screen shows first is whole: with settings kept from an earlier read, their
    // banners, video and texts at once, the read changing nothing; with none kept, nothing of
    // the content until the read answers (never the screen's own texts and then the
    // settings'), or until the hold is over when the read is slow.
    void theFirstStateShownIsWhole_data() {
        QTest::addColumn<bool>("kept");
        QTest::addColumn<int>("readDelayMs");
        QTest::newRow("settings kept") << true << 1500;
        QTest::newRow("nothing kept") << false << 1500;
        // This row's read outlasts kHoldMs by 1.5 s, so the hold ends before the read answers.
        QTest::newRow("nothing kept, read slower than the hold")
            << false << StudentHomeViewModel::kHoldMs + 1500;
    }
    void theFirstStateShownIsWhole() {
        QFETCH(bool, kept);
        QFETCH(int, readDelayMs);
        AuthService::shared().setCurrentUser(student(true));
        const QString home = QStringLiteral("StudentHomeView { objectName: \"subject\"; "
                                            "anchors.fill: parent }");
        // Removing the client's cache directory means stored settings exist only when the kept
        // branch makes them.
        QDir(FirestoreClient::cacheDirectory()).removeRecursively();
        if (kept) { // an earlier visit's read
            QQuickItem* first = show(home);
            QVERIFY(first);
            auto* vm = qvariant_cast<StudentHomeViewModel*>(first->property("viewModel"));
            QTRY_VERIFY_WITH_TIMEOUT(vm->hasSettings() && !vm->isLoading(), 10000);
            // Closing the first window leaves the settings it read in the cache for the next
            // visit.
            m_window.reset();
        }
        StandinFault slow;
        slow.delayMs = readDelayMs;
        m_server.setFault(QStringLiteral("/documents/settings"), slow);
        // The guard clears the delay however the test ends, including a failing check.
        const auto noFaults = qScopeGuard([this] { m_server.clearFaults(); });

        QQuickItem* view = show(home);
        QVERIFY(view);
        auto* vm = qvariant_cast<StudentHomeViewModel*>(view->property("viewModel"));
        // Right after show the delayed read is still pending.
        QVERIFY(vm->isLoading());
        QQuickItem* content = item(QStringLiteral("homeScroll"));
        QVERIFY(content);
        QQuickItem* welcome = item(QStringLiteral("welcomeText"));
        // The spies start after the first state is shown, so they count only what the answered
        // read changes.
        QSignalSpy texts(welcome, SIGNAL(textChanged(QString)));
        QSignalSpy banners(vm, &StudentHomeViewModel::bannersChanged);
        if (kept) {
            QVERIFY(content->isVisible());
            QCOMPARE(welcome->property("text").toString(), QStringLiteral("أهلاً بك في منصتك"));
            QVERIFY(item(QStringLiteral("homeCarousel"))->isVisible());
            QCOMPARE(item(QStringLiteral("homeCarousel"))->property("count").toInt(), 3);
            QVERIFY(item(QStringLiteral("introVideoCard"))->isVisible());
        } else {
            QVERIFY2(!content->isVisible(), "the screen's own texts show before the settings");
        }
        if (readDelayMs > StudentHomeViewModel::kHoldMs) {
            // Held no longer than that: the screen's own texts, the read still going.
            QTRY_VERIFY_WITH_TIMEOUT(content->isVisible(), StudentHomeViewModel::kHoldMs + 1000);
            QVERIFY(vm->isLoading());
            QCOMPARE(welcome->property("text").toString(),
                     StudentHomeViewModel::builtInWelcomeText());
        }
        // Allows the read's own delay plus 10 s before giving up.
        QTRY_VERIFY_WITH_TIMEOUT(!vm->isLoading(), readDelayMs + 10000);
        QVERIFY(content->isVisible());
        QCOMPARE(welcome->property("text").toString(), QStringLiteral("أهلاً بك في منصتك"));
        QVERIFY(item(QStringLiteral("homeCarousel"))->isVisible());
        QVERIFY(item(QStringLiteral("introVideoCard"))->isVisible());
        if (kept) { // the read found what was kept: nothing on the screen changed
            QCOMPARE(texts.count(), 0);
            QCOMPARE(banners.count(), 0);
        }
    }

    void subscribeButtonOpensTheChatOfTheSettings() {
        AuthService::shared().setCurrentUser(student(false));
        QList<QUrl> opened;
        // Opened URLs are recorded instead of handled, and true reports each open as done.
        UrlOpener::setHandler([&opened](const QUrl& url) {
            opened << url;
            return true;
        });
        QQuickItem* home = show(QStringLiteral("StudentHomeView { objectName: \"subject\"; "
                                               "anchors.fill: parent }"));
        QVERIFY(home);
        auto* vm = qvariant_cast<StudentHomeViewModel*>(home->property("viewModel"));
        QTRY_VERIFY_WITH_TIMEOUT(vm->hasSettings(), 10000);
        click(item(QStringLiteral("subscribeWhatsAppButton")));
        QCOMPARE(opened.size(), 1);
        // The number from the settings, stripped to digits, wins over the one set by AppConstants
        // in init.
        QCOMPARE(opened.first().path(), QStringLiteral("/962795550000"));
    }

    void withoutSettingsTheScreenShowsItsOwnTexts() {
        // With no settings document the read still ends, and only the screen's built-in texts may
        // show.
        seed(QJsonObject{});
        AuthService::shared().setCurrentUser(student(true));
        QQuickItem* home = show(QStringLiteral("StudentHomeView { objectName: \"subject\"; "
                                               "anchors.fill: parent }"));
        QVERIFY(home);
        auto* vm = qvariant_cast<StudentHomeViewModel*>(home->property("viewModel"));
        QTRY_VERIFY_WITH_TIMEOUT(!vm->isLoading(), 10000);
        QVERIFY(!item(QStringLiteral("homeCarousel"))->isVisible());
        QVERIFY(!item(QStringLiteral("introVideoCard"))->isVisible());
        // With no intro link the loader item is not created at all, so no web engine page is made.
        QVERIFY(!item(QStringLiteral("youTubeSurfaceLoader"))); // no web engine at all
        // The subscription card is hidden here because the student is subscribed, not because
        // settings are missing.
        QVERIFY(!item(QStringLiteral("subscriptionCard"))->isVisible());
        QCOMPARE(item(QStringLiteral("welcomeText"))->property("text").toString(),
                 StudentHomeViewModel::builtInWelcomeText());
        QCOMPARE(item(QStringLiteral("infoCard0"))->findChild<QQuickItem*>("infoBody")
                     ->property("text").toString(),
                 QStringLiteral("• توجيهي علمي (فصل أول وفصل ثاني)\n• توجيهي أدبي (فصل أول وفصل "
                                "ثاني)"));
    }


    // The web engine's own error page (light, in English) never shows in the card: a page that
    // fails to load is hidden, and a frame of the embed page that fails stays empty. A page
    // that loads shows, so the light page of a failure would be seen.
    void aPageThatFailsShowsTheCardsOwnFrame_data() {
        QTest::addColumn<QString>("link"); // {REFUSED}: an origin where nothing listens
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<bool>("light");
        // light.html loads and is white; a refused address and a missing page must hide the view;
        // a YouTube link is shown but stays dark, because its embed origin is refused.
        QTest::newRow("page that loads") << media("pages/light.html") << false << true;
        QTest::newRow("page at a refused address")
            << "{REFUSED}/pages/intro.html" << true << false;
        QTest::newRow("page that is gone") << media("pages/gone.html") << true << false;
        QTest::newRow("video whose frame is refused")
            << "https://www.youtube.com/watch?v=abc" << false << false;
    }
    void aPageThatFailsShowsTheCardsOwnFrame() {
        QFETCH(QString, link);
        QFETCH(bool, hidden);
        QFETCH(bool, light);
        // Listening on an OS-chosen port and then closing it gives an address where connections
        // are refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QString refused = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
        closed.close(); // nothing listens there now
        // The current config is copied so the scope guard can put it back after the embed origin
        // is changed.
        const ClientConfig config = ClientConfig::current();
        ClientConfig embedRefused = config;
        embedRefused.youTubeEmbedOrigin = refused;
        ClientConfig::setCurrent(embedRefused);
        const auto restore = qScopeGuard([&config] { ClientConfig::setCurrent(config); });

        // The {REFUSED} placeholder in the link is replaced with that refused origin.
        QQuickItem* frame = show(QStringLiteral("YouTubeWebView { objectName: \"subject\"; "
                                                "width: 400; height: 240; urlString: \"%1\" }")
                                     .arg(QString(link).replace(QStringLiteral("{REFUSED}"),
                                                                refused)));
        QVERIFY(frame);
        QQuickItem* loader = item(QStringLiteral("youTubeSurfaceLoader"));
        QTRY_VERIFY(qvariant_cast<QQuickItem*>(loader->property("item")));
        auto* web = qvariant_cast<QQuickItem*>(loader->property("item"));
        auto* window = qobject_cast<QQuickWindow*>(m_window.get());
        if (hidden) {
            // A failing page can take long to give up, so hiding is awaited for up to 30 s.
            QTRY_VERIFY_WITH_TIMEOUT(!web->isVisible(), 30000);
        } else {
            QVERIFY(waitForWebPaint(web));
            QVERIFY(web->isVisible());
        }
        // Light means shareAbove with threshold 150 over the frame's area exceeds 0.5; otherwise
        // shareAbove with threshold 40 must be exactly zero, so no light error page shows.
        if (light)
            QTRY_VERIFY(shareAbove(window->grabWindow(), sceneRectOf(frame), 150) > 0.5);
        else
            QCOMPARE(shareAbove(window->grabWindow(), sceneRectOf(frame), 40), 0.0);

        // A new link shows its page again.
        frame->setProperty("urlString", media("pages/light.html"));
        QTRY_VERIFY_WITH_TIMEOUT(web->isVisible(), 30000);
        QVERIFY(waitForWebPaint(web));
        QTRY_VERIFY(shareAbove(window->grabWindow(), sceneRectOf(frame), 150) > 0.5);
    }

    void aLinkOfBlanksShowsTheCardWithoutAPage() {
        // A link of blanks only still counts as settings, so the intro card shows, but its loader
        // stays inactive and no page loads.
        seed(QJsonObject{{"app_config", QJsonObject{{"introVideoUrl", "   "}}}});
        QQuickItem* home = show(QStringLiteral("StudentHomeView { objectName: \"subject\"; "
                                               "anchors.fill: parent }"));
        QVERIFY(home);
        auto* vm = qvariant_cast<StudentHomeViewModel*>(home->property("viewModel"));
        QTRY_VERIFY_WITH_TIMEOUT(vm->hasSettings(), 10000);
        QVERIFY(item(QStringLiteral("introVideoCard"))->isVisible());
        QQuickItem* loader = item(QStringLiteral("youTubeSurfaceLoader"));
        QVERIFY(loader);
        QVERIFY(!loader->property("active").toBool());
    }
};

// main is written by hand because QTEST_MAIN would create the application object before the web
// engine could be set up.
int main(int argc, char* argv[]) {
    // The web engine must be set up before the application object.
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    TestHomeScreen test;
    // Records this file's directory as the test's source path, which QFINDTESTDATA uses to look up
    // test data.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_homescreen.moc"
