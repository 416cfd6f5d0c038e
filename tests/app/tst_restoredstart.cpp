// A start with a kept session, composed as the program composes it: the window of Main.qml made
// hidden with the saved student already restored, so the shell is its first screen, and shown
// afterwards. The media stack's warm-up waits for that window's first frame.
#include "QmlTestSupport.h"
#include "TestSupport.h"
#include "platform/ClientConfig.h"
#include "platform/MediaWarmUp.h"
#include "services/AuthService.h"
#include "services/FastImageCacheManager.h"
#include "services/FirebaseService.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>
#include <atomic>

class TestRestoredStart : public QObject {
    Q_OBJECT

    TempHome m_home;

private slots:
    void initTestCase() {
        // Every service at an address nobody answers on: the home screen's read fails at once.
        ClientConfig config = ClientConfig::builtIn();
        config.apiKey = QStringLiteral("restored-start");
        config.projectId = QStringLiteral("restored-start");
        const QUrl nowhere(QStringLiteral("http://127.0.0.1:9"));
        config.authBaseUrl = config.secureTokenBaseUrl = config.firestoreBaseUrl = nowhere;
        config.googleAuthBaseUrl = config.googleTokenBaseUrl = nowhere;
        ClientConfig::setCurrent(config);
        FirebaseService::configureIfNeeded();
    }

    void mediaWarmUpWaitsForTheFirstFrame() {
        QVERIFY2(!MediaWarmUp::hasStarted(), "the warm-up ran before the test");
        AuthService::shared().setCurrentUser(UserModel(
            QStringLiteral("uid-restored"), QStringLiteral("طالب محفوظ"),
            QStringLiteral("kept@example.org"), QStringLiteral("0790000003"),
            QStringLiteral("student"), QStringLiteral("توجيهي علمي فصل اول"), true, {}));

        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        FastImageCacheManager::installImageProvider(engine);
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Quorvel/qml/Main.qml")));
        QCOMPARE(engine.rootObjects().size(), 1);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
        QVERIFY(window);
        QVERIFY(!window->isVisible());
        QVERIFY2(findItem(window->contentItem(), QStringLiteral("mainShell")),
                 "the shell is not the first screen");

        // Made and waiting while the window is not yet shown.
        QTest::qWait(300);
        QVERIFY2(!MediaWarmUp::hasStarted(), "the warm-up started before the window was shown");

        // The first frame may be reported from a render thread.
        std::atomic<int> frames{0};
        std::atomic<bool> startedByFirstFrame{false};
        connect(
            window, &QQuickWindow::frameSwapped, this,
            [&] {
                if (frames++ == 0)
                    startedByFirstFrame = MediaWarmUp::hasStarted();
            },
            Qt::DirectConnection);
        window->show();
        QTRY_VERIFY_WITH_TIMEOUT(frames > 0, 30000);
        QVERIFY2(!startedByFirstFrame, "the warm-up started before the first frame");
        QTRY_VERIFY_WITH_TIMEOUT(MediaWarmUp::hasStarted(), 10000);

        disconnect(window, nullptr, this, nullptr);
        AuthService::shared().setCurrentUser(std::nullopt);
    }
};

int main(int argc, char* argv[]) {
    // As the program sets up its windows.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    TestRestoredStart test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_restoredstart.moc"
