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

    // The texts the warmer holds with letters in them.
    QList<QQuickItem*> drawnTexts() const {
        QList<QQuickItem*> texts;
        for (QQuickItem* child : m_warmer->childItems())
            if (!child->property("text").toString().isEmpty())
                texts << child;
        return texts;
    }
    // The part shown now (every face shows the same) and the faces' pixel sizes; empty when
    // nothing is drawn.
    QString shownPart() const {
        const QList<QQuickItem*> texts = drawnTexts();
        return texts.isEmpty() ? QString() : texts.constFirst()->property("text").toString();
    }
    QList<int> drawnSizes() const {
        QList<int> sizes;
        for (QQuickItem* text : drawnTexts())
            sizes << text->property("font").value<QFont>().pixelSize();
        return sizes;
    }
    // A frame on screen, as the render loop reports it.
    void frame() { emit m_window->frameSwapped(); }
    // Frames until the warmer is done (nothing drawn), at most `limit`; the parts it showed on
    // the way, in order.
    QStringList runToTheEnd(int limit = 400) {
        QStringList parts{shownPart()};
        for (int frames = 0; frames < limit && !drawnTexts().isEmpty(); ++frames) {
            frame();
            if (!drawnTexts().isEmpty() && shownPart() != parts.constLast())
                parts << shownPart();
        }
        return parts;
    }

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

    // After the delay every face draws the first part of the letters; then the next part each
    // few frames, in the same texts; once the last part was on screen all are let go. The
    // parts are the letters cut at spaces, none longer than a part may be, so each frame
    // brings few new glyphs and no word changes its joined forms.
    void drawsThePartsInTurnInEveryFaceThenLetsGo() {
        QTRY_COMPARE(drawnSizes(), (QList<int>{11, 13, 17}));
        const QList<QPointer<QQuickItem>> made{drawnTexts().at(0), drawnTexts().at(1),
                                              drawnTexts().at(2)};
        QStringList parts{shownPart()};
        for (int frames = 0; frames < 400 && !drawnTexts().isEmpty(); ++frames) {
            frame();
            const QList<QQuickItem*> texts = drawnTexts();
            if (texts.isEmpty())
                break;
            QCOMPARE(drawnSizes(), (QList<int>{11, 13, 17}));
            for (int i = 0; i < made.size(); ++i) {
                QCOMPARE(texts.at(i), made.at(i).data());
                QCOMPARE(texts.at(i)->property("text").toString(), shownPart());
            }
            if (shownPart() != parts.constLast())
                parts << shownPart();
        }
        QVERIFY(drawnTexts().isEmpty());
        QCOMPARE(m_warmer->childItems().size(), 1); // only the Repeater

        const int longest = m_warmer->property("partLength").toInt();
        QVERIFY(parts.size() > 10);
        for (const QString& part : parts)
            QVERIFY2(part.size() <= longest, qPrintable(part));
        const QString letters = m_warmer->property("letters").toString();
        QCOMPARE(parts.join(QLatin1Char(' ')).split(QLatin1Char(' ')),
                 letters.split(QLatin1Char(' '), Qt::SkipEmptyParts));
    }

    // While paused (a lesson opens over the screen) neither the first part nor the next comes,
    // whatever the frames; once resumed it goes on where it was and still ends.
    void waitsWhilePaused() {
        m_warmer->setProperty("paused", true);
        QTest::qWait(60); // several times the delay
        for (int i = 0; i < 6; ++i)
            frame();
        QVERIFY(drawnTexts().isEmpty());
        QCOMPARE(m_warmer->property("step").toInt(), 0);

        m_warmer->setProperty("paused", false);
        QTRY_VERIFY(!drawnTexts().isEmpty());
        for (int i = 0; i < 6; ++i)
            frame();
        const QString held = shownPart();
        const int step = m_warmer->property("step").toInt();
        QVERIFY(step > 1);
        m_warmer->setProperty("paused", true);
        for (int i = 0; i < 6; ++i)
            frame();
        QCOMPARE(shownPart(), held);
        QCOMPARE(m_warmer->property("step").toInt(), step);

        m_warmer->setProperty("paused", false);
        const QStringList rest = runToTheEnd();
        QCOMPARE(rest.constFirst(), held);
        QVERIFY(rest.size() > 1);
        QVERIFY(drawnTexts().isEmpty());
        QCOMPARE(m_warmer->property("step").toInt(), -1);
    }

    // Frames reported after the last step (the render thread reports them while the main
    // thread works, so some arrive after the warmer is done) change nothing: it stays done and
    // draws no face again.
    void framesReportedAfterTheEndChangeNothing() {
        QTRY_VERIFY(!drawnSizes().isEmpty());
        runToTheEnd();
        QVERIFY(drawnSizes().isEmpty());
        for (int i = 0; i < 8; ++i) {
            frame();
            QCOMPARE(drawnSizes(), QList<int>{});
        }
        QCOMPARE(m_warmer->property("step").toInt(), -1);
        QCOMPARE(m_warmer->childItems().size(), 1);
        // Nor later, once the event loop has run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        for (int i = 0; i < 8; ++i)
            frame();
        QCOMPARE(drawnSizes(), QList<int>{});
        QCOMPARE(m_warmer->property("step").toInt(), -1);
    }
};

QTEST_MAIN(TestGlyphWarmer)
#include "tst_glyphwarmer.moc"
