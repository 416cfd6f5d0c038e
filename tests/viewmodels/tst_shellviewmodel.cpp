#include "services/AuthService.h"
#include "platform/ClientConfig.h"
#include "services/FirebaseService.h"
#include "viewmodels/MainShellViewModel.h"
#include "viewmodels/NavigationTab.h"
#include "StandinServer.h"
#include "TestSupport.h"
#include "NetworkState.h"
#include "StandinClient.h"

#include <QImage>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Registering NavigationTab and its optional as metatypes lets QTest data columns and QFETCH carry
// them.
Q_DECLARE_METATYPE(NavigationTab)
Q_DECLARE_METATYPE(std::optional<NavigationTab>)

namespace {
// Builds a student UserModel with fixed phone, role and grade text, so each test supplies only the
// uid, name and e-mail it checks.
UserModel student(const QString& uid, const QString& name, const QString& email) {
    return UserModel(uid, name, email, QStringLiteral("0790000000"), QStringLiteral("student"),
                     QStringLiteral("توجيهي علمي فصل اول"), false, {});
}
} // namespace

class TestShellViewModel : public QObject {
    Q_OBJECT

    TempHome m_home; // before any service touches the cache folder
    StandinServer m_server;

private slots:
    // Every service of the process talks to the stand-in, configured before the first use.
    void initTestCase() {
        // The e-mail sign-in below needs a network; the machine's state is not the test's.
        holdNetworkState(true);
        // The server is listening before the configuration that refers to it is built.
        QVERIFY(m_server.listen());
        const QJsonObject seed = testDataSeed(QStringLiteral("shellviewmodel-seed.json"));
        QString error;
        // If the seed fails to load, the error text filled in by loadSeed becomes the failure
        // message.
        QVERIFY2(m_server.loadSeed(seed, &error), qPrintable(error));
        ClientConfig::setCurrent(standinClientConfig(m_server, QStringLiteral("shell-test-key"),
                                                     QStringLiteral("quorvel-shell")));
        FirebaseService::configureIfNeeded();
    }

    // Each row pairs a position in allNavigationTabs with its tab, title and symbol, and the same
    // index selects the matching entry of MainShellViewModel::tabs().
    void tabsInOrderWithTitlesAndSymbols_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<NavigationTab>("tab");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("home") << 0 << NavigationTab::home << "الرئيسية"
                              << "house.fill";
        QTest::newRow("courses") << 1 << NavigationTab::courses << "الكورسات"
                                 << "play.tv.fill";
        QTest::newRow("files") << 2 << NavigationTab::files << "الملفات والامتحانات"
                               << "doc.text.fill";
        QTest::newRow("profile") << 3 << NavigationTab::profile << "حسابي"
                                 << "person.crop.circle.fill";
    }
    void tabsInOrderWithTitlesAndSymbols() {
        QFETCH(int, index);
        QFETCH(NavigationTab, tab);
        QFETCH(QString, title);
        QFETCH(QString, symbol);
        // Checking the count first makes a shorter list fail plainly here instead of at the
        // indexed access below.
        QCOMPARE(allNavigationTabs().size(), 4);
        QCOMPARE(allNavigationTabs().at(index), tab);
        QCOMPARE(navigationTabTitle(tab), title);
        QCOMPARE(navigationTabSymbol(tab), symbol);
        // The variant list from tabs() must carry the same title and symbol, in the same order, as
        // the C++ helpers.
        const QVariantMap row = MainShellViewModel::tabs().at(index).toMap();
        QCOMPARE(row.value(QStringLiteral("title")).toString(), title);
        QCOMPARE(row.value(QStringLiteral("symbol")).toString(), symbol);
    }

    // Each positive row is named after the tab's symbol and looks up the tab's exact title. Each
    // negative row differs from a title by case, a blank, length or one letter form, and each must
    // give no tab. So the lookup is exact string equality, with no trimming or normalising.
    void tabFromExactTitleOnly_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<NavigationTab>>("expected");
        for (NavigationTab tab : allNavigationTabs())
            QTest::addRow("%s", qPrintable(navigationTabSymbol(tab)))
                << navigationTabTitle(tab) << std::optional<NavigationTab>(tab);
        const std::optional<NavigationTab> none;
        QTest::newRow("case name") << "home" << none;
        QTest::newRow("case name, capital") << "Profile" << none;
        QTest::newRow("empty") << "" << none;
        QTest::newRow("trailing blank") << "حسابي " << none;
        QTest::newRow("leading blank") << " الكورسات" << none;
        QTest::newRow("part of a title") << "الملفات" << none;
        QTest::newRow("other letter form") << "الرئيسيه" << none;
    }
    void tabFromExactTitleOnly() {
        QFETCH(QString, text);
        QFETCH(std::optional<NavigationTab>, expected);
        QCOMPARE(navigationTabFromTitle(text), expected);
    }

    // Checks all 16 pairs: two tabs are equal exactly when their titles are, so no two tabs share
    // a title.
    void tabsAreEqualExactlyWhenTitlesAre() {
        for (NavigationTab a : allNavigationTabs())
            for (NavigationTab b : allNavigationTabs())
                QCOMPARE(a == b, navigationTabTitle(a) == navigationTabTitle(b));
    }

    // Expected initials take the first character of each of the first two words split on the plain
    // space, or the first two characters of a single word. An empty or blank-only name gives the
    // fallback letter. A tab or no-break space does not split, and a lone tab comes back as is.
    // Characters are whole visible units: vowel marks stay with their letter, emoji keep joiners
    // and skin tones, each flag counts as one, and case never changes.
    void initials_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");
        QTest::newRow("three words") << "أحمد محمد علي"
                                     << "أم";
        QTest::newRow("one word with blanks around") << "  سارة  "
                                                     << "سا";
        QTest::newRow("one letter") << "ن"
                                    << "ن";
        QTest::newRow("empty") << ""
                               << "ط";
        QTest::newRow("blanks only") << "    "
                                     << "ط";
        QTest::newRow("run of blanks between") << "ليلى    خالد"
                                               << "لخ";
        QTest::newRow("tab is no separator") << "أحمد\tعلي"
                                             << "أح";
        QTest::newRow("no-break space is no separator") << "أحمد\u00A0علي"
                                                        << "أح";
        QTest::newRow("tab only") << "\t"
                                  << "\t";
        QTest::newRow("letters with vowel marks") << "مُحَمَّد"
                                                  << "مُحَ";
        QTest::newRow("vowel-marked words") << "عُمَر خالد"
                                            << "عُخ";
        QTest::newRow("family emoji then word") << "👨‍👩‍👧‍👦 فرح"
                                                << "👨‍👩‍👧‍👦ف";
        QTest::newRow("emoji with skin tone") << "👍🏽abc"
                                              << "👍🏽a";
        QTest::newRow("two flags") << "🇯🇴🇪🇬"
                                   << "🇯🇴🇪🇬";
        QTest::newRow("no case change") << "john smith"
                                        << "js";
    }
    void initials() {
        QFETCH(QString, name);
        QFETCH(QString, initials);
        QCOMPARE(MainShellViewModel::initials(name), initials);
    }

    // A fresh view model starts on the home tab at index 0 with the sign-out dialog hidden. It
    // holds the very service it was given, compared by address.
    void newViewModelStartsOnHomeWithDialogClosed() {
        auto auth = AuthService::createForTesting();
        MainShellViewModel viewModel(*auth);
        QCOMPARE(viewModel.selectedTab(), NavigationTab::home);
        QCOMPARE(viewModel.selectedTabTitle(), navigationTabTitle(NavigationTab::home));
        QCOMPARE(viewModel.selectedIndex(), 0);
        QVERIFY(!viewModel.showSignOutConfirmation());
        QCOMPARE(&viewModel.authService(), auth.get());
    }

    void selectingTabs() {
        auto auth = AuthService::createForTesting();
        MainShellViewModel viewModel(*auth);
        // The spy counts emissions, so each count below shows whether a call announced a change.
        QSignalSpy changed(&viewModel, &MainShellViewModel::selectedTabChanged);

        viewModel.setSelectedTab(NavigationTab::files);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(viewModel.selectedIndex(), 2);

        // The tab already shown: nothing changes, nothing is announced.
        viewModel.setSelectedTab(NavigationTab::files);
        viewModel.setSelectedTabTitle(navigationTabTitle(NavigationTab::files));
        QCOMPARE(changed.count(), 1);

        // A text that names no tab is ignored.
        viewModel.setSelectedTabTitle(QStringLiteral("profile"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(viewModel.selectedTab(), NavigationTab::files);

        viewModel.setSelectedTabTitle(navigationTabTitle(NavigationTab::profile));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(viewModel.selectedTab(), NavigationTab::profile);
        // Read through the meta-object, the selectedTab property gives the tab's title text.
        QCOMPARE(viewModel.property("selectedTab").toString(), QStringLiteral("حسابي"));
    }

    // Setting the flag to the value it already holds emits nothing, so true, true, false makes two
    // emissions.
    void signOutFlagAnnouncesChangesOnly() {
        auto auth = AuthService::createForTesting();
        MainShellViewModel viewModel(*auth);
        QSignalSpy changed(&viewModel, &MainShellViewModel::showSignOutConfirmationChanged);
        viewModel.setShowSignOutConfirmation(true);
        viewModel.setShowSignOutConfirmation(true);
        QCOMPARE(changed.count(), 1);
        viewModel.setShowSignOutConfirmation(false);
        QCOMPARE(changed.count(), 2);
        QVERIFY(!viewModel.showSignOutConfirmation());
    }

    // With no user, name and e-mail are empty, while the header and initials fall back to fixed
    // text. The fallback initial matches the one for an empty name in the initials table.
    void noStudentHeader() {
        auto auth = AuthService::createForTesting();
        MainShellViewModel viewModel(*auth);
        QVERIFY(!viewModel.hasUser());
        QCOMPARE(viewModel.headerName(), QStringLiteral("طالب كورفيل"));
        QCOMPARE(viewModel.userName(), QString());
        QCOMPARE(viewModel.userEmail(), QString());
        QCOMPARE(viewModel.userInitials(), QStringLiteral("ط"));
    }

    // A user set before construction is visible at once, so the view model does not wait for a
    // later change signal to fill its mirror.
    void mirrorHoldsTheStudentFromConstruction() {
        auto auth = AuthService::createForTesting();
        auth->setCurrentUser(student(QStringLiteral("u1"), QStringLiteral("هند سالم"),
                                     QStringLiteral("hind@example.com")));
        MainShellViewModel viewModel(*auth);
        QVERIFY(viewModel.hasUser());
        QCOMPARE(viewModel.currentUser()->uid(), QStringLiteral("u1"));
        QCOMPARE(viewModel.headerName(), QStringLiteral("هند سالم"));
        QCOMPARE(viewModel.userEmail(), QStringLiteral("hind@example.com"));
        QCOMPARE(viewModel.userInitials(), QStringLiteral("هس"));
    }

    void mirrorFollowsProfileChangesAndSignOut() {
        auto auth = AuthService::createForTesting();
        MainShellViewModel viewModel(*auth);
        QSignalSpy changed(&viewModel, &MainShellViewModel::currentUserChanged);

        auth->setCurrentUser(
            student(QStringLiteral("u2"), QStringLiteral("رامي"), QStringLiteral("r@x.org")));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(viewModel.userName(), QStringLiteral("رامي"));

        // The profile hands back an edited copy of the same student.
        UserModel edited = *auth->currentUser();
        edited.name = QStringLiteral("رامي يوسف");
        auth->setCurrentUser(edited);
        // An edited copy with the same uid still counts as a change and is announced once.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(viewModel.headerName(), QStringLiteral("رامي يوسف"));
        QCOMPARE(viewModel.userInitials(), QStringLiteral("ري"));

        // By the time the service announces the signed-out flag the mirror is already empty.
        bool hadUserWhenFlagChanged = true;
        // The lambda records hasUser when the flag signal fires. It starts true, so only a call
        // made while the mirror is empty can make it false.
        connect(auth.get(), &AuthService::isAuthenticatedChanged, &viewModel,
                [&] { hadUserWhenFlagChanged = viewModel.hasUser(); });
        viewModel.signOut();
        QVERIFY(!auth->currentUser().has_value());
        QVERIFY(!auth->isAuthenticated());
        QVERIFY(!viewModel.hasUser());
        QVERIFY(!hadUserWhenFlagChanged);
        QCOMPARE(viewModel.headerName(), QStringLiteral("طالب كورفيل"));
    }

    void mirrorFollowsAnEmailSignIn() {
        auto auth = AuthService::createForTesting();
        MainShellViewModel viewModel(*auth);
        QVERIFY(!viewModel.hasUser());
        // The optional stays empty until the callback runs. QTRY_VERIFY_WITH_TIMEOUT spins the
        // event loop for up to 20 seconds waiting for it.
        std::optional<Result<UserModel>> answer;
        auth->signIn(QStringLiteral("hala@example.org"), QStringLiteral("hala-pass-1"), this,
                     [&answer](Result<UserModel> result) { answer = result; });
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 20000);
        // Called before the checks, so a failing check below still leaves no saved session for
        // later tests.
        auth->forgetSavedSession(); // later tests start from no saved student
        // The error description is read only when the result failed; on success an empty message
        // is passed.
        QVERIFY2(answer->ok(), qPrintable(answer->ok() ? QString() : answer->error().description));
        QVERIFY(viewModel.hasUser());
        QCOMPARE(viewModel.currentUser()->uid(), QStringLiteral("uid-hala"));
        QCOMPARE(viewModel.headerName(), QStringLiteral("هالة منصور"));
        QCOMPARE(viewModel.userEmail(), QStringLiteral("hala@example.org"));
        QCOMPARE(viewModel.userInitials(), QStringLiteral("هم"));
    }

    // Uses the process-wide shared service, which the default constructor binds to. The user is
    // cleared at the end so later tests do not see it.
    void defaultConstructionMirrorsTheSharedService() {
        AuthService& shared = AuthService::shared();
        shared.setCurrentUser(
            student(QStringLiteral("u3"), QStringLiteral("دانة"), QStringLiteral("d@x.org")));
        MainShellViewModel viewModel;
        QCOMPARE(&viewModel.authService(), &shared);
        QCOMPARE(viewModel.userName(), QStringLiteral("دانة"));
        // Clearing the shared user must also empty the mirror of a view model already built.
        shared.setCurrentUser(std::nullopt);
        QVERIFY(!viewModel.hasUser());
    }

    // kind chooses what is placed at the logo path: nothing, a file that is not an image, or a
    // real image. Only the last gives a URL.
    void avatarLogo_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("shown");
        QTest::newRow("missing") << "missing" << false;
        QTest::newRow("not an image") << "garbage" << false;
        QTest::newRow("readable image") << "png" << true;
    }
    void avatarLogo() {
        QFETCH(QString, kind);
        QFETCH(bool, shown);
        // The temporary directory and any file written into it are removed when dir leaves scope
        // at the end of the row.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("logo.png"));
        if (kind == QLatin1String("png")) {
            QImage image(8, 8, QImage::Format_ARGB32);
            image.fill(Qt::red);
            QVERIFY(image.save(path));
        } else if (kind == QLatin1String("garbage")) {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            // out is closed by its destructor when this branch ends, before the view model reads
            // the path.
            out.write("not a png");
        }
        auto auth = AuthService::createForTesting();
        MainShellViewModel viewModel(*auth);
        // The override is static and set after construction, so avatarLogoUrl reads it at call
        // time. It is cleared before the compare, so a failing row leaves no override behind.
        MainShellViewModel::setLogoPathForTesting(path);
        const QUrl url = viewModel.avatarLogoUrl();
        MainShellViewModel::setLogoPathForTesting({});
        QCOMPARE(url, shown ? QUrl::fromLocalFile(path) : QUrl());
    }
};

// Runs every slot under a non-GUI application object.
QTEST_GUILESS_MAIN(TestShellViewModel)
#include "tst_shellviewmodel.moc"
