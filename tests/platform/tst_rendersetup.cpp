#include "platform/RenderSetup.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QTest>

class TestRenderSetup : public QObject {
    Q_OBJECT

private slots:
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
};

QTEST_MAIN(TestRenderSetup)
#include "tst_rendersetup.moc"
