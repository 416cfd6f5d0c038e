// Runs on the test's own X server, whose monitors the cases add and change as docking a laptop
// to a monitor would. Scales follow the monitors' physical size (QT_USE_PHYSICAL_DPI).
#include "platform/RenderSetup.h"

#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QRasterWindow>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <memory>

namespace {

const QString kSecond = QStringLiteral("quorvel-second");

bool xrandr(const QStringList& arguments) {
    QProcess p;
    p.start(QStringLiteral("xrandr"), arguments);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A monitor right of the first one's middle, 960 × 540 pixels, `millimetres` wide: 127 mm is
// about 192 pixels an inch, twice the usual, and 254 mm the usual 96.
bool setSecondMonitor(int millimetres) {
    return xrandr({QStringLiteral("--setmonitor"), kSecond,
                   QStringLiteral("960/%1x540/%2+960+0").arg(millimetres).arg(millimetres * 9 / 16),
                   QStringLiteral("none")});
}

QFont::HintingPreference madeTextsHinting() {
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nText { text: \"نص\" }\n", QUrl());
    std::unique_ptr<QObject> text(component.create());
    return text ? text->property("font").value<QFont>().hintingPreference()
                : QFont::PreferDefaultHinting;
}

} // namespace

class TestRenderSetup : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { xrandr({QStringLiteral("--delmonitor"), kSecond}); }

    void softwareRenderers_data() {
        QTest::addColumn<QByteArray>("renderer");
        QTest::addColumn<bool>("software");
        QTest::newRow("llvmpipe") << QByteArray("llvmpipe (LLVM 15.0.6, 256 bits)") << true;
        QTest::newRow("softpipe") << QByteArray("softpipe") << true;
        QTest::newRow("swrast") << QByteArray("Software Rasterizer (swrast)") << true;
        // Mesa's hardware drivers name LLVM too: only the rasteriser's own name counts.
        QTest::newRow("radeonsi")
            << QByteArray("AMD Radeon RX 580 (radeonsi, polaris10, LLVM 15.0.6, DRM 3.49)") << false;
        QTest::newRow("intel") << QByteArray("Mesa Intel(R) UHD Graphics 620 (KBL GT2)") << false;
        QTest::newRow("nvidia") << QByteArray("NVIDIA GeForce GTX 1060/PCIe/SSE2") << false;
        QTest::newRow("no answer") << QByteArray() << false;
    }
    void softwareRenderers() {
        QFETCH(QByteArray, renderer);
        QFETCH(bool, software);
        QCOMPARE(RenderSetup::isSoftwareRenderer(renderer), software);
    }

    // The render loop follows the driver the windows get, and a loop named by the user stays.
    void renderLoopFollowsTheDriver() {
        const QByteArray renderer = RenderSetup::openGLRenderer();
        QVERIFY2(!renderer.isEmpty(), "no OpenGL driver answered");
        qunsetenv("QSG_RENDER_LOOP");
        RenderSetup::configure();
        QCOMPARE(qgetenv("QSG_RENDER_LOOP"),
                 RenderSetup::isSoftwareRenderer(renderer) ? QByteArray("basic") : QByteArray());
        QCOMPARE(QQuickWindow::textRenderType(), QQuickWindow::NativeTextRendering);

        qputenv("QSG_RENDER_LOOP", "threaded");
        RenderSetup::configure();
        QCOMPARE(qgetenv("QSG_RENDER_LOOP"), QByteArray("threaded"));
        qunsetenv("QSG_RENDER_LOOP");
    }

    // Glyphs are hinted while any screen is scaled, from the start or later: a monitor added at
    // twice the scale turns hinting on, its going turns it off, and one added at the usual
    // scale leaves it off.
    void hintingFollowsTheScreens() {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xrandr")).isEmpty(),
                 "xrandr is needed to add a monitor");
        RenderSetup::configure();
        QVERIFY2(!RenderSetup::scalesAnyScreen(), "the test's display is scaled from the start");
        const QFont::HintingPreference unscaled = QGuiApplication::font().hintingPreference();
        QVERIFY(unscaled != QFont::PreferFullHinting);

        for (int round = 0; round < 2; ++round) {
            QVERIFY(setSecondMonitor(127));
            QTRY_COMPARE(QGuiApplication::screens().size(), 2);
            QVERIFY(RenderSetup::scalesAnyScreen());
            QTRY_COMPARE(QGuiApplication::font().hintingPreference(), QFont::PreferFullHinting);
            QCOMPARE(madeTextsHinting(), QFont::PreferFullHinting);

            QVERIFY(xrandr({QStringLiteral("--delmonitor"), kSecond}));
            QTRY_COMPARE(QGuiApplication::screens().size(), 1);
            QTRY_COMPARE(QGuiApplication::font().hintingPreference(), unscaled);
            QCOMPARE(madeTextsHinting(), unscaled);
        }
        QVERIFY(setSecondMonitor(254));
        QTRY_COMPARE(QGuiApplication::screens().size(), 2);
        QVERIFY(!RenderSetup::scalesAnyScreen());
        QTest::qWait(100);
        QCOMPARE(QGuiApplication::font().hintingPreference(), unscaled);
    }

    // An expose that changes no size (a window that covered this one goes) has one frame more
    // drawn after the first: two at least, and then the window rests.
    void exposeWithoutResizeDrawsOneFrameMore() {
        // Counted on the loop that draws on this thread, chosen with the first window.
        qputenv("QSG_RENDER_LOOP", "basic");
        QQuickWindow window;
        window.setColor(Qt::darkCyan);
        window.setGeometry(100, 100, 320, 240);
        RenderSetup::redrawAfterResize(&window);
        int swapped = 0;
        connect(&window, &QQuickWindow::frameSwapped, this, [&swapped] { ++swapped; });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(swapped >= 2);
        // Settled: nothing more is drawn while nothing happens.
        QTest::qWait(300);
        swapped = 0;
        QTest::qWait(200);
        QCOMPARE(swapped, 0);

        QRasterWindow cover;
        cover.setFlag(Qt::FramelessWindowHint);
        cover.setGeometry(window.geometry());
        cover.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cover));
        QTest::qWait(100);
        const QSize size = window.size();
        swapped = 0;
        cover.hide();
        QTRY_VERIFY(swapped >= 2);
        // And then it rests: a busy machine may deliver the uncovering as more than one expose,
        // each drawn twice, but the frames stop.
        bool rested = false;
        QElapsedTimer clock;
        clock.start();
        while (!rested && clock.elapsed() < 10000) {
            const int drawn = swapped;
            QTest::qWait(300);
            rested = swapped == drawn;
        }
        QVERIFY2(rested, qPrintable(QString::number(swapped)));
        QCOMPARE(window.size(), size);
    }
};

int main(int argc, char** argv) {
    // The scale of each monitor follows its size in pixels and millimetres, which the cases set.
    qputenv("QT_USE_PHYSICAL_DPI", "1");
    QGuiApplication app(argc, argv);
    TestRenderSetup test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_rendersetup.moc"
