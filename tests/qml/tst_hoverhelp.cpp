// Hover help as the student sees it: drawn in the dark style over the dark screens, and saying
// what the control under the pointer does now, also after a click changed it (a download's
// pause button that became its resume button).
#include "QmlTestSupport.h"
#include "TestSupport.h"

#include "models/CourseModel.h"
#include "services/VideoDownloadService.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <memory>

namespace {

const QColor kCardBackground(QStringLiteral("#1A1A24"));
const QString kPause = QStringLiteral("إيقاف مؤقت");
const QString kResume = QStringLiteral("استكمال التحميل");

bool near(const QColor& a, const QColor& b, int tolerance) {
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// The tool tips made under `item`, shown or not (a tip is a QObject child of the item it was
// declared in, and not an item of the scene until it opens).
int tipsMadeUnder(const QQuickItem* item) {
    int count = 0;
    for (const QObject* child : item->children())
        if (child->inherits("QQuickToolTip"))
            ++count;
    for (const QQuickItem* child : item->childItems())
        count += tipsMadeUnder(child);
    return count;
}

} // namespace

class TestHoverHelp : public QObject {
    Q_OBJECT

    TempHome m_home;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_view;
    // Takes connections and never answers, so a started transfer stays under way.
    QTcpServer m_silent;
    QList<QTcpSocket*> m_accepted;

    QString downloads() const { return m_home.appDataDir() + QStringLiteral("/downloads"); }

    void show(const QByteArray& qml, const QVariantMap& properties = {}) {
        m_view.reset();
        QQmlComponent component(m_engine.get());
        component.setData(qml, QUrl(QStringLiteral("qrc:/hoverhelp.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        QObject* made = component.createWithInitialProperties(properties);
        QVERIFY2(made, qPrintable(component.errorString()));
        m_view.reset(qobject_cast<QQuickItem*>(made));
        QVERIFY(m_view);
        m_view->setParentItem(m_window->contentItem());
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    // The lesson's link: a server that takes the download and never answers, so it stays under
    // way (a resume continues from the lesson's link).
    QString silentLink() const {
        return QStringLiteral("http://127.0.0.1:%1/slow.mp4").arg(m_silent.serverPort());
    }
    // The card of a subscribed course whose one lesson (hh_q0) is being downloaded.
    void showCourseCard() {
        const CourseModel course(QStringLiteral("hh"), QStringLiteral("دورة"), QString(),
                                 "scientific_1", QString(), QString(), QString(), false, 1, true,
                                 {QualityItem(QStringLiteral("720p"), QString(), silentLink())});
        show("import QtQuick\nimport Quorvel\nCourseCardView { width: 900; y: 150 }",
             {{"courseId", course.id()},
              {"course", QVariant::fromValue(course)},
              {"isSubscribed", true}});
    }
    // Rests the pointer on `item` until its hover help shows; the help's popup, or null.
    QQuickItem* hoverUntilHelp(QQuickItem* item) {
        QTest::mouseMove(m_window.get(), centreOf(item));
        if (!QTest::qWaitFor([this] { return !shownPopups(m_window.get()).isEmpty(); }, 5000))
            return nullptr;
        return shownPopups(m_window.get()).constFirst();
    }

private slots:
    void initTestCase() {
        QVERIFY(parkPointer());
        QVERIFY(m_silent.listen(QHostAddress::LocalHost));
        connect(&m_silent, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_silent.nextPendingConnection())
                m_accepted << s;
        });
        // One lesson under way against a server that never answers.
        QDir().mkpath(downloads());
        const QJsonArray tasks{QJsonObject{
            {"id", "hh_q0"},
            {"video_id", "hh_q0"},
            {"video_title", "hh_q0"},
            {"source_url", silentLink()},
            {"local_path", downloads() + QStringLiteral("/hh_q0")},
            {"progress", 0.4},
            {"status", "paused"},
            {"total_bytes", 1000},
            {"downloaded_bytes", 400}}};
        QFile list(downloads() + QStringLiteral("/download_tasks.json"));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write(QJsonDocument(tasks).toJson());
        list.close();
        VideoDownloadService& service = VideoDownloadService::shared();
        service.setStallTimeoutForTesting(10 * 60 * 1000);
        service.resumeDownload(QStringLiteral("hh_q0"));
        QCOMPARE(service.task(QStringLiteral("hh_q0"))->status, DownloadStatus::downloading);

        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_window = std::make_unique<QQuickWindow>();
        m_window->setColor(QColor(QStringLiteral("#0F0F16")));
        m_window->resize(1000, 400);
        m_window->show();
    }
    void cleanupTestCase() {
        m_view.reset();
        m_window.reset();
        m_engine.reset();
    }
    void cleanup() {
        m_view.reset();
        QTest::mouseMove(m_window.get(), QPoint(990, 390));
        QTRY_VERIFY(shownPopups(m_window.get()).isEmpty());
    }

    // Each control's hover help: its text, on the dark card fill with white text, not the
    // style's light box.
    void drawnInTheDarkStyle_data() {
        QTest::addColumn<QByteArray>("qml");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("help");
        QTest::newRow("lesson's cancel button")
            << QByteArray() << "cancelButton" << QStringLiteral("إلغاء التحميل");
        QTest::newRow("lesson's pause button") << QByteArray() << "pauseButton" << kPause;
        QTest::newRow("player's symbol button")
            << QByteArray("import QtQuick\nimport Quorvel\nItem { width: 600; height: 300\n"
                          "  PlayerSymbolButton { objectName: 'symbolButton'; x: 280; y: 200\n"
                          "    symbol: 'gobackward.10'; help: 'رجوع 10 ثوانٍ' } }")
            << "symbolButton" << QStringLiteral("رجوع 10 ثوانٍ");
    }
    void drawnInTheDarkStyle() {
        QFETCH(QByteArray, qml);
        QFETCH(QString, control);
        QFETCH(QString, help);
        QmlWarningsFail warnings;
        if (qml.isEmpty()) {
            showCourseCard();
        } else {
            show(qml);
        }
        QQuickItem* target = findItem(m_view.get(), control);
        QVERIFY2(target && target->isVisible(), qPrintable(control));
        QQuickItem* popup = hoverUntilHelp(target);
        QVERIFY2(popup, "no hover help shown");
        QCOMPARE(shownHelp(m_window.get()), QStringList{help});
        QTest::qWait(100); // drawn
        const QImage image = m_window->grabWindow();
        const QRect box = popup->mapRectToScene(QRectF(0, 0, popup->width(), popup->height()))
                              .toAlignedRect();
        QVERIFY(box.width() > 10 && box.height() > 10);
        // The fill, inside the outline and clear of the text: a few points along the edges.
        const qreal dpr = image.devicePixelRatio();
        for (const QPoint at : {box.topLeft() + QPoint(3, 3), box.topRight() + QPoint(-3, 3),
                                box.bottomLeft() + QPoint(3, -3),
                                box.bottomRight() + QPoint(-3, -3)}) {
            const QColor fill = image.pixelColor(at * dpr);
            QVERIFY2(near(fill, kCardBackground, 8),
                     qPrintable(QStringLiteral("fill %1 at %2,%3, expected about %4")
                                    .arg(fill.name())
                                    .arg(at.x())
                                    .arg(at.y())
                                    .arg(kCardBackground.name())));
        }
        // The text is light on it: the brightest pixel inside is near white.
        int brightest = 0;
        for (int y = box.top() + 3; y < box.bottom() - 3; ++y)
            for (int x = box.left() + 3; x < box.right() - 3; ++x)
                brightest = qMax(brightest, image.pixelColor(QPoint(x, y) * dpr).lightness());
        QVERIFY2(brightest > 200, qPrintable(QString::number(brightest)));
    }

    // A course card makes no hover help until the pointer comes to one of its controls; then
    // that control's only, kept for the next time.
    void madeWhenFirstShown() {
        QmlWarningsFail warnings;
        showCourseCard();
        QCOMPARE(tipsMadeUnder(m_view.get()), 0);
        QQuickItem* pause = findItem(m_view.get(), QStringLiteral("pauseButton"));
        QVERIFY(pause && pause->isVisible());
        // Made as the pointer arrives, shown only after its delay, as at every later time.
        QTest::mouseMove(m_window.get(), centreOf(pause));
        QTRY_COMPARE(tipsMadeUnder(m_view.get()), 1);
        QCoreApplication::processEvents();
        QVERIFY(shownPopups(m_window.get()).isEmpty());
        QVERIFY(hoverUntilHelp(pause));
        QCOMPARE(shownHelp(m_window.get()), QStringList{kPause});
        QCOMPARE(tipsMadeUnder(m_view.get()), 1);

        QTest::mouseMove(m_window.get(), QPoint(990, 390));
        QTRY_VERIFY(shownPopups(m_window.get()).isEmpty());
        QVERIFY(hoverUntilHelp(pause));
        QCOMPARE(shownHelp(m_window.get()), QStringList{kPause});
        QCOMPARE(tipsMadeUnder(m_view.get()), 1);
    }

    // With the pointer resting on the download's pause button, a click pauses the download and
    // the help says what the button does now: resume; a second click, pause again. The help
    // of the old action never stays up.
    void followsTheControlsCurrentAction() {
        QmlWarningsFail warnings;
        showCourseCard();
        VideoDownloadService& service = VideoDownloadService::shared();
        QQuickItem* pause = findItem(m_view.get(), QStringLiteral("pauseButton"));
        QVERIFY(pause && pause->isVisible());
        const QPoint at = centreOf(pause);
        QVERIFY(hoverUntilHelp(pause));
        QCOMPARE(shownHelp(m_window.get()), QStringList{kPause});

        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, at);
        QTRY_COMPARE(service.task(QStringLiteral("hh_q0"))->status, DownloadStatus::paused);
        QQuickItem* resume = findItem(m_view.get(), QStringLiteral("resumeButton"));
        QVERIFY(resume && resume->isVisible());
        // Under the pointer still.
        QVERIFY(resume->contains(resume->mapFromScene(QPointF(at))));
        // The pointer has not moved: the help shown, if any, is the resume help only.
        QTRY_COMPARE(shownHelp(m_window.get()), QStringList{kResume});
        QTest::qWait(1000);
        QCOMPARE(shownHelp(m_window.get()), QStringList{kResume});

        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, at);
        QTRY_COMPARE(service.task(QStringLiteral("hh_q0"))->status, DownloadStatus::downloading);
        QTRY_COMPARE(shownHelp(m_window.get()), QStringList{kPause});
        QTest::qWait(1000);
        QCOMPARE(shownHelp(m_window.get()), QStringList{kPause});
    }
};

QTEST_MAIN(TestHoverHelp)
#include "tst_hoverhelp.moc"
