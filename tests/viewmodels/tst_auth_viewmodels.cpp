/*
 * Drives the sign-in, registration, password-reset and root view models against a StandinServer
 * that records every request, checking what validation blocks, what reaches the server and how the
 * loading, error and success state change. initTestCase seeds the server, starts it and installs a
 * ClientConfig built from it once for the whole run. Before each test, init clears faults and
 * recorded requests and builds a fresh AuthService; after it, cleanup signs out and removes any
 * URL handler the test installed. Data-driven tests pair a _data table with a body that expects
 * either a banner with no request and no loading signal, or exactly one request whose JSON body
 * carries the trimmed input. Per-endpoint faults make the server delay or refuse, and UrlOpener
 * handlers capture or refuse the browser launch of the Google flow.
 */
#include "services/AuthError.h"
#include "viewmodels/AuthScreen.h"
#include "viewmodels/BrowserNotice.h"
#include "services/AuthService.h"
#include "platform/ClientConfig.h"
#include "viewmodels/ForgotPasswordViewModel.h"
#include "services/GoogleAuthHelper.h"
#include "viewmodels/LoginViewModel.h"
#include "viewmodels/RegisterViewModel.h"
#include "viewmodels/RootViewModel.h"
#include "NetworkState.h"
#include "StandinServer.h"
#include "TestSupport.h"
#include "platform/UrlOpener.h"
#include "StandinClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <memory>

namespace {

// Expected validation banners, compared exactly with errorMessage(); each is the single text a
// view model shows for one failing field, so any change of wording in the view models must be made
// here too.
const QString kEmailMissing = QStringLiteral("يرجى إدخال البريد الإلكتروني.");
const QString kEmailInvalid = QStringLiteral("يرجى إدخال بريد إلكتروني صحيح.");
const QString kPasswordMissing = QStringLiteral("يرجى إدخال كلمة المرور.");
const QString kNameMissing = QStringLiteral("يرجى إدخال الاسم بالكامل.");
const QString kPhoneMissing = QStringLiteral("يرجى إدخال رقم الهاتف.");
const QString kPasswordShort =
    QStringLiteral("كلمة المرور يجب أن تتكون من 6 أرقام/أحرف على الأقل.");
const QString kPasswordMismatch = QStringLiteral("كلمتا المرور غير متطابقتين.");
const QString kResetSent =
    QStringLiteral("تم إرسال رابط إعادة ضبط كلمة المرور إلى بريدك الإلكتروني بنجاح.");
// Category that every new registration is given and that RegisterViewModel selects at first, as
// registrationSendsTrimmedFieldsAndCategoryAll and registerValidation check.
const QString kAll = QStringLiteral("الكل");
// Written into the ClientConfig in initTestCase and passed again to issueAuthorizationCode, so the
// consent page and the code issued for it name the same client.
const QString kClientId = QStringLiteral("1234-abc.apps.googleusercontent.com");

} // namespace

// m_home is declared first, so it is built before the server and the services, and every file they
// write for the whole run lands in its temporary folder.
class TestAuthViewModels : public QObject {
    Q_OBJECT

    TempHome m_home;
    // One server for all tests, listening from initTestCase on; its faults and request log are
    // reset by init, so each test sees only its own traffic.
    StandinServer m_standin;
    // Rebuilt by init for every test function and data row, and signed out and dropped by cleanup,
    // so no view model sees the user of an earlier test.
    std::unique_ptr<AuthService> m_auth;

    // Keeps the recorded requests whose path ends in "accounts:" plus the method, in the order
    // they arrived; for example, "signUp" matches a path ending in "accounts:signUp".
    QList<StandinRequest> requestsTo(const QString& method) const {
        // Filled in server order, so first() is the earliest matching request.
        QList<StandinRequest> out;
        for (const StandinRequest& r : m_standin.requests())
            if (r.path.endsWith(QStringLiteral("accounts:") + method))
                out << r;
        return out;
    }
    // A body that is not a JSON object gives an empty object, so a later value().toString() is
    // empty and the comparison fails instead of crashing.
    static QJsonObject bodyOf(const StandinRequest& r) {
        return QJsonDocument::fromJson(r.body).object();
    }

private slots:
    void initTestCase() {
        // Called with true before anything that uses the network is built.
        holdNetworkState(true);
        const QJsonObject seed = testDataSeed(QStringLiteral("auth-viewmodels-seed.json"));
        QString error;
        // QVERIFY2 reports the loader's error text when the seed file cannot be taken.
        QVERIFY2(m_standin.loadSeed(seed, &error), qPrintable(error));
        // listen() must succeed before the config is built from the server object.
        QVERIFY(m_standin.listen());
        ClientConfig config = standinClientConfig(m_standin, QStringLiteral("test-key"),
                                                  QStringLiteral("quorvel-test"),
                                                  StandinServices::google);
        // Set before setCurrent so the Google flow and issueAuthorizationCode agree on kClientId.
        config.googleClientId = kClientId;
        ClientConfig::setCurrent(config);
    }

    void init() {
        // Faults set by one test, such as a delay or a refusal, must not reach the next.
        m_standin.clearFaults();
        m_standin.clearRequests();
        // A fresh service for every test function and every data row.
        m_auth = AuthService::createForTesting();
    }
    void cleanup() {
        if (m_auth)
            m_auth->signOut();
        m_auth.reset();
        // The Google tests install handlers that capture local lists by reference; removing the
        // handler here keeps any later launch from writing into a list that has gone out of scope.
        UrlOpener::setHandler({});
    }

    // ---- sign-in screen -------------------------------------------------------------------

    void loginValidation_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        // Rows are checked in field order: the e-mail banner wins over the password banner when
        // both fields are wrong.
        QTest::addColumn<QString>("message"); // empty: the fields are sent
        QTest::newRow("both empty: e-mail first") << ""
                                                  << "" << kEmailMissing;
        // Blanks, tabs and line breaks are trimmed before the e-mail is checked, so this counts as
        // empty.
        QTest::newRow("blanks only") << " \t\n "
                                     << "secret" << kEmailMissing;
        QTest::newRow("at sign, no full stop") << "sara@example"
                                               << "secret" << kEmailInvalid;
        QTest::newRow("full stop, no at sign") << "sara.example.com"
                                               << "secret" << kEmailInvalid;
        QTest::newRow("valid, no password") << "sara@example.com"
                                            << "" << kPasswordMissing;
        // These two rows show the sign-in check needs only an at sign and a full stop somewhere,
        // in any order: "@." and "a.b@c" both pass.
        QTest::newRow("at sign and full stop only") << "@."
                                                    << "x"
                                                    << "";
        QTest::newRow("full stop before at sign") << "a.b@c"
                                                  << "x"
                                                  << "";
        // The password is never trimmed; three blanks are a non-empty password and are sent as
        // typed.
        QTest::newRow("password of blanks") << "sara@example.com"
                                            << "   "
                                            << "";
        QTest::newRow("blanks around e-mail") << " \n sara@example.com\t "
                                              << "p w"
                                              << "";
    }
    void loginValidation() {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, message);
        LoginViewModel vm(*m_auth);
        vm.setEmail(email);
        vm.setPassword(password);
        // The spy is created before login() so any loading toggle during validation would be
        // counted.
        QSignalSpy loading(&vm, &LoginViewModel::isLoadingChanged);
        vm.login();
        if (!message.isEmpty()) {
            QCOMPARE(vm.errorMessage(), std::optional<QString>(message));
            QVERIFY(vm.hasErrorMessage());
            // A failed validation emits no isLoadingChanged at all, not a true followed by a
            // false.
            QCOMPARE(loading.count(), 0);
            // Lets the event loop run once so that a request wrongly queued by login() would reach
            // the server before the log is read.
            QTest::qWait(0);
            QVERIFY(requestsTo(QStringLiteral("signInWithPassword")).isEmpty());
            return;
        }
        // Checked right after login() returns, before any reply: the loading flag is set
        // synchronously on a passing validation.
        QVERIFY(vm.isLoading());
        QVERIFY(!vm.hasErrorMessage());
        QTRY_VERIFY(!vm.isLoading());
        const auto sent = requestsTo(QStringLiteral("signInWithPassword"));
        QCOMPARE(sent.size(), 1);
        // The sent e-mail is the trimmed input, while the sent password is byte for byte the typed
        // one.
        QCOMPARE(bodyOf(sent.first()).value(QStringLiteral("email")).toString(), email.trimmed());
        QCOMPARE(bodyOf(sent.first()).value(QStringLiteral("password")).toString(), password);
        // The typed values survive whatever the service answered.
        QCOMPARE(vm.email(), email);
        QCOMPARE(vm.password(), password);
    }

    // The seeded account refuses "wrong-password", and the banner shows
    // AuthError::invalidCredentials()'s description while no user is published.
    void loginFailureShowsServiceTextUntilNextAttempt() {
        LoginViewModel vm(*m_auth);
        vm.setEmail(QStringLiteral("sara@example.com"));
        vm.setPassword(QStringLiteral("wrong-password"));
        vm.login();
        QTRY_VERIFY(!vm.isLoading());
        QCOMPARE(vm.errorMessage(),
                 std::optional<QString>(AuthError::invalidCredentials().description()));
        QVERIFY(!m_auth->hasCurrentUser());
        QVERIFY(!m_auth->isAuthenticated());

        // Editing does not remove the banner; a failed validation replaces it; a passing one
        // removes it at once, after the loading flag is set.
        vm.setPassword(QString());
        // Clearing the password field leaves the service's banner in place.
        QVERIFY(vm.hasErrorMessage());
        vm.login();
        // A failed validation replaces the earlier text rather than adding to it.
        QCOMPARE(vm.errorMessage(), std::optional<QString>(kPasswordMissing));

        // Records signal order; both connections outlive nothing, since vm and order end with this
        // function.
        QStringList order;
        connect(&vm, &LoginViewModel::isLoadingChanged, this,
                [&] { order << QStringLiteral("isLoading=") + (vm.isLoading() ? "1" : "0"); });
        connect(&vm, &LoginViewModel::errorMessageChanged, this,
                [&] { order << QStringLiteral("error=") + vm.errorMessageText(); });
        // "secret1" is the password the seeded account accepts, here and in the next tests.
        vm.setPassword(QStringLiteral("secret1"));
        vm.login();
        // Compared right after login() returns: loading goes to true before the banner is cleared,
        // both inside the call.
        QCOMPARE(order, (QStringList{QStringLiteral("isLoading=1"), QStringLiteral("error=")}));
        QTRY_VERIFY(!vm.isLoading());
        QVERIFY(!vm.hasErrorMessage());
        QVERIFY(m_auth->hasCurrentUser());
    }

    void rememberMeDecidesWhetherTheSessionIsKept_data() {
        QTest::addColumn<bool>("rememberMe");
        QTest::newRow("ticked") << true;
        QTest::newRow("unticked") << false;
    }
    void rememberMeDecidesWhetherTheSessionIsKept() {
        QFETCH(bool, rememberMe);
        LoginViewModel vm(*m_auth);
        // A new LoginViewModel starts with "remember me" ticked.
        QVERIFY(vm.rememberMe()); // ticked at first
        vm.setRememberMe(rememberMe);
        vm.setEmail(QStringLiteral("sara@example.com"));
        vm.setPassword(QStringLiteral("secret1"));
        vm.login();
        QTRY_VERIFY(!vm.isLoading());
        QVERIFY(!vm.hasErrorMessage());
        // Signed in now either way.
        QVERIFY(m_auth->hasCurrentUser());
        QVERIFY(m_auth->isAuthenticated());
        // The next start restores the student only when "remember me" was ticked.
        const auto nextStart = AuthService::createForTesting();
        QCOMPARE(nextStart->hasCurrentUser(), rememberMe);
    }

    void lateAnswerAfterTheScreenLeftIsDropped() {
        StandinFault slow;
        // A 300 ms delay on signInWithPassword keeps the request pending while the view model is
        // destroyed.
        slow.delayMs = 300;
        m_standin.setFault(QStringLiteral("accounts:signInWithPassword"), slow);
        auto vm = std::make_unique<LoginViewModel>(*m_auth);
        vm->setEmail(QStringLiteral("sara@example.com"));
        vm->setPassword(QStringLiteral("secret1"));
        vm->login();
        QVERIFY(vm->isLoading());
        // The reply arrives after the view model is gone; the test needs the process to survive
        // that and the service still to publish the user.
        vm.reset(); // the student went to another screen
        // The sign-in itself goes on and publishes the student.
        QTRY_VERIFY(m_auth->hasCurrentUser());
    }

    void googleButtonSkipsValidation() {
        QList<QUrl> opened;
        // Records each URL the view model asks to open and reports it as opened.
        UrlOpener::setHandler([&](const QUrl& url) {
            opened << url;
            return true;
        });
        LoginViewModel vm(*m_auth);
        // With both fields empty this leaves the e-mail banner, which loginWithGoogle must clear.
        vm.login(); // leaves the e-mail banner
        QVERIFY(vm.hasErrorMessage());
        vm.loginWithGoogle(); // with both fields empty
        QVERIFY(vm.isLoading());
        QVERIFY(!vm.hasErrorMessage());
        // Waited for, since the consent URL is opened after loginWithGoogle returns.
        QTRY_COMPARE(opened.size(), 1);

        // The browser hands back the redirect of the consent page.
        const QUrlQuery consent(opened.first());
        // QUrlQuery built from the opened URL reads its query, from which the redirect, the code
        // challenge and the state are taken.
        const QString redirectUri =
            consent.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
        // The server issues a code bound to the client id, the redirect and the PKCE code
        // challenge, as Google would after consent.
        const QString code = m_standin.issueAuthorizationCode(
            kClientId, redirectUri,
            consent.queryItemValue(QStringLiteral("code_challenge"), QUrl::FullyDecoded), 0);
        QUrl redirect(redirectUri);
        // The redirect carries back the consent URL's own state next to the code, as a browser
        // would deliver it.
        redirect.setQuery(
            QStringLiteral("state=%1&code=%2")
                .arg(consent.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded), code));
        // Delivers the redirect as if the browser had handed it back to the program.
        GoogleAuthHelper::shared().handleOpenURL(redirect);
        QTRY_VERIFY(!vm.isLoading());
        QVERIFY2(!vm.hasErrorMessage(), qPrintable(vm.errorMessageText()));
        QVERIFY(m_auth->hasCurrentUser());
        // The e-mail the seed ties to this Google sign-in, distinct from the e-mail-password
        // account.
        QCOMPARE(m_auth->currentUser()->email, QStringLiteral("ghada@example.com"));
    }

    void googleFailureShowsItsText() {
        QList<QUrl> opened;
        UrlOpener::setHandler([&](const QUrl& url) {
            opened << url;
            return true;
        });
        LoginViewModel vm(*m_auth);
        vm.loginWithGoogle();
        QTRY_COMPARE(opened.size(), 1);
        const QUrlQuery consent(opened.first());
        QUrl redirect(consent.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        // An error parameter replaces the code, as when the user declines consent.
        redirect.setQuery(
            QStringLiteral("state=%1&error=access_denied")
                .arg(consent.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded)));
        GoogleAuthHelper::shared().handleOpenURL(redirect);
        QTRY_VERIFY(!vm.isLoading());
        QVERIFY(vm.hasErrorMessage());
        QVERIFY(!vm.errorMessageText().isEmpty());
        QVERIFY(!m_auth->hasCurrentUser());
    }

    // No browser took Google's page: the screen says so in the words of every link that the
    // shell could not open, and the e-mail sign-in stays usable.
    void googleWithoutABrowserIsToldAsEveryLink() {
        // Every launch fails, as when no browser is installed.
        UrlOpener::setHandler([](const QUrl&) { return false; });
        LoginViewModel vm(*m_auth);
        vm.loginWithGoogle();
        QTRY_VERIFY(!vm.isLoading());
        // Compared both with the exact text and with BrowserNotice::failureText for the same
        // phrase, so the screen uses the shared wording for unopened links.
        QCOMPARE(vm.errorMessageText(),
                 QStringLiteral("تعذر فتح المتصفح لتسجيل الدخول بواسطة جوجل. تأكد من وجود متصفح "
                                "افتراضي على الجهاز ثم حاول مرة أخرى."));
        QCOMPARE(vm.errorMessageText(),
                 BrowserNotice::failureText(QStringLiteral("لتسجيل الدخول بواسطة جوجل")));
        QVERIFY(!m_auth->hasCurrentUser());
    }

    // ---- registration screen --------------------------------------------------------------

    void registerValidation_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirm");
        // Rows follow check order: name, e-mail, phone, password length, then the match with the
        // confirmation.
        QTest::addColumn<QString>("message"); // empty: sent
        const QString e = QStringLiteral("new@example.com");
        QTest::newRow("all empty: name first") << ""
                                               << ""
                                               << ""
                                               << ""
                                               << "" << kNameMissing;
        // Line breaks and blanks trim to nothing, so the name is missing.
        QTest::newRow("name of line breaks") << "\n \n"
                                             << e << "1"
                                             << "secret"
                                             << "secret" << kNameMissing;
        // Marks that draw nothing (an Arabic keyboard types U+200F alone) make no name; inside
        // a name they stay.
        for (const char16_t mark : {u'\u200F', u'\u061C', u'\u200B', u'\uFEFF'}) {
            // Formats the code point in hex, for example 0x200F gives "name of a lone U+200F",
            // keeping each row name unique.
            QTest::addRow("name of a lone U+%04X", unsigned(mark))
                << QString(QChar(mark)) << e << "1" << "secret" << "secret" << kNameMissing;
        }
        // Blanks and invisible marks together still make an empty name.
        QTest::newRow("name of marks and blanks")
            << QStringLiteral(" \u200F\u200B \u2060\u200E ") << e << "1" << "secret" << "secret"
            << kNameMissing;
        // A mark inside a real name is kept and the name passes.
        QTest::newRow("name with a mark inside") << QStringLiteral("\u200Fعلي") << e << "1"
                                                 << "secret" << "secret" << "";
        // Sixty characters as seen, an emoji among them, is the longest name taken.
        const QString sixty = QString(QStringLiteral("ل")).repeated(58) + QStringLiteral(" 👨‍👩‍👧");
        // Banner for a name longer than sixty visible characters.
        const QString tooLong = QStringLiteral("يجب ألا يزيد الاسم عن 60 حرفًا.");
        // The two leading blanks and the trailing line break are trimmed before counting, leaving
        // 58 letters, a space and the family emoji: 60, the longest name taken.
        QTest::newRow("name of sixty, blanks around")
            << QStringLiteral("  ") + sixty + QStringLiteral("\n") << e << "1"
            << "secret"
            << "secret"
            << "";
        // One letter more gives 61 and the length banner.
        QTest::newRow("name of sixty-one") << sixty + QStringLiteral("ي") << e << "1"
                                           << "secret"
                                           << "secret" << tooLong;
        // Six characters repeated fifty times: 300, far over the limit.
        QTest::newRow("name of three hundred with emoji")
            << QStringLiteral("ليلى🌟 ").repeated(50) << e << "1"
            << "secret"
            << "secret" << tooLong;
        // On this screen an e-mail of blanks gets the invalid-e-mail banner, not the missing one
        // used at sign-in.
        QTest::newRow("e-mail of blanks") << "Ali"
                                          << "   "
                                          << "1"
                                          << "secret"
                                          << "secret" << kEmailInvalid;
        QTest::newRow("e-mail without at sign") << "Ali"
                                                << "new.example.com"
                                                << "1"
                                                << "secret"
                                                << "secret" << kEmailInvalid;
        // The phone is trimmed first, so blanks and a tab count as no phone.
        QTest::newRow("phone of blanks") << "Ali" << e << " \t "
                                         << "secret"
                                         << "secret" << kPhoneMissing;
        // Five characters are one short of the minimum of six.
        QTest::newRow("five characters") << "Ali" << e << "1"
                                         << "abcde"
                                         << "abcde" << kPasswordShort;
        // A family emoji is several code points but one character: 5 characters in all.
        QTest::newRow("emoji counts once")
            << "Ali" << e << "1" << QStringLiteral("👨‍👩‍👧abcd")
            << QStringLiteral("👨‍👩‍👧abcd") << kPasswordShort;
        // Password and confirmation are compared untrimmed, so a trailing blank is a mismatch.
        QTest::newRow("trailing blank differs") << "Ali" << e << "1"
                                                << "secret"
                                                << "secret " << kPasswordMismatch;
        // Six characters is the shortest password taken.
        QTest::newRow("exactly six") << "Ali" << e << "1"
                                     << "secret"
                                     << "secret"
                                     << "";
        // Blanks count as characters and are not trimmed, so six blanks pass.
        QTest::newRow("six blanks") << "Ali" << e << "1"
                                    << "      "
                                    << "      "
                                    << "";
        // Six characters written with combining accents (twelve code units).
        QTest::newRow("decomposed six")
            << "Ali" << e << "1" << QStringLiteral("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301")
            << QStringLiteral("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301") << "";
        // "café" written with one code point and with e plus a combining accent compare equal, and
        // each counts six characters.
        QTest::newRow("composed and decomposed match")
            << "Ali" << e << "1" << QStringLiteral("caf\u00e9s1") << QStringLiteral("cafe\u0301s1")
            << "";
        // The registration e-mail check needs only an at sign, and the phone only has to be
        // non-empty: letters pass.
        QTest::newRow("at sign only, phone of letters") << "Ali"
                                                        << "@"
                                                        << "abc"
                                                        << "secret"
                                                        << "secret"
                                                        << "";
    }
    void registerValidation() {
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, phone);
        QFETCH(QString, password);
        QFETCH(QString, confirm);
        QFETCH(QString, message);
        // The stand-in never creates these accounts: its answers do not matter here.
        StandinFault refuse;
        // A 400 refusal on signUp means no account is created, whatever the row sends.
        refuse.status = 400;
        refuse.body = R"({"error":{"code":400,"message":"OPERATION_NOT_ALLOWED"}})";
        m_standin.setFault(QStringLiteral("accounts:signUp"), refuse);
        RegisterViewModel vm(*m_auth);
        // A new RegisterViewModel starts on the category kAll.
        QCOMPARE(vm.selectedCategory(), kAll);
        vm.setName(name);
        vm.setEmail(email);
        vm.setPhone(phone);
        vm.setPassword(password);
        vm.setConfirmPassword(confirm);
        // Created before registerAccount() so a loading toggle during validation would be seen.
        QSignalSpy loading(&vm, &RegisterViewModel::isLoadingChanged);
        vm.registerAccount();
        if (!message.isEmpty()) {
            QCOMPARE(vm.errorMessage(), std::optional<QString>(message));
            // A failed validation emits no loading signal at all.
            QCOMPARE(loading.count(), 0);
            // One pass of the event loop so a wrongly queued request would reach the log before
            // the check.
            QTest::qWait(0);
            QVERIFY(requestsTo(QStringLiteral("signUp")).isEmpty());
            return;
        }
        QVERIFY(vm.isLoading());
        QVERIFY(!vm.hasErrorMessage());
        QTRY_VERIFY(!vm.isLoading());
        const auto sent = requestsTo(QStringLiteral("signUp"));
        QCOMPARE(sent.size(), 1);
        // The password goes out exactly as typed, blanks and accents included.
        QCOMPARE(bodyOf(sent.first()).value(QStringLiteral("password")).toString(), password);
        // The 400 refusal leaves a service banner once loading ends.
        QVERIFY(vm.hasErrorMessage()); // the refusal's text
        QVERIFY(!m_auth->hasCurrentUser());
    }

    void registrationSendsTrimmedFieldsAndCategoryAll() {
        RegisterViewModel vm(*m_auth);
        // Only the ends are trimmed: the double blank inside the name survives in the stored user.
        vm.setName(QStringLiteral("  ليلى  حسن \n"));
        vm.setEmail(QStringLiteral("\tlayla@example.com "));
        vm.setPhone(QStringLiteral(" 0791 234 567 "));
        vm.setPassword(QStringLiteral("pass word"));
        vm.setConfirmPassword(QStringLiteral("pass word"));
        vm.registerAccount();
        QTRY_VERIFY(!vm.isLoading());
        QVERIFY2(!vm.hasErrorMessage(), qPrintable(vm.errorMessageText()));
        const auto sent = requestsTo(QStringLiteral("signUp"));
        QCOMPARE(sent.size(), 1);
        // The e-mail is sent trimmed while the password keeps its inner blank.
        QCOMPARE(bodyOf(sent.first()).value(QStringLiteral("email")).toString(),
                 QStringLiteral("layla@example.com"));
        QCOMPARE(bodyOf(sent.first()).value(QStringLiteral("password")).toString(),
                 QStringLiteral("pass word"));
        QVERIFY(m_auth->hasCurrentUser());
        const UserModel& user = *m_auth->currentUser();
        QCOMPARE(user.name, QStringLiteral("ليلى  حسن"));
        QCOMPARE(user.phone, QStringLiteral("0791 234 567"));
        // The user's category and subscribed categories both default to kAll.
        QCOMPARE(user.category, kAll);
        QCOMPARE(user.subscribedCategories, QStringList{kAll});
        // The server's users document under the new uid records the same category.
        const auto doc = m_standin.documentPlain(QStringLiteral("users/") + user.uid());
        QVERIFY(doc.has_value());
        QCOMPARE(doc->value(QStringLiteral("category")).toString(), kAll);
        // The fields keep what was typed.
        QCOMPARE(vm.name(), QStringLiteral("  ليلى  حسن \n"));
    }

    void eachVisibilityToggleIsIndependent() {
        RegisterViewModel vm(*m_auth);
        vm.setPassword(QStringLiteral("abc"));
        // Showing the password does not show the confirmation, and neither toggle touches the
        // typed text.
        vm.setIsPasswordVisible(true);
        QVERIFY(vm.isPasswordVisible());
        QVERIFY(!vm.isConfirmPasswordVisible());
        QCOMPARE(vm.password(), QStringLiteral("abc"));
    }

    // ---- password-reset screen ------------------------------------------------------------

    void resetValidation_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("sent");
        // An empty or blank e-mail gets the invalid-e-mail banner on this screen, not a missing
        // one.
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blanks and line breaks") << " \n\t " << false;
        QTest::newRow("no at sign") << "sara.example.com" << false;
        // The reset check needs only an at sign: "@" alone is sent, unlike at sign-in, where a
        // full stop is also needed.
        QTest::newRow("at sign only") << "@" << true;
        // Trimmed before checking and before sending, while the field keeps the typed value.
        QTest::newRow("blanks around") << "  sara@example.com\n" << true;
    }
    void resetValidation() {
        QFETCH(QString, email);
        QFETCH(bool, sent);
        ForgotPasswordViewModel vm(*m_auth);
        vm.setEmail(email);
        // Created before sendResetLink() so a loading toggle during validation would be seen.
        QSignalSpy loading(&vm, &ForgotPasswordViewModel::isLoadingChanged);
        vm.sendResetLink();
        if (!sent) {
            QCOMPARE(vm.errorMessage(), std::optional<QString>(kEmailInvalid));
            QCOMPARE(loading.count(), 0);
            // A failed validation shows neither the success banner nor the sent state.
            QVERIFY(!vm.hasSuccessMessage());
            QVERIFY(!vm.isEmailSent());
            // One pass of the event loop so a wrongly queued request would reach the log before
            // the check.
            QTest::qWait(0);
            QVERIFY(requestsTo(QStringLiteral("sendOobCode")).isEmpty());
            return;
        }
        QVERIFY(vm.isLoading());
        QTRY_VERIFY(!vm.isLoading());
        const auto requests = requestsTo(QStringLiteral("sendOobCode"));
        QCOMPARE(requests.size(), 1);
        // The request carries the trimmed e-mail, while email() still returns the typed text.
        QCOMPARE(bodyOf(requests.first()).value(QStringLiteral("email")).toString(),
                 email.trimmed());
        QCOMPARE(vm.email(), email);
    }

    void resetGoesReadySendingSentAndAgain() {
        ForgotPasswordViewModel vm(*m_auth);
        // Ready state: not loading and nothing sent.
        QVERIFY(!vm.isLoading());
        QVERIFY(!vm.isEmailSent());
        vm.setEmail(QStringLiteral("sara@example.com"));
        vm.sendResetLink();
        // Sending
        QVERIFY(vm.isLoading());
        QVERIFY(!vm.hasErrorMessage());
        QVERIFY(!vm.hasSuccessMessage());
        QTRY_VERIFY(!vm.isLoading());
        // Sent
        QCOMPARE(vm.successMessage(), std::optional<QString>(kResetSent));
        // isEmailSent turns true with the success banner.
        QVERIFY(vm.isEmailSent());

        // Again: the banner goes at once and comes back when the request ends.
        QStringList order;
        // Records the order in which loading and the success banner change during the second send.
        connect(&vm, &ForgotPasswordViewModel::isLoadingChanged, this,
                [&] { order << QStringLiteral("loading=") + (vm.isLoading() ? "1" : "0"); });
        connect(&vm, &ForgotPasswordViewModel::successMessageChanged, this, [&] {
            order << QStringLiteral("success=") + (vm.hasSuccessMessage() ? "1" : "0");
        });
        vm.sendResetLink();
        QVERIFY(vm.isLoading());
        // The success banner is cleared as soon as a new send starts.
        QVERIFY(!vm.hasSuccessMessage());
        QVERIFY(vm.isEmailSent()); // never returns to false
        QTRY_VERIFY(!vm.isLoading());
        // Expected order: loading on, banner cleared, banner shown, loading off; the banner
        // returns before loading ends.
        QCOMPARE(order, (QStringList{QStringLiteral("loading=1"), QStringLiteral("success=0"),
                                     QStringLiteral("success=1"), QStringLiteral("loading=0")}));
        // One request for each of the two sends.
        QCOMPARE(requestsTo(QStringLiteral("sendOobCode")).size(), 2);
    }

    void resetFailureShowsServiceTextAndKeepsSentFlag() {
        ForgotPasswordViewModel vm(*m_auth);
        vm.setEmail(QStringLiteral("sara@example.com"));
        vm.sendResetLink();
        // The first send succeeds before the fault is installed, so only the second one fails.
        QTRY_VERIFY(vm.isEmailSent());
        StandinFault broken;
        broken.status = 500;
        broken.body = R"({"error":{"code":500,"message":"INTERNAL"}})";
        // A 500 on sendOobCode makes the second send fail.
        m_standin.setFault(QStringLiteral("accounts:sendOobCode"), broken);
        vm.sendResetLink();
        QTRY_VERIFY(!vm.isLoading());
        QVERIFY(vm.hasErrorMessage());
        QVERIFY(!vm.errorMessageText().isEmpty());
        QVERIFY(!vm.hasSuccessMessage());
        // A failure after a success keeps isEmailSent true but clears the success banner.
        QVERIFY(vm.isEmailSent());
    }

    // ---- root view ------------------------------------------------------------------------

    void rootPageTruthTable_data() {
        QTest::addColumn<bool>("hasUser");
        QTest::addColumn<bool>("isAuthenticated");
        QTest::addColumn<int>("screen");
        QTest::addColumn<int>("page");
        // Every row whose page is Shell expects showsShell to be true.
        const int shell = RootViewModel::Shell;
        // A user or the authenticated flag alone is enough for the shell, whatever auth screen is
        // selected.
        for (int screen :
             {int(AuthScreen::Login), int(AuthScreen::Register), int(AuthScreen::ForgotPassword)}) {
            const QByteArray s = QByteArray::number(screen);
            QTest::newRow("user and flag, screen " + s) << true << true << screen << shell;
            QTest::newRow("user only, screen " + s) << true << false << screen << shell;
            QTest::newRow("flag only, screen " + s) << false << true << screen << shell;
        }
        // Only with neither a user nor the flag does the page follow the selected auth screen.
        QTest::newRow("signed out, login")
            << false << false << int(AuthScreen::Login) << int(RootViewModel::LoginPage);
        QTest::newRow("signed out, register")
            << false << false << int(AuthScreen::Register) << int(RootViewModel::RegisterPage);
        QTest::newRow("signed out, reset") << false << false << int(AuthScreen::ForgotPassword)
                                           << int(RootViewModel::ForgotPasswordPage);
    }
    void rootPageTruthTable() {
        QFETCH(bool, hasUser);
        QFETCH(bool, isAuthenticated);
        QFETCH(int, screen);
        QFETCH(int, page);
        // pageFor and showsShell are static, so the table needs no service; the second check keeps
        // the two in agreement.
        QCOMPARE(int(RootViewModel::pageFor(hasUser, isAuthenticated,
                                            static_cast<AuthScreen::Value>(screen))),
                 page);
        QCOMPARE(RootViewModel::showsShell(hasUser, isAuthenticated), page == RootViewModel::Shell);
    }

    void rootKeepsTheScreenAcrossSignInAndOut() {
        RootViewModel root(*m_auth);
        // A new RootViewModel starts on the sign-in screen.
        QCOMPARE(root.currentAuthScreen(), AuthScreen::Login);
        QCOMPARE(root.page(), RootViewModel::LoginPage);
        root.setCurrentAuthScreen(AuthScreen::Register);
        QCOMPARE(root.page(), RootViewModel::RegisterPage);

        // Created before the user is set so both the sign-in and the sign-out changes are counted.
        QSignalSpy shell(&root, &RootViewModel::showsShellChanged);
        m_auth->setCurrentUser(UserModel(QStringLiteral("u1"), QStringLiteral("Ali"),
                                         QStringLiteral("ali@example.com"), QString(),
                                         QStringLiteral("student"), kAll, false, {}));
        QVERIFY(root.showsShell());
        QCOMPARE(root.page(), RootViewModel::Shell);
        // The selected auth screen is kept while the shell shows, so signing out returns to the
        // registration page.
        QCOMPARE(root.currentAuthScreen(), AuthScreen::Register);
        m_auth->signOut();
        QVERIFY(!root.showsShell());
        QCOMPARE(root.page(), RootViewModel::RegisterPage);
        // One change into the shell and one back out.
        QCOMPARE(shell.count(), 2);

        // Values from outside the enumeration are ignored.
        root.setCurrentAuthScreen(static_cast<AuthScreen::Value>(7));
        // The cast value 7 lies outside AuthScreen, and the screen stays on Register.
        QCOMPARE(root.currentAuthScreen(), AuthScreen::Register);
    }
};

// Runs under a QCoreApplication, with no GUI, so the view models and the Google flow are driven
// without any window.
QTEST_GUILESS_MAIN(TestAuthViewModels)
#include "tst_auth_viewmodels.moc"
