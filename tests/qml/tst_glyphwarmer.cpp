#include "QmlTestSupport.h"
#include "TestSupport.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <memory>

// The warmer is driven here by frame reports the test gives, one at a time, in a window that is
// never shown: the window draws nothing by itself, so every step is the test's own.
class TestGlyphWarmer : public QObject {
    Q_OBJECT

    std::unique_ptr<QmlWarningsFail> m_warnings;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_root;
    QQuickWindow* m_window = nullptr;
    QQuickItem* m_warmer = nullptr;

    // The texts the warmer holds with letters in them, by their faces' pixel sizes.
    QList<QQuickItem*> drawnTexts() const {
        QList<QQuickItem*> texts;
        for (QQuickItem* child : m_warmer->childItems())
            if (!child->property("text").toString().isEmpty())
                texts << child;
        return texts;
    }
    QList<int> drawnSizes() const {
        QList<int> sizes;
        for (QQuickItem* text : drawnTexts())
            sizes << text->property("font").value<QFont>().pixelSize();
        return sizes;
    }
    // A frame on screen, as the render loop reports it.
    void frame() { emit m_window->frameSwapped(); }

private slots:
    void init() {
        m_warnings = std::make_unique<QmlWarningsFail>();
        QString error;
        m_window = createModuleWindow(
            m_engine, m_root,
            "import QtQuick\nimport Quorvel\n"
            "Window { width: 200; height: 100\n"
            "  GlyphWarmer { objectName: 'warmer'; delay: 10\n"
            "    faces: [Qt.font({ pixelSize: 11 }), Qt.font({ pixelSize: 13 }),"
            " Qt.font({ pixelSize: 17 })] } }",
            QUrl(QStringLiteral("qrc:/warmer.qml")), &error);
        QVERIFY2(m_window, qPrintable(error));
        m_warmer = findItem(m_window->contentItem(), QStringLiteral("warmer"));
        QVERIFY(m_warmer);
    }
    void cleanup() {
        m_root.reset();
        m_engine.reset();
        m_warmer = nullptr;
        m_window = nullptr;
        m_warnings.reset();
    }

    // After the delay the first face is drawn; then one more face each few frames, each face's
    // text made once and kept until the last one was on screen; then all are let go.
    void drawsEachFaceInTurnThenLetsGo() {
        QTRY_COMPARE(drawnSizes(), QList<int>{11});
        QList<QList<int>> states{drawnSizes()};
        QList<QPointer<QQuickItem>> made{drawnTexts().constFirst()};
        for (int frames = 0; frames < 50 && !drawnSizes().isEmpty(); ++frames) {
            frame();
            const QList<QQuickItem*> texts = drawnTexts();
            if (drawnSizes() == states.constLast())
                continue;
            states << drawnSizes();
            // The faces drawn before are the same texts, not made again.
            for (int i = 0; i < made.size() && i < texts.size(); ++i)
                QCOMPARE(texts.at(i), made.at(i).data());
            if (!texts.isEmpty())
                made << texts.constLast();
        }
        QCOMPARE(states, (QList<QList<int>>{{11}, {11, 13}, {11, 13, 17}, {}}));
        QCOMPARE(m_warmer->childItems().size(), 1); // only the Repeater
    }

    // Frames reported after the last step (the render thread reports them while the main
    // thread works, so some arrive after the warmer is done) change nothing: it stays done and
    // draws no face again.
    void framesReportedAfterTheEndChangeNothing() {
        QTRY_VERIFY(!drawnSizes().isEmpty());
        for (int frames = 0; frames < 50 && !drawnSizes().isEmpty(); ++frames)
            frame();
        QVERIFY(drawnSizes().isEmpty());
        for (int i = 0; i < 8; ++i) {
            frame();
            QCOMPARE(drawnSizes(), QList<int>{});
        }
        QCOMPARE(m_warmer->property("drawn").toInt(), -1);
        QCOMPARE(m_warmer->childItems().size(), 1);
        // Nor later, once the event loop has run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        for (int i = 0; i < 8; ++i)
            frame();
        QCOMPARE(drawnSizes(), QList<int>{});
        QCOMPARE(m_warmer->property("drawn").toInt(), -1);
    }
};

QTEST_MAIN(TestGlyphWarmer)
#include "tst_glyphwarmer.moc"
