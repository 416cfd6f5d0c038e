#include "models/AppConstants.h"
#include "services/AuthError.h"
#include "services/AuthService.h"
#include "services/CacheService.h"
#include "platform/ClientConfig.h"
#include "services/FirebaseService.h"
#include "platform/FirestoreClient.h"
#include "services/GoogleAuthHelper.h"
#include "HostileServer.h"
#include "platform/NetworkError.h"
#include "services/NetworkMonitor.h"
#include "NetworkState.h"
#include "StandinServer.h"
#include "TestSupport.h"
#include "platform/UrlOpener.h"
#include "StandinClient.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QUrlQuery>

Q_DECLARE_METATYPE(AuthError::Kind)

namespace {

const QString kApiKey = QStringLiteral("AIzaTest-Key_0123456789abcdefghijklmnop");
const QString kClientId = QStringLiteral("1234-abc.apps.googleusercontent.com");
const QString kSessionKey = QStringLiteral("cached_user_session");
const QString kCategory = QStringLiteral("توجيهي علمي فصل اول");
const QString kOffline =
    QStringLiteral("تعذر الاتصال بالشبكة (أنت في وضع الأوفلاين غير متصل بالإنترنت).");
const QString kInvalid =
    QStringLiteral("بيانات الدخول غير صحيحة. يرجى التثبت من البريد الإلكتروني وكلمة المرور.");
const QString kCancelled = QStringLiteral("تم إلغاء عملية تسجيل الدخول بواسطة جوجل.");
const QString kNewUser = QStringLiteral("مستخدم جديد");
const QStringList kPasswords = {QStringLiteral("secret-ali-1"), QStringLiteral("secret-nr-22"),
                                QStringLiteral("secret-off-3"), QStringLiteral("fresh-pass-44")};

QJsonObject seed() {
    return testDataSeed(QStringLiteral("authservice-seed.json"));
}

QByteArray errorBody(const QString& message) {
    return QJsonDocument(QJsonObject{{"error", QJsonObject{{"code", 400}, {"message", message}}}})
        .toJson(QJsonDocument::Compact);
}

QString kindName(AuthError::Kind kind) {
    switch (kind) {
    case AuthError::Kind::googleSignInFailed:
        return QStringLiteral("googleSignInFailed");
    case AuthError::Kind::custom:
        return QStringLiteral("custom");
    case AuthError::Kind::userNotFoundInFirestore:
        return QStringLiteral("userNotFoundInFirestore");
    case AuthError::Kind::invalidCredentials:
        return QStringLiteral("invalidCredentials");
    }
    return {};
}

QString kindOf(const Error& error) {
    const auto auth = AuthError::fromError(error);
    return auth ? kindName(auth->kind()) : QStringLiteral("not an AuthError");
}

template <typename T> std::optional<Result<T>> waitFor(std::optional<Result<T>>& slot) {
    if (!QTest::qWaitFor([&slot]() { return slot.has_value(); }, 20000))
        return std::nullopt;
    return slot;
}

} // namespace

class TestAuthService : public QObject {
    Q_OBJECT

    TempHome m_home;
    StandinServer m_server;
    ClientConfig m_config;
    std::unique_ptr<LogCapture> m_log;
    QUrl m_lastOpened;

    // Publication order of the two values of a service.
    QStringList m_order;
    void watch(AuthService& auth) {
        m_order.clear();
        connect(&auth, &AuthService::currentUserChanged, this, [this, &auth]() {
            m_order << (auth.currentUser() ? QStringLiteral("user:") + auth.currentUser()->uid()
                                           : QStringLiteral("user:none"));
        });
        connect(&auth, &AuthService::isAuthenticatedChanged, this, [this, &auth]() {
            m_order << (auth.isAuthenticated() ? QStringLiteral("auth:true")
                                               : QStringLiteral("auth:false"));
        });
    }

    QString cacheFile() const { return CacheService::shared().filePath(kSessionKey); }

    QList<StandinRequest> requestsTo(const QString& pathPart) const {
        QList<StandinRequest> out;
        for (const StandinRequest& r : m_server.requests())
            if (r.path.contains(pathPart))
                out << r;
        return out;
    }

    std::optional<Result<UserModel>> signIn(AuthService& auth, const QString& email,
                                            const QString& password) {
        std::optional<Result<UserModel>> slot;
        auth.signIn(email, password, this, [&slot](Result<UserModel> r) { slot = r; });
        return waitFor(slot);
    }

    std::optional<Result<UserModel>> signUp(AuthService& auth, const QString& name,
                                            const QString& email, const QString& password,
                                            const QString& phone, const QString& category) {
        std::optional<Result<UserModel>> slot;
        auth.signUp(name, email, password, phone, category, this,
                    [&slot](Result<UserModel> r) { slot = r; });
        return waitFor(slot);
    }

    std::optional<VoidResult> reset(AuthService& auth, const QString& email) {
        std::optional<VoidResult> slot;
        auth.resetPassword(email, this, [&slot](VoidResult r) { slot = r; });
        return waitFor(slot);
    }

    // Waits for the consent page to be opened and answers it as the browser would: with a code
    // the stand-in issued for that account, or with the given error.
    bool answerConsent(int accountIndex, const QString& error = {}) {
        if (!QTest::qWaitFor([this]() { return m_lastOpened.isValid(); }, 10000))
            return false;
        const QUrlQuery query(m_lastOpened);
        m_lastOpened = QUrl();
        const QString state = query.queryItemValue("state", QUrl::FullyDecoded);
        const QString redirect = query.queryItemValue("redirect_uri", QUrl::FullyDecoded);
        QUrlQuery answer;
        answer.addQueryItem("state", QString::fromLatin1(QUrl::toPercentEncoding(state)));
        if (!error.isEmpty()) {
            answer.addQueryItem("error", error);
        } else {
            const QString code = m_server.issueAuthorizationCode(
                kClientId, redirect, query.queryItemValue("code_challenge", QUrl::FullyDecoded),
                accountIndex);
            answer.addQueryItem("code", QString::fromLatin1(QUrl::toPercentEncoding(code)));
        }
        QUrl back(redirect);
        back.setQuery(answer.query(QUrl::FullyEncoded), QUrl::StrictMode);
        GoogleAuthHelper::shared().handleOpenURL(back);
        return true;
    }

    std::optional<Result<UserModel>> google(AuthService& auth, int accountIndex) {
        std::optional<Result<UserModel>> slot;
        auth.signInWithGoogle(this, [&slot](Result<UserModel> r) { slot = r; });
        if (!answerConsent(accountIndex))
            return std::nullopt;
        return waitFor(slot);
    }

    // Every token, code and password that travelled in this test's requests.
    QStringList secretsSeen() const {
        QStringList secrets = kPasswords;
        secrets << kApiKey;
        for (const StandinRequest& r : m_server.requests()) {
            const QByteArray auth = r.header("Authorization");
            if (auth.startsWith("Bearer "))
                secrets << QString::fromLatin1(auth.mid(7));
            const QUrlQuery form(QString::fromUtf8(r.body));
            for (const char* name : {"refresh_token", "code", "code_verifier"})
                if (form.hasQueryItem(name))
                    secrets << form.queryItemValue(name, QUrl::FullyDecoded);
            const QJsonObject json = QJsonDocument::fromJson(r.body).object();
            for (const char* name : {"idToken", "password"})
                if (json.value(name).isString())
                    secrets << json.value(name).toString();
            if (json.value("postBody").isString()) {
                const QUrlQuery post(json.value("postBody").toString());
                secrets << post.queryItemValue("id_token", QUrl::FullyDecoded);
            }
        }
        secrets.removeAll(QString());
        return secrets;
    }

    void setAuthBase(const QUrl& base) {
        ClientConfig c = m_config;
        c.authBaseUrl = base;
        ClientConfig::setCurrent(c);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_server.listen());
        QString error;
        QVERIFY2(m_server.loadSeed(seed(), &error), qPrintable(error));
        m_config = standinClientConfig(m_server, kApiKey, QStringLiteral("quorvel-test"),
                                       StandinServices::google);
        m_config.googleClientId = kClientId;
        ClientConfig::setCurrent(m_config);
        FirebaseService::configureIfNeeded();
    }

    void init() {
        ClientConfig::setCurrent(m_config);
        QString error;
        QVERIFY2(m_server.loadSeed(seed(), &error), qPrintable(error));
        m_server.clearFaults();
        m_server.clearRequests();
        m_server.clearSentMails();
        CacheService::shared().setClock({});
        CacheService::shared().remove(kSessionKey);
        NetworkMonitor::shared().setIsSimulatedOffline(false);
        holdNetworkState(true);
        m_lastOpened = QUrl();
        UrlOpener::setHandler([this](const QUrl& url) {
            m_lastOpened = url;
            return true;
        });
        m_log = std::make_unique<LogCapture>();
    }

    void cleanup() {
        // Leave no Google attempt pending for the next test.
        if (GoogleAuthHelper::shared().hasPendingAttempt())
            answerConsent(0, QStringLiteral("access_denied"));
        QTRY_VERIFY(!GoogleAuthHelper::shared().hasPendingAttempt());
        const QStringList secrets = secretsSeen();
        for (const QString& line : m_log->lines()) {
            QVERIFY2(!line.contains(QLatin1String("key=")), qPrintable(line));
            for (const QString& secret : secrets)
                QVERIFY2(!line.contains(secret), qPrintable(line));
        }
        m_log.reset();
        UrlOpener::setHandler({});
    }

    // --- restore at creation ---

    void restore_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("fileAfter");
        QTest::newRow("no file") << "none" << false << false;
        QTest::newRow("valid") << "valid" << true << true;
        QTest::newRow("valid at the last day") << "1825 days" << true << true;
        QTest::newRow("expired") << "1826 days" << false << false;
        QTest::newRow("not JSON") << "garbage" << false << true;
        QTest::newRow("record without role") << "no role" << false << true;
    }
    void restore() {
        QFETCH(QString, fixture);
        QFETCH(bool, signedIn);
        QFETCH(bool, fileAfter);
        const UserModel saved(QStringLiteral("uid-r"), QStringLiteral("ريم"),
                              QStringLiteral("reem@example.org"), QStringLiteral("07"),
                              QStringLiteral("student"), kCategory, false, {kCategory});
        const QDateTime now = QDateTime::currentDateTime();
        if (fixture == "valid") {
            QVERIFY(CacheService::shared().save(saved, kSessionKey));
        } else if (fixture.endsWith(" days")) {
            const int days = fixture.section(' ', 0, 0).toInt();
            // A minute of slack so the entry is on the intended side of its expiry.
            const QDateTime stamp = now.addDays(-days).addSecs(days == 1825 ? 60 : -60);
            CacheService::shared().setClock([stamp]() { return stamp; });
            QVERIFY(CacheService::shared().save(saved, kSessionKey));
            CacheService::shared().setClock({});
        } else if (fixture != "none") {
            QFile file(cacheFile());
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (fixture == "garbage") {
                file.write("not json at all");
            } else {
                QJsonObject data = saved.toJson();
                data.remove("role");
                file.write(QJsonDocument(
                               QJsonObject{{"timestamp", "2025-01-01T00:00:00Z"}, {"data", data}})
                               .toJson(QJsonDocument::Compact));
            }
        }

        auto auth = AuthService::createForTesting();
        QCOMPARE(auth->isAuthenticated(), signedIn);
        QCOMPARE(auth->hasCurrentUser(), signedIn);
        if (signedIn) {
            QCOMPARE(auth->currentUser()->uid(), saved.uid());
            QCOMPARE(auth->currentUser()->name, saved.name);
            QCOMPARE(auth->currentUser()->subscribedCategories, saved.subscribedCategories);
        }
        QCOMPARE(m_log->count(QStringLiteral(
                     "✅ [AuthService] تم استعادة الجلسة المحفوظة أوفلاين للمستخدم: ريم")),
                 signedIn ? 1 : 0);
        QCOMPARE(QFile::exists(cacheFile()), fileAfter);
        // The restore asks no service, and holds no token until the next sign-in.
        QVERIFY(m_server.requests().isEmpty());
        QVERIFY(!auth->hasIdTokenForTesting());
    }

    void restartRestoresSignedInRecordNotEditedCopy() {
        {
            auto auth = AuthService::createForTesting();
            const auto result = signIn(*auth, "ali@example.org", kPasswords[0]);
            QVERIFY(result && result->ok());
            UserModel edited = *auth->currentUser();
            edited.name = QStringLiteral("اسم معدل");
            auth->setCurrentUser(edited);
            QCOMPARE(auth->currentUser()->name, QStringLiteral("اسم معدل"));
            QVERIFY(auth->isAuthenticated());
        }
        m_server.clearRequests();
        auto restarted = AuthService::createForTesting();
        QVERIFY(restarted->isAuthenticated());
        QCOMPARE(restarted->currentUser()->name, QStringLiteral("علي"));
        QVERIFY(m_server.requests().isEmpty());
    }

    // --- sign-out ---

    void signOut_data() {
        QTest::addColumn<bool>("signedInFirst");
        QTest::newRow("signed in") << true;
        QTest::newRow("already signed out") << false;
    }
    void signOut() {
        QFETCH(bool, signedInFirst);
        auto auth = AuthService::createForTesting();
        if (signedInFirst) {
            const auto result = signIn(*auth, "ali@example.org", kPasswords[0]);
            QVERIFY(result && result->ok());
            QVERIFY(QFile::exists(cacheFile()));
            QVERIFY(auth->hasIdTokenForTesting());
        }
        m_server.clearRequests();
        watch(*auth);
        auth->signOut();
        QCOMPARE(m_order, (QStringList{"user:none", "auth:false"}));
        QVERIFY(!auth->hasCurrentUser());
        QVERIFY(!auth->isAuthenticated());
        QVERIFY(!auth->hasIdTokenForTesting());
        QVERIFY(!QFile::exists(cacheFile()));
        QCOMPARE(
            m_log->count(QStringLiteral("✅ [AuthService] تم تسجيل الخروج ومسح الجلسة المحلية")), 1);
        QVERIFY(m_server.requests().isEmpty());
        // A later start finds nothing to restore.
        QVERIFY(!AuthService::createForTesting()->isAuthenticated());
    }

    // --- offline refusal ---

    void offlineRefusal_data() {
        QTest::addColumn<QString>("flow");
        QTest::addColumn<bool>("simulated");
        QTest::newRow("sign-in, offline mode") << "signIn" << true;
        QTest::newRow("sign-in, no network") << "signIn" << false;
        QTest::newRow("sign-up, offline mode") << "signUp" << true;
        QTest::newRow("sign-up, no network") << "signUp" << false;
    }
    void offlineRefusal() {
        QFETCH(QString, flow);
        QFETCH(bool, simulated);
        auto auth = AuthService::createForTesting();
        watch(*auth);
        if (simulated) {
            NetworkMonitor::shared().setIsSimulatedOffline(true);
        } else {
            NetworkMonitor::shared().reportPath(false);
            QTRY_VERIFY(!NetworkMonitor::shared().isConnected());
        }
        const auto result = flow == "signIn" ? signIn(*auth, "ali@example.org", kPasswords[0])
                                             : signUp(*auth, "جديد", "new@example.org",
                                                      kPasswords[3], "07", kCategory);
        NetworkMonitor::shared().setIsSimulatedOffline(false);
        NetworkMonitor::shared().reportPath(true);
        QVERIFY(result.has_value());
        QVERIFY(!result->ok());
        QCOMPARE(result->error().description, kOffline);
        QCOMPARE(kindOf(result->error()), QStringLiteral("custom"));
        QVERIFY(m_server.requests().isEmpty());
        QVERIFY(m_order.isEmpty());
        QVERIFY(!auth->isAuthenticated());
        QVERIFY(!QFile::exists(cacheFile()));
    }

    // --- e-mail sign-in ---

    void signInSuccess() {
        auto auth = AuthService::createForTesting();
        watch(*auth);
        const auto result = signIn(*auth, "ali@example.org", kPasswords[0]);
        QVERIFY(result.has_value());
        QVERIFY2(result->ok(), qPrintable(result->ok() ? QString() : result->error().description));
        QCOMPARE(result->value().uid(), QStringLiteral("uid-ali"));
        QCOMPARE(result->value().name, QStringLiteral("علي"));
        QVERIFY(result->value().isSubscribed);

        // The request as the accounts service expects it.
        const auto calls = requestsTo(QStringLiteral("/v1/accounts:signInWithPassword"));
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].method, QByteArray("POST"));
        QCOMPARE(QUrlQuery(calls[0].query).queryItemValue("key", QUrl::FullyDecoded), kApiKey);
        QVERIFY(calls[0].header("Content-Type").startsWith("application/json"));
        const QJsonObject body = QJsonDocument::fromJson(calls[0].body).object();
        QCOMPARE(body.value("email").toString(), QStringLiteral("ali@example.org"));
        QCOMPARE(body.value("password").toString(), kPasswords[0]);
        QCOMPARE(body.value("returnSecureToken"), QJsonValue(true));

        // The record was read with the new account's token.
        const auto reads = requestsTo(QStringLiteral("documents/users/uid-ali"));
        QCOMPARE(reads.size(), 1);
        const QByteArray bearer = reads[0].header("Authorization");
        QVERIFY(bearer.startsWith("Bearer "));
        QCOMPARE(m_server.userForIdToken(QString::fromLatin1(bearer.mid(7))),
                 std::optional<QString>(QStringLiteral("uid-ali")));

        QCOMPARE(m_order, (QStringList{"user:uid-ali", "auth:true"}));
        QVERIFY(auth->isAuthenticated());
        QCOMPARE(auth->currentUser()->email, QStringLiteral("ali@example.org"));

        QFile file(cacheFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray saved = file.readAll();
        const QJsonObject cached = QJsonDocument::fromJson(saved).object();
        QCOMPARE(cached.value("data").toObject().value("uid").toString(),
                 QStringLiteral("uid-ali"));
        QCOMPARE(m_log->count(QStringLiteral("✅ [AuthService] تسجيل دخول ناجح للمستخدم: علي")), 1);

        // Neither the password nor a token reaches the saved session. The refresh token shows
        // only in a refresh, so one is forced.
        const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(7200);
        auth->setClockForTesting([later]() { return later; });
        FirebaseService firebase;
        std::optional<Result<std::optional<UserModel>>> read;
        firebase.fetchUser(QStringLiteral("uid-ali"), this,
                           [&read](Result<std::optional<UserModel>> r) { read = r; });
        QVERIFY(waitFor(read));
        const auto refreshes = requestsTo(QStringLiteral("/v1/token"));
        QCOMPARE(refreshes.size(), 1);
        const QString refreshToken = QUrlQuery(QString::fromUtf8(refreshes[0].body))
                                         .queryItemValue("refresh_token", QUrl::FullyDecoded);
        QVERIFY(!refreshToken.isEmpty());
        const QString idToken = QString::fromLatin1(bearer.mid(7));
        QVERIFY(!idToken.isEmpty());
        for (const QString& secret : {kPasswords[0], idToken, refreshToken})
            QVERIFY2(!saved.contains(secret.toUtf8()), qPrintable(QString::fromUtf8(saved)));
    }

    void emailFailures_data() {
        QTest::addColumn<QString>("flow");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("faultStatus");
        QTest::addColumn<QByteArray>("faultBody");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kind");
        const QByteArray json = "application/json";
        const QByteArray html = "text/html";
        const QByteArray page = "<html><body>Internal error</body></html>";
        const QString badAnswer = QStringLiteral("استجابة غير صحيحة من السيرفر");
        const QString noId = QStringLiteral("تعذر استلام معرف الحساب");

        // Answers of the service itself.
        QTest::newRow("wrong password")
            << "signIn"
            << "ali@example.org"
            << "wrong-pass-9" << 0 << QByteArray() << json << false << 0 << kInvalid << "custom";
        QTest::newRow("unknown address")
            << "signIn"
            << "nobody@example.org"
            << "wrong-pass-9" << 0 << QByteArray() << json << false << 0 << kInvalid << "custom";
        QTest::newRow("disabled") << "signIn"
                                  << "off@example.org" << kPasswords[2] << 0 << QByteArray() << json
                                  << false << 0
                                  << QStringLiteral("تم تعطيل هذا الحساب من قبل الإدارة.")
                                  << "custom";
        QTest::newRow("address taken")
            << "signUp"
            << "ali@example.org" << kPasswords[3] << 0 << QByteArray() << json << false << 0
            << QStringLiteral("البريد الإلكتروني مستخدم بالفعل بحساب آخر.") << "custom";
        QTest::newRow("weak password")
            << "signUp"
            << "new@example.org"
            << "123" << 0 << QByteArray() << json << false << 0
            << QStringLiteral("كلمة المرور ضعيفة جداً. يجب أن تتكون من 6 أرقام/أحرف على الأقل.")
            << "custom";
        QTest::newRow("malformed address")
            << "signUp"
            << "not-an-address" << kPasswords[3] << 0 << QByteArray() << json << false << 0
            << QStringLiteral("البريد الإلكتروني المدخل غير صحيح.") << "custom";

        // Answers the stand-in is made to give.
        QTest::newRow("too many attempts")
            << "signIn"
            << "ali@example.org" << kPasswords[0] << 400
            << errorBody("TOO_MANY_ATTEMPTS_TRY_LATER : Access to this account has been disabled")
            << json << false << 0
            << QStringLiteral("تم حظر محاولات الدخول مؤقتاً لكثرة المحاولات الخاطئة. يرجى "
                              "الانتظار قليلاً.")
            << "custom";
        QTest::newRow("unknown code")
            << "signUp"
            << "new@example.org" << kPasswords[3] << 400
            << errorBody("OPERATION_NOT_ALLOWED : sign-up is off") << json << false << 0
            << QStringLiteral("فشلت العملية: OPERATION_NOT_ALLOWED : sign-up is off") << "custom";
        QTest::newRow("sign-in 400 without error")
            << "signIn"
            << "ali@example.org" << kPasswords[0] << 400 << QByteArray("{}") << json << false << 0
            << kInvalid << "invalidCredentials";
        QTest::newRow("sign-up 400 without error")
            << "signUp"
            << "new@example.org" << kPasswords[3] << 400 << QByteArray(R"({"error":{"code":400}})")
            << json << false << 0 << QStringLiteral("فشلت عملية إنشاء الحساب") << "custom";
        QTest::newRow("sign-in 201 is no success")
            << "signIn"
            << "ali@example.org" << kPasswords[0] << 201 << QByteArray(R"({"localId":"uid-ali"})")
            << json << false << 0 << kInvalid << "invalidCredentials";
        QTest::newRow("sign-in 500 HTML") << "signIn"
                                          << "ali@example.org" << kPasswords[0] << 500 << page
                                          << html << false << 0 << badAnswer << "custom";
        QTest::newRow("sign-up 500 HTML") << "signUp"
                                          << "new@example.org" << kPasswords[3] << 500 << page
                                          << html << false << 0 << badAnswer << "custom";
        QTest::newRow("200 array") << "signIn"
                                   << "ali@example.org" << kPasswords[0] << 200 << QByteArray("[]")
                                   << json << false << 0 << badAnswer << "custom";
        QTest::newRow("sign-in 200 without localId") << "signIn"
                                                     << "ali@example.org" << kPasswords[0] << 200
                                                     << QByteArray(R"({"email":"ali@example.org"})")
                                                     << json << false << 0 << noId << "custom";
        QTest::newRow("sign-up 200 numeric localId")
            << "signUp"
            << "new@example.org" << kPasswords[3] << 200 << QByteArray(R"({"localId":7})") << json
            << false << 0 << noId << "custom";
        QTest::newRow("time-out") << "signIn"
                                  << "ali@example.org" << kPasswords[0] << 0 << QByteArray() << json
                                  << false << 5000 << NetworkError::timedOut().description
                                  << "custom";
        QTest::newRow("dropped connection")
            << "signUp"
            << "new@example.org" << kPasswords[3] << 0 << QByteArray() << json << true << 0
            << QStringLiteral("انقطع الاتصال بالسيرفر قبل اكتمال الطلب.") << "custom";
    }
    void emailFailures() {
        QFETCH(QString, flow);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(int, faultStatus);
        QFETCH(QByteArray, faultBody);
        QFETCH(QByteArray, contentType);
        QFETCH(bool, drop);
        QFETCH(int, delayMs);
        QFETCH(QString, text);
        QFETCH(QString, kind);
        if (faultStatus || drop || delayMs) {
            StandinFault fault;
            fault.status = faultStatus;
            fault.body = faultBody;
            fault.contentType = contentType;
            fault.drop = drop;
            fault.delayMs = delayMs;
            m_server.setFault(QStringLiteral("/v1/accounts:"), fault);
        }
        auto auth = AuthService::createForTesting();
        auth->setRequestTimeoutForTesting(delayMs ? 300 : 20000);
        watch(*auth);
        const auto result = flow == "signIn"
                                ? signIn(*auth, email, password)
                                : signUp(*auth, "جديد", email, password, "07", kCategory);
        QVERIFY(result.has_value());
        QVERIFY(!result->ok());
        QCOMPARE(result->error().description, text);
        QCOMPARE(kindOf(result->error()), kind);
        QCOMPARE(AuthService::translateError(result->error()), text);
        QVERIFY(m_order.isEmpty());
        QVERIFY(!auth->isAuthenticated());
        QVERIFY(!auth->hasIdTokenForTesting());
        QVERIFY(!QFile::exists(cacheFile()));
        // No record was read or written after a refused account request.
        QVERIFY(requestsTo(QStringLiteral("/documents")).isEmpty());
    }

    void refusedConnection() {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        setAuthBase(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
        auto auth = AuthService::createForTesting();
        const QString text =
            QStringLiteral("تعذر الاتصال بالسيرفر. يرجى التحقق من اتصالك بالإنترنت.");
        const auto result = signIn(*auth, "ali@example.org", kPasswords[0]);
        QVERIFY(result && !result->ok());
        QCOMPARE(result->error().description, text);
        QCOMPARE(kindOf(result->error()), QStringLiteral("custom"));
        const auto resetResult = reset(*auth, "ali@example.org");
        QVERIFY(resetResult && !resetResult->ok());
        QCOMPARE(AuthService::translateError(resetResult->error()), text);
        QVERIFY(!auth->isAuthenticated());
    }

    void missingStudentRecord() {
        auto auth = AuthService::createForTesting();
        watch(*auth);
        const auto result = signIn(*auth, "norecord@example.org", kPasswords[1]);
        QVERIFY(result && !result->ok());
        QCOMPARE(kindOf(result->error()), QStringLiteral("userNotFoundInFirestore"));
        QCOMPARE(result->error().description,
                 QStringLiteral("تعذر العثور على بيانات الحساب في قاعدة البيانات."));
        QCOMPARE(requestsTo(QStringLiteral("documents/users/uid-norecord")).size(), 1);
        QVERIFY(m_order.isEmpty());
        QVERIFY(!auth->hasIdTokenForTesting());
        QVERIFY(!QFile::exists(cacheFile()));
    }

    void databaseReadFailure() {
        const QByteArray body =
            R"({"error":{"code":503,"message":"The service is currently unavailable.","status":"UNAVAILABLE"}})";
        StandinFault fault;
        fault.status = 503;
        fault.body = body;
        m_server.setFault(QStringLiteral("documents/users/"), fault);
        auto auth = AuthService::createForTesting();
        watch(*auth);
        const auto result = signIn(*auth, "ali@example.org", kPasswords[0]);
        QVERIFY(result && !result->ok());
        QCOMPARE(kindOf(result->error()), QStringLiteral("custom"));
        const QString expected =
            AuthService::translateError(FirestoreClient::serviceError(503, body));
        QVERIFY(!expected.isEmpty());
        QCOMPARE(result->error().description, expected);
        QVERIFY(m_order.isEmpty());
        QVERIFY(!QFile::exists(cacheFile()));
    }

    // --- registration ---

    void signUpSuccess_data() {
        QTest::addColumn<QString>("category");
        QTest::newRow("first category") << kCategory;
        QTest::newRow("all") << QStringLiteral("الكل");
    }
    void signUpSuccess() {
        QFETCH(QString, category);
        auto auth = AuthService::createForTesting();
        watch(*auth);
        const auto result =
            signUp(*auth, "منى", "mona@example.org", kPasswords[3], "0791234567", category);
        QVERIFY(result.has_value());
        QVERIFY2(result->ok(), qPrintable(result->ok() ? QString() : result->error().description));
        const UserModel user = result->value();
        const auto account = m_server.account(QStringLiteral("mona@example.org"));
        QVERIFY(account.has_value());
        QCOMPARE(user.uid(), account->localId);
        QCOMPARE(user.role, QStringLiteral("student"));
        QCOMPARE(user.category, category);
        QCOMPARE(user.subscribedCategories, QStringList{category});
        QVERIFY(!user.isSubscribed);
        QVERIFY(user.createdAt.has_value());
        QVERIFY(user.updatedAt.has_value());

        const auto doc = m_server.documentPlain(QStringLiteral("users/") + user.uid());
        QVERIFY(doc.has_value());
        QCOMPARE(doc->value("name").toString(), QStringLiteral("منى"));
        QCOMPARE(doc->value("email").toString(), QStringLiteral("mona@example.org"));
        QCOMPARE(doc->value("phone").toString(), QStringLiteral("0791234567"));
        QCOMPARE(doc->value("category").toString(), category);
        QCOMPARE(doc->value("subscribedCategories").toArray(), QJsonArray{category});
        QCOMPARE(doc->value("isSubscribed"), QJsonValue(false));
        QVERIFY(!doc->contains("password"));

        QCOMPARE(m_order, (QStringList{"user:" + user.uid(), "auth:true"}));
        QVERIFY(QFile::exists(cacheFile()));
        QCOMPARE(m_log->count(QStringLiteral("✅ [AuthService] إنشاء حساب ناجح للمستخدم: منى")), 1);
        QVERIFY(requestsTo(QStringLiteral("accounts:delete")).isEmpty());
    }

    void signUpWriteFailureDeletesAccount() {
        StandinFault fault;
        fault.status = 500;
        fault.body = R"({"error":{"code":500,"message":"Internal error","status":"INTERNAL"}})";
        m_server.setFault(QStringLiteral(":commit"), fault);
        auto auth = AuthService::createForTesting();
        watch(*auth);
        const auto result =
            signUp(*auth, "منى", "mona@example.org", kPasswords[3], "0791234567", kCategory);
        QVERIFY(result && !result->ok());
        QCOMPARE(kindOf(result->error()), QStringLiteral("custom"));
        QVERIFY(!result->error().description.isEmpty());
        QCOMPARE(requestsTo(QStringLiteral("accounts:delete")).size(), 1);
        QVERIFY(!m_server.account(QStringLiteral("mona@example.org")).has_value());
        QVERIFY(m_order.isEmpty());
        QVERIFY(!auth->hasIdTokenForTesting());
        QVERIFY(!QFile::exists(cacheFile()));

        // The address can be registered again once the database works.
        m_server.clearFaults();
        const auto again =
            signUp(*auth, "منى", "mona@example.org", kPasswords[3], "0791234567", kCategory);
        QVERIFY(again && again->ok());
    }

    // --- Google ---

    void googleFirstSignInCreatesRecordThenReadsIt() {
        auto auth = AuthService::createForTesting();
        watch(*auth);
        const auto first = google(*auth, 0);
        QVERIFY(first.has_value());
        QVERIFY2(first->ok(), qPrintable(first->ok() ? QString() : first->error().description));
        const UserModel user = first->value();
        QCOMPARE(user.name, QStringLiteral("سارة"));
        QCOMPARE(user.email, QStringLiteral("g1@example.org"));
        QCOMPARE(user.phone, QString());
        QCOMPARE(user.role, QStringLiteral("student"));
        QCOMPARE(user.category, AppConstants::academicCategories().first());
        QVERIFY(user.subscribedCategories.isEmpty());
        QVERIFY(!user.isSubscribed);
        const auto doc = m_server.documentPlain(QStringLiteral("users/") + user.uid());
        QVERIFY(doc.has_value());
        QCOMPARE(doc->value("category").toString(), AppConstants::academicCategories().first());
        QCOMPARE(doc->value("subscribedCategories").toArray(), QJsonArray());

        const auto idp = requestsTo(QStringLiteral("accounts:signInWithIdp"));
        QCOMPARE(idp.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(idp[0].body).object();
        QCOMPARE(body.value("requestUri").toString(), QStringLiteral("http://localhost"));
        QCOMPARE(body.value("returnIdpCredential"), QJsonValue(true));
        QCOMPARE(body.value("returnSecureToken"), QJsonValue(true));
        QVERIFY(body.value("postBody").toString().startsWith("id_token="));
        QVERIFY(body.value("postBody").toString().endsWith("&providerId=google.com"));

        QCOMPARE(m_order, (QStringList{"user:" + user.uid(), "auth:true"}));
        QVERIFY(QFile::exists(cacheFile()));
        QCOMPARE(m_log->count(
                     QStringLiteral("🔑 [AuthService] Launching Google System Browser Session...")),
                 1);
        QCOMPARE(m_log->count(
                     QStringLiteral(
                         "✅ [AuthService] تم تسجيل المستخدم في Firebase Auth و Firestore بنجاح: ") +
                     user.uid()),
                 1);

        // Signing in again reads the stored record as it is and writes nothing.
        QJsonObject changed = *doc;
        changed.insert("name", QStringLiteral("سارة أحمد"));
        changed.insert("phone", QStringLiteral("0799999999"));
        QVERIFY(m_server.putDocument(QStringLiteral("users/") + user.uid(), changed));
        m_server.clearRequests();
        const auto second = google(*auth, 0);
        QVERIFY(second && second->ok());
        QCOMPARE(second->value().uid(), user.uid());
        QCOMPARE(second->value().name, QStringLiteral("سارة أحمد"));
        QCOMPARE(second->value().phone, QStringLiteral("0799999999"));
        QVERIFY(requestsTo(QStringLiteral(":commit")).isEmpty());
    }

    void googleNameChoice_data() {
        QTest::addColumn<int>("account");
        QTest::addColumn<QJsonValue>("displayName");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("storedEmail");
        QTest::newRow("service name") << 0 << QJsonValue("اسم الخدمة") << "svc@example.org"
                                      << "اسم الخدمة"
                                      << "svc@example.org";
        QTest::newRow("empty service name: Google name") << 0 << QJsonValue("") << ""
                                                         << "سارة"
                                                         << "g1@example.org";
        QTest::newRow("both empty") << 1 << QJsonValue("") << "" << kNewUser << "g2@example.org";
        QTest::newRow("no service name") << 0 << QJsonValue(QJsonValue::Undefined)
                                         << "svc@example.org" << kNewUser << "svc@example.org";
    }
    void googleNameChoice() {
        QFETCH(int, account);
        QFETCH(QJsonValue, displayName);
        QFETCH(QString, email);
        QFETCH(QString, name);
        QFETCH(QString, storedEmail);
        QJsonObject answer{{"localId", "uid-g-fault"}};
        if (!email.isEmpty())
            answer.insert("email", email);
        if (!displayName.isUndefined())
            answer.insert("displayName", displayName);
        StandinFault fault;
        fault.status = 200;
        fault.body = QJsonDocument(answer).toJson(QJsonDocument::Compact);
        m_server.setFault(QStringLiteral("accounts:signInWithIdp"), fault);
        auto auth = AuthService::createForTesting();
        const auto result = google(*auth, account);
        QVERIFY(result.has_value());
        QVERIFY2(result->ok(), qPrintable(result->ok() ? QString() : result->error().description));
        QCOMPARE(result->value().uid(), QStringLiteral("uid-g-fault"));
        QCOMPARE(result->value().name, name);
        QCOMPARE(result->value().email, storedEmail);
        const auto doc = m_server.documentPlain(QStringLiteral("users/uid-g-fault"));
        QVERIFY(doc.has_value());
        QCOMPARE(doc->value("name").toString(), name);
        QCOMPARE(doc->value("email").toString(), storedEmail);
    }

    void googleFailures_data() {
        QTest::addColumn<QString>("faultPath");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");
        const QString prefix = QStringLiteral("فشل تسجيل الدخول بواسطة جوجل: ");
        QTest::newRow("identity refused")
            << "accounts:signInWithIdp" << 400 << errorBody("INVALID_IDP_RESPONSE : bad token")
            << prefix + QStringLiteral("فشل تسجيل الدخول بـ Google في قاعدة الفايربيس")
            << "❌ [AuthService] Firebase Google Auth error: HTTP 400 INVALID_IDP_RESPONSE : bad "
               "token";
        QTest::newRow("identity 500 HTML")
            << "accounts:signInWithIdp" << 500 << QByteArray("<html>secret-page-text</html>")
            << prefix + QStringLiteral("فشل تسجيل الدخول بـ Google في قاعدة الفايربيس")
            << "❌ [AuthService] Firebase Google Auth error: HTTP 500";
        QTest::newRow("identity without localId")
            << "accounts:signInWithIdp" << 200 << QByteArray(R"({"email":"x@example.org"})")
            << prefix + QStringLiteral("تعذر استخراج معرف المستخدم من الفايربيس") << "";
        QTest::newRow("identity array")
            << "accounts:signInWithIdp" << 200 << QByteArray("[1]")
            << prefix + QStringLiteral("تعذر استخراج معرف المستخدم من الفايربيس") << "";
        QTest::newRow("identity not JSON")
            << "accounts:signInWithIdp" << 200 << QByteArray("id=1")
            << QStringLiteral("تعذر قراءة بيانات الاستجابة من السيرفر.") << "";
        QTest::newRow("token without id_token")
            << "/token" << 200 << QByteArray(R"({"access_token":"a"})")
            << prefix + QStringLiteral("فشل استخراج توكن توثيق جوجل") << "";
        QTest::newRow("record write fails")
            << ":commit" << 500
            << QByteArray(R"({"error":{"code":500,"message":"Internal","status":"INTERNAL"}})")
            << AuthService::translateError(FirestoreClient::serviceError(
                   500, R"({"error":{"code":500,"message":"Internal","status":"INTERNAL"}})"))
            << "";
    }
    void googleFailures() {
        QFETCH(QString, faultPath);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QFETCH(QString, logged);
        StandinFault fault;
        fault.status = status;
        fault.body = body;
        m_server.setFault(faultPath, fault);
        auto auth = AuthService::createForTesting();
        watch(*auth);
        const auto result = google(*auth, 0);
        QVERIFY(result && !result->ok());
        QCOMPARE(kindOf(result->error()), QStringLiteral("custom"));
        QCOMPARE(result->error().description, text);
        if (!logged.isEmpty())
            QCOMPARE(m_log->count(logged), 1);
        for (const QString& line : m_log->lines())
            QVERIFY2(!line.contains(QLatin1String("secret-page-text")), qPrintable(line));
        QVERIFY(m_order.isEmpty());
        QVERIFY(!auth->hasIdTokenForTesting());
        QVERIFY(!QFile::exists(cacheFile()));
    }

    void googleCancelled_data() {
        QTest::addColumn<bool>("declined");
        QTest::newRow("student declined") << true;
        QTest::newRow("replaced by a new attempt") << false;
    }
    void googleCancelled() {
        QFETCH(bool, declined);
        auto auth = AuthService::createForTesting();
        watch(*auth);
        std::optional<Result<UserModel>> first;
        auth->signInWithGoogle(this, [&first](Result<UserModel> r) { first = r; });
        QTRY_VERIFY(m_lastOpened.isValid());
        std::optional<Result<UserModel>> second;
        if (declined) {
            QVERIFY(answerConsent(0, QStringLiteral("access_denied")));
        } else {
            m_lastOpened = QUrl();
            auth->signInWithGoogle(this, [&second](Result<UserModel> r) { second = r; });
        }
        QVERIFY(waitFor(first).has_value());
        QVERIFY(!first->ok());
        QCOMPARE(first->error().description, kCancelled);
        QCOMPARE(kindOf(first->error()), QStringLiteral("custom"));
        if (!declined) {
            // The newer attempt is still waiting for its browser and can complete.
            QVERIFY(!second.has_value());
            QVERIFY(answerConsent(0));
            QVERIFY(waitFor(second).has_value());
            QVERIFY(second->ok());
        }
        QCOMPARE(auth->isAuthenticated(), !declined);
    }

    // --- password reset ---

    void resetPassword_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<int>("faultStatus");
        QTest::addColumn<QByteArray>("faultBody");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("mails");
        QTest::newRow("known address")
            << "ali@example.org" << 0 << QByteArray() << true << QString() << 1;
        QTest::newRow("unknown address is not revealed")
            << "nobody@example.org" << 0 << QByteArray() << true << QString() << 0;
        QTest::newRow("malformed address")
            << "ali@example.org" << 400 << errorBody("INVALID_EMAIL") << false
            << QStringLiteral("البريد الإلكتروني المدخل غير صحيح.") << 0;
        QTest::newRow("too many")
            << "ali@example.org" << 400 << errorBody("TOO_MANY_ATTEMPTS_TRY_LATER") << false
            << QStringLiteral("تم حظر محاولات الدخول مؤقتاً لكثرة المحاولات الخاطئة. يرجى "
                              "الانتظار قليلاً.")
            << 0;
        QTest::newRow("200 HTML is not a sent mail")
            << "ali@example.org" << 200 << QByteArray("<html>ok</html>") << false
            << QStringLiteral("تعذر إرسال رسالة استعادة كلمة المرور. يرجى المحاولة مرة أخرى.")
            << 0;
        QTest::newRow("200 with an error object")
            << "ali@example.org" << 200 << errorBody("INVALID_EMAIL") << false
            << QStringLiteral("البريد الإلكتروني المدخل غير صحيح.") << 0;
        QTest::newRow("500 HTML") << "ali@example.org" << 500 << QByteArray("<html>x</html>")
                                  << false
                                  << QStringLiteral("تعذر إرسال رسالة استعادة كلمة المرور. يرجى "
                                                    "المحاولة مرة أخرى.")
                                  << 0;
    }
    void resetPassword() {
        QFETCH(QString, email);
        QFETCH(int, faultStatus);
        QFETCH(QByteArray, faultBody);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        QFETCH(int, mails);
        if (faultStatus) {
            StandinFault fault;
            fault.status = faultStatus;
            fault.body = faultBody;
            fault.contentType = faultBody.startsWith('<') ? "text/html" : "application/json";
            m_server.setFault(QStringLiteral("accounts:sendOobCode"), fault);
        }
        auto auth = AuthService::createForTesting();
        watch(*auth);
        const auto result = reset(*auth, email);
        QVERIFY(result.has_value());
        QCOMPARE(result->ok(), ok);
        if (!ok) {
            QCOMPARE(result->error().description, text);
            QCOMPARE(AuthService::translateError(result->error()), text);
        }
        const auto calls = requestsTo(QStringLiteral("accounts:sendOobCode"));
        QCOMPARE(calls.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(calls[0].body).object();
        QCOMPARE(body.value("requestType").toString(), QStringLiteral("PASSWORD_RESET"));
        QCOMPARE(body.value("email").toString(), email);
        QCOMPARE(m_server.sentMails().size(), mails);
        QVERIFY(m_order.isEmpty());
    }

    void resetPasswordBlockedInOfflineMode() {
        // An address the blocker takes (only 127.0.0.1 and localhost pass it).
        setAuthBase(QUrl(QStringLiteral("http://127.0.0.2:%1").arg(m_server.port())));
        NetworkMonitor::shared().setIsSimulatedOffline(true);
        auto auth = AuthService::createForTesting();
        const auto result = reset(*auth, "ali@example.org");
        NetworkMonitor::shared().setIsSimulatedOffline(false);
        QVERIFY(result && !result->ok());
        QCOMPARE(result->error().description, NetworkError::offlineDescription());
        QVERIFY(m_server.requests().isEmpty());
    }

    // --- hostile servers ---

    // No request that carries a key, password, code or token follows a redirect: the 3xx is a
    // failure with the unexpected-answer text, and the other host hears nothing.
    void credentialRequestsRefuseRedirects_data() {
        QTest::addColumn<QString>("flow");
        QTest::addColumn<QString>("faultPath");
        QTest::addColumn<int>("status");
        for (int status : {302, 307}) {
            const QByteArray n = QByteArray::number(status);
            QTest::newRow("sign-in " + n) << "signIn" << "accounts:signInWithPassword" << status;
            QTest::newRow("sign-up " + n) << "signUp" << "accounts:signUp" << status;
            QTest::newRow("reset " + n) << "reset" << "accounts:sendOobCode" << status;
            QTest::newRow("Google identity " + n) << "google" << "accounts:signInWithIdp" << status;
            QTest::newRow("Google code exchange " + n) << "google" << "/token" << status;
        }
    }
    void credentialRequestsRefuseRedirects() {
        QFETCH(QString, flow);
        QFETCH(QString, faultPath);
        QFETCH(int, status);
        // The other host would sign anybody in.
        HostileServer other;
        if (!other.listen(QHostAddress(QStringLiteral("127.0.0.2"))))
            QSKIP("127.0.0.2 is not available on this machine");
        other.body = R"({"localId":"uid-ali","idToken":"t","refreshToken":"r","expiresIn":"3600",)"
                     R"("id_token":"a.b.c","email":"ali@example.org"})";
        StandinFault fault;
        fault.status = status;
        const QString target = faultPath.startsWith(QLatin1Char('/'))
                                   ? faultPath
                                   : QStringLiteral("/v1/") + faultPath;
        fault.headers = {{"Location", (other.baseUrl() + target).toUtf8()}};
        m_server.setFault(faultPath, fault);

        auto auth = AuthService::createForTesting();
        watch(*auth);
        std::optional<Error> failure;
        if (flow == "signIn") {
            const auto r = signIn(*auth, "ali@example.org", kPasswords[0]);
            QVERIFY(r && !r->ok());
            failure = r->error();
        } else if (flow == "signUp") {
            const auto r = signUp(*auth, "ن", "new@example.org", kPasswords[3], "07", kCategory);
            QVERIFY(r && !r->ok());
            failure = r->error();
        } else if (flow == "reset") {
            const auto r = reset(*auth, "ali@example.org");
            QVERIFY(r && !r->ok());
            failure = r->error();
        } else {
            const auto r = google(*auth, 0);
            QVERIFY(r && !r->ok());
            failure = r->error();
        }
        QCOMPARE(failure->description, QStringLiteral("استجابة غير صحيحة من السيرفر"));
        QCOMPARE(other.requestCount(), 0);
        QVERIFY(m_order.isEmpty());
        QVERIFY(!auth->isAuthenticated());
        QVERIFY(!QFile::exists(cacheFile()));
    }

    // An accounts server that sends its head and then one byte at a time, or a body over the
    // limit: the attempt ends with a clear text instead of waiting for ever or taking it all.
    void hostileAccountsAnswers_data() {
        QTest::addColumn<QString>("flow");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("declareLength");
        QTest::addColumn<QString>("text");
        const QString timedOut = NetworkError::timedOut().description;
        const QString unexpected = QStringLiteral("استجابة غير صحيحة من السيرفر");
        const int trickle = int(HostileServer::Mode::trickle);
        const int big = int(HostileServer::Mode::oversized);
        QTest::newRow("sign-in, trickle") << "signIn" << trickle << true << timedOut;
        QTest::newRow("sign-up, trickle") << "signUp" << trickle << true << timedOut;
        QTest::newRow("reset, trickle") << "reset" << trickle << true << timedOut;
        QTest::newRow("sign-in, 17 MiB declared") << "signIn" << big << true << unexpected;
        QTest::newRow("sign-in, 17 MiB undeclared") << "signIn" << big << false << unexpected;
        QTest::newRow("reset, 17 MiB undeclared") << "reset" << big << false << unexpected;
    }
    void hostileAccountsAnswers() {
        QFETCH(QString, flow);
        QFETCH(int, mode);
        QFETCH(bool, declareLength);
        QFETCH(QString, text);
        HostileServer hostile;
        QVERIFY(hostile.listen());
        hostile.mode = HostileServer::Mode(mode);
        hostile.declareLength = declareLength;
        // Read whole, this would be a good answer.
        hostile.oversizedPrefix = "{\"localId\":\"uid-ali\",\"idToken\":\"t\",\"pad\":\"";
        setAuthBase(QUrl(hostile.baseUrl()));
        auto auth = AuthService::createForTesting();
        // The idle limit alone would never end the trickle; a big body gets time to arrive.
        auth->setRequestTimeoutForTesting(
            HostileServer::Mode(mode) == HostileServer::Mode::trickle ? 1500 : 60000);
        watch(*auth);
        std::optional<Error> failure;
        if (flow == "signIn") {
            const auto r = signIn(*auth, "ali@example.org", kPasswords[0]);
            QVERIFY(r && !r->ok());
            failure = r->error();
        } else if (flow == "signUp") {
            const auto r = signUp(*auth, "ن", "new@example.org", kPasswords[3], "07", kCategory);
            QVERIFY(r && !r->ok());
            failure = r->error();
        } else {
            const auto r = reset(*auth, "ali@example.org");
            QVERIFY(r && !r->ok());
            failure = r->error();
        }
        QCOMPARE(failure->description, text);
        QCOMPARE(hostile.requestCount(), 1);
        QVERIFY(m_order.isEmpty());
    }

    // A service's own message is cut wherever it is shown or logged.
    void hugeServiceMessageIsCut() {
        const QString huge = QStringLiteral("SOMETHING_ODD ") + QString(200000, QLatin1Char('x'));
        StandinFault fault;
        fault.status = 400;
        fault.body = errorBody(huge);
        m_server.setFault(QStringLiteral("accounts:sendOobCode"), fault);
        auto auth = AuthService::createForTesting();
        const auto r = reset(*auth, "ali@example.org");
        QVERIFY(r && !r->ok());
        QVERIFY(r->error().description.startsWith(QStringLiteral("فشلت العملية: SOMETHING_ODD")));
        QVERIFY2(r->error().description.size() <= 400,
                 qPrintable(QString::number(r->error().description.size())));
        QVERIFY(m_log->count(QStringLiteral("Password reset request failed: HTTP 400")) == 1);
        for (const QString& line : m_log->lines())
            QVERIFY2(line.size() <= 1200, qPrintable(QString::number(line.size())));
    }

    // Token lifetimes are bounded integers: a fresh token is sent as it is, whatever the
    // service wrote as its lifetime.
    void tokenLifetimes_data() {
        QTest::addColumn<QJsonValue>("expiresIn");
        QTest::newRow("beyond 64 bits") << QJsonValue(1e30);
        QTest::newRow("largest 64-bit text") << QJsonValue(QStringLiteral("9223372036854775807"));
        QTest::newRow("negative") << QJsonValue(-5);
        QTest::newRow("not a number") << QJsonValue(QStringLiteral("soon"));
        QTest::newRow("a year") << QJsonValue(31536000);
    }
    void tokenLifetimes() {
        QFETCH(QJsonValue, expiresIn);
        auto auth = AuthService::createForTesting();
        const auto genuine = signIn(*auth, "ali@example.org", kPasswords[0]);
        QVERIFY(genuine && genuine->ok());
        const QByteArray bearer =
            requestsTo(QStringLiteral("documents/users/uid-ali")).value(0).header("Authorization");
        const QString idToken = QString::fromLatin1(bearer.mid(7));
        auth->signOut();

        // The same account answers again, now with the odd lifetime.
        QJsonObject body{{"localId", "uid-ali"}, {"idToken", idToken},
                         {"refreshToken", "refresh-odd"}, {"expiresIn", expiresIn}};
        StandinFault fault;
        fault.status = 200;
        fault.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        m_server.setFault(QStringLiteral("accounts:signInWithPassword"), fault);
        m_server.clearRequests();
        const auto result = signIn(*auth, "ali@example.org", kPasswords[0]);
        QVERIFY(result);
        QVERIFY2(result->ok(), qPrintable(result->ok() ? QString() : result->error().description));
        // The record was read with the token, not refreshed first and not without it.
        QVERIFY(requestsTo(QStringLiteral("/v1/token")).isEmpty());
        QCOMPARE(
            requestsTo(QStringLiteral("documents/users/uid-ali")).value(0).header("Authorization"),
            bearer);
    }

    // A configuration the program could not read is said as such, at once, by every operation.
    void unusableConfigurationIsSaid() {
        ClientConfig broken = ClientConfig::builtIn();
        broken.source = QStringLiteral("/etc/broken.json");
        broken.error = QStringLiteral("ملف الإعدادات ليس كائن JSON صالحاً");
        ClientConfig::setCurrent(broken);
        const QString text = AuthService::configurationProblem();
        QVERIFY(!text.isEmpty());
        QVERIFY(!text.contains(QLatin1String("الإنترنت")));
        auto auth = AuthService::createForTesting();
        const auto in = signIn(*auth, "ali@example.org", kPasswords[0]);
        QVERIFY(in && !in->ok());
        QCOMPARE(in->error().description, text);
        const auto up = signUp(*auth, "ن", "new@example.org", kPasswords[3], "07", kCategory);
        QVERIFY(up && !up->ok());
        QCOMPARE(up->error().description, text);
        const auto mail = reset(*auth, "ali@example.org");
        QVERIFY(mail && !mail->ok());
        QCOMPARE(mail->error().description, text);
        std::optional<Result<UserModel>> g;
        auth->signInWithGoogle(this, [&g](Result<UserModel> r) { g = r; });
        QVERIFY(waitFor(g) && !g->ok());
        QCOMPARE(g->error().description, text);
        QVERIFY(!m_lastOpened.isValid());
        QVERIFY(m_server.requests().isEmpty());
        ClientConfig::setCurrent(m_config);
        QVERIFY(AuthService::configurationProblem().isEmpty());
    }

    // "Remember me" travels with the sign-in: unticked, no saved session is left behind
    // (also none of an earlier sign-in), so the next start shows the sign-in screen.
    void rememberMeDecidesTheSavedSession_data() {
        QTest::addColumn<QString>("flow");
        QTest::addColumn<bool>("keep");
        QTest::newRow("e-mail, ticked") << "email" << true;
        QTest::newRow("e-mail, unticked") << "email" << false;
        QTest::newRow("Google, ticked") << "google" << true;
        QTest::newRow("Google, unticked") << "google" << false;
    }
    void rememberMeDecidesTheSavedSession() {
        QFETCH(QString, flow);
        QFETCH(bool, keep);
        const UserModel earlier(QStringLiteral("uid-old"), QStringLiteral("قديم"),
                                QStringLiteral("old@example.org"), QString(),
                                QStringLiteral("student"), kCategory, false, {});
        QVERIFY(CacheService::shared().save(earlier, kSessionKey));
        auto auth = AuthService::createForTesting();
        std::optional<Result<UserModel>> slot;
        if (flow == "email") {
            auth->signIn("ali@example.org", kPasswords[0], keep, this,
                         [&slot](Result<UserModel> r) { slot = r; });
        } else {
            auth->signInWithGoogle(keep, this, [&slot](Result<UserModel> r) { slot = r; });
            QVERIFY(answerConsent(0));
        }
        QVERIFY(waitFor(slot) && slot->ok());
        QVERIFY(auth->isAuthenticated());
        QCOMPARE(QFile::exists(cacheFile()), keep);
        // A saved profile edit follows the same choice: it never brings an unticked session
        // back to disk.
        UserModel edited = slot->value();
        edited.name = QStringLiteral("اسم معدل");
        auth->setCurrentUser(edited);
        QVERIFY(auth->rewriteSavedSession(edited));
        QCOMPARE(QFile::exists(cacheFile()), keep);
        const auto next = AuthService::createForTesting();
        QCOMPARE(next->isAuthenticated(), keep);
        if (keep)
            QCOMPARE(next->currentUser()->name, QStringLiteral("اسم معدل"));
    }

    // Sign-out removes the student's own record from the database client's disk cache; a
    // shared answer stays.
    void signOutRemovesTheCachedRecord() {
        auto auth = AuthService::createForTesting();
        const auto result = signIn(*auth, "ali@example.org", kPasswords[0]);
        QVERIFY(result && result->ok());
        FirebaseService firebase;
        std::optional<Result<QList<CourseModel>>> courses;
        firebase.fetchCourses(std::nullopt, this,
                              [&courses](Result<QList<CourseModel>> r) { courses = r; });
        QVERIFY(waitFor(courses) && courses->ok());
        auto cachedFiles = []() {
            return QDir(FirestoreClient::cacheDirectory()).entryList(QDir::Files);
        };
        auto holding = [&](const QString& text) {
            int n = 0;
            for (const QString& name : cachedFiles()) {
                QFile f(FirestoreClient::cacheDirectory() + QLatin1Char('/') + name);
                if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text.toUtf8()))
                    ++n;
            }
            return n;
        };
        QVERIFY(holding(QStringLiteral("ali@example.org")) >= 1);
        const int before = cachedFiles().size();
        auth->signOut();
        QCOMPARE(holding(QStringLiteral("ali@example.org")), 0);
        QCOMPARE(cachedFiles().size(), before - 1);
    }

    // The ID token is renewed when less than a minute of its life is left, not before.
    void refreshMargin_data() {
        QTest::addColumn<int>("secondsBeforeExpiry");
        QTest::addColumn<bool>("refreshed");
        QTest::newRow("30 s left") << 30 << true;
        QTest::newRow("1 s left") << 1 << true;
        QTest::newRow("90 s left") << 90 << false;
        QTest::newRow("61 s left") << 61 << false;
    }
    void refreshMargin() {
        QFETCH(int, secondsBeforeExpiry);
        QFETCH(bool, refreshed);
        constexpr int kLifetime = 3600;
        m_server.setTokenLifetimeSeconds(kLifetime);
        const QDateTime signedInAt = QDateTime::currentDateTimeUtc();
        QDateTime clock = signedInAt;
        auto auth = AuthService::createForTesting();
        auth->setClockForTesting([&clock]() { return clock; });
        const auto result = signIn(*auth, "ali@example.org", kPasswords[0]);
        QVERIFY(result && result->ok());
        clock = signedInAt.addSecs(kLifetime - secondsBeforeExpiry);
        m_server.clearRequests();
        FirebaseService firebase;
        std::optional<Result<std::optional<UserModel>>> read;
        firebase.fetchUser(QStringLiteral("uid-ali"), this,
                           [&read](Result<std::optional<UserModel>> r) { read = r; });
        QVERIFY(waitFor(read) && read->ok());
        QCOMPARE(requestsTo(QStringLiteral("/v1/token")).size(), refreshed ? 1 : 0);
    }

    // --- the token handed to the database client ---

    void tokenIsRefreshedWhenExpiredAndDroppedAtSignOut() {
        auto auth = AuthService::createForTesting();
        const auto result = signIn(*auth, "ali@example.org", kPasswords[0]);
        QVERIFY(result && result->ok());
        const QByteArray firstBearer =
            requestsTo(QStringLiteral("documents/users/uid-ali")).value(0).header("Authorization");
        QVERIFY(firstBearer.startsWith("Bearer "));

        FirebaseService firebase;
        auto fetch = [&]() {
            std::optional<Result<std::optional<UserModel>>> slot;
            firebase.fetchUser(QStringLiteral("uid-ali"), this,
                               [&slot](Result<std::optional<UserModel>> r) { slot = r; });
            return waitFor(slot);
        };

        // Still valid: the same token, no refresh.
        m_server.clearRequests();
        const auto sameToken = fetch();
        QVERIFY(sameToken && sameToken->ok());
        QVERIFY(requestsTo(QStringLiteral("/v1/token")).isEmpty());
        QCOMPARE(
            requestsTo(QStringLiteral("documents/users/uid-ali")).value(0).header("Authorization"),
            firstBearer);

        // Two hours later the token has expired: it is renewed before the read.
        const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(7200);
        auth->setClockForTesting([later]() { return later; });
        m_server.expireIdTokens();
        m_server.clearRequests();
        const auto afterRefresh = fetch();
        QVERIFY(afterRefresh && afterRefresh->ok());
        const auto refreshes = requestsTo(QStringLiteral("/v1/token"));
        QCOMPARE(refreshes.size(), 1);
        QCOMPARE(QUrlQuery(refreshes[0].query).queryItemValue("key", QUrl::FullyDecoded), kApiKey);
        const QUrlQuery form(QString::fromUtf8(refreshes[0].body));
        QCOMPARE(form.queryItemValue("grant_type"), QStringLiteral("refresh_token"));
        QVERIFY(!form.queryItemValue("refresh_token").isEmpty());
        const QByteArray renewed =
            requestsTo(QStringLiteral("documents/users/uid-ali")).value(0).header("Authorization");
        QVERIFY(renewed.startsWith("Bearer "));
        QVERIFY(renewed != firstBearer);
        QCOMPARE(m_server.userForIdToken(QString::fromLatin1(renewed.mid(7))),
                 std::optional<QString>(QStringLiteral("uid-ali")));

        // After sign-out no token is sent.
        auth->signOut();
        m_server.clearRequests();
        const auto signedOut = fetch();
        QVERIFY(signedOut && signedOut->ok());
        QVERIFY(requestsTo(QStringLiteral("documents/users/uid-ali"))
                    .value(0)
                    .header("Authorization")
                    .isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAuthService)
#include "tst_authservice.moc"
