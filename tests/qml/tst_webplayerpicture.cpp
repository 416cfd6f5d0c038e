// Web lessons show their picture in the shell's player: the page script stretches a hosted
// player over the window on black with the picture fitted, and what such players lay around
// their video (control bars, overlays, nested player boxes, frames, a label badge) does not
// cover it. Judged by the drawn pixels of a test video whose left half is one known colour and
// whose right half another, played by pages shaped like real players and by the demo's pages.
#include "NetworkState.h"
#include "QmlTestSupport.h"
#include "StandinServer.h"
#include "TestSupport.h"
#include "models/CourseModel.h"
#include "platform/ClientConfig.h"
#include "services/AuthService.h"
#include "services/VideoPlayerManager.h"
#include "viewmodels/MainShellViewModel.h"
#include "viewmodels/PlayerControlsTimer.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <cstdlib>
#include <memory>

namespace {

const QUrl kShellUrl(QStringLiteral("qrc:/qt/qml/Quorvel/qml/Shell/MainShellView.qml"));
constexpr int kPageTimeout = 30000;
const QSize kWindow(1000, 650);
// The video's two halves; it is three times as wide as high, so in the window it is fitted
// with black bars above and below it, taller than the top bar.
const QColor kLeft(0xD0, 0x20, 0x20);
const QColor kRight(0x20, 0x40, 0xD0);

UserModel student() {
    return UserModel(QStringLiteral("uid-5"), QStringLiteral("سارة خالد"),
                     QStringLiteral("sara@example.com"), QStringLiteral("0790000005"),
                     QStringLiteral("student"), QStringLiteral("توجيهي علمي فصل اول"), true, {});
}

bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    return process.waitForFinished(300000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

bool writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The share (0 to 1) of the pixels of `area` within `tolerance` of `color` in every channel.
double shareNear(const QImage& image, const QRect& area, const QColor& color, int tolerance) {
    const QRect inside = area.intersected(image.rect());
    if (inside.isEmpty())
        return 0;
    qint64 near = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) <= tolerance &&
                std::abs(c.green() - color.green()) <= tolerance &&
                std::abs(c.blue() - color.blue()) <= tolerance)
                ++near;
        }
    return double(near) / (qint64(inside.width()) * inside.height());
}

// A page of the hosted player's site, with the test video as its source.
QByteArray hostedPage(const QByteArray& body) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>player</title></head>"
           "<body>" +
           body + "</body></html>";
}
const QByteArray kVideo =
    "<video src=\"/media/lessons/player-demo.mp4\" autoplay muted loop playsinline></video>";

} // namespace

class TestWebPlayerPicture : public QObject {
    Q_OBJECT

    TempHome m_home;
    QTemporaryDir m_media;
    std::unique_ptr<StandinServer> m_server;
    std::unique_ptr<QmlWarningsFail> m_warnings;
    std::unique_ptr<QQuickView> m_view;

    QQuickItem* item(const QString& name) const {
        return requireItem(m_view->contentItem(), name);
    }

private slots:
    void initTestCase() {
        holdNetworkState(true);
        QVERIFY(parkPointer());
        // The shell's sections read their data when shown; nothing answers them here.
        ClientConfig config = ClientConfig::builtIn();
        const QUrl nowhere(QStringLiteral("http://127.0.0.1:9"));
        config.authBaseUrl = config.secureTokenBaseUrl = config.firestoreBaseUrl = nowhere;
        config.googleAuthBaseUrl = config.googleTokenBaseUrl = nowhere;
        ClientConfig::setCurrent(config);

        // The lesson the demo's web pages play, made first so that the demo's maker keeps it.
        const QString video = m_media.filePath(QStringLiteral("lessons/player-demo.mp4"));
        QVERIFY(QDir().mkpath(QFileInfo(video).path()));
        const auto colour = [](const QColor& c) {
            return QStringLiteral("color=c=0x%1:s=240x160:r=24:d=3")
                .arg(c.name().mid(1).toUpper());
        };
        QVERIFY(run(QStringLiteral("ffmpeg"),
                    {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                     QStringLiteral("error"), QStringLiteral("-nostdin"), QStringLiteral("-y"),
                     QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     colour(kLeft), QStringLiteral("-f"), QStringLiteral("lavfi"),
                     QStringLiteral("-i"), colour(kRight), QStringLiteral("-filter_complex"),
                     QStringLiteral("hstack"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                     QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                     QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                     QStringLiteral("-movflags"), QStringLiteral("+faststart"), video}));
        // The demo's hosted-player and video-site pages, made by the demo's own maker for the
        // one lesson they play.
        const QString seed = m_media.filePath(QStringLiteral("seed.json"));
        QVERIFY(writeFile(seed, "{\"mp4Url\": \"{{BASE}}/media/lessons/player-demo.mp4\"}\n"));
        QVERIFY(run(QStringLiteral("bash"),
                    {QStringLiteral(QUORVEL_SOURCE_DIR "/scripts/make-demo-media"),
                     m_media.path(), seed}));
        QVERIFY(QFile::exists(m_media.filePath(QStringLiteral("play.gumlet.io/embed/player-demo.html"))));
        QVERIFY(QFile::exists(m_media.filePath(QStringLiteral("pages/youtube-embed.html"))));

        // Pages shaped like real players.
        const QString embed = m_media.filePath(QStringLiteral("play.gumlet.io/embed/"));
        QVERIFY(writeFile(
            embed + QStringLiteral("control-bar.html"),
            hostedPage("<div class=\"vjs-box\">" + kVideo +
                       "<div class=\"vjs-control-bar\" style=\"height:40px;background:#222\">"
                       "<button>play</button></div>"
                       "<div class=\"vjs-overlay\" style=\"background:rgba(0,0,0,.6)\"></div>"
                       "</div>")));
        QVERIFY(writeFile(
            embed + QStringLiteral("nested-players.html"),
            hostedPage("<div id=\"player-root\" class=\"player-wrapper\" style=\"background:#111\">"
                       "<div class=\"player-container\" style=\"background:#111\">"
                       "<div class=\"player-media\">" +
                       kVideo +
                       "</div><div class=\"player-controls\" style=\"background:#333\"></div>"
                       "</div><div class=\"player-poster\" style=\"background:#000\"></div>"
                       "</div>")));
        QVERIFY(writeFile(
            embed + QStringLiteral("framed.html"),
            hostedPage("<div class=\"player-frame\"><iframe src=\"framed-inner.html\" "
                       "allow=\"autoplay\"></iframe></div>"
                       "<div class=\"player-overlay\" style=\"background:#000\"></div>"
                       "<iframe src=\"about:blank\" style=\"width:1px;height:1px\"></iframe>")));
        QVERIFY(writeFile(embed + QStringLiteral("framed-inner.html"),
                          hostedPage("<main>" + kVideo +
                                     "<section class=\"controls\" style=\"background:#222\">"
                                     "</section></main>")));

        m_server = std::make_unique<StandinServer>();
        m_server->setMediaDir(m_media.path());
        QVERIFY(m_server->listen());
    }
    void init() {
        m_warnings = std::make_unique<QmlWarningsFail>();
        AuthService::shared().setCurrentUser(student());
        VideoPlayerManager::shared().stop();
        MainShellViewModel::setLogoPathForTesting(QStringLiteral("/nonexistent/logo.png"));
    }
    void cleanup() {
        m_view.reset();
        VideoPlayerManager::shared().stop();
        AuthService::shared().setCurrentUser(std::nullopt);
        MainShellViewModel::setLogoPathForTesting({});
        m_warnings.reset();
    }

    void pictureShows_data() {
        QTest::addColumn<QString>("page");
        QTest::newRow("video, control bar, overlay")
            << QStringLiteral("play.gumlet.io/embed/control-bar.html");
        QTest::newRow("nested player boxes")
            << QStringLiteral("play.gumlet.io/embed/nested-players.html");
        QTest::newRow("video in a frame of the page")
            << QStringLiteral("play.gumlet.io/embed/framed.html");
        QTest::newRow("demo hosted player")
            << QStringLiteral("play.gumlet.io/embed/player-demo.html");
        QTest::newRow("demo video site") << QStringLiteral("pages/youtube-embed.html");
    }
    void pictureShows() {
        QFETCH(QString, page);
        QVERIFY2(loadModuleView(m_view, kShellUrl, kWindow, {}, "playerSurfaceKeeper").isEmpty(),
                 "the shell did not load");
        // Tests side by side share one display and lay their windows from its top left; one
        // that covered this window wholly would make the web engine take the page for hidden
        // and stop drawing its video. Here part of it always shows, clear of the corner where
        // the pointer rests.
        m_view->setPosition(900, 420);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));

        VideoPlayerManager::shared().play(
            VideoItem(QStringLiteral("w1"), QStringLiteral("عرض طرق التشغيل"),
                      m_server->baseUrl() + QStringLiteral("/media/") + page, QString(), 0, 1,
                      false, std::nullopt, std::nullopt));
        QQuickItem* player = nullptr;
        QTRY_VERIFY((player = findItem(m_view->contentItem(), QStringLiteral("videoPlayerView"))));
        QCOMPARE(player->size(), QSizeF(kWindow));
        // The controls stay as they are for the run; they cover only the top bar here.
        auto* controls = qvariant_cast<PlayerControlsTimer*>(player->property("controls"));
        QVERIFY(controls);
        controls->setHideDelay(3600 * 1000);
        QQuickItem* web = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((web = findItem(player, QStringLiteral("webSurface"))),
                                 kPageTimeout);
        QCOMPARE(player->property("contentState").toString(), QStringLiteral("web"));
        QVERIFY(waitForWebPaint(web, kPageTimeout));

        // The fitted picture: a band across the window's middle, its left part one colour and
        // its right part the other; black above the picture, below the top bar.
        const QRect area = sceneRectOf(web);
        QCOMPARE(area.size(), kWindow);
        const int pictureTop = area.height() / 2 - area.width() / 6;
        const int topBar = int(item(QStringLiteral("topBar"))->height());
        QVERIFY(topBar + 20 < pictureTop);
        const QRect left(area.width() / 20, area.height() / 2 - 60, area.width() * 2 / 5, 120);
        const QRect right = left.translated(area.width() / 2, 0);
        const QRect barAbove(0, topBar + 4, area.width(), pictureTop - topBar - 12);
        double l = 0, r = 0, black = 0;
        QImage shot;
        const bool seen = QTest::qWaitFor(
            [&] {
                shot = m_view->grabWindow();
                l = shareNear(shot, left, kLeft, 40);
                r = shareNear(shot, right, kRight, 40);
                black = 1 - shareAbove(shot, barAbove, 30);
                return l > 0.95 && r > 0.95 && black > 0.98;
            },
            kPageTimeout);
        if (!seen) {
            const QString file = QStringLiteral(QUORVEL_BINARY_DIR "/webplayerpicture-%1.png")
                                     .arg(QString::fromLatin1(QTest::currentDataTag())
                                              .replace(QLatin1Char(' '), QLatin1Char('-'))
                                              .remove(QLatin1Char(',')));
            shot.save(file);
            qWarning("the window: %s", qPrintable(file));
        }
        QVERIFY2(seen, qPrintable(QStringLiteral("left colour %1, right colour %2, black above %3")
                                      .arg(l)
                                      .arg(r)
                                      .arg(black)));
    }
};

int main(int argc, char* argv[]) {
    // Without a session bus the web engine starts dbus-launch for a page that plays a video
    // with sound on, and waits for it at exit; an address that fails at once spares the wait.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/session-bus");
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    TestWebPlayerPicture test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_webplayerpicture.moc"
