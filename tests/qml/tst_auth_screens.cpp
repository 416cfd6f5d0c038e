/*
 * Tests the sign-in, registration, password-reset, root switcher and sign-out confirmation screens
 * by loading each QML type into its own window through makeScene, finding its items by objectName,
 * then driving them with property writes, simulated mouse clicks and direct view-model calls.
 * initTestCase seeds and starts a local server and installs a client configuration built from it,
 * so every request the screens make goes to that server for the whole run. cleanup signs the
 * shared AuthService out after each test, so each test starts with no current user. Every test
 * body creates a QmlWarningsFail before it builds its scene, and each Scene owns its engine and
 * root object, so both are destroyed when the test returns.
 */
#include "NetworkState.h"
#include "QmlTestSupport.h"
#include "TestSupport.h"

#include "viewmodels/AuthScreen.h"
#include "services/AuthService.h"
#include "platform/ClientConfig.h"
#include "StandinServer.h"
#include "StandinClient.h"
#include "platform/ThemeSupport.h"

#include <QFile>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {

// A window holding one item of the given QML (the item is named "subject").
struct Scene {
    // Declared before root, so root is destroyed first: members are destroyed in reverse order of
    // declaration.
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QObject> root;
    // window and subject do not own anything; they point into the tree that root owns.
    QQuickWindow* window = nullptr;
    // Stays null unless the loaded item sets objectName to 'subject'.
    QQuickItem* subject = nullptr;

    // findChild searches recursively by default, so any descendant with that objectName matches;
    // the result is null when nothing matches or when the match is not a T.
    template <typename T = QQuickItem> T* find(const QString& name) const {
        return window->findChild<T*>(name);
    }
};

// Wraps itemQml in a visible 1100 by 900 Window, so itemQml must be one complete QML object
// declaration; on failure it returns null and passes error on to createModuleWindow to fill.
std::unique_ptr<Scene> makeScene(const QString& itemQml, QString* error) {
    auto scene = std::make_unique<Scene>();
    scene->window = createModuleWindow(
        scene->engine, scene->root,
        QStringLiteral("import QtQuick\nimport Quorvel\n"
                       "Window { width: 1100; height: 900; visible: true\n%1 }")
            .arg(itemQml)
            .toUtf8(),
        QUrl(QStringLiteral("qrc:/scene.qml")), error);
    // Callers hand the error text to QVERIFY2, so a QML load failure shows up in the test log.
    if (!scene->window)
        return nullptr;
    scene->subject = scene->window->findChild<QQuickItem*>(QStringLiteral("subject"));
    return scene;
}

// QVERIFY returns only from this helper, so a failed check here records the failure while the
// calling test goes on running.
void click(QQuickWindow* window, QQuickItem* item) {
    QVERIFY(item);
    // A hidden item would not take the click, so the check makes sure the press reaches the
    // intended control.
    QVERIFY(item->isVisible());
    // Maps the item's local centre to scene coordinates; for example, a 200 by 40 button whose
    // top-left is at scene (100, 300) is clicked at (200, 320).
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

// Returns null when the view has no viewModel property or that property does not hold a QObject
// pointer.
QObject* viewModelOf(QQuickItem* view) {
    return view->property("viewModel").value<QObject*>();
}

} // namespace

class TestAuthScreens : public QObject {
    Q_OBJECT
    TempHome m_home;
    // Built after m_home and destroyed before it, so the server outlives no test and the temporary
    // home outlives the server.
    StandinServer m_standin;

private slots:
    void initTestCase() {
        // Called once, before any scene is built.
        holdNetworkState(true);
        // The apiKey "k" and projectId "p" seeded here must match the values passed to
        // standinClientConfig below.
        QVERIFY(
            m_standin.loadSeed(QJsonObject{{QStringLiteral("apiKey"), QStringLiteral("k")},
                                           {QStringLiteral("projectId"), QStringLiteral("p")}}));
        // The server must be listening before the client configuration is built from it.
        QVERIFY(m_standin.listen());
        // Views built later read the current configuration;
        // brokenConfigurationShowsOnTheSignInBanner swaps it out and then restores it.
        ClientConfig::setCurrent(standinClientConfig(m_standin, QStringLiteral("k"),
                                                     QStringLiteral("p"), StandinServices::google));
    }
    // Runs after every test function and every data row; rootSwitchesScreensAndBuildsThemAfresh,
    // for one, sets a current user.
    void cleanup() { AuthService::shared().signOut(); }

    // Each row pairs a QML type name with the objectNames that screen must contain.
    void screensLoadWithTheirKeyItems_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("login")
            << "LoginView"
            << QStringList{"emailField",         "passwordField",      "passwordVisibilityButton",
                           "rememberMeCheckBox", "forgotPasswordLink", "loginButton",
                           "googleButton",       "registerLink",       "errorBanner",
                           "buttonSpinner"};
        QTest::newRow("register") << "RegisterView"
                                  << QStringList{"nameField",
                                                 "emailField",
                                                 "phoneField",
                                                 "passwordField",
                                                 "confirmPasswordField",
                                                 "passwordVisibilityButton",
                                                 "confirmPasswordVisibilityButton",
                                                 "registerButton",
                                                 "loginLink",
                                                 "errorBanner",
                                                 "buttonSpinner"};
        QTest::newRow("reset") << "ForgotPasswordView"
                               << QStringList{"emailField",  "sendButton",    "backLink",
                                              "errorBanner", "successBanner", "buttonSpinner"};
    }
    void screensLoadWithTheirKeyItems() {
        QFETCH(QString, type);
        QFETCH(QStringList, names);
        // Alive from before the scene is loaded until the test returns.
        QmlWarningsFail warnings;
        QString error;
        auto scene = makeScene(
            type + QStringLiteral(" { objectName: 'subject'; anchors.fill: parent }"), &error);
        QVERIFY2(scene, qPrintable(error));
        QVERIFY(QTest::qWaitForWindowExposed(scene->window));
        // The failure message names the first objectName that is missing.
        for (const QString& name : names)
            QVERIFY2(scene->find(name), qPrintable(name));
        // Fresh screen: no banner, no spinner.
        QVERIFY(!scene->find(QStringLiteral("errorBanner"))->isVisible());
        // Every row lists errorBanner and buttonSpinner, so these two lookups are not null here.
        QVERIFY(!scene->find(QStringLiteral("buttonSpinner"))->isVisible());
    }

    void loginFieldsBannerAndVisibilityFollowTheModel() {
        QmlWarningsFail warnings;
        QString error;
        auto scene = makeScene(
            QStringLiteral("LoginView { objectName: 'subject'; anchors.fill: parent }"), &error);
        QVERIFY2(scene, qPrintable(error));
        QVERIFY(QTest::qWaitForWindowExposed(scene->window));
        QObject* vm = viewModelOf(scene->subject);
        auto* password = scene->find(QStringLiteral("passwordField"));
        // Writing the field's text must reach the view model's password, which shows the binding
        // runs from the field to the model.
        password->setProperty("text", QStringLiteral("s3cret"));
        QCOMPARE(vm->property("password").toString(), QStringLiteral("s3cret"));
        QCOMPARE(password->property("echoMode").toInt(), 2); // TextInput.Password
        // One click turns isPasswordVisible on, which switches echoMode to Normal while the typed
        // text stays as it was.
        click(scene->window, scene->find(QStringLiteral("passwordVisibilityButton")));
        QVERIFY(vm->property("isPasswordVisible").toBool());
        QCOMPARE(password->property("echoMode").toInt(), 0); // TextInput.Normal
        QCOMPARE(password->property("text").toString(), QStringLiteral("s3cret"));

        // rememberMe starts ticked, because a single click leaves it false.
        click(scene->window, scene->find(QStringLiteral("rememberMeCheckBox")));
        QVERIFY(!vm->property("rememberMe").toBool());

        // Sign-in with an empty e-mail: the banner shows the validation text.
        click(scene->window, scene->find(QStringLiteral("loginButton")));
        // Only the password was filled in, so the e-mail check is the one that fails and its
        // message is the one expected.
        auto* banner = scene->find(QStringLiteral("errorBanner"));
        // QTRY polls for up to five seconds by default, because the banner may update only after
        // queued events run.
        QTRY_VERIFY(banner->isVisible());
        QCOMPARE(banner->property("text").toString(),
                 QStringLiteral("يرجى إدخال البريد الإلكتروني."));
    }

    void resetScreenLocksFieldOnceSent() {
        QmlWarningsFail warnings;
        QString error;
        auto scene = makeScene(
            QStringLiteral("ForgotPasswordView { objectName: 'subject'; anchors.fill: parent }"),
            &error);
        QVERIFY2(scene, qPrintable(error));
        QVERIFY(QTest::qWaitForWindowExposed(scene->window));
        auto* field = scene->find(QStringLiteral("emailField"));
        auto* button = scene->find(QStringLiteral("sendButton"));
        // The label shown before anything has been sent.
        QCOMPARE(button->property("text").toString(), QStringLiteral("إرسال رابط الإعادة"));
        // The spaces around the address are there on purpose; the final comparison shows that the
        // field's text is never rewritten.
        field->setProperty("text", QStringLiteral(" sara@example.com "));
        click(scene->window, button);
        // Checked right after the click without waiting: the button is disabled and the spinner
        // shown before the server answers.
        QVERIFY(!button->isEnabled()); // sending
        QVERIFY(scene->find(QStringLiteral("buttonSpinner"))->isVisible());
        // Appears once the server's reply has been handled.
        QTRY_VERIFY(scene->find(QStringLiteral("successBanner"))->isVisible());
        // After a successful send the field is locked, the button is enabled again, and its label
        // changes to the resend text.
        QVERIFY(!field->isEnabled());
        QVERIFY(button->isEnabled());
        QCOMPARE(button->property("text").toString(), QStringLiteral("إعادة إرسال الرابط"));
        QCOMPARE(field->property("text").toString(), QStringLiteral(" sara@example.com "));
    }

    // Exactly one banner tells how the request went.
    void resetScreenShowsOneBanner_data() {
        // A faultStatus of 0 means no fault is installed and the request succeeds.
        QTest::addColumn<int>("faultStatus");
        QTest::addColumn<QString>("errorText");
        QTest::newRow("sent") << 0 << QString();
        // A 400 carries a JSON error body and a 500 an HTML body; each must lead to its own
        // message.
        QTest::newRow("refused") << 400 << QStringLiteral("البريد الإلكتروني المدخل غير صحيح.");
        QTest::newRow("server failure")
            << 500
            << QStringLiteral("تعذر إرسال رسالة استعادة كلمة المرور. يرجى المحاولة مرة أخرى.");
    }
    void resetScreenShowsOneBanner() {
        QFETCH(int, faultStatus);
        QFETCH(QString, errorText);
        // The fault is installed before the scene exists, so the screen's first request meets it.
        if (faultStatus) {
            StandinFault fault;
            fault.status = faultStatus;
            fault.body = faultStatus == 400
                             ? QByteArray(R"({"error":{"code":400,"message":"INVALID_EMAIL"}})")
                             : QByteArray("<html>down</html>");
            fault.contentType = faultStatus == 400 ? "application/json" : "text/html";
            // Keyed by the endpoint name, so only the reset-mail request fails.
            m_standin.setFault(QStringLiteral("accounts:sendOobCode"), fault);
        }
        QmlWarningsFail warnings;
        QString error;
        auto scene = makeScene(
            QStringLiteral("ForgotPasswordView { objectName: 'subject'; anchors.fill: parent }"),
            &error);
        QVERIFY2(scene, qPrintable(error));
        QVERIFY(QTest::qWaitForWindowExposed(scene->window));
        scene->find(QStringLiteral("emailField"))->setProperty("text", QStringLiteral("a@b.co"));
        auto* button = scene->find(QStringLiteral("sendButton"));
        auto* errorBanner = scene->find(QStringLiteral("errorBanner"));
        auto* successBanner = scene->find(QStringLiteral("successBanner"));
        click(scene->window, button);
        // The spinner hiding marks the request as finished, whichever way it went.
        QTRY_VERIFY(!scene->find(QStringLiteral("buttonSpinner"))->isVisible());
        // Cleared before the comparisons below, so later rows and tests get normal answers.
        m_standin.clearFaults();
        // Exactly one banner is visible: the error banner for a fault, the success banner
        // otherwise.
        QCOMPARE(errorBanner->isVisible(), faultStatus != 0);
        QCOMPARE(successBanner->isVisible(), faultStatus == 0);
        if (faultStatus) {
            QCOMPARE(errorBanner->property("text").toString(), errorText);
            // Nothing was sent, so the address stays editable for another try.
            QVERIFY(scene->find(QStringLiteral("emailField"))->isEnabled());
        }
    }

    // With a configuration file that cannot be used, the sign-in screen says so at once,
    // before the student tries anything.
    void brokenConfigurationShowsOnTheSignInBanner() {
        // Kept so the working configuration can be put back.
        const ClientConfig working = ClientConfig::current();
        ClientConfig broken = working;
        // A non-empty error is what should make the screen treat the configuration as unusable.
        broken.source = QStringLiteral("/etc/quorvel/config.json");
        broken.error = QStringLiteral("not valid JSON");
        ClientConfig::setCurrent(broken);
        QmlWarningsFail warnings;
        QString error;
        auto scene = makeScene(
            QStringLiteral("LoginView { objectName: 'subject'; anchors.fill: parent }"), &error);
        // Restored right after the scene is built and before any check, so a failed check cannot
        // leave the broken configuration in place; the screen has already read it.
        ClientConfig::setCurrent(working);
        QVERIFY2(scene, qPrintable(error));
        QVERIFY(QTest::qWaitForWindowExposed(scene->window));
        auto* banner = scene->find(QStringLiteral("errorBanner"));
        // Checked without waiting, because the banner must already be showing when the window
        // first appears.
        QVERIFY(banner->isVisible());
        QCOMPARE(banner->property("text").toString(),
                 QStringLiteral("ملف إعدادات البرنامج غير صالح، لذلك تعذر الاتصال بالخدمة. يرجى "
                                "إعادة تثبيت البرنامج أو التواصل مع الدعم الفني."));
    }

    // The links write the screen choice; each visit builds a fresh screen and view model.
    void rootSwitchesScreensAndBuildsThemAfresh() {
        QmlWarningsFail warnings;
        QString error;
        auto scene = makeScene(
            QStringLiteral("RootView { objectName: 'subject'; anchors.fill: parent }"), &error);
        QVERIFY2(scene, qPrintable(error));
        QVERIFY(QTest::qWaitForWindowExposed(scene->window));
        // RootView opens on the sign-in screen, whose objectName is loginView.
        QVERIFY(scene->find(QStringLiteral("loginView")));
        // Typed here so that the later empty-field check proves the sign-in screen was rebuilt
        // rather than reused.
        scene->find(QStringLiteral("emailField"))->setProperty("text", QStringLiteral("typed@x.y"));

        click(scene->window, scene->find(QStringLiteral("registerLink")));
        QTRY_VERIFY(scene->find(QStringLiteral("registerView")));
        // A null result means the old screen was destroyed, not just hidden.
        QVERIFY(!scene->find(QStringLiteral("loginView")));
        click(scene->window, scene->find(QStringLiteral("loginLink")));
        QTRY_VERIFY(scene->find(QStringLiteral("loginView")));
        // The emailField found now belongs to the new sign-in screen, and its text is empty.
        QCOMPARE(scene->find(QStringLiteral("emailField"))->property("text").toString(), QString());

        click(scene->window, scene->find(QStringLiteral("forgotPasswordLink")));
        QTRY_VERIFY(scene->find(QStringLiteral("forgotPasswordView")));
        // The root view's model records which screen is chosen, as an AuthScreen value.
        QObject* root = viewModelOf(scene->subject);
        QCOMPARE(root->property("currentAuthScreen").toInt(), int(AuthScreen::ForgotPassword));

        // Signing in shows the shell; signing out shows the screen chosen before.
        AuthService::shared().setCurrentUser(UserModel(
            QStringLiteral("u1"), QStringLiteral("Ali"), QStringLiteral("ali@example.com"),
            QString(), QStringLiteral("student"), QStringLiteral("الكل"), false, {}));
        // Publishing a user swaps the auth screens for the shell.
        QTRY_VERIFY(scene->find(QStringLiteral("mainShell")));
        QTRY_VERIFY(!scene->find(QStringLiteral("forgotPasswordView")));
        // After sign-out the root shows the screen chosen before sign-in, here ForgotPassword,
        // because currentAuthScreen kept its value.
        AuthService::shared().signOut();
        QTRY_VERIFY(scene->find(QStringLiteral("forgotPasswordView")));
        QTRY_VERIFY(!scene->find(QStringLiteral("mainShell")));
    }

    // The wish not to be remembered is carried by the sign-in itself: the sign-in screen and its
    // view model are gone as soon as the student is published, before any answer reaches them.
    void rememberMeDecidesTheSavedSessionAcrossTheScreenSwitch_data() {
        // Both rows run against the same server, and accounts added by the first row stay there.
        QTest::addColumn<bool>("rememberMe");
        QTest::newRow("unticked") << false;
        QTest::newRow("ticked") << true;
    }
    void rememberMeDecidesTheSavedSessionAcrossTheScreenSwitch() {
        QFETCH(bool, rememberMe);
        // A separate e-mail for each row keeps the first row's account from clashing with the
        // second's.
        const QString email = rememberMe ? QStringLiteral("kept@quorvel.test")
                                         : QStringLiteral("forgotten@quorvel.test");
        StandinAccount account;
        account.email = email;
        account.password = QStringLiteral("secret123");
        account.displayName = QStringLiteral("Student");
        m_standin.addAccount(account);
        // The server assigns localId, which then keys the profile document.
        const QString uid = m_standin.account(email)->localId;
        // The users/<uid> profile that sign-in loads for the account.
        QVERIFY(m_standin.putDocument(
            QStringLiteral("users/") + uid,
            QJsonObject{{QStringLiteral("uid"), uid}, {QStringLiteral("name"), QStringLiteral("سارة")},
                        {QStringLiteral("email"), email},
                        {QStringLiteral("role"), QStringLiteral("student")},
                        {QStringLiteral("category"), QStringLiteral("توجيهي علمي فصل اول")}}));
        const QString sessionFile =
            m_home.appDataDir() + QStringLiteral("/cache/cached_user_session.json");
        // Removed first, so whether the file exists afterwards depends only on this row's sign-in.
        QFile::remove(sessionFile);

        QmlWarningsFail warnings;
        QString error;
        auto scene = makeScene(
            QStringLiteral("RootView { objectName: 'subject'; anchors.fill: parent }"), &error);
        QVERIFY2(scene, qPrintable(error));
        QVERIFY(QTest::qWaitForWindowExposed(scene->window));
        QObject* login = viewModelOf(scene->find(QStringLiteral("loginView")));
        QVERIFY(login);
        login->setProperty("email", email);
        login->setProperty("password", QStringLiteral("secret123"));
        // Set directly on the view model instead of clicking the check box.
        login->setProperty("rememberMe", rememberMe);
        // Invoked by name, so login must be an invokable method or slot of the view model.
        QMetaObject::invokeMethod(login, "login");
        // Allows 15 seconds because sign-in makes round trips to the server.
        QTRY_VERIFY_WITH_TIMEOUT(scene->find(QStringLiteral("mainShell")), 15000);
        QTRY_VERIFY(!scene->find(QStringLiteral("loginView")));
        QTest::qWait(300); // anything still queued for the gone screen has run
        // The session file must exist exactly when rememberMe was ticked.
        QCOMPARE(QFile::exists(sessionFile), rememberMe);
    }

    void dialogClosing_data() {
        QTest::addColumn<QString>("target");
        // confirmations is -1 for a click that must leave the dialog open, otherwise the number of
        // confirmed signals expected.
        QTest::addColumn<int>("confirmations");
        QTest::newRow("cancel") << "signOutCancelButton" << 0;
        QTest::newRow("backdrop") << "backdrop" << 0;
        QTest::newRow("sign out") << "signOutConfirmButton" << 1;
        QTest::newRow("the card itself") << "signOutCard" << -1;
    }
    void dialogClosing() {
        QFETCH(QString, target);
        QFETCH(int, confirmations);
        QmlWarningsFail warnings;
        QString error;
        auto scene = makeScene(QStringLiteral("SignOutConfirmationModal { objectName: 'subject'; "
                                              "anchors.fill: parent; isPresented: true }"),
                               &error);
        QVERIFY2(scene, qPrintable(error));
        QVERIFY(QTest::qWaitForWindowExposed(scene->window));
        QQuickItem* modal = scene->subject;
        // The spies connect before any click, so they count every emission the click causes.
        QSignalSpy confirmed(modal, SIGNAL(confirmed()));
        QSignalSpy presented(modal, SIGNAL(isPresentedChanged()));
        auto* card = scene->find(QStringLiteral("signOutCard"));
        // Waits until the card's scale reaches 1, so clicks land on its final geometry.
        QTRY_COMPARE(card->scale(), 1.0);

        if (target == QLatin1String("backdrop")) {
            // The point (20, 20) is taken to lie on the backdrop outside the card.
            QTest::mouseClick(scene->window, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        } else {
            click(scene->window, scene->find(target));
        }
        // For a click on the card itself, the short wait gives a closing that should not happen
        // time to show.
        if (confirmations < 0) {
            QTest::qWait(50);
            QVERIFY(modal->property("isPresented").toBool());
            QCOMPARE(confirmed.count(), 0);
            return;
        }
        // Checked without waiting: closing happens during the click, and isPresentedChanged fires
        // exactly once.
        QVERIFY(!modal->property("isPresented").toBool());
        QCOMPARE(presented.count(), 1);
        QCOMPARE(confirmed.count(), confirmations);
        // Polled, because the item may stay visible until its closing animation ends.
        QTRY_VERIFY(!modal->isVisible());
    }

    void confirmRunsAfterClosing() {
        QmlWarningsFail warnings;
        QString error;
        // The handler records isPresented at the moment confirmed fires.
        auto scene = makeScene(QStringLiteral("SignOutConfirmationModal { objectName: 'subject'; "
                                              "anchors.fill: parent; isPresented: true\n"
                                              "  property var seen: []\n"
                                              "  onConfirmed: seen.push(isPresented) }"),
                               &error);
        QVERIFY2(scene, qPrintable(error));
        QVERIFY(QTest::qWaitForWindowExposed(scene->window));
        QTRY_COMPARE(scene->find(QStringLiteral("signOutCard"))->scale(), 1.0);
        click(scene->window, scene->find(QStringLiteral("signOutConfirmButton")));
        // Read straight after the click; the handler has already run by then.
        const QVariantList seen = scene->subject->property("seen").toList();
        // One entry holding false: confirmed fired once, and only after isPresented had been set
        // to false.
        QCOMPARE(seen, QVariantList{false});
    }

    // Closed, the dialog draws nothing and lets clicks through to what lies below.
    void closedDialogLetsClicksThrough() {
        QmlWarningsFail warnings;
        QString error;
        auto scene = makeScene(
            QStringLiteral(
                "Item { anchors.fill: parent\n"
                "  property int clicks: 0\n objectName: 'subject'\n"
                "  MouseArea { anchors.fill: parent; onClicked: parent.clicks++ }\n"
                "  SignOutConfirmationModal { objectName: 'modal'; anchors.fill: parent } }"),
            &error);
        QVERIFY2(scene, qPrintable(error));
        QVERIFY(QTest::qWaitForWindowExposed(scene->window));
        // Left with its default isPresented, the modal is not visible.
        QVERIFY(!scene->find(QStringLiteral("modal"))->isVisible());
        // (550, 450) is the centre of the 1100 by 900 window, where both the MouseArea and the
        // closed modal lie.
        QTest::mouseClick(scene->window, Qt::LeftButton, Qt::NoModifier, QPoint(550, 450));
        // Exactly one click reached the MouseArea under the modal.
        QCOMPARE(scene->subject->property("clicks").toInt(), 1);
    }

    void dialogShowsTheSignOutSymbolWithoutLogo() {
        QmlWarningsFail warnings;
        QString error;
        auto scene = makeScene(QStringLiteral("SignOutConfirmationModal { objectName: 'subject'; "
                                              "anchors.fill: parent; isPresented: true }"),
                               &error);
        QVERIFY2(scene, qPrintable(error));
        // The test covers only a build without a logo URL.
        if (!ThemeSupport::shared().logoUrl().isEmpty())
            QSKIP("a logo image ships with this build");
        auto* symbol = scene->find(QStringLiteral("signOutSymbol"));
        QVERIFY(symbol);
        // The symbol is drawn at size 36 under the icon name checked next.
        QCOMPARE(symbol->property("size").toReal(), 36.0);
        QCOMPARE(symbol->property("name").toString(),
                 QStringLiteral("rectangle.portrait.and.arrow.right.fill"));
    }
};

// QTEST_MAIN supplies main and the application object; the moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestAuthScreens)
#include "tst_auth_screens.moc"
