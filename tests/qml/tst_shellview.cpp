/*
 * Drives the student shell's QML view inside a 1000×650 QQuickView and checks its layout, sidebar
 * navigation, header, support link, sign-out dialog and the lesson player that is layered over
 * everything. Each test builds a fresh view through showShell. init installs one signed-in
 * student, stops any playback and points the logo lookup at a missing file. cleanup destroys the
 * view and then resets the URL handler, player and logo path, because AuthService and
 * VideoPlayerManager are shared singletons whose state would otherwise carry into the next test.
 * Player tests that need playable media call mediaUrl, which generates the clips once and serves
 * them from a StandinServer that later calls reuse.
 */
#include "models/AppConstants.h"
#include "platform/ClientConfig.h"
#include "platform/FocusTrap.h"
#include "services/AuthService.h"
#include "viewmodels/MainShellViewModel.h"
#include "viewmodels/PlayerControlsTimer.h"
#include "NetworkState.h"
#include "PlayerMedia.h"
#include "QmlTestSupport.h"
#include "StandinServer.h"
#include "TestSupport.h"
#include "platform/UrlOpener.h"
#include "services/VideoPlayerManager.h"
#include "viewmodels/VideoPlayerViewModel.h"

#include <QImage>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <cmath>
#include <memory>

namespace {

// The shell's QML resource, which showShell loads through loadModuleView.
const QUrl kShellUrl(QStringLiteral("qrc:/qt/qml/Quorvel/qml/Shell/MainShellView.qml"));
// Object names of the section loaded for sidebar rows 0 to 3, in row order. Tests index this list
// with the selectedIndex they expect; for example, clicking sidebarRow2 must load
// studentFilesView.
const QStringList kSectionNames{
    QStringLiteral("studentHomeView"), QStringLiteral("studentCoursesView"),
    QStringLiteral("studentFilesView"), QStringLiteral("studentProfileView")};

// Fixed uid and the student role; only the name, email and phone vary, and those are the fields
// the header and support tests read.
UserModel student(const QString& name, const QString& email, const QString& phone) {
    return UserModel(QStringLiteral("uid-1"), name, email, phone, QStringLiteral("student"),
                     QStringLiteral("توجيهي ادبي فصل اول"), true, {});
}

// A lesson whose URLs point at the loopback host. It is used where only the player layer has to
// appear; tests that need real playback build their VideoItem from mediaUrl instead.
VideoItem lesson() {
    return VideoItem(QStringLiteral("c9_q0"), QStringLiteral("الاشتقاق - (720p)"),
                     QStringLiteral("http://127.0.0.1:1/a.m3u8"),
                     QStringLiteral("http://127.0.0.1:1/a.mp4"), 0, 1, false, std::nullopt,
                     QStringLiteral("720p"));
}

} // namespace

// One QQuickView per test, plus helpers that find items by objectName and click at their centres.
class TestShellView : public QObject {
    Q_OBJECT

    TempHome m_home; // before the sign-in service first reads its saved session
    // Created in init and reset last in cleanup, after the view, so that teardown of the QML tree
    // still happens while it is in place.
    std::unique_ptr<QmlWarningsFail> m_warnings;
    // Per-test log. The sign-out and player tests search it for the services' own log lines.
    std::unique_ptr<LogCapture> m_log;
    // showShell replaces this view. cleanup resets it first, so the QML tree is gone before the
    // singletons it binds to are reset.
    std::unique_ptr<QQuickView> m_view;
    // Holds the generated clips for the whole run; m_mediaServer serves files from this folder.
    QTemporaryDir m_media;
    std::unique_ptr<StandinServer> m_mediaServer;

    // The loaded MainShellView instance; viewModel and section read properties through it.
    QQuickItem* root() const { return m_view->rootObject(); }
    // Finds an item by objectName anywhere under the content item, through requireItem.
    QQuickItem* item(const QString& name) const {
        return requireItem(m_view->contentItem(), name);
    }
    // The shell exposes its view model as the root object's viewModel property.
    MainShellViewModel* viewModel() const {
        return qvariant_cast<MainShellViewModel*>(root()->property("viewModel"));
    }
    // Returns whatever sectionLoader currently holds. Comparing this pointer across clicks shows
    // whether a section was rebuilt.
    QQuickItem* section() const {
        return qvariant_cast<QQuickItem*>(item(QStringLiteral("sectionLoader"))->property("item"));
    }
    // QVERIFY returns only from this helper. A null target therefore skips the click while the
    // calling test carries on, with the failure already recorded.
    void click(QQuickItem* target) {
        QVERIFY(target);
        clickCentre(m_view.get(), target);
    }
    // Calling this a second time replaces the previous view; aNewShellStartsOnHome relies on that
    // to act as a fresh sign-in.
    void showShell() {
        // An empty string from loadModuleView means success; anything else is the load error.
        QVERIFY2(loadModuleView(m_view, kShellUrl, QSize(1000, 650), {}, "playerSurfaceKeeper")
                     .isEmpty(),
                 "the shell did not load");
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }
    // The stand-in's lesson media: 5 s and 40 s clips.
    QString mediaUrl(const QString& folder) {
        // Only the first call writes both clip folders and starts the server; later calls just
        // build a URL. On any setup failure it returns an empty string, which callers reject with
        // QVERIFY.
        if (!m_mediaServer) {
            if (!PlayerMedia::make(m_media.filePath(QStringLiteral("lessons"))) ||
                !PlayerMedia::make(m_media.filePath(QStringLiteral("long")), 40))
                return {};
            m_mediaServer = std::make_unique<StandinServer>();
            m_mediaServer->setMediaDir(m_media.path());
            if (!m_mediaServer->listen())
                return {};
        }
        // For example, folder "long" yields <baseUrl>/media/long/clip.mp4.
        return m_mediaServer->baseUrl() + QStringLiteral("/media/") + folder +
               QStringLiteral("/clip.mp4");
    }

private slots:
    // The sections read their data when shown; nothing here answers, and nothing leaves the host.
    void initTestCase() {
        // Fixes the reported network state once for the whole run.
        holdNetworkState(true);
        // Starts from the built-in config and sends every auth, token, Firestore and Google
        // endpoint to one local address. It then installs that config globally before any view
        // exists.
        ClientConfig config = ClientConfig::builtIn();
        const QUrl nowhere(QStringLiteral("http://127.0.0.1:9"));
        config.authBaseUrl = config.secureTokenBaseUrl = config.firestoreBaseUrl = nowhere;
        config.googleAuthBaseUrl = config.googleTokenBaseUrl = nowhere;
        ClientConfig::setCurrent(config);
    }
    void init() {
        m_warnings = std::make_unique<QmlWarningsFail>();
        m_log = std::make_unique<LogCapture>();
        // Every test starts from this student; the "student" row of headerShowsTheStudent expects
        // exactly this name, email and initials.
        AuthService::shared().setCurrentUser(student(
            QStringLiteral("ليان أحمد"), QStringLiteral("layan@example.com"), QStringLiteral("0")));
        // Stops any lesson a previous test left playing, so the player layer starts empty.
        VideoPlayerManager::shared().stop();
        // The shell shows the initials unless a test gives it a logo.
        MainShellViewModel::setLogoPathForTesting(QStringLiteral("/nonexistent/logo.png"));
    }
    void cleanup() {
        // The view goes first, so the QML tree is destroyed before the handler, player and logo
        // path it uses are reset.
        m_view.reset();
        // Required because the support test's handler captures a local list by reference, and that
        // list is gone once the test ends.
        UrlOpener::setHandler({});
        VideoPlayerManager::shared().stop();
        MainShellViewModel::setLogoPathForTesting({});
        m_log.reset();
        m_warnings.reset();
    }

    // The sidebar is 240 wide at the right edge, at x = 1000 − 240 = 760, and runs the full 650
    // height. The section area fills the remaining 760 from x 0. No dialog or player is present at
    // start.
    void startsOnHomeWithSidebarAtRightEdge() {
        showShell();
        QCOMPARE(section()->objectName(), kSectionNames.at(0));
        QQuickItem* sidebar = item(QStringLiteral("sidebar"));
        QCOMPARE(sidebar->width(), 240.0);
        QCOMPARE(sidebar->mapToScene(QPointF(0, 0)).x(), 1000.0 - 240.0);
        QCOMPARE(sidebar->height(), 650.0);
        QQuickItem* area = item(QStringLiteral("sectionArea"));
        QCOMPARE(area->mapToScene(QPointF(0, 0)).x(), 0.0);
        QCOMPARE(area->width(), 1000.0 - 240.0);
        QVERIFY(!item(QStringLiteral("signOutModal"))->property("isPresented").toBool());
        QVERIFY(!item(QStringLiteral("signOutModal"))->isVisible());
        QVERIFY(!item(QStringLiteral("playerLayer"))->property("item").value<QObject*>());
    }

    // Tab starts at the sidebar, the window's right edge, and walks its rows top to bottom,
    // each showing its focus ring, then goes on into the section (the catalogue's category
    // column at its right first). Shift+Tab walks back, and Space on a row opens its section.
    void keyboardWalksTheSidebarFromTheRight() {
        showShell();
        // Selects row 1 by writing that row's text into selectedTab instead of clicking. The Tab
        // walk then begins with no control focused by the mouse, and the courses section is shown,
        // whose category column must follow the sidebar.
        viewModel()->setProperty("selectedTab", item(QStringLiteral("sidebarRow1"))->property("text"));
        QTRY_COMPARE(section()->objectName(), kSectionNames.at(1));
        m_view->requestActivate();
        // Key events reach focus items only in an active window; the 30 s timeout allows for slow
        // window activation.
        QVERIFY(QTest::qWaitForWindowActive(m_view.get(), 30000));
        const auto focused = [this]() { return m_view->activeFocusItem(); };
        // A control counts as showing focus when it has a visible child named focusRing.
        const auto ringShown = [](QQuickItem* control) {
            auto* ring = control ? control->findChild<QQuickItem*>(QStringLiteral("focusRing"))
                                 : nullptr;
            return ring && ring->isVisible();
        };
        const QStringList rows{"sidebarRow0", "sidebarRow1", "sidebarRow2", "sidebarRow3",
                               "supportButton", "signOutButton"};
        // Six Tabs land on rows 0 to 3, then the support button, then sign-out, and each must show
        // its ring.
        for (const QString& name : rows) {
            QTest::keyClick(m_view.get(), Qt::Key_Tab);
            QVERIFY(focused());
            QCOMPARE(focused()->objectName(), name);
            QVERIFY2(ringShown(focused()), qPrintable(name));
        }
        // The seventh Tab leaves the sidebar for the section. Only the categoryButton prefix is
        // checked, not one specific button.
        QTest::keyClick(m_view.get(), Qt::Key_Tab);
        QVERIFY(focused());
        QVERIFY2(focused()->objectName().startsWith(QStringLiteral("categoryButton")),
                 qPrintable(focused()->objectName()));
        QVERIFY(ringShown(focused()));
        // Shift+Tab from the category button walks back through indices 5 down to 0: sign-out,
        // support, then rows 3 to 0, ending on sidebarRow0.
        for (qsizetype i = rows.size() - 1; i >= 0; --i) {
            QTest::keyClick(m_view.get(), Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(focused()->objectName(), rows.at(i));
        }
        // Space on sidebarRow0 must reopen Home, index 0.
        QTest::keyClick(m_view.get(), Qt::Key_Space);
        QTRY_COMPARE(section()->objectName(), kSectionNames.at(0));
        QCOMPARE(viewModel()->selectedIndex(), 0);
    }

    // Leaves the first view on Profile (index 3) with the sign-out dialog requested, then loads a
    // new view. The new one must start on Home with no dialog, so none of that state may carry
    // into the next shell.
    void aNewShellStartsOnHome() {
        showShell();
        click(item(QStringLiteral("sidebarRow3")));
        click(item(QStringLiteral("signOutButton")));
        QCOMPARE(section()->objectName(), kSectionNames.at(3));
        QVERIFY(viewModel()->showSignOutConfirmation());
        showShell(); // as after the next sign-in
        QCOMPARE(section()->objectName(), kSectionNames.at(0));
        QCOMPARE(viewModel()->selectedIndex(), 0);
        QVERIFY(!viewModel()->showSignOutConfirmation());
        QVERIFY(!item(QStringLiteral("signOutModal"))->property("isPresented").toBool());
    }

    // Clicking the row already shown must keep the same section object, while switching rows must
    // destroy the old one. QPointer turns null once the object is destroyed, and QTRY_ waits for
    // that deferred deletion.
    void eachVisitRebuildsButTheShownTabIsKept() {
        showShell();
        QPointer<QQuickItem> firstHome = section();

        click(item(QStringLiteral("sidebarRow0")));
        QCOMPARE(section(), firstHome.data());

        click(item(QStringLiteral("sidebarRow1")));
        QCOMPARE(section()->objectName(), kSectionNames.at(1));
        QTRY_VERIFY(firstHome.isNull());

        QPointer<QQuickItem> courses = section();
        click(item(QStringLiteral("sidebarRow0")));
        QCOMPARE(section()->objectName(), kSectionNames.at(0));
        QTRY_VERIFY(courses.isNull());
    }

    void exactlyTheShownRowIsHighlighted() {
        showShell();
        // The sequence jumps in both directions and revisits row 3, so a highlight left behind on
        // any earlier row would be caught by the inner loop.
        for (int clicked : {2, 3, 1, 0, 3}) {
            click(item(QStringLiteral("sidebarRow%1").arg(clicked)));
            QCOMPARE(viewModel()->selectedIndex(), clicked);
            QCOMPARE(section()->objectName(), kSectionNames.at(clicked));
            for (int row = 0; row < 4; ++row) {
                QQuickItem* r = item(QStringLiteral("sidebarRow%1").arg(row));
                QCOMPARE(r->property("selected").toBool(), row == clicked);
            }
        }
    }

    // The "no student" row clears the user. The header must then show a fixed default name, an
    // empty email and a single-letter initial.
    void headerShowsTheStudent_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("initials");
        QTest::newRow("student") << true << "ليان أحمد"
                                 << "layan@example.com"
                                 << "لأ";
        QTest::newRow("no student") << false << "طالب كورفيل"
                                    << ""
                                    << "ط";
    }
    void headerShowsTheStudent() {
        QFETCH(bool, signedIn);
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, initials);
        // The user must be cleared before the view is built, since init has already signed a
        // student in.
        if (!signedIn)
            AuthService::shared().setCurrentUser(std::nullopt);
        showShell();
        QCOMPARE(item(QStringLiteral("studentName"))->property("text").toString(), name);
        QCOMPARE(item(QStringLiteral("studentEmail"))->property("text").toString(), email);
        QQuickItem* initialsText = item(QStringLiteral("avatarInitials"));
        QVERIFY(initialsText->isVisible());
        QCOMPARE(initialsText->property("text").toString(), initials);
        // init points the logo at a missing file, so in both rows the initials are visible and the
        // logo stays hidden.
        QVERIFY(!item(QStringLiteral("avatarLogo"))->isVisible());
    }

    // A stored name of any length stays within two lines and the e-mail within one, so the
    // section rows stay in the window.
    void hugeNamesAreElidedInTheHeader() {
        showShell();
        // One line's height, measured while the name is still short, is the unit for the height
        // limits below.
        const qreal lineHeight = item(QStringLiteral("studentName"))->height();
        UserModel edited = *AuthService::shared().currentUser();
        // A five-character word repeated 200000 times gives 1,000,000 characters.
        edited.name = QStringLiteral("طالب ").repeated(200000); // 1 MB of text
        edited.email = QStringLiteral("a").repeated(100000) + QStringLiteral("@example.com");
        AuthService::shared().setCurrentUser(edited);
        QQuickItem* name = item(QStringLiteral("studentName"));
        QQuickItem* email = item(QStringLiteral("studentEmail"));
        // QTRY_ because the labels update only after the user change has been laid out.
        QTRY_VERIFY(name->property("truncated").toBool());
        QVERIFY(name->property("lineCount").toInt() <= 2);
        QVERIFY(email->property("truncated").toBool());
        QCOMPARE(email->property("lineCount").toInt(), 1);
        // The text handed to the labels must itself be shortened below 1000 characters, not merely
        // drawn elided.
        QVERIFY(name->property("text").toString().size() < 1000);
        QVERIFY(email->property("text").toString().size() < 1000);
        // Each limit allows one pixel of slack. Beyond these, the last sidebar row must still end
        // inside the 650-high window.
        QVERIFY(name->height() <= 2 * lineHeight + 1);
        QVERIFY(email->height() <= lineHeight);
        QQuickItem* lastRow = item(QStringLiteral("sidebarRow3"));
        QVERIFY(lastRow->mapToScene(QPointF(0, lastRow->height())).y() <= 650);
    }

    // The header follows the current user live. A one-word name replaces the name, email and
    // initials without reloading the view.
    void headerFollowsProfileChanges() {
        showShell();
        UserModel edited = *AuthService::shared().currentUser();
        edited.name = QStringLiteral("سلمى");
        edited.email = QStringLiteral("salma@example.com");
        AuthService::shared().setCurrentUser(edited);
        QCOMPARE(item(QStringLiteral("studentName"))->property("text").toString(),
                 QStringLiteral("سلمى"));
        QCOMPARE(item(QStringLiteral("studentEmail"))->property("text").toString(),
                 QStringLiteral("salma@example.com"));
        QCOMPARE(item(QStringLiteral("avatarInitials"))->property("text").toString(),
                 QStringLiteral("سل"));
    }

    void avatarShowsAReadableLogo() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("logo.png"));
        // A 32×32 image must still appear 48 wide, so the avatar scales the logo to its own size.
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        QVERIFY(image.save(path));
        MainShellViewModel::setLogoPathForTesting(path);
        showShell();
        QQuickItem* logo = item(QStringLiteral("avatarLogo"));
        QVERIFY(logo->isVisible());
        QCOMPARE(logo->property("source").toUrl(), QUrl::fromLocalFile(path));
        QCOMPARE(logo->width(), 48.0);
        QVERIFY(!item(QStringLiteral("avatarInitials"))->isVisible());
    }

    void supportButtonOpensTheSupportChat() {
        // The support number carries a plus sign and spaces, and the student's phone differs from
        // it. The URL must contain only the support number's digits.
        AppConstants::setSupportWhatsAppNumber(QStringLiteral("+962 79 000 1122"));
        AuthService::shared().setCurrentUser(student(QStringLiteral("عمر"),
                                                     QStringLiteral("omar@example.com"),
                                                     QStringLiteral("0795554433")));
        QList<QUrl> opened;
        // Captures each URL instead of opening it, and returns true as if opening succeeded.
        UrlOpener::setHandler([&](const QUrl& url) {
            opened << url;
            return true;
        });
        showShell();
        click(item(QStringLiteral("supportButton")));
        QCOMPARE(opened.size(), 1);
        // The expected URL comes from AppConstants itself. The path check then pins its last
        // segment to the digits of the number set above.
        const std::optional<QUrl> expected = AppConstants::whatsAppUrl();
        QVERIFY(expected.has_value());
        QCOMPARE(opened.first(), *expected);
        QVERIFY(opened.first().path().endsWith(QStringLiteral("/962790001122")));
        // The student's own phone must not appear anywhere in the link.
        QVERIFY(!opened.first().toString().contains(QStringLiteral("0795554433")));
    }

    // Two closers are tried in turn. Each must leave the same files section object and the student
    // still signed in; only the confirm button signs out.
    void signOutButtonOnlyRaisesTheDialog() {
        showShell();
        click(item(QStringLiteral("sidebarRow2")));
        QPointer<QQuickItem> files = section();
        QQuickItem* dialog = item(QStringLiteral("signOutModal"));

        // Cancel, then the backdrop: still signed in on the same section.
        for (const QString& closer :
             {QStringLiteral("signOutCancelButton"), QStringLiteral("signOutDimmer")}) {
            click(item(QStringLiteral("signOutButton")));
            QVERIFY(viewModel()->showSignOutConfirmation());
            QVERIFY(dialog->property("isPresented").toBool());
            QVERIFY(AuthService::shared().currentUser().has_value());
            QTRY_COMPARE(dialog->opacity(), 1.0); // clickable once it is on screen
            // The dimmer is clicked near the window's corner rather than at its centre, which is
            // where click() would aim.
            if (closer == QLatin1String("signOutDimmer"))
                QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, QPoint(20, 20));
            else
                click(item(closer));
            QVERIFY2(!dialog->property("isPresented").toBool(), qPrintable(closer));
            QVERIFY(!viewModel()->showSignOutConfirmation());
            QVERIFY(AuthService::shared().currentUser().has_value());
            QCOMPARE(section(), files.data());
        }

        click(item(QStringLiteral("signOutButton")));
        QVERIFY(dialog->property("isPresented").toBool());
        QTRY_COMPARE(dialog->opacity(), 1.0);
        // Sign-out takes effect by the time the click returns: the user, authentication and the
        // view model's hasUser are all false without waiting, and the service's line is logged.
        click(item(QStringLiteral("signOutConfirmButton")));
        QVERIFY(!AuthService::shared().currentUser().has_value());
        QVERIFY(!AuthService::shared().isAuthenticated());
        QVERIFY(!viewModel()->hasUser());
        QVERIFY(!viewModel()->showSignOutConfirmation());
        QVERIFY(
            m_log->contains(QStringLiteral("✅ [AuthService] تم تسجيل الخروج ومسح الجلسة المحلية")));
    }

    // A playing lesson fills the window above the sidebar. Clicks, hover and the dialog's dimmer
    // below it must not react, and closing the player must uncover the same courses section.
    void playerLayerCoversEverythingAndSwallowsInput() {
        showShell();
        click(item(QStringLiteral("sidebarRow1")));
        QPointer<QQuickItem> courses = section();
        QQuickItem* filesRow = item(QStringLiteral("sidebarRow2"));
        // Taken before the player opens, so the same point can be aimed at while the player covers
        // it and again after it closes.
        const QPoint rowPoint = centreOf(filesRow);

        // The layer's item is read straight after play(), with no wait, so the player must be
        // loaded by the time play() returns.
        VideoPlayerManager::shared().play(lesson());
        QPointer<QQuickItem> player =
            qvariant_cast<QQuickItem*>(item(QStringLiteral("playerLayer"))->property("item"));
        QVERIFY(player);
        // The catalogue beneath holds its warm-ups while the lesson is over it.
        QVERIFY(courses->property("coveredByLesson").toBool());
        QCOMPARE(player->width(), 1000.0);
        QCOMPARE(player->height(), 650.0);
        QCOMPARE(item(QStringLiteral("playerTitle"))->property("text").toString(),
                 lesson().title());

        // Neither clicks, nor hovering, nor the sign-out dialog's backdrop get through.
        QTest::mouseMove(m_view.get(), rowPoint);
        QVERIFY(!filesRow->property("hovered").toBool());
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, rowPoint);
        // Neither mouse button at the Files row may change the selection from 1, which is Courses.
        QTest::mouseClick(m_view.get(), Qt::RightButton, {}, rowPoint);
        QCOMPARE(viewModel()->selectedIndex(), 1);
        // Raises the dialog under the player. A click that would otherwise reach its dimmer must
        // leave the dialog raised.
        viewModel()->setShowSignOutConfirmation(true);
        // Mid-window: the dialog's backdrop is beneath, the player's own buttons are not.
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, QPoint(500, 400));
        QVERIFY(viewModel()->showSignOutConfirmation());
        viewModel()->setShowSignOutConfirmation(false);

        m_log->clear();
        // Checked through QPointer, so a player destroyed by one of the clicks above fails here
        // with a message instead of crashing on the next use.
        QVERIFY2(player, "the player closed under a click that it should have swallowed");
        // The controls hide 3 s after the last interaction; a slow run shows them again first.
        QMetaObject::invokeMethod(
            player->property("controls").value<QObject*>(),
            "reset");
        QTRY_VERIFY(item(QStringLiteral("playerCloseButton"))->isVisible());
        click(item(QStringLiteral("playerCloseButton")));
        // Closing must stop playback, log the manager's stop line and empty the layer.
        QVERIFY(!VideoPlayerManager::shared().isPlaying());
        QVERIFY(
            m_log->contains(QStringLiteral("🛑 [VideoPlayerManager] Stopping video playback")));
        QVERIFY(!item(QStringLiteral("playerLayer"))->property("item").value<QObject*>());
        // The section beneath is the one that was there, uncovered again.
        QCOMPARE(section(), courses.data());
        QVERIFY(!courses->property("coveredByLesson").toBool());
        // With the player gone, the same point now reaches the Files row, and the index becomes 2.
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, rowPoint);
        QCOMPARE(viewModel()->selectedIndex(), 2);
    }

    // The speed menu of the shell's player: the player's layer holds the keyboard, and the menu
    // (drawn over everything) takes it while open. An entry is chosen by a click, however long
    // the press, or by the arrow keys and Return; Escape closes it and changes nothing.
    void speedMenuOfTheShellsPlayer_data() {
        // "how" selects the input path; for clicks, the number after the space is the press time
        // in ms. "rate" is the expected playbackRate, and Escape leaves it at 1.0.
        QTest::addColumn<QString>("how");
        QTest::addColumn<float>("rate");
        QTest::newRow("quick click") << QStringLiteral("click 0") << 1.5f;
        QTest::newRow("long click") << QStringLiteral("click 250") << 1.5f;
        QTest::newRow("arrow keys and Return") << QStringLiteral("keys") << 1.25f;
        QTest::newRow("Escape") << QStringLiteral("escape") << 1.0f;
    }
    void speedMenuOfTheShellsPlayer() {
        QFETCH(QString, how);
        QFETCH(float, rate);
        // Served from the lessons folder. An empty result means the clip or the server could not
        // be set up.
        const QString clip = mediaUrl(QStringLiteral("lessons"));
        QVERIFY(!clip.isEmpty());
        showShell();
        focusWindowContent(m_view.get());
        VideoPlayerManager::shared().play(VideoItem(QStringLiteral("c9_q1"), QStringLiteral("t"),
                                                    clip, clip, 0, 1, false, std::nullopt,
                                                    QStringLiteral("720p")));
        auto* player =
            qvariant_cast<QQuickItem*>(item(QStringLiteral("playerLayer"))->property("item"));
        QVERIFY(player);
        // QTRY_ waits until the player reports its native player, before the controls are used.
        QTRY_VERIFY(player->property("hasNativePlayer").toBool());
        auto* model = qvariant_cast<VideoPlayerViewModel*>(player->property("viewModel"));
        QVERIFY(model);
        QObject* controls = player->property("controls").value<QObject*>();
        // Restarts the controls' hide timer so the speed button is shown for the clicks below.
        QMetaObject::invokeMethod(controls, "reset");
        QQuickItem* button = item(QStringLiteral("speedButton"));
        QTRY_VERIFY(button->isVisible() && button->opacity() > 0);
        // Waits until the button stops moving, so the click aims at its final position.
        QVERIFY(waitUntilSettled(button));

        click(button);
        QObject* menu = player->findChild<QObject*>(QStringLiteral("speedMenu"));
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());
        QQuickItem* entry = item(QStringLiteral("speedEntry1.5"));
        QVERIFY(waitUntilSettled(entry));
        // Whatever the display does with the keyboard meanwhile, the menu keeps it.
        QTest::qWait(50);
        auto* menuContent = qvariant_cast<QQuickItem*>(menu->property("contentItem"));
        QVERIFY(menuContent && menuContent->parentItem());
        // The menu's content sits inside a parent item. Focus anywhere under that parent counts as
        // the menu holding the keyboard.
        QVERIFY2(FocusTrap::contains(menuContent->parentItem(), m_view->activeFocusItem()),
                 "the menu lost the keyboard");

        if (how.startsWith(QLatin1String("click"))) {
            // "click 250" yields 250. "click 0" yields a press and release with no wait between
            // them.
            const int hold = how.section(u' ', 1).toInt();
            const QPoint at = centreOf(entry);
            QTest::mouseMove(m_view.get(), at);
            QTest::mousePress(m_view.get(), Qt::LeftButton, {}, at);
            QTest::qWait(hold);
            QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, at);
        } else if (how == QLatin1String("keys")) {
            // Three Down presses and then Return must pick the entry the "keys" row expects, 1.25.
            for (int i = 0; i < 3; ++i)
                QTest::keyClick(m_view.get(), Qt::Key_Down);
            QTest::keyClick(m_view.get(), Qt::Key_Return);
        } else {
            QTest::keyClick(m_view.get(), Qt::Key_Escape);
        }
        QTRY_VERIFY(!menu->property("visible").toBool());
        QCOMPARE(model->playbackRate(), rate);
        // The label shows two decimals and an x: 1.5 becomes "1.50x", and 1.0 becomes "1.00x".
        QCOMPARE(item(QStringLiteral("speedLabel"))->property("text").toString(),
                 QString::asprintf("%.2fx", double(rate)));
        // The player is still open and has the keyboard back.
        QVERIFY(VideoPlayerManager::shared().isPlaying());
        // QTRY_ allows for the menu's closing before focus returns inside playerContainer.
        QTRY_VERIFY(FocusTrap::contains(item(QStringLiteral("playerContainer")),
                                        m_view->activeFocusItem()));
    }

    // The shell's player with the keyboard alone, its controls hidden or shown, windowed or in
    // full screen (entered with Tab and Space, or with the mouse): every key shows the controls
    // and restarts their time; Space pauses and plays; the right arrow steps 10 s on and the
    // left one 10 s back (the time line runs left to right); Escape leaves full screen and
    // otherwise changes nothing; Tab reaches ✕, and Space on it closes the player.
    void playerKeysThroughTheShell_data() {
        // fullScreen and byMouse choose whether and how full screen is entered. hidden chooses
        // whether the controls are hidden before each key. keyboardOn names the control Tab moves
        // to first; empty means none.
        QTest::addColumn<bool>("fullScreen");
        QTest::addColumn<bool>("byMouse");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<QString>("keyboardOn");
        QTest::newRow("windowed, shown, on play") << false << false << false << "playButton";
        QTest::newRow("windowed, shown, on time line")
            << false << false << false << "timeSlider";
        QTest::newRow("windowed, hidden") << false << false << true << "";
        QTest::newRow("full screen by keys, shown, on time line")
            << true << false << false << "timeSlider";
        QTest::newRow("full screen by keys, hidden") << true << false << true << "";
        QTest::newRow("full screen by mouse, hidden") << true << true << true << "";
    }
    void playerKeysThroughTheShell() {
        QFETCH(bool, fullScreen);
        QFETCH(bool, byMouse);
        QFETCH(bool, hidden);
        QFETCH(QString, keyboardOn);
        // The 40 s clip, long enough for two 10 s steps forward from where playback is paused.
        const QString clip = mediaUrl(QStringLiteral("long"));
        QVERIFY(!clip.isEmpty());
        showShell();
        m_view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_view.get(), 30000));
        focusWindowContent(m_view.get());
        // Stored so the test can check that Escape restores exactly this visibility.
        const QWindow::Visibility windowed = m_view->visibility();
        VideoPlayerManager::shared().play(VideoItem(QStringLiteral("c9_q2"), QStringLiteral("t"),
                                                    clip, clip, 0, 1, false, std::nullopt,
                                                    QStringLiteral("720p")));
        auto* player =
            qvariant_cast<QQuickItem*>(item(QStringLiteral("playerLayer"))->property("item"));
        QVERIFY(player);
        auto* model = qvariant_cast<VideoPlayerViewModel*>(player->property("viewModel"));
        auto* timer = qvariant_cast<PlayerControlsTimer*>(player->property("controls"));
        QVERIFY(model && timer);
        // A fake clock. prepare advances it by 1000 ms per key, and press compares lastResetTime
        // against it, which proves each key reset the timer at that moment.
        qint64 now = 1000000000;
        // An hour's delay stops the real timer from hiding the controls mid-test, so only
        // fireHideTimer hides them.
        timer->setHideDelay(3600 * 1000);
        timer->setClock([&now] { return now; });
        timer->reset();
        // Waits up to 30 s for playback with a duration above 30 s, so the +20 s seek stays inside
        // the clip.
        QTRY_VERIFY_WITH_TIMEOUT(model->isPlaying() && model->duration() > 30, 30000);
        QQuickItem* layer = item(QStringLiteral("controlsLayer"));
        QTRY_VERIFY(layer->isVisible() && layer->opacity() == 1);
        const auto focused = [this] { return m_view->activeFocusItem(); };
        QVERIFY(FocusTrap::contains(player, focused()));
        // Tabs at most 16 times until the named control has focus, and reports whether it got
        // there. The cap prevents an endless loop when the name is never reached.
        const auto tabTo = [&](const QString& name) {
            for (int i = 0; i < 16 && focused()->objectName() != name; ++i)
                QTest::keyClick(m_view.get(), Qt::Key_Tab);
            return focused()->objectName() == name;
        };

        if (fullScreen) {
            if (byMouse) {
                click(item(QStringLiteral("fullScreenButton")));
            } else {
                QVERIFY(tabTo(QStringLiteral("fullScreenButton")));
                QTest::keyClick(m_view.get(), Qt::Key_Space);
            }
            // Both entry routes must put the window into full screen.
            QTRY_COMPARE(m_view->visibility(), QWindow::FullScreen);
        }
        if (!keyboardOn.isEmpty())
            QVERIFY(tabTo(keyboardOn));

        // Before each key the controls are hidden (or shown, their time started a while ago).
        const auto prepare = [&] {
            // Gives each key a distinct reset time. In hidden rows it then fires the hide timer
            // and waits until the controls and their layer are gone while focus stays in the
            // player.
            now += 1000;
            if (hidden) {
                timer->fireHideTimer();
                QTRY_VERIFY(!timer->showControls());
                QTRY_VERIFY(!layer->isVisible());
                // The keyboard stays in the player, off the hidden controls.
                QTRY_VERIFY(focused() && FocusTrap::contains(player, focused()) &&
                            !FocusTrap::contains(layer, focused()));
            }
        };
        // Each key must bring the controls back and restart the hide timer at the current fake
        // time.
        const auto press = [&](Qt::Key key) {
            prepare();
            QTest::keyClick(m_view.get(), key);
            QVERIFY2(timer->showControls(), "the controls did not come back");
            QVERIFY(timer->hideTimerActive());
            QCOMPARE(*timer->lastResetTime(), now);
        };

        press(Qt::Key_Space);
        QVERIFY(!model->isPlaying());
        // Seeks are measured from this paused position, within 0.01 s. For example, paused at 3.2
        // s, Right gives 13.2, Right again 23.2, and Left 13.2.
        const double at = model->currentTime();
        press(Qt::Key_Right);
        QVERIFY2(std::abs(model->currentTime() - (at + 10)) < 0.01,
                 qPrintable(QStringLiteral("%1 after %2").arg(model->currentTime()).arg(at)));
        press(Qt::Key_Right);
        QVERIFY(std::abs(model->currentTime() - (at + 20)) < 0.01);
        press(Qt::Key_Left);
        QVERIFY(std::abs(model->currentTime() - (at + 10)) < 0.01);
        press(Qt::Key_Space);
        QVERIFY(model->isPlaying());
        // Return is checked only for showing the controls. Escape also leaves full screen in the
        // full-screen rows and changes nothing in the windowed ones.
        press(Qt::Key_Return);
        press(Qt::Key_Escape);
        // In windowed rows the visibility never changed, so this compares windowed with itself.
        QTRY_COMPARE(m_view->visibility(), windowed);
        QVERIFY(VideoPlayerManager::shared().isPlaying());
        QVERIFY(FocusTrap::contains(player, focused()));

        // Closed without the mouse, the controls hidden before the first Tab.
        prepare();
        // In hidden rows the controls are hidden before this Tab, so Tab itself must bring them
        // back to reach the close button.
        QVERIFY(tabTo(QStringLiteral("playerCloseButton")));
        QVERIFY(timer->showControls());
        QTest::keyClick(m_view.get(), Qt::Key_Space);
        // Space on the close button must stop playback and empty the layer.
        QTRY_VERIFY(!VideoPlayerManager::shared().isPlaying());
        QTRY_VERIFY(!item(QStringLiteral("playerLayer"))->property("item").value<QObject*>());
    }
};

// QTEST_MAIN creates the application the QML views need and runs each private slot as a test, with
// the _data slots feeding their rows.
QTEST_MAIN(TestShellView)
#include "tst_shellview.moc"
