#include "platform/FocusTrap.h"
#include "viewmodels/PlayerControlsTimer.h"
#include "NetworkState.h"
#include "PlayerMedia.h"
#include "QmlTestSupport.h"
#include "StandinServer.h"
#include "TestSupport.h"
#include "viewmodels/VideoPlayerViewModel.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <cmath>
#include <memory>

#include <cstdio>
#include <cstdlib>

namespace {
const QUrl kViewUrl(QStringLiteral("qrc:/qt/qml/Quorvel/qml/Player/VideoPlayerView.qml"));
constexpr int kMediaTimeout = 30000;

// What a screen reader reads of an item.
struct Published {
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QAccessible::State state;
};
Published published(QObject* item) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item);
    if (!iface)
        return {};
    return {iface->role(), iface->text(QAccessible::Name), iface->state()};
}
bool press(QObject* item) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item);
    QAccessibleActionInterface* actions = iface ? iface->actionInterface() : nullptr;
    if (!actions || !actions->actionNames().contains(QAccessibleActionInterface::pressAction()))
        return false;
    actions->doAction(QAccessibleActionInterface::pressAction());
    // A reader's press runs once the reader has had its answer: let it run.
    QCoreApplication::processEvents();
    return true;
}

// Shown on screen: visible itself and through every ancestor, with some opacity.
bool shown(QQuickItem* item) {
    return item && item->isVisible() && item->opacity() > 0;
}
} // namespace

class TestVideoPlayerView : public QObject {
    Q_OBJECT

    TempHome m_home;
    QTemporaryDir m_media;
    std::unique_ptr<StandinServer> m_server;
    std::unique_ptr<QmlWarningsFail> m_warnings;
    std::unique_ptr<LogCapture> m_log;
    std::unique_ptr<QQuickView> m_view;
    qint64 m_now = 1000000000;

    QQuickItem* root() const { return m_view->rootObject(); }
    QQuickItem* item(const QString& name) const {
        return requireItem(m_view->contentItem(), name);
    }
    VideoPlayerViewModel* model() const {
        return qvariant_cast<VideoPlayerViewModel*>(root()->property("viewModel"));
    }
    PlayerControlsTimer* controls() const {
        return qvariant_cast<PlayerControlsTimer*>(root()->property("controls"));
    }
    QString contentState() const { return root()->property("contentState").toString(); }
    void click(QQuickItem* target) {
        QVERIFY(target);
        clickCentre(m_view.get(), target);
    }
    QString mediaUrl(const QString& path) const {
        return m_server->baseUrl() + QStringLiteral("/media/") + path;
    }
    void show(const QString& id, const QString& title, const QString& link,
              const QSize& size = QSize(1000, 650)) {
        const QString errors = loadModuleView(m_view, kViewUrl, size,
                                              {{QStringLiteral("videoId"), id},
                                               {QStringLiteral("videoTitle"), title},
                                               {QStringLiteral("videoUrl"), link}},
                                              "surfaceKeeper");
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
        m_view->setPosition(0, 0);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        // The keyboard too, as the program's window has it.
        focusWindowContent(m_view.get());
        QVERIFY(FocusTrap::contains(root(), m_view->activeFocusItem()));
        // The real 3 s timer must not fire during a slow run: the tests fire it themselves.
        QCOMPARE(controls()->hideTimerInterval(), 3000);
        controls()->setHideDelay(3600 * 1000);
        controls()->setClock([this] { return m_now; });
        controls()->reset();
        QTRY_VERIFY(controls()->showControls());
    }

    // As with a screen reader running, the items publish what they are; only while a test
    // reads them (the web engine, told so, builds a tree of its own for every page).
    static void readerOn() { QAccessible::setActive(true); }

    // The window maximised, then in full screen by the player's button.
    void enterFullScreenFromMaximised() {
        m_view->showMaximized();
        QTRY_COMPARE(m_view->visibility(), QWindow::Maximized);
        click(item(QStringLiteral("fullScreenButton")));
        QTRY_COMPARE(m_view->visibility(), QWindow::FullScreen);
    }

private slots:
    void initTestCase() {
        holdNetworkState(true);
        // The display's pointer rests where no window of the tests lies, so the display never
        // sends a hover of its own (on a loaded machine it would land at any step).
        QVERIFY(parkPointer());
        QVERIFY(!QRect(QPoint(0, 0), QSize(1440, 900)).contains(QCursor::pos()));
        QVERIFY(PlayerMedia::make(m_media.filePath(QStringLiteral("lessons"))));
        m_server = std::make_unique<StandinServer>();
        m_server->setMediaDir(m_media.path());
        QVERIFY(m_server->listen());
    }
    void init() {
        m_warnings = std::make_unique<QmlWarningsFail>();
        m_log = std::make_unique<LogCapture>();
    }
    void cleanup() {
        m_view.reset();
        QAccessible::setActive(false);
        m_log.reset();
        m_warnings.reset();
    }

    void emptyLinkShowsErrorCardAndOnlyTheTopBar() {
        show(QStringLiteral("c1"), QStringLiteral("النهايات"), QStringLiteral("   "));
        QCOMPARE(contentState(), QStringLiteral("error"));
        QVERIFY(shown(item(QStringLiteral("errorCard"))));
        QCOMPARE(item(QStringLiteral("errorText"))->property("text").toString(),
                 VideoPlayerViewModel::kMissingLinkText);
        QVERIFY(shown(item(QStringLiteral("topBar"))));
        QVERIFY(!item(QStringLiteral("bottomPanel"))->isVisible());
        QVERIFY(!item(QStringLiteral("playerLoading"))->isVisible());
        QCOMPARE(item(QStringLiteral("playerTitle"))->property("text").toString(),
                 QStringLiteral("النهايات"));
        QVERIFY(m_log->contains(QStringLiteral(
            "🎬 [VideoPlayerView] loadMedia called for video ID: c1, Title: 'النهايات'")));
        QVERIFY(m_log->contains(QStringLiteral(
            "❌ [VideoPlayerView] Online stream URL is empty or invalid for video: النهايات")));
        // The web engine was never started for it.
        QVERIFY(!item(QStringLiteral("webSurfaceLoader"))->property("item").value<QObject*>());

        QSignalSpy dismissed(root(), SIGNAL(dismiss()));
        click(item(QStringLiteral("errorCloseButton")));
        QCOMPARE(dismissed.count(), 1);
        QVERIFY(!controls()->showControls());
        // The pointer coming back over the closing overlay does not show its controls again.
        m_now += 5000;
        QTest::mouseMove(m_view.get(), QPoint(-5, -5));
        QTest::mouseMove(m_view.get(), QPoint(500, 300));
        QCoreApplication::sendPostedEvents();
        QVERIFY(!controls()->showControls());
        QVERIFY(!controls()->hideTimerActive());
    }

    void nativeLessonShowsPictureAndControls() {
        show(QStringLiteral("c2"), QStringLiteral("الاشتقاق"),
             QStringLiteral("  ") + mediaUrl(QStringLiteral("lessons/clip.mp4")) +
                 QStringLiteral("\n"));
        QCOMPARE(contentState(), QStringLiteral("native"));
        QVERIFY(shown(item(QStringLiteral("nativeSurface"))));
        QCOMPARE(item(QStringLiteral("videoOutput"))->property("fillMode").toInt(),
                 1 /* PreserveAspectFit */);
        QVERIFY(shown(item(QStringLiteral("bottomPanel"))));
        QVERIFY(!item(QStringLiteral("webSurfaceLoader"))->property("item").value<QObject*>());
        QTRY_VERIFY_WITH_TIMEOUT(model()->isPlaying(), kMediaTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(item(QStringLiteral("durationText"))->property("text"),
                                  QVariant(QStringLiteral("00:05")), kMediaTimeout);
        QCOMPARE(item(QStringLiteral("timeSlider"))->property("to").toDouble(),
                 model()->duration());

        // Play button, mute and speed.
        click(item(QStringLiteral("playButton")));
        QVERIFY(!model()->isPlaying());
        m_now += 1000;
        model()->setVolume(0.4f);
        click(item(QStringLiteral("muteButton")));
        QCOMPARE(model()->volume(), 0.0f);
        QCOMPARE(item(QStringLiteral("muteButton"))->property("symbol").toString(),
                 QStringLiteral("speaker.slash.fill"));
        click(item(QStringLiteral("muteButton")));
        QCOMPARE(model()->volume(), 1.0f);
        QCOMPARE(item(QStringLiteral("muteButton"))->property("symbol").toString(),
                 QStringLiteral("speaker.wave.2.fill"));
        QCOMPARE(item(QStringLiteral("speedLabel"))->property("text").toString(),
                 QStringLiteral("1.00x"));
        click(item(QStringLiteral("speedButton")));
        QQuickItem* slow = nullptr;
        QTRY_VERIFY((slow = findItem(m_view->contentItem(), QStringLiteral("speedEntry0.75"))) &&
                    slow->isVisible());
        click(slow);
        QCOMPARE(model()->playbackRate(), 0.75f);
        QCOMPARE(item(QStringLiteral("speedLabel"))->property("text").toString(),
                 QStringLiteral("0.75x"));
    }


    // The speed menu opens from its button at both window sizes: above it, its right edge on
    // the button's, so it lies inside the window rather than pushed against its edge.
    void speedMenuOpensInsideTheWindow_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1440x900") << QSize(1440, 900);
        QTest::newRow("1000x650") << QSize(1000, 650);
    }
    void speedMenuOpensInsideTheWindow() {
        QFETCH(QSize, size);
        show(QStringLiteral("c8"), QStringLiteral("t"),
             mediaUrl(QStringLiteral("lessons/clip.mp4")), size);
        QCOMPARE(m_view->size(), size);
        QQuickItem* button = item(QStringLiteral("speedButton"));
        QVERIFY(shown(button));
        click(button);
        const QRectF window(QPointF(0, 0), QSizeF(size));
        const QRectF buttonRect = button->mapRectToScene(
            QRectF(0, 0, button->width(), button->height()));
        for (const char* rate : {"0.75", "1", "1.25", "1.5", "2"}) {
            QQuickItem* entry = nullptr;
            QTRY_VERIFY((entry = findItem(m_view->contentItem(),
                                          QStringLiteral("speedEntry") + QLatin1String(rate))) &&
                        entry->isVisible());
            QVERIFY(waitUntilSettled(entry));
            const QRectF r = entry->mapRectToScene(QRectF(0, 0, entry->width(), entry->height()));
            QVERIFY2(window.contains(r), qPrintable(QStringLiteral("%1 at %2,%3 %4x%5")
                                                        .arg(QLatin1String(rate))
                                                        .arg(r.x())
                                                        .arg(r.y())
                                                        .arg(r.width())
                                                        .arg(r.height())));
            QVERIFY(r.bottom() <= buttonRect.top() + 1);
            QVERIFY2(std::abs(r.right() - buttonRect.right()) <= 1,
                     qPrintable(QStringLiteral("entry ends at %1, its button at %2")
                                    .arg(r.right())
                                    .arg(buttonRect.right())));
        }
    }

    // The pointer resting on a player button brings up that button's help, over the playing
    // picture as over the catalogue.
    void buttonsShowTheirHelp_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("help");
        QTest::newRow("close") << "playerCloseButton"
                               << QStringLiteral("إغلاق المشغل والعودة للبرنامج");
        QTest::newRow("full screen") << "fullScreenButton"
                                     << QStringLiteral("تكبير مشغل الفيديو لملء الشاشة بالكامل");
        QTest::newRow("10 s back") << "stepBackButton" << QStringLiteral("تأخير 10 ثواني");
        QTest::newRow("10 s on") << "stepForwardButton" << QStringLiteral("تقديم 10 ثواني");
    }
    void buttonsShowTheirHelp() {
        QFETCH(QString, button);
        QFETCH(QString, help);
        show(QStringLiteral("c12"), QStringLiteral("t"),
             mediaUrl(QStringLiteral("lessons/clip.mp4")));
        QCOMPARE(contentState(), QStringLiteral("native"));
        QQuickItem* target = item(button);
        QVERIFY(shown(target));
        QTest::mouseMove(m_view.get(), QPoint(-5, -5));
        const QPoint at = centreOf(target);
        QTest::mouseMove(m_view.get(), at + QPoint(-2, 0));
        QTest::mouseMove(m_view.get(), at);
        QVERIFY(target->property("hovered").toBool());
        QTRY_COMPARE_WITH_TIMEOUT(shownHelp(m_view.get()), QStringList{help}, 5000);
    }

    // The open speed menu as drawn: dark entries with light text, the one under the pointer on
    // the primary colour with its text still light and clear of the fill, every text at the
    // entry's right end as the window reads.
    void speedMenuDrawing() {
        show(QStringLiteral("c14"), QStringLiteral("t"),
             mediaUrl(QStringLiteral("lessons/clip.mp4")));
        QTest::mouseMove(m_view.get(), QPoint(-5, -5));
        click(item(QStringLiteral("speedButton")));
        const QStringList rates{"0.75", "1", "1.25", "1.5", "2"};
        QList<QQuickItem*> entries;
        for (const QString& rate : rates) {
            QQuickItem* entry = nullptr;
            QTRY_VERIFY((entry = findItem(m_view->contentItem(),
                                          QStringLiteral("speedEntry") + rate)) &&
                        entry->isVisible());
            entries << entry;
        }
        QVERIFY(waitUntilSettled(entries.last()));
        const QPoint over = centreOf(entries.at(2));
        QTest::mouseMove(m_view.get(), over + QPoint(-3, 0));
        QTest::mouseMove(m_view.get(), over);
        QTRY_VERIFY(entries.at(2)->property("highlighted").toBool());
        QTest::qWait(100); // drawn
        const QImage image = m_view->grabWindow();
        const QColor primary(QStringLiteral("#6366F1"));
        for (int i = 0; i < entries.size(); ++i) {
            const QRect r = sceneRectOf(entries.at(i));
            const bool highlighted = i == 2;
            // The fill, beside the text at the entry's left end.
            const QColor fill = image.pixelColor(r.left() + 8, r.center().y());
            if (highlighted)
                QVERIFY2(qAbs(fill.red() - primary.red()) < 24 &&
                             qAbs(fill.green() - primary.green()) < 24 &&
                             qAbs(fill.blue() - primary.blue()) < 24,
                         qPrintable(rates.at(i) + QStringLiteral(" fill ") + fill.name()));
            else
                QVERIFY2(fill.lightness() < 60,
                         qPrintable(rates.at(i) + QStringLiteral(" fill ") + fill.name()));
            // The text: its near-white pixels, far from the fill in every channel.
            int left = r.right(), right = r.left();
            for (int y = r.top() + 1; y < r.bottom(); ++y)
                for (int x = r.left() + 1; x < r.right(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    if (qMin(c.red(), qMin(c.green(), c.blue())) > 215) {
                        left = qMin(left, x);
                        right = qMax(right, x);
                    }
                }
            QVERIFY2(right > left, qPrintable(rates.at(i) + QStringLiteral(": no light text")));
            const int gapRight = r.right() - right;
            const int gapLeft = left - r.left();
            QVERIFY2(gapRight <= 28 && gapLeft > gapRight + 20,
                     qPrintable(QStringLiteral("%1: text from %2 to %3 in %4..%5")
                                    .arg(rates.at(i))
                                    .arg(left)
                                    .arg(right)
                                    .arg(r.left())
                                    .arg(r.right())));
        }
    }

    // Every control of the native player as a reader finds it: its role, an Arabic name (an
    // icon-only button named by what it does, as its help says) and a press action; the
    // player's times and title as text. Tab reaches only controls of this table.
    void controlsArePublished_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        const int button = QAccessible::Button;
        const int slider = QAccessible::Slider;
        const int text = QAccessible::StaticText;
        QTest::newRow("close") << "playerCloseButton" << button
                               << QStringLiteral("إغلاق المشغل والعودة للبرنامج");
        QTest::newRow("full screen") << "fullScreenButton" << button
                                     << QStringLiteral("ملء الشاشة");
        QTest::newRow("time line") << "timeSlider" << slider << QStringLiteral("موضع التشغيل");
        QTest::newRow("mute") << "muteButton" << button << QStringLiteral("كتم الصوت");
        QTest::newRow("volume") << "volumeSlider" << slider << QStringLiteral("مستوى الصوت");
        QTest::newRow("10 s back") << "stepBackButton" << button << QStringLiteral("تأخير 10 ثواني");
        QTest::newRow("pause") << "playButton" << button << QStringLiteral("إيقاف مؤقت");
        QTest::newRow("10 s on") << "stepForwardButton" << button
                                 << QStringLiteral("تقديم 10 ثواني");
        QTest::newRow("speed") << "speedButton" << button
                               << QStringLiteral("سرعة التشغيل 1.00x");
        QTest::newRow("title") << "playerTitle" << text << QStringLiteral("الاشتقاق");
        QTest::newRow("duration") << "durationText" << text << QStringLiteral("00:05");
    }
    void controlsArePublished() {
        QFETCH(QString, control);
        QFETCH(int, role);
        QFETCH(QString, name);
        readerOn();
        show(QStringLiteral("c15"), QStringLiteral("الاشتقاق"),
             mediaUrl(QStringLiteral("lessons/clip.mp4")));
        QTRY_VERIFY_WITH_TIMEOUT(model()->isPlaying() && model()->duration() > 0, kMediaTimeout);
        const Published p = published(item(control));
        QCOMPARE(int(p.role), role);
        QCOMPARE(p.name, name);
        QVERIFY(!p.state.invisible);
        if (role == QAccessible::Button)
            QVERIFY(p.state.focusable);

        // The whole Tab chain: each control reached is named and has a role of this table.
        if (control != QLatin1String("playerCloseButton"))
            return;
        QStringList reached;
        for (int i = 0; i < 20; ++i) {
            QTest::keyClick(m_view.get(), Qt::Key_Tab);
            QQuickItem* focused = m_view->activeFocusItem();
            QVERIFY(focused);
            if (reached.contains(focused->objectName()))
                break;
            reached << focused->objectName();
            const Published f = published(focused);
            QVERIFY2(!f.name.isEmpty(), qPrintable(focused->objectName()));
            QVERIFY2(f.role == QAccessible::Button || f.role == QAccessible::Slider,
                     qPrintable(focused->objectName()));
            QVERIFY2(f.state.focused, qPrintable(focused->objectName()));
        }
        QCOMPARE(reached.size(), 9);
    }

    // A reader's actions do what a click does, and the names and values follow the state:
    // pause then play, mute, the time line's value and text, the speed entries checked.
    void readerActionsAndState() {
        readerOn();
        show(QStringLiteral("c16"), QStringLiteral("t"),
             mediaUrl(QStringLiteral("lessons/clip.mp4")));
        QTRY_VERIFY_WITH_TIMEOUT(model()->isPlaying() && model()->duration() > 0, kMediaTimeout);
        QQuickItem* play = item(QStringLiteral("playButton"));
        QVERIFY(press(play));
        QVERIFY(!model()->isPlaying());
        QCOMPARE(published(play).name, QStringLiteral("تشغيل"));
        QVERIFY(press(item(QStringLiteral("muteButton"))));
        QCOMPARE(model()->volume(), 0.0f);
        QCOMPARE(published(item(QStringLiteral("muteButton"))).name, QStringLiteral("إعادة الصوت"));

        model()->seek(3);
        QQuickItem* slider = item(QStringLiteral("timeSlider"));
        QAccessibleInterface* line = QAccessible::queryAccessibleInterface(slider);
        QVERIFY(line && line->valueInterface());
        // (The player reports where the seek landed; read in one go.)
        const double at = model()->currentTime();
        QVERIFY(at > 2 && at < 4);
        const QString time = VideoPlayerViewModel::formatTime(at);
        QCOMPARE(line->valueInterface()->currentValue().toDouble(), at);
        QCOMPARE(line->valueInterface()->minimumValue().toDouble(), 0.0);
        QCOMPARE(line->valueInterface()->maximumValue().toDouble(), model()->duration());
        QCOMPARE(line->text(QAccessible::Description), time + QStringLiteral(" من 00:05"));
        QCOMPARE(published(item(QStringLiteral("currentTimeText"))).name, time);
        QCOMPARE(int(published(item(QStringLiteral("currentTimeText"))).role),
                 int(QAccessible::StaticText));

        // The speed menu's entries: checkable, the speed in use checked, also after choosing
        // the one already in use.
        const QStringList rates{"0.75", "1", "1.25", "1.5", "2"};
        int round = 0;
        for (const QString& chosen : {QStringLiteral("1"), QStringLiteral("1.5"),
                                      QStringLiteral("1.5")}) {
            ++round;
            m_now += 1000;
            click(item(QStringLiteral("speedButton")));
            QList<QQuickItem*> entries;
            for (const QString& rate : rates) {
                QQuickItem* entry = nullptr;
                QTRY_VERIFY((entry = findItem(m_view->contentItem(),
                                              QStringLiteral("speedEntry") + rate)) &&
                            entry->isVisible());
                entries << entry;
            }
            for (int i = 0; i < rates.size(); ++i) {
                const Published e = published(entries.at(i));
                QCOMPARE(int(e.role), int(QAccessible::MenuItem));
                QVERIFY(e.name.startsWith(rates.at(i).contains(u'.') ? rates.at(i)
                                                                     : rates.at(i) + ".0x"));
                QVERIFY(e.state.checkable);
                QCOMPARE(bool(e.state.checked),
                         model()->playbackRate() == rates.at(i).toFloat());
            }
            QVERIFY(waitUntilSettled(entries.last()));
            // Chosen by a click, and the last time by a reader's press.
            if (round < 3)
                click(entries.at(rates.indexOf(chosen)));
            else
                QVERIFY(press(entries.at(rates.indexOf(chosen))));
            QCOMPARE(model()->playbackRate(), chosen.toFloat());
            QTRY_VERIFY(!entries.first()->isVisible());
            for (int i = 0; i < rates.size(); ++i)
                QCOMPARE(entries.at(i)->property("checked").toBool(), rates.at(i) == chosen);
        }
        QCOMPARE(published(item(QStringLiteral("speedButton"))).name,
                 QStringLiteral("سرعة التشغيل 1.50x"));
    }

    // Opening the player hands the keyboard (and the reader) to a control: play and pause once
    // the picture is there, the card's close button on an error; the error text is an alert.
    void openingFocusesAControl_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("control");
        QTest::newRow("native") << QStringLiteral("lessons/clip.mp4") << "playButton";
        QTest::newRow("error") << QString() << "errorCloseButton";
    }
    void openingFocusesAControl() {
        QFETCH(QString, link);
        QFETCH(QString, control);
        readerOn();
        show(QStringLiteral("c17"), QStringLiteral("t"), link.isEmpty() ? link : mediaUrl(link));
        QTRY_COMPARE_WITH_TIMEOUT(m_view->activeFocusItem(), item(control), kMediaTimeout);
        QVERIFY(published(item(control)).state.focused);
        const Published loading = published(item(QStringLiteral("playerLoading")));
        QCOMPARE(int(loading.role), int(QAccessible::ProgressBar));
        QCOMPARE(loading.name, QStringLiteral("جارٍ تجهيز مشغل الفيديو لسطح المكتب..."));
        if (link.isEmpty()) {
            const Published error = published(item(QStringLiteral("errorText")));
            QCOMPARE(int(error.role), int(QAccessible::AlertMessage));
            QCOMPARE(error.name, VideoPlayerViewModel::kMissingLinkText);
            QCOMPARE(published(item(control)).name, QStringLiteral("إغلاق المشغل"));
            QVERIFY(press(item(control)));
            QVERIFY(!controls()->showControls()); // closed
        }
    }

    void timeSliderBeforeTheLengthIsKnown() {
        show(QStringLiteral("c3"), QStringLiteral("t"),
             mediaUrl(QStringLiteral("lessons/clip.mp4")));
        QCOMPARE(model()->duration(), 0.0);
        QCOMPARE(item(QStringLiteral("timeSlider"))->property("to").toDouble(), 1.0);
    }

    // The 0.8 s rule, hiding after the timer and showing again on hover and click.
    void autoHide() {
        show(QStringLiteral("c4"), QStringLiteral("t"), QString());
        // The pointer starts outside (the screen's own rests outside every window, see
        // initTestCase), so only the steps below hover the overlay.
        QTest::mouseMove(m_view.get(), QPoint(-5, -5));
        QObject* hover = root()->findChild<QObject*>(QStringLiteral("overlayHover"));
        QVERIFY(hover);
        QVERIFY(!hover->property("hovered").toBool());
        PlayerControlsTimer* timer = controls();
        QVERIFY(timer->showControls());
        QVERIFY(timer->hideTimerActive());

        // Shown on appearance; a restart within 0.8 s (or exactly 0.8 s later) does nothing.
        m_now += 1000;
        timer->reset();
        const qint64 first = *timer->lastResetTime();
        QCOMPARE(first, m_now);
        m_now += 500;
        timer->reset();
        QCOMPARE(*timer->lastResetTime(), first);
        m_now = first + 800;
        timer->reset();
        QCOMPARE(*timer->lastResetTime(), first);
        m_now = first + 801;
        timer->reset();
        QCOMPARE(*timer->lastResetTime(), first + 801);

        // The timer's end hides the controls one event turn later.
        timer->fireHideTimer();
        QVERIFY(timer->showControls());
        QTRY_VERIFY(!timer->showControls());
        QTRY_VERIFY(!item(QStringLiteral("controlsLayer"))->isVisible());
        QVERIFY(!timer->hideTimerActive());

        // Hidden: a click shows them at once however soon it comes.
        m_now += 10;
        click(item(QStringLiteral("videoPlayerView")));
        QVERIFY(timer->showControls());
        QVERIFY(timer->hideTimerActive());

        // Hidden again: the pointer entering the overlay shows them.
        timer->fireHideTimer();
        QTRY_VERIFY(!timer->showControls());
        QTest::mouseMove(m_view.get(), QPoint(-5, -5));
        QTest::mouseMove(m_view.get(), QPoint(500, 300));
        QTRY_VERIFY(timer->showControls());

        // A restart that came after the timer ended keeps them shown.
        m_now += 2000;
        timer->fireHideTimer();
        m_now += 2000;
        timer->reset();
        QCoreApplication::sendPostedEvents(timer, QEvent::MetaCall); // the queued hiding step
        QVERIFY(timer->showControls());
    }

    // Moving the pointer over the overlay (not only entering it) shows the controls and
    // restarts their 3 s, at most once in 0.8 s while they show; over the error card and over
    // the native picture alike.
    void pointerMovesShowTheControls_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("link");
        QTest::newRow("error card") << QStringLiteral("error") << QString();
        QTest::newRow("native picture")
            << QStringLiteral("native") << QStringLiteral("lessons/clip.mp4");
        QTest::newRow("web page")
            << QStringLiteral("web") << QStringLiteral("lessons/clip.mp4?v=youtube");
    }
    void pointerMovesShowTheControls() {
        QFETCH(QString, content);
        QFETCH(QString, link);
        show(QStringLiteral("c10"), QStringLiteral("t"),
             link.isEmpty() ? QString() : mediaUrl(link));
        QCOMPARE(contentState(), content);
        if (content == QLatin1String("web")) {
            QObject* web =
                item(QStringLiteral("webSurfaceLoader"))->property("item").value<QObject*>();
            QVERIFY(web);
            QVERIFY(waitForWebPaint(web));
        }
        PlayerControlsTimer* timer = controls();
        QTest::mouseMove(m_view.get(), QPoint(-5, -5));
        m_now += 1000;
        QTest::mouseMove(m_view.get(), QPoint(500, 300));
        QTRY_COMPARE(*timer->lastResetTime(), m_now);

        // Hidden after their time; the pointer, already inside, moves on.
        timer->fireHideTimer();
        QTRY_VERIFY(!timer->showControls());
        m_now += 100;
        QTest::mouseMove(m_view.get(), QPoint(520, 310));
        QTRY_VERIFY(timer->showControls());
        QCOMPARE(*timer->lastResetTime(), m_now);
        QVERIFY(timer->hideTimerActive());
        QVERIFY(shown(item(QStringLiteral("playerCloseButton"))));

        // Moves 0.5 s and 0.8 s after that restart leave it; one 0.9 s after restarts it.
        const qint64 restarted = m_now;
        m_now = restarted + 500;
        QTest::mouseMove(m_view.get(), QPoint(540, 320));
        m_now = restarted + 800;
        QTest::mouseMove(m_view.get(), QPoint(560, 330));
        QCoreApplication::processEvents();
        QCOMPARE(*timer->lastResetTime(), restarted);
        m_now = restarted + 900;
        QTest::mouseMove(m_view.get(), QPoint(580, 340));
        QTRY_COMPARE(*timer->lastResetTime(), restarted + 900);

        // A pointer that rests lets them hide, and they stay hidden while the scene redraws
        // (the native picture plays beneath it).
        timer->fireHideTimer();
        QTRY_VERIFY(!timer->showControls());
        m_now += 1000;
        QTest::qWait(600);
        QVERIFY(!timer->showControls());

        // A click on the close button, right after a move that showed the controls, closes.
        m_now += 100;
        QSignalSpy dismissed(root(), SIGNAL(dismiss()));
        const QPoint close = centreOf(item(QStringLiteral("playerCloseButton")));
        QTest::mouseMove(m_view.get(), close + QPoint(-8, 0));
        QTest::mouseMove(m_view.get(), close);
        QTRY_VERIFY(timer->showControls());
        // Once they have started to fade in (an unseen layer takes no click).
        QTRY_VERIFY(item(QStringLiteral("controlsLayer"))->isVisible());
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, close);
        QCOMPARE(dismissed.count(), 1);
    }

    // A quick click on ✕ closes the player whenever the student can see it: right after the
    // pointer brought the controls back, while they fade out, and when they start to fade
    // between its press and its release. With the controls gone under a resting pointer a
    // click only brings them back.
    void quickClicksOnClose_data() {
        QTest::addColumn<QString>("moment");
        QTest::addColumn<bool>("closes");
        QTest::newRow("just shown by the pointer") << QStringLiteral("shown by a move") << true;
        QTest::newRow("fading out") << QStringLiteral("fading out") << true;
        QTest::newRow("fade between press and release")
            << QStringLiteral("fade within the click") << true;
        QTest::newRow("hidden under a resting pointer") << QStringLiteral("hidden") << false;
    }
    void quickClicksOnClose() {
        QFETCH(QString, moment);
        QFETCH(bool, closes);
        show(QStringLiteral("c13"), QStringLiteral("t"), QString());
        PlayerControlsTimer* timer = controls();
        QQuickItem* layer = item(QStringLiteral("controlsLayer"));
        const QPoint close = centreOf(item(QStringLiteral("playerCloseButton")));
        QSignalSpy dismissed(root(), SIGNAL(dismiss()));
        QTest::mouseMove(m_view.get(), QPoint(-5, -5));
        m_now += 1000;
        QTest::mouseMove(m_view.get(), close);
        const auto hide = [&] {
            timer->fireHideTimer();
            QTRY_VERIFY(!timer->showControls());
        };
        if (moment == QLatin1String("shown by a move")) {
            hide();
            QTRY_VERIFY(!layer->isVisible());
            m_now += 1000;
            QTest::mouseMove(m_view.get(), close + QPoint(1, 0));
            QVERIFY(timer->showControls());
            QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, close + QPoint(1, 0));
        } else if (moment == QLatin1String("fading out")) {
            hide();
            QVERIFY(layer->opacity() > 0);
            QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, close);
        } else if (moment == QLatin1String("fade within the click")) {
            QTest::mousePress(m_view.get(), Qt::LeftButton, {}, close);
            hide();
            QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, close);
        } else {
            hide();
            QTRY_VERIFY(!layer->isVisible());
            m_now += 1000;
            QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, close);
            QVERIFY(timer->showControls());
        }
        QCOMPARE(dismissed.count(), closes ? 1 : 0);
    }

    // While the speed menu is open the controls stay up with it; they hide 3 s after it
    // closes, however it closes, also within 0.8 s of the last restart.
    void speedMenuHoldsTheControls_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("an entry chosen") << QStringLiteral("entry");
        QTest::newRow("escape") << QStringLiteral("escape");
    }
    void speedMenuHoldsTheControls() {
        QFETCH(QString, how);
        show(QStringLiteral("c11"), QStringLiteral("t"),
             mediaUrl(QStringLiteral("lessons/clip.mp4")));
        QTest::mouseMove(m_view.get(), QPoint(-5, -5));
        PlayerControlsTimer* timer = controls();
        m_now += 1000;
        click(item(QStringLiteral("speedButton")));
        QQuickItem* entry = nullptr;
        QTRY_VERIFY((entry = findItem(m_view->contentItem(), QStringLiteral("speedEntry1.5"))) &&
                    entry->isVisible());
        QObject* menu = root()->findChild<QObject*>(QStringLiteral("speedMenu"));
        QVERIFY(menu);
        QVERIFY(menu->property("visible").toBool());
        QVERIFY(timer->showControls());
        QVERIFY2(!timer->hideTimerActive(), "the hide timer runs while the menu is open");

        // A hide timer that had still been pending changes nothing either.
        timer->fireHideTimer();
        QCoreApplication::sendPostedEvents(timer, QEvent::MetaCall);
        QCoreApplication::processEvents();
        QVERIFY(timer->showControls());
        QVERIFY(shown(item(QStringLiteral("bottomPanel"))));
        QVERIFY(menu->property("visible").toBool());

        // Closing it 0.1 s after the click that opened it (the last restart) starts the 3 s
        // then.
        QCOMPARE(*timer->lastResetTime(), m_now);
        m_now += 100;
        if (how == QLatin1String("entry")) {
            QVERIFY(waitUntilSettled(entry));
            click(entry);
            QCOMPARE(model()->playbackRate(), 1.5f);
        } else {
            QTest::keyClick(m_view.get(), Qt::Key_Escape);
        }
        QTRY_VERIFY(!menu->property("visible").toBool());
        QVERIFY(timer->showControls());
        QVERIFY(timer->hideTimerActive());
        QCOMPARE(*timer->lastResetTime(), m_now);
        // The pointer moves on at once (from where the menu was, back onto the overlay): within
        // 0.8 s of that start it changes nothing.
        QTest::mouseMove(m_view.get(), QPoint(500, 300));
        QCoreApplication::processEvents();
        QCOMPARE(*timer->lastResetTime(), m_now);
        timer->fireHideTimer();
        QTRY_VERIFY(!timer->showControls());
        QTRY_VERIFY(!item(QStringLiteral("controlsLayer"))->isVisible());
    }

    void closeFromFullScreenRestoresTheWindow() {
        show(QStringLiteral("c5"), QStringLiteral("t"), QString());
        model()->toggleVideoFullScreen();
        QTRY_COMPARE(m_view->visibility(), QWindow::FullScreen);
        QSignalSpy dismissed(root(), SIGNAL(dismiss()));
        click(item(QStringLiteral("playerCloseButton")));
        QCOMPARE(dismissed.count(), 1);
        QTRY_VERIFY(m_view->visibility() != QWindow::FullScreen);
        QVERIFY(!controls()->hideTimerActive());
    }

    void closeWhenNotFullScreenLeavesTheWindow() {
        show(QStringLiteral("c6"), QStringLiteral("t"), QString());
        const QWindow::Visibility before = m_view->visibility();
        QSignalSpy dismissed(root(), SIGNAL(dismiss()));
        click(item(QStringLiteral("playerCloseButton")));
        QCOMPARE(dismissed.count(), 1);
        QCOMPARE(m_view->visibility(), before);
    }


    // Escape leaves the window's full screen, back to the state before (maximised here), as
    // the full-screen button does; without full screen it changes nothing.
    void escapeLeavesFullScreen() {
        show(QStringLiteral("c9"), QStringLiteral("t"), QString());
        enterFullScreenFromMaximised();
        QTest::keyClick(m_view.get(), Qt::Key_Escape);
        QTRY_COMPARE(m_view->visibility(), QWindow::Maximized);
        QTest::keyClick(m_view.get(), Qt::Key_Escape);
        QCOMPARE(m_view->visibility(), QWindow::Maximized);
    }

    void fullScreenTwiceRestoresMaximised() {
        show(QStringLiteral("c7"), QStringLiteral("t"), QString());
        enterFullScreenFromMaximised();
        m_now += 1000;
        click(item(QStringLiteral("fullScreenButton")));
        QTRY_COMPARE(m_view->visibility(), QWindow::Maximized);
    }
};

int main(int argc, char* argv[]) {
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    TestVideoPlayerView test;
    const int failed = QTest::qExec(&test, argc, argv);
    // The results are in: the web engine's own teardown at exit can wait for ever on its
    // threads, which would turn a passing run into a timeout.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(failed);
}

#include "tst_videoplayerview.moc"
