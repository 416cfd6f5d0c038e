// The layers over the shell (the player and the sign-out dialog) and the shell leaving after
// sign-out: what lies beneath or is going away takes no key, click, wheel turn or hover.
#include "HostileServer.h"
#include "NetworkState.h"
#include "QmlTestSupport.h"
#include "TestSupport.h"

#include "models/CourseModel.h"
#include "services/AuthService.h"
#include "services/VideoPlayerManager.h"
#include "viewmodels/MainShellViewModel.h"
#include "viewmodels/PlayerControlsTimer.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {

const QUrl kShellUrl(QStringLiteral("qrc:/qt/qml/Quorvel/qml/Shell/MainShellView.qml"));

UserModel student() {
    return UserModel(QStringLiteral("uid-7"), QStringLiteral("هالة سمير"),
                     QStringLiteral("hala@example.com"), QStringLiteral("0790000007"),
                     QStringLiteral("student"), QStringLiteral("توجيهي علمي فصل اول"), true, {});
}

VideoItem lesson(const QString& link = QStringLiteral("http://127.0.0.1:1/b.m3u8")) {
    return VideoItem(QStringLiteral("c1_q0"), QStringLiteral("التكامل - (480p)"), link,
                     QStringLiteral("http://127.0.0.1:1/b.mp4"), 0, 1, false, std::nullopt,
                     QStringLiteral("480p"));
}

bool inside(const QQuickItem* ancestor, const QQuickItem* item) {
    for (const QQuickItem* it = item; it; it = it->parentItem())
        if (it == ancestor)
            return true;
    return false;
}

} // namespace

class TestLayers : public QObject {
    Q_OBJECT

    TempHome m_home;
    std::unique_ptr<QmlWarningsFail> m_warnings;
    std::unique_ptr<QQuickView> m_view;

    QQuickItem* item(const QString& name) const {
        return requireItem(m_view->contentItem(), name);
    }
    MainShellViewModel* shellModel() const {
        return qvariant_cast<MainShellViewModel*>(m_view->rootObject()->property("viewModel"));
    }
    QQuickItem* focused() const { return m_view->activeFocusItem(); }
    void click(QQuickItem* target) {
        QVERIFY(target);
        clickCentre(m_view.get(), target);
    }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(m_view.get(), k, mods); }
    void show(const QUrl& url) {
        // The shell takes the window's keeper of the player's surface; the root view holds one.
        QVERIFY2(loadModuleView(m_view, url, QSize(1000, 650), {},
                                url == kShellUrl ? "playerSurfaceKeeper" : nullptr)
                     .isEmpty(),
                 "the view did not load");
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        focusWindowContent(m_view.get());
    }
    // Plays the test lesson and waits until its overlay has settled, so that nothing of the
    // player changes under the keys a test sends: nothing listens at the lesson's address, so
    // the player shows its error card (the native player's controls go, and the keyboard with
    // them, once); and the controls stay shown, their hide timer set beyond any run. Returns
    // the player's layer, or null when the overlay did not settle.
    QQuickItem* playLesson() {
        VideoPlayerManager::shared().play(lesson());
        QQuickItem* view = nullptr;
        if (!QTest::qWaitFor([&] {
                return (view = findItem(m_view->contentItem(),
                                        QStringLiteral("videoPlayerView"))) != nullptr;
            }))
            return nullptr;
        auto* controls = qvariant_cast<PlayerControlsTimer*>(view->property("controls"));
        if (!controls)
            return nullptr;
        controls->setHideDelay(3600 * 1000);
        QQuickItem* layer = item(QStringLiteral("playerLayer"));
        const bool settled = QTest::qWaitFor(
            [&] {
                return view->property("contentState").toString() == QLatin1String("error");
            },
            30000);
        // Shown again should the real delay have run out before.
        const bool ready = settled && QTest::qWaitFor([&] {
            controls->reset();
            return controls->showControls() && inside(layer, focused());
        });
        return ready ? layer : nullptr;
    }
    // The sidebar row of the courses, chosen by a click, so that it holds the keyboard.
    void focusCoursesRow() {
        QQuickItem* row = item(QStringLiteral("sidebarRow1"));
        QVERIFY(row);
        click(row);
        QCOMPARE(shellModel()->selectedIndex(), 1);
        row->forceActiveFocus(Qt::TabFocusReason);
        QCOMPARE(focused(), row);
    }

private slots:
    void initTestCase() {
        holdNetworkState(true);
        QVERIFY(parkPointer());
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

    // Tab, Shift+Tab and Space under the player never reach the sidebar or the section; the
    // keyboard stays in the player and returns to the row when it closes.
    void playerHoldsTheKeyboard() {
        show(kShellUrl);
        focusCoursesRow();
        if (QTest::currentTestFailed())
            return;
        QPointer<QQuickItem> section =
            qvariant_cast<QQuickItem*>(item(QStringLiteral("sectionLoader"))->property("item"));
        QQuickItem* row = focused();

        QQuickItem* layer = playLesson();
        QVERIFY2(layer, "the player did not settle on its error card");

        for (int i = 0; i < 6; ++i) {
            key(Qt::Key_Tab);
            QVERIFY2(inside(layer, focused()), "Tab left the player");
            QCOMPARE(shellModel()->selectedIndex(), 1);
        }
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(inside(layer, focused()));
        // Letters, arrows and Return go nowhere beneath either.
        for (Qt::Key k : {Qt::Key_Down, Qt::Key_Return, Qt::Key_A, Qt::Key_Escape})
            key(k);
        QCOMPARE(shellModel()->selectedIndex(), 1);
        QVERIFY(!shellModel()->showSignOutConfirmation());

        // Closing the player gives the keyboard back to the row beneath.
        QVERIFY(item(QStringLiteral("playerCloseButton"))->isVisible());
        click(item(QStringLiteral("playerCloseButton")));
        QVERIFY(!VideoPlayerManager::shared().isPlaying());
        QCOMPARE(shellModel()->selectedIndex(), 1);
        QCOMPARE(qvariant_cast<QQuickItem*>(item(QStringLiteral("sectionLoader"))->property("item")),
                 section.data());
        QTRY_COMPARE(focused(), row);
        // The keyboard works beneath again.
        key(Qt::Key_Tab);
        QVERIFY(focused() != row);
    }


    // In the shell too, with the keyboard on one of the player's controls, Escape takes the
    // window out of full screen; the player stays.
    void escapeLeavesFullScreenUnderThePlayer() {
        show(kShellUrl);
        QQuickItem* layer = playLesson();
        QVERIFY2(layer, "the player did not settle on its error card");
        auto* player = qvariant_cast<QObject*>(
            item(QStringLiteral("videoPlayerView"))->property("viewModel"));
        QVERIFY(QMetaObject::invokeMethod(player, "toggleVideoFullScreen"));
        QTRY_COMPARE(m_view->visibility(), QWindow::FullScreen);
        key(Qt::Key_Tab);
        QVERIFY(inside(layer, focused()));
        key(Qt::Key_Escape);
        QTRY_VERIFY(m_view->visibility() != QWindow::FullScreen);
        QVERIFY(VideoPlayerManager::shared().isPlaying());
    }


    // A lesson that fails hides the native player's controls; the keyboard that was on one of
    // them comes back to the player, not to the shell beneath. The lesson's host holds the
    // connection without a word until the test hangs up.
    void aFailingLessonKeepsTheKeyboardInThePlayer() {
        HostileServer host;
        host.mode = HostileServer::Mode::silent;
        QVERIFY(host.listen());
        show(kShellUrl);
        VideoPlayerManager::shared().play(
            lesson(host.baseUrl() + QStringLiteral("/b.mp4")));
        QQuickItem* view = nullptr;
        QTRY_VERIFY((view = findItem(m_view->contentItem(), QStringLiteral("videoPlayerView"))));
        auto* controls = qvariant_cast<PlayerControlsTimer*>(view->property("controls"));
        QVERIFY(controls);
        controls->setHideDelay(3600 * 1000);
        QTRY_VERIFY((controls->reset(), controls->showControls()));
        QCOMPARE(view->property("contentState").toString(), QStringLiteral("native"));
        QQuickItem* mute = item(QStringLiteral("muteButton"));
        mute->forceActiveFocus(Qt::TabFocusReason);
        QCOMPARE(focused(), mute);

        QTRY_VERIFY_WITH_TIMEOUT(host.requestCount() > 0, 30000);
        host.closeConnections(); // hang up
        QTRY_COMPARE_WITH_TIMEOUT(view->property("contentState").toString(),
                                  QStringLiteral("error"), 30000);
        QTRY_VERIFY(inside(item(QStringLiteral("playerLayer")), focused()));
        QVERIFY(!mute->isVisible());
        key(Qt::Key_Tab);
        QVERIFY(inside(item(QStringLiteral("playerLayer")), focused()));
    }

    // Something beneath that grabs the focus while the player is shown does not keep it.
    void playerTakesBackTheFocus() {
        show(kShellUrl);
        QQuickItem* layer = playLesson();
        QVERIFY2(layer, "the player did not settle on its error card");
        item(QStringLiteral("sidebarRow3"))->forceActiveFocus();
        QTRY_VERIFY(inside(layer, focused()));
        key(Qt::Key_Space);
        QCOMPARE(shellModel()->selectedIndex(), 0);
    }

    // The dialog holds the keyboard: Tab moves between its two buttons only, Escape and
    // "إلغاء" close it, and the button that opened it has the keyboard again.
    void signOutDialogHoldsTheKeyboard() {
        show(kShellUrl);
        QQuickItem* signOut = item(QStringLiteral("signOutButton"));
        click(signOut);
        QQuickItem* dialog = item(QStringLiteral("signOutModal"));
        QVERIFY(dialog->property("isPresented").toBool());
        QTRY_COMPARE(dialog->opacity(), 1.0);
        QQuickItem* cancel = item(QStringLiteral("signOutCancelButton"));
        QQuickItem* confirm = item(QStringLiteral("signOutConfirmButton"));
        QCOMPARE(focused(), cancel);

        QList<QQuickItem*> seen;
        for (int i = 0; i < 5; ++i) {
            key(Qt::Key_Tab);
            QVERIFY2(inside(dialog, focused()), "Tab left the dialog");
            seen << focused();
        }
        QVERIFY(seen.contains(cancel));
        QVERIFY(seen.contains(confirm));
        QCOMPARE(shellModel()->selectedIndex(), 0);
        QVERIFY(shellModel()->showSignOutConfirmation());

        key(Qt::Key_Escape);
        QVERIFY(!shellModel()->showSignOutConfirmation());
        QVERIFY(AuthService::shared().currentUser().has_value());
        QTRY_COMPARE(focused(), signOut);

        // Again, then Space on the focused "إلغاء".
        key(Qt::Key_Space);
        QVERIFY(shellModel()->showSignOutConfirmation());
        QTRY_COMPARE(dialog->opacity(), 1.0);
        QCOMPARE(focused(), cancel);
        key(Qt::Key_Space);
        QVERIFY(!shellModel()->showSignOutConfirmation());
        QVERIFY(AuthService::shared().currentUser().has_value());
        QCOMPARE(shellModel()->selectedIndex(), 0);
    }

    // Over the dialog's backdrop: no hover, no right click and no wheel turn reaches the
    // sidebar or the section.
    void signOutDialogSwallowsPointerInput() {
        show(kShellUrl);
        QQuickItem* filesRow = item(QStringLiteral("sidebarRow2"));
        const QPoint rowPoint = centreOf(filesRow);
        shellModel()->setShowSignOutConfirmation(true);
        QQuickItem* dialog = item(QStringLiteral("signOutModal"));
        QTRY_COMPARE(dialog->opacity(), 1.0);

        QTest::mouseMove(m_view.get(), rowPoint);
        QTest::mouseMove(m_view.get(), rowPoint + QPoint(2, 1));
        QVERIFY(!filesRow->property("hovered").toBool());
        QTest::mouseClick(m_view.get(), Qt::RightButton, {}, rowPoint);
        QTest::mouseClick(m_view.get(), Qt::MiddleButton, {}, rowPoint);
        QVERIFY(shellModel()->showSignOutConfirmation());
        QCOMPARE(shellModel()->selectedIndex(), 0);

        // A wheel turn is taken by the dialog's layer, not passed on.
        QWheelEvent wheel(QPointF(rowPoint), m_view->mapToGlobal(QPointF(rowPoint)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QVERIFY(QCoreApplication::sendEvent(m_view.get(), &wheel));
        QVERIFY(wheel.isAccepted());

        // The left click on the backdrop closes it and does nothing else.
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, rowPoint);
        QVERIFY(!shellModel()->showSignOutConfirmation());
        QCOMPARE(shellModel()->selectedIndex(), 0);
    }

    // Opened under the player (which lies above it), the dialog does not take the keyboard
    // from the player.
    void playerStaysOnTopOfTheDialog() {
        show(kShellUrl);
        QQuickItem* layer = playLesson();
        QVERIFY2(layer, "the player did not settle on its error card");
        shellModel()->setShowSignOutConfirmation(true);
        // Once the dialog is fully shown (its own trap would have taken the keyboard by then).
        QTRY_COMPARE(item(QStringLiteral("signOutModal"))->opacity(), 1.0);
        QVERIFY(inside(layer, focused()));
        key(Qt::Key_Tab);
        QVERIFY(inside(layer, focused()));
        VideoPlayerManager::shared().stop();
        QTRY_VERIFY(inside(item(QStringLiteral("signOutModal")), focused()));
        shellModel()->setShowSignOutConfirmation(false);
    }

    // After sign-out a picture of the shell fades out over the sign-in screen; nothing of the
    // shell is left to take input, and the picture takes none either: while it fades, clicks,
    // hovers and keys reach the sign-in screen beneath it.
    void leavingShellTakesNoInput() {
        show(QUrl(QStringLiteral("qrc:/qt/qml/Quorvel/qml/RootView.qml")));
        QQuickItem* shellLoader = item(QStringLiteral("shellLoader"));
        QTRY_COMPARE(shellLoader->opacity(), 1.0);
        QPointer<QQuickItem> shell = qvariant_cast<QQuickItem*>(shellLoader->property("item"));
        QVERIFY(shell);
        QQuickItem* coursesRow = findItem(shell, QStringLiteral("sidebarRow1"));
        QVERIFY(coursesRow);
        click(coursesRow);
        coursesRow->forceActiveFocus(Qt::TabFocusReason);
        QCOMPARE(focused(), coursesRow);

        AuthService::shared().signOut();
        QQuickItem* picture = item(QStringLiteral("leavingShellPicture"));
        // Held in the middle of its fade, so that every step below happens while it fades.
        QObject* fade = picture->findChild<QObject*>(QStringLiteral("leavingShellFade"));
        QVERIFY(fade);
        QVERIFY(fade->setProperty("paused", true));
        const auto fading = [&] {
            return picture->isVisible() && picture->property("hasPicture").toBool() &&
                   picture->opacity() > 0.3;
        };
        QVERIFY(fading());
        // The shell is out of the window at once: nothing of it is there to take input.
        QVERIFY(!shell || !shell->window());
        QVERIFY(!shell || !inside(shell, focused()));
        QQuickItem* login = item(QStringLiteral("loginView"));
        QVERIFY(waitUntilSettled(item(QStringLiteral("loginButton"))));

        // A hover over the sign-in button, under the picture, reaches it.
        QQuickItem* button = item(QStringLiteral("loginButton"));
        QTest::mouseMove(m_view.get(), centreOf(button));
        QTest::mouseMove(m_view.get(), centreOf(button) + QPoint(3, 1));
        QTRY_VERIFY(button->property("hovered").toBool());
        // A click on the e-mail field gives it the keyboard, and a key typed then lands in it.
        QQuickItem* email = item(QStringLiteral("emailField"));
        click(email);
        QVERIFY(email->hasActiveFocus());
        key(Qt::Key_A);
        QCOMPARE(email->property("text").toString(), QStringLiteral("a"));
        // Tab moves on inside the sign-in screen.
        key(Qt::Key_Tab);
        QVERIFY(focused() && focused() != email);
        QVERIFY2(inside(login, focused()), "Tab left the sign-in screen");
        QVERIFY2(fading(), "the shell's picture was gone before the input was sent");

        QVERIFY(fade->setProperty("paused", false));
        QTRY_VERIFY(!picture->isVisible());
        QTRY_VERIFY(shell.isNull());
    }
};

QTEST_MAIN(TestLayers)
#include "tst_layers.moc"
