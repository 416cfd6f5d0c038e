/*
 * Tests the Google sign-in helper from the consent address through the redirect to the token
 * exchange and the decoding of the identity token's payload. init() gives each test a fresh local
 * TokenEndpoint and a client configuration that points at it. It also replaces UrlOpener's
 * handler, so the addresses the helper asks to open are collected in m_opened and no browser
 * starts. Results arrive through the callback passed in start() and pile up in m_results, so tests
 * wait with QTRY_* until the expected count appears and then check that no second result follows.
 * Later tests run against StandinServer's OAuth endpoints, and one uses BrokenDesktop with the
 * real opener; LogCapture checks which lines are written and that state, codes and token text stay
 * out of them.
 */
#include "BrokenDesktop.h"
#include "services/AuthError.h"
#include "platform/ClientConfig.h"
#include "services/GoogleAuthHelper.h"
#include "StandinServer.h"
#include "TestSupport.h"
#include "platform/UrlOpener.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>
#include <memory>
#include <vector>

namespace {

// The scheme is the client id's dot-separated labels in reverse order, which is what
// redirectSchemeFor is expected to return for this id.
const QString kClientId = QStringLiteral("1234-abc.apps.googleusercontent.com");
const QString kScheme = QStringLiteral("com.googleusercontent.apps.1234-abc");
// kCancelled is the text expected for a denied consent, a replaced attempt and a time-out;
// kTokenFailed is expected whenever the token answer yields no usable id_token.
const QString kCancelled = QStringLiteral("تم إلغاء عملية تسجيل الدخول بواسطة جوجل.");
const QString kTokenFailed = QStringLiteral("فشل استخراج توكن توثيق جوجل");

// URL-safe base64 without '=' padding, the form of JWT segments and of PKCE challenges; a 32-byte
// SHA-256 digest gives ceil(256/6) = 43 characters.
QString b64url(const QByteArray& bytes) {
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// An identity token whose payload is the given JSON text (signature not checked).
QString tokenWithPayload(const QByteArray& json) {
    // The header and signature segments are fixed text, so only the middle segment changes and the
    // payload tests control exactly what gets decoded.
    return QStringLiteral("eyJhbGciOiJSUzI1NiJ9.") + b64url(json) + QStringLiteral(".c2ln");
}

// A token endpoint on 127.0.0.1 that records each request and answers with a set status and
// body (or drops the connection).
class TokenEndpoint : public QObject {
public:
    // One captured request: the trimmed request line, the Content-Type value and exactly
    // Content-Length bytes of body.
    struct Seen {
        QByteArray requestLine;
        QByteArray contentType;
        QByteArray body;
    };
    // Requests are appended in arrival order; tests set status and answer before sending the
    // redirect that triggers the exchange, and init() builds a new endpoint so these values reset
    // to 200 and "{}".
    std::vector<Seen> seen;
    int status = 200;
    QByteArray answer = "{}";

    // The signal is connected before listening so no connection is missed; port 0 lets the system
    // pick a free port, and a false return makes init() fail the test.
    bool start() {
        connect(&m_server, &QTcpServer::newConnection, this, [this]() {
            // One newConnection signal can stand for several queued sockets, so all of them are
            // drained.
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                serve(socket);
        });
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    // The exchange test expects the request path /oauth/token, so the helper's token request is
    // made under this base.
    QUrl baseUrl() const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/oauth").arg(m_server.serverPort()));
    }

private:
    void serve(QTcpSocket* socket) {
        // A shared buffer captured by the lambda keeps partial data across readyRead calls,
        // because a request may arrive in several pieces.
        auto buffer = std::make_shared<QByteArray>();
        // The socket schedules its own deletion once the client or the server closes the
        // connection.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer]() {
            buffer->append(socket->readAll());
            // Until the blank line that ends the headers has arrived, nothing can be parsed, so
            // the handler waits for more data.
            const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
            if (headerEnd < 0)
                return;
            // Splitting on '\n' leaves '\r' at each line end, which trimmed() removes; the request
            // line also passes through the header loop but never matches a header name.
            const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
            Seen request;
            request.requestLine = lines.value(0).trimmed();
            qsizetype length = 0;
            for (const QByteArray& line : lines) {
                const qsizetype colon = line.indexOf(':');
                const QByteArray name = line.left(colon).trimmed().toLower();
                const QByteArray value = line.mid(colon + 1).trimmed();
                // Header names are lowercased first, so "Content-Length" and "content-length" are
                // both recognised.
                if (name == "content-length")
                    length = value.toLongLong();
                else if (name == "content-type")
                    request.contentType = value;
            }
            // Waits for the whole body: with headerEnd 100 and length 50, at least 154 bytes must
            // be buffered.
            if (buffer->size() < headerEnd + 4 + length)
                return;
            request.body = buffer->mid(headerEnd + 4, length);
            // The reply closes the connection, so each connection carries a single request and the
            // buffer is not reused.
            buffer->clear();
            seen.push_back(request);
            // Only the status number and the body vary; every reply declares JSON, gives an exact
            // Content-Length and asks for the connection to close.
            socket->write("HTTP/1.1 " + QByteArray::number(status) +
                          " X\r\nContent-Type: application/json\r\nContent-Length: " +
                          QByteArray::number(answer.size()) + "\r\nConnection: close\r\n\r\n" +
                          answer);
            // Qt writes any pending data before it closes the socket, so the reply reaches the
            // client first.
            socket->disconnectFromHost();
        });
    }
    QTcpServer m_server;
};

// Decodes only %XX escapes and keeps '+' as it is, so "code=4%2F0A%2Bb" yields "4/0A+b"; when a
// name repeats, the later value replaces the earlier one in the map.
QMap<QString, QString> formFields(const QByteArray& body) {
    QMap<QString, QString> fields;
    for (const QByteArray& pair : body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        fields.insert(QString::fromLatin1(pair.left(eq)),
                      QUrl::fromPercentEncoding(pair.mid(eq + 1)));
    }
    return fields;
}

} // namespace

// Fixture for the helper's tests; init() and cleanup() rebuild every member around each test
// function and each data row.
class TestGoogleAuthHelper : public QObject {
    Q_OBJECT

    TokenEndpoint* m_endpoint = nullptr;
    // Every address handed to UrlOpener, in order; tests read the state and challenge from the
    // last one.
    QList<QUrl> m_opened;
    // One entry per callback call, which lets tests prove that an attempt answers exactly once or
    // not at all.
    std::vector<Result<GoogleIdentity>> m_results;
    // Context object passed to signInWithGoogle; destroyedCallerGetsNoAnswer resets it to show
    // that no callback follows once it is gone.
    std::unique_ptr<QObject> m_context;

    // The auth base has a path prefix so that authorizationAddress can check that the helper
    // appends its path under it; tests call this before constructing the helper.
    void configure(const QString& clientId, const QUrl& tokenBase) {
        ClientConfig config = ClientConfig::builtIn();
        config.googleClientId = clientId;
        config.googleAuthBaseUrl = QUrl(QStringLiteral("https://accounts.example.test/prefix/"));
        config.googleTokenBaseUrl = tokenBase;
        ClientConfig::setCurrent(config);
    }

    // Points both the consent address and the token exchange at the same StandinServer.
    void configureFor(const StandinServer& standin) {
        ClientConfig config = ClientConfig::builtIn();
        config.googleClientId = kClientId;
        config.googleAuthBaseUrl = QUrl(standin.baseUrl());
        config.googleTokenBaseUrl = QUrl(standin.baseUrl());
        ClientConfig::setCurrent(config);
    }

    // The client id matches kClientId so the server accepts the helper's requests, and the only
    // account gives the email and name that the approve row expects.
    static QJsonObject standinSeed() {
        return QJsonObject{
            {"apiKey", "test-key"},
            {"projectId", "demo"},
            {"oauth", QJsonObject{{"clientId", kClientId},
                                  {"accounts", QJsonArray{QJsonObject{{"sub", "g-1"},
                                                                      {"email", "huda@example.com"},
                                                                      {"name", "هدى"}}}}}}};
    }

    // Every call starts a new attempt whose callback appends to m_results.
    void start(GoogleAuthHelper& helper) {
        helper.signInWithGoogle(m_context.get(),
                                [this](Result<GoogleIdentity> r) { m_results.push_back(r); });
    }

    // Starts an attempt and returns the state its consent page carries.
    QString startAndGetState(GoogleAuthHelper& helper) {
        // Counting first makes a second call in the same test wait for a new address instead of
        // reading the earlier one; on time-out the empty state fails the callers' checks.
        const qsizetype before = m_opened.size();
        start(helper);
        if (!QTest::qWaitFor([&]() { return m_opened.size() > before; }))
            return {};
        return QUrlQuery(m_opened.last()).queryItemValue(QStringLiteral("state"));
    }

    // The query is appended untouched, so any percent escapes in it reach handleOpenURL as
    // written.
    static QUrl redirect(const QString& query) {
        return QUrl(kScheme + QStringLiteral(":/oauth2redirect?") + query);
    }

    // Returns nullopt for a success and also for errors that AuthError::fromError does not take
    // on, which lets tests tell transport and opener errors from sign-in errors.
    static std::optional<AuthError> authError(const Result<GoogleIdentity>& r) {
        return r.ok() ? std::nullopt : AuthError::fromError(r.error());
    }

private slots:
    void init() {
        // A fresh endpoint per test resets seen, status and answer.
        m_endpoint = new TokenEndpoint;
        QVERIFY(m_endpoint->start());
        configure(kClientId, m_endpoint->baseUrl());
        m_opened.clear();
        m_results.clear();
        m_context = std::make_unique<QObject>();
        // Returning true reports the address as opened, so the attempt stays pending until a
        // redirect, a time-out or a newer attempt ends it.
        UrlOpener::setHandler([this](const QUrl& url) {
            m_opened << url;
            return true;
        });
    }

    void cleanup() {
        // The handler is cleared before the context and the endpoint go away, so later tests start
        // from the default opener.
        UrlOpener::setHandler({});
        m_context.reset();
        delete m_endpoint;
        m_endpoint = nullptr;
    }

    // An empty expected scheme means the client id yields no usable scheme: an empty label, a
    // blank, a '?' or a reversed first label starting with a digit such as "9x", since a URI
    // scheme must begin with a letter.
    void redirectUriFollowsClientId_data() {
        QTest::addColumn<QString>("clientId");
        QTest::addColumn<QString>("scheme");
        QTest::newRow("google client") << kClientId << kScheme;
        QTest::newRow("three labels") << "com.example.app"
                                      << "app.example.com";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("empty label") << "a..b"
                                     << "";
        QTest::newRow("blank inside") << "x y.com"
                                      << "";
        QTest::newRow("starts with a digit") << "abc.9x"
                                             << "";
        QTest::newRow("query character") << "a?b.com"
                                         << "";
    }
    void redirectUriFollowsClientId() {
        QFETCH(QString, clientId);
        QFETCH(QString, scheme);
        // The static function and the configured helper must agree, and the redirect URI is empty
        // whenever the scheme is.
        QCOMPARE(GoogleAuthHelper::redirectSchemeFor(clientId), scheme);
        configure(clientId, m_endpoint->baseUrl());
        GoogleAuthHelper helper;
        QCOMPARE(helper.redirectScheme(), scheme);
        QCOMPARE(helper.redirectUri(),
                 scheme.isEmpty() ? QString() : scheme + QStringLiteral(":/oauth2redirect"));
    }

    void authorizationAddress() {
        LogCapture log;
        GoogleAuthHelper helper;
        start(helper);
        QVERIFY(m_opened.isEmpty()); // opened from the event loop, not inside the call
        // The address opens on a later pass of the event loop, so the test waits for it instead of
        // checking at once.
        QTRY_COMPARE(m_opened.size(), 1);
        const QUrl url = m_opened.first();
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        QCOMPARE(url.host(), QStringLiteral("accounts.example.test"));
        QCOMPARE(url.path(), QStringLiteral("/prefix/o/oauth2/v2/auth"));

        // The raw encoded query is split by hand so that both the parameter order and the exact
        // escaping are checked, which QUrlQuery would hide.
        const QStringList pairs = url.query(QUrl::FullyEncoded).split(QLatin1Char('&'));
        QStringList names, values;
        for (const QString& pair : pairs) {
            names << pair.section(QLatin1Char('='), 0, 0);
            values << pair.section(QLatin1Char('='), 1);
        }
        QCOMPARE(names, (QStringList{"client_id", "redirect_uri", "response_type", "scope", "state",
                                     "code_challenge", "code_challenge_method"}));
        QCOMPARE(values.at(0), kClientId);
        // ':' and '/' of the redirect URI are percent-encoded inside the query.
        QCOMPARE(values.at(1), kScheme + QStringLiteral("%3A%2Foauth2redirect"));
        QCOMPARE(values.at(2), QStringLiteral("code"));
        // The scope's spaces are sent as %20, not '+'.
        QCOMPARE(values.at(3), QStringLiteral("openid%20email%20profile"));
        const QRegularExpression b64(QStringLiteral("^[A-Za-z0-9_-]+$"));
        QVERIFY(b64.match(values.at(4)).hasMatch());
        // 22 base64url characters carry 22 × 6 = 132 bits.
        QVERIFY(values.at(4).size() >= 22); // at least 128 bits
        QVERIFY(b64.match(values.at(5)).hasMatch());
        QCOMPARE(values.at(5).size(), 43); // a SHA-256 digest
        QCOMPARE(values.at(6), QStringLiteral("S256"));
        // The attempt remains pending after the browser was asked to open the page.
        QVERIFY(helper.hasPendingAttempt());
        QCOMPARE(log.count(QStringLiteral(
                     "🌐 [GoogleAuthHelper] Opening system default browser for Google OAuth...")),
                 1);
    }

    // The verifier reaches the token endpoint; its S256 digest is the challenge of the page.
    void exchangeRequestCarriesVerifier() {
        GoogleAuthHelper helper;
        const QString state = startAndGetState(helper);
        QVERIFY(!state.isEmpty());
        const QString challenge =
            QUrlQuery(m_opened.last()).queryItemValue(QStringLiteral("code_challenge"));
        // A token with an empty JSON payload is enough for a successful result.
        m_endpoint->answer = "{\"id_token\":\"" + tokenWithPayload("{}").toLatin1() + "\"}";
        // The code holds escaped '/', '+' and a space, and the test checks that it reaches the
        // endpoint with the same escaping.
        helper.handleOpenURL(redirect(QStringLiteral("state=%1&code=4%2F0A%2Bb%20c").arg(state)));
        QTRY_COMPARE(m_results.size(), size_t(1));
        QVERIFY(m_results[0].ok());
        QCOMPARE(m_endpoint->seen.size(), size_t(1));

        const auto& request = m_endpoint->seen[0];
        QCOMPARE(request.requestLine, QByteArray("POST /oauth/token HTTP/1.1"));
        QCOMPARE(request.contentType, QByteArray("application/x-www-form-urlencoded"));
        const QList<QByteArray> pairs = request.body.split('&');
        // The form body has five fields in a fixed order, with the verifier last.
        QCOMPARE(pairs.size(), 5);
        QCOMPARE(pairs[0], QByteArray("code=4%2F0A%2Bb%20c"));
        QCOMPARE(pairs[1], "client_id=" + kClientId.toLatin1());
        QCOMPARE(pairs[2], "redirect_uri=" + kScheme.toLatin1() + "%3A%2Foauth2redirect");
        QCOMPARE(pairs[3], QByteArray("grant_type=authorization_code"));
        QVERIFY(pairs[4].startsWith("code_verifier="));
        const QByteArray verifier = pairs[4].mid(int(strlen("code_verifier=")));
        // 43 characters is the shortest verifier PKCE allows and matches 32 random bytes in
        // base64url.
        QCOMPARE(verifier.size(), 43);
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{43}$"))
                    .match(QString::fromLatin1(verifier))
                    .hasMatch());
        // Recomputes the S256 challenge from the verifier that was sent and compares it with the
        // challenge on the consent page, binding the two halves of the attempt.
        QCOMPARE(b64url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)), challenge);
    }

    void redirects_data() {
        QTest::addColumn<QString>("url");     // "{state}" stands for the attempt's state
        QTest::addColumn<QString>("outcome"); // pending, cancelled, failed, exchange
        QTest::addColumn<QString>("code");    // the code sent for "exchange"
        const QString base = kScheme + QStringLiteral(":/oauth2redirect");
        // Neither the oauth2redirect path nor a code item is present, so the URL is not taken as a
        // callback and the attempt stays pending.
        QTest::newRow("neither code= nor oauth2redirect")
            << kScheme + ":/elsewhere?state={state}&x=1"
            << "pending"
            << "";
        QTest::newRow("no query") << base << "pending"
                                  << "";
        QTest::newRow("no state") << base + "?code=abc"
                                  << "pending"
                                  << "";
        // A state that does not match the pending attempt, or an empty one, is ignored rather than
        // ending the attempt.
        QTest::newRow("foreign state") << base + "?state=foreign&code=abc"
                                       << "pending"
                                       << "";
        QTest::newRow("empty state") << base + "?state=&code=abc"
                                     << "pending"
                                     << "";
        // access_denied is a cancellation; any other error ends the attempt as a failure even when
        // a code is present, and no exchange is made.
        QTest::newRow("access denied") << base + "?state={state}&error=access_denied"
                                       << "cancelled"
                                       << "";
        QTest::newRow("other error wins over a code")
            << base + "?state={state}&error=server_error&code=abc"
            << "failed"
            << "";
        // Only an item named exactly "code" with a non-empty value counts; "codeX" and a bare
        // "code" count as missing.
        QTest::newRow("no code") << base + "?state={state}"
                                 << "failed"
                                 << "";
        QTest::newRow("empty code") << base + "?state={state}&code="
                                    << "failed"
                                    << "";
        QTest::newRow("code without value") << base + "?state={state}&code"
                                            << "failed"
                                            << "";
        QTest::newRow("only codeX item") << base + "?state={state}&codeX=1"
                                         << "failed"
                                         << "";
        // With two codes, the first one in the query is exchanged.
        QTest::newRow("two codes: the first") << base + "?code=first&state={state}&code=second"
                                              << "exchange"
                                              << "first";
        QTest::newRow("encoded code") << base + "?state={state}&code=4%2F0A%2Bb"
                                      << "exchange"
                                      << "4/0A+b";
        // A code item is enough for the URL to be handled even when the path is not
        // oauth2redirect.
        QTest::newRow("code= without the path") << kScheme + ":/x?state={state}&code=Zq9"
                                                << "exchange"
                                                << "Zq9";
    }
    void redirects() {
        QFETCH(QString, url);
        QFETCH(QString, outcome);
        QFETCH(QString, code);
        LogCapture log;
        GoogleAuthHelper helper;
        const QString state = startAndGetState(helper);
        QVERIFY(!state.isEmpty());
        // The payload segment "b" cannot be decoded, yet exchange rows must still succeed, so a
        // failed payload decode does not fail the sign-in.
        m_endpoint->answer = "{\"id_token\":\"a.b.c\"}";
        // The placeholder is replaced with the real state only now, because the state is random
        // per attempt.
        helper.handleOpenURL(QUrl(QString(url).replace(QStringLiteral("{state}"), state)));

        if (outcome == QLatin1String("pending")) {
            // One event pass gives a wrongly handled URL the chance to deliver a result before the
            // checks.
            QCoreApplication::processEvents();
            QVERIFY(helper.hasPendingAttempt());
            QVERIFY(m_results.empty());
        } else {
            // Checked before waiting: handleOpenURL clears the pending attempt within the call,
            // while the result itself arrives later.
            QVERIFY(!helper.hasPendingAttempt());
            QTRY_COMPARE(m_results.size(), size_t(1));
            const auto error = authError(m_results[0]);
            if (outcome == QLatin1String("exchange")) {
                QVERIFY(m_results[0].ok());
                QCOMPARE(m_endpoint->seen.size(), size_t(1));
                QCOMPARE(formFields(m_endpoint->seen[0].body).value(QStringLiteral("code")), code);
            } else {
                QVERIFY(error);
                // A cancellation is reported as a custom error carrying the cancel text; every
                // other failure is googleSignInFailed with the token-failure text, and nothing
                // reached the endpoint.
                QCOMPARE(error->kind(), outcome == QLatin1String("cancelled")
                                            ? AuthError::Kind::custom
                                            : AuthError::Kind::googleSignInFailed);
                QCOMPARE(error->detail(),
                         outcome == QLatin1String("cancelled") ? kCancelled : kTokenFailed);
                QVERIFY(m_endpoint->seen.empty());
            }
        }
        // The URL line is written without the query; neither state nor code reaches the log.
        const QString urlLine =
            QStringLiteral("🔗 [GoogleAuthHelper] Received URL callback in app: ") +
            url.section(QLatin1Char('?'), 0, 0);
        QCOMPARE(log.count(urlLine), 1);
        for (const QString& line : log.lines()) {
            // The state must never appear in the log, and neither must the code for rows that
            // exchange one; other rows have an empty code, which would match every line, so they
            // skip that check.
            QVERIFY2(!line.contains(state), qPrintable(line));
            QVERIFY2(code.isEmpty() || !line.contains(code), qPrintable(line));
        }
    }

    void redirectWithoutAttemptIsIgnored() {
        GoogleAuthHelper helper;
        // No attempt was started, so no state can match and nothing is sent.
        helper.handleOpenURL(redirect(QStringLiteral("state=s&code=abc")));
        QCoreApplication::processEvents();
        QVERIFY(!helper.hasPendingAttempt());
        QVERIFY(m_endpoint->seen.empty());
    }

    // The window's handler and the delegate may both hand the same redirect over.
    void sameRedirectTwiceExchangesOnce() {
        GoogleAuthHelper helper;
        const QString state = startAndGetState(helper);
        m_endpoint->answer = "{\"id_token\":\"a.b\"}";
        const QUrl url = redirect(QStringLiteral("state=%1&code=abc").arg(state));
        helper.handleOpenURL(url);
        helper.handleOpenURL(url);
        QTRY_COMPARE(m_results.size(), size_t(1));
        QCOMPARE(m_endpoint->seen.size(), size_t(1));
        // An extra event pass catches any late second result.
        QCoreApplication::processEvents();
        QCOMPARE(m_results.size(), size_t(1));
    }

    void secondAttemptCancelsTheFirst() {
        GoogleAuthHelper helper;
        const QString first = startAndGetState(helper);
        const QString firstChallenge =
            QUrlQuery(m_opened.last()).queryItemValue(QStringLiteral("code_challenge"));
        const QString second = startAndGetState(helper);
        const QString secondChallenge =
            QUrlQuery(m_opened.last()).queryItemValue(QStringLiteral("code_challenge"));
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        // Each attempt gets its own state and its own verifier, so the challenges differ as well.
        QVERIFY(first != second);
        QVERIFY(firstChallenge != secondChallenge);

        // The only result so far is the first attempt's cancellation, caused by starting the
        // second.
        QTRY_COMPARE(m_results.size(), size_t(1));
        const auto error = authError(m_results[0]);
        QVERIFY(error);
        QCOMPARE(error->kind(), AuthError::Kind::custom);
        QCOMPARE(error->description(), kCancelled);

        // The replaced attempt's redirect is ignored; the current one stays pending.
        helper.handleOpenURL(redirect(QStringLiteral("state=%1&code=old").arg(first)));
        QCoreApplication::processEvents();
        QVERIFY(helper.hasPendingAttempt());
        QVERIFY(m_endpoint->seen.empty());

        m_endpoint->answer = "{\"id_token\":\"a.b\"}";
        helper.handleOpenURL(redirect(QStringLiteral("state=%1&code=new").arg(second)));
        QTRY_COMPARE(m_results.size(), size_t(2));
        QVERIFY(m_results[1].ok());
        // The endpoint's first and only request carries the second attempt's code, so the replaced
        // attempt never started an exchange.
        QCOMPARE(formFields(m_endpoint->seen.at(0).body).value(QStringLiteral("code")),
                 QStringLiteral("new"));
    }

    // While the code is exchanged a new attempt may start; both end on their own.
    void newAttemptWhileExchanging() {
        GoogleAuthHelper helper;
        const QString state = startAndGetState(helper);
        m_endpoint->answer = "{\"id_token\":\"a.b\"}";
        helper.handleOpenURL(redirect(QStringLiteral("state=%1&code=abc").arg(state)));
        // The attempt is released as soon as its redirect is accepted, while the exchange is still
        // running.
        QVERIFY(!helper.hasPendingAttempt());
        start(helper);
        QVERIFY(helper.hasPendingAttempt());
        QTRY_COMPARE(m_results.size(), size_t(1));
        QVERIFY(m_results[0].ok());
        // The exchange answers the first callback and leaves the newer attempt pending.
        QVERIFY(helper.hasPendingAttempt());
    }

    void pendingAttemptTimesOut() {
        LogCapture log;
        GoogleAuthHelper helper;
        // A short pending time-out lets the test see the attempt end without a redirect.
        helper.setPendingTimeout(20);
        const QString state = startAndGetState(helper);
        QTRY_COMPARE(m_results.size(), size_t(1));
        QVERIFY(!helper.hasPendingAttempt());
        const auto error = authError(m_results[0]);
        QVERIFY(error);
        QCOMPARE(error->kind(), AuthError::Kind::custom);
        QCOMPARE(error->description(), kCancelled);
        // A redirect arriving after the time-out finds nothing to finish.
        helper.handleOpenURL(redirect(QStringLiteral("state=%1&code=abc").arg(state)));
        QCoreApplication::processEvents();
        // The late redirect finds no pending state, so it neither adds a result nor reaches the
        // endpoint.
        QCOMPARE(m_results.size(), size_t(1));
        QVERIFY(m_endpoint->seen.empty());
    }

    void unusableClientIdFailsAtOnce() {
        // An empty client id gives no redirect scheme, so the attempt fails before any address is
        // built.
        configure(QString(), m_endpoint->baseUrl());
        GoogleAuthHelper helper;
        start(helper);
        QVERIFY(!helper.hasPendingAttempt());
        QTRY_COMPARE(m_results.size(), size_t(1));
        const auto error = authError(m_results[0]);
        QVERIFY(error);
        QCOMPARE(error->kind(), AuthError::Kind::googleSignInFailed);
        QCOMPARE(error->detail(), QStringLiteral("رابط توثيق جوجل غير صحيح"));
        // Even after further event passes nothing is opened, and the error still arrives through
        // the callback.
        QCoreApplication::processEvents();
        QVERIFY(m_opened.isEmpty());
    }

    // No browser to hand the sign-in to: the attempt ends at once, not after the time-out.
    void browserThatCannotOpenEndsTheAttempt() {
        // Returning false reports that the address could not be opened.
        UrlOpener::setHandler([this](const QUrl& url) {
            m_opened << url;
            return false;
        });
        GoogleAuthHelper helper;
        start(helper);
        QTRY_COMPARE(m_results.size(), size_t(1));
        QCOMPARE(m_opened.size(), 1);
        QVERIFY(!helper.hasPendingAttempt());
        // No text of the helper's own: the screen words it as every link's failure.
        QVERIFY(!m_results[0].ok());
        // The error is UrlOpener's own not-opened error and AuthError does not take it on, so
        // authError() returns nothing.
        QVERIFY(UrlOpener::isNotOpenedError(m_results[0].error()));
        QVERIFY(!authError(m_results[0]));
    }

    // The real opener keeps the browser in the foreground and ends 10 s later with an error:
    // the consent page was handed on, so the attempt stays pending and the redirect completes it.
    void aBrowserClosedLaterWithAnErrorKeepsTheAttempt() {
        UrlOpener::setHandler({});
        // The desktop's opener runs this script: it stays alive for 10 s and then exits with
        // status 1.
        BrokenDesktop desktop("sleep 10\nexit 1");
        QVERIFY(desktop.ready());
        GoogleAuthHelper helper;
        start(helper);
        // Waits until the real opener has passed an address to the desktop.
        QTRY_VERIFY_WITH_TIMEOUT(!desktop.lastAddress().isEmpty(), 10000);
        QTest::qWait(12000); // past the opener's end
        QCoreApplication::processEvents();
        // The opener's late failure does not end the attempt, since the page had already been
        // handed on.
        QVERIFY(m_results.empty());
        QVERIFY(helper.hasPendingAttempt());
        const QString state =
            QUrlQuery(desktop.lastAddress()).queryItemValue(QStringLiteral("state"));
        // The state is taken from the address the desktop received, because no handler recorded it
        // this time.
        helper.handleOpenURL(redirect(QStringLiteral("state=%1&error=access_denied").arg(state)));
        QTRY_COMPARE(m_results.size(), size_t(1));
        // The result comes from the redirect, not from the opener's failure.
        QVERIFY(!UrlOpener::isNotOpenedError(m_results[0].error()));
    }

    void destroyedCallerGetsNoAnswer() {
        GoogleAuthHelper helper;
        const QString state = startAndGetState(helper);
        // The caller's context is destroyed before the redirect arrives.
        m_context.reset();
        helper.handleOpenURL(redirect(QStringLiteral("state=%1&error=access_denied").arg(state)));
        QCoreApplication::processEvents();
        // No callback runs for a destroyed context, yet the attempt is still cleared.
        QVERIFY(m_results.empty());
        QVERIFY(!helper.hasPendingAttempt());
    }

    // The presence of a string id_token decides the outcome, not the HTTP status: a 400 that holds
    // one succeeds. The text "secret-access-value" sits in bodies that must not be logged.
    void tokenAnswers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QString>("logged"); // the failure line's detail
        const QByteArray token =
            tokenWithPayload(R"({"email":"student@example.com","name":"سارة"})").toUtf8();
        QTest::newRow("200 with id_token")
            << 200 << "{\"id_token\":\"" + token + "\"}" << true << "";
        QTest::newRow("400 holding an id_token")
            << 400 << "{\"id_token\":\"" + token + "\",\"error\":\"x\"}" << true << "";
        QTest::newRow("200 without id_token")
            << 200 << QByteArray(R"({"access_token":"secret-access-value"})") << false
            << "HTTP 200";
        // When the body has error and error_description, the logged detail becomes "HTTP <status>
        // <error> (<description>)"; otherwise it is "HTTP <status>" alone.
        QTest::newRow("400 invalid_grant")
            << 400
            << QByteArray(R"({"error":"invalid_grant","error_description":"Bad Request",)"
                          R"("echo":"secret-access-value"})")
            << false << "HTTP 400 invalid_grant (Bad Request)";
        QTest::newRow("id_token not text")
            << 200 << QByteArray(R"({"id_token":5})") << false << "HTTP 200";
        QTest::newRow("not JSON") << 502 << QByteArray("<html>secret-access-value</html>") << false
                                  << "HTTP 502";
        QTest::newRow("JSON array") << 200 << QByteArray(R"(["id_token"])") << false << "HTTP 200";
    }
    // Every failing answer maps to the same googleSignInFailed error, while the log line carries
    // the status and the server's error fields.
    void tokenAnswers() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, succeeds);
        QFETCH(QString, logged);
        LogCapture log;
        GoogleAuthHelper helper;
        const QString state = startAndGetState(helper);
        m_endpoint->status = status;
        m_endpoint->answer = body;
        helper.handleOpenURL(redirect(QStringLiteral("state=%1&code=abc").arg(state)));
        QTRY_COMPARE(m_results.size(), size_t(1));
        const auto& result = m_results[0];
        QCOMPARE(result.ok(), succeeds);
        if (succeeds) {
            QVERIFY(result.value().idToken.startsWith(QStringLiteral("eyJhbGciOiJSUzI1NiJ9.")));
            QCOMPARE(result.value().email, QStringLiteral("student@example.com"));
            QCOMPARE(result.value().name, QStringLiteral("سارة"));
            QCOMPARE(log.count(QStringLiteral("✅ [GoogleAuthHelper] OAuth exchange succeeded for "
                                              "user: student@example.com")),
                     1);
        } else {
            const auto error = authError(result);
            QVERIFY(error);
            QCOMPARE(error->kind(), AuthError::Kind::googleSignInFailed);
            QCOMPARE(error->detail(), kTokenFailed);
            // Exactly one failure line is written for each failed exchange.
            QCOMPARE(
                log.lines().filter(QStringLiteral("❌ [GoogleAuthHelper]")),
                QStringList{"❌ [GoogleAuthHelper] Failed to exchange code for token: " + logged});
        }
        // No part of a body other than its error fields may reach the log.
        for (const QString& line : log.lines())
            QVERIFY2(!line.contains(QLatin1String("secret-access-value")), qPrintable(line));
    }

    void transportFailurePassesThrough() {
        // The probe's port is taken and released when the probe goes out of scope, so the exchange
        // is sent to a port with no listener.
        quint16 closedPort = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            closedPort = probe.serverPort();
        }
        configure(kClientId, QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort)));
        GoogleAuthHelper helper;
        const QString state = startAndGetState(helper);
        helper.handleOpenURL(redirect(QStringLiteral("state=%1&code=abc").arg(state)));
        QTRY_COMPARE(m_results.size(), size_t(1));
        QVERIFY(!m_results[0].ok());
        // Connection failures keep their "network" domain and are not turned into sign-in errors.
        QCOMPARE(m_results[0].error().domain, QStringLiteral("network"));
        QVERIFY(!AuthError::fromError(m_results[0].error()));
    }

    // Against the stand-in's OAuth endpoints: its consent page accepts the address we open,
    // its redirect carries a code with "/" and "+", and its token endpoint checks PKCE.
    void standinConsent_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QString>("detail");
        QTest::newRow("approve") << "approve" << true << "";
        QTest::newRow("deny") << "deny" << false << kCancelled;
    }
    void standinConsent() {
        // A row's action names the consent path to follow; only approval gets a code, while denial
        // redirects with an error that ends as a cancellation.
        QFETCH(QString, action);
        QFETCH(bool, succeeds);
        QFETCH(QString, detail);
        StandinServer standin;
        QVERIFY(standin.listen());
        QString error;
        QVERIFY2(standin.loadSeed(standinSeed(), &error), qPrintable(error));
        configureFor(standin);
        GoogleAuthHelper helper;
        const QString state = startAndGetState(helper);
        QVERIFY(!state.isEmpty());

        // What the browser does: follow the consent link and take the redirect's Location.
        QUrl consent = m_opened.last();
        // Appends the action to the consent path the helper opened, so the server gets exactly the
        // helper's query.
        consent.setPath(consent.path() + QLatin1Char('/') + action);
        if (action == QLatin1String("approve"))
            consent.setQuery(consent.query(QUrl::FullyEncoded) + QStringLiteral("&account=0"),
                             QUrl::StrictMode);
        QNetworkAccessManager browser;
        QNetworkRequest request(consent);
        // Redirects are not followed, so the reply keeps the 302 and its Location, which points to
        // the app's scheme.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        std::unique_ptr<QNetworkReply> reply(browser.get(request));
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 302);
        const QUrl location = QUrl::fromEncoded(reply->rawHeader("Location"));
        QCOMPARE(location.scheme(), kScheme);

        helper.handleOpenURL(location);
        QTRY_COMPARE(m_results.size(), size_t(1));
        QCOMPARE(m_results[0].ok(), succeeds);
        if (succeeds) {
            // The decoded code holds '/' and '+', so a successful exchange shows these survived
            // the round trip through the redirect.
            QVERIFY(QUrlQuery(location)
                        .queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded)
                        .startsWith(QStringLiteral("4/0A+")));
            QCOMPARE(m_results[0].value().email, QStringLiteral("huda@example.com"));
            QCOMPARE(m_results[0].value().name, QStringLiteral("هدى"));
            // Three segments mean the identity token came back whole.
            QVERIFY(m_results[0].value().idToken.count(QLatin1Char('.')) == 2);
        } else {
            const auto authErr = authError(m_results[0]);
            QVERIFY(authErr);
            QCOMPARE(authErr->detail(), detail);
        }
    }

    void standinRefusesForeignVerifier() {
        LogCapture log;
        StandinServer standin;
        QVERIFY(standin.listen());
        QVERIFY(standin.loadSeed(standinSeed()));
        configureFor(standin);
        GoogleAuthHelper helper;
        const QString state = startAndGetState(helper);
        // A code bound to the challenge of some other verifier.
        const QString otherChallenge = b64url(QCryptographicHash::hash(
            "another-verifier-another-verifier-1234567", QCryptographicHash::Sha256));
        // The code is issued directly by the server and bound to that foreign challenge.
        const QString code =
            standin.issueAuthorizationCode(kClientId, helper.redirectUri(), otherChallenge, 0);
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("state"), state);
        // The code is percent-encoded before it is added, so its '/' and '+' survive in the
        // redirect query.
        query.addQueryItem(QStringLiteral("code"),
                           QString::fromLatin1(QUrl::toPercentEncoding(code)));
        QUrl url(kScheme + QStringLiteral(":/oauth2redirect"));
        url.setQuery(query);
        helper.handleOpenURL(url);
        QTRY_COMPARE(m_results.size(), size_t(1));
        const auto error = authError(m_results[0]);
        QVERIFY(error);
        QCOMPARE(error->kind(), AuthError::Kind::googleSignInFailed);
        QCOMPARE(error->detail(), kTokenFailed);
        // The server's refusal appears in the log as the status, the error and its description.
        QCOMPARE(
            log.count(QStringLiteral("❌ [GoogleAuthHelper] Failed to exchange code for "
                                     "token: HTTP 400 invalid_grant (Invalid code verifier.)")),
            1);
        // A slice of the code is searched for because the whole code might be shortened or split
        // in a log line.
        for (const QString& line : log.lines())
            QVERIFY2(!line.contains(code.mid(5, 12)), qPrintable(line));
    }

    void payload_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("name");
        // Expected name when the payload gives no text name; the email is empty in that case
        // instead.
        const QString fallback = QStringLiteral("مستخدم جديد");
        QTest::newRow("email and name")
            << tokenWithPayload(R"({"email":"a@b.io","name":"سارة"})") << "a@b.io"
            << "سارة";
        // Only the first two segments are needed to read the payload.
        QTest::newRow("two parts suffice")
            << tokenWithPayload(R"({"email":"a@b.io"})").section(QLatin1Char('.'), 0, 1) << "a@b.io"
            << fallback;
        QTest::newRow("no dot") << "eyJlbWFpbCI6ImFAYi5pbyJ9"
                                << "" << fallback;
        QTest::newRow("not base64") << "h.e@yJ.s"
                                    << "" << fallback;
        QTest::newRow("non-ASCII in payload") << "h.eyJlbWFpbCI6ImFAYi5pbyJ9é.s"
                                              << "" << fallback;
        // Five base64 characters cannot form whole bytes, since 5 mod 4 = 1.
        QTest::newRow("impossible length") << "h.eyJlb.s"
                                           << "" << fallback;
        QTest::newRow("not an object") << tokenWithPayload("[1,2]") << "" << fallback;
        QTest::newRow("not JSON") << tokenWithPayload("hello") << "" << fallback;
        // Fields are used only when they are JSON strings; a number or null counts as missing.
        QTest::newRow("numeric email") << tokenWithPayload(R"({"email":5,"name":"Ali"})") << ""
                                       << "Ali";
        QTest::newRow("name not text")
            << tokenWithPayload(R"({"email":"a@b.io","name":null})") << "a@b.io" << fallback;
        // The name is chosen so that the encoded payload uses '-' and '_' and needs padding that
        // was left out, which payload() checks before decoding.
        QTest::newRow("url alphabet and padding")
            << tokenWithPayload(R"({"email": "s@x.io", "name": "~~~>>>???"})") << "s@x.io"
            << "~~~>>>???";
    }
    void payload() {
        QFETCH(QString, token);
        QFETCH(QString, email);
        QFETCH(QString, name);
        // Confirms that this row really covers the URL alphabet and the missing padding before it
        // is trusted.
        if (QByteArray(QTest::currentDataTag()) == "url alphabet and padding") {
            const QString part = token.section(QLatin1Char('.'), 1, 1);
            QVERIFY(part.contains(QLatin1Char('-')) && part.contains(QLatin1Char('_')));
            QVERIFY(part.size() % 4 != 0);
        }
        const GoogleIdentity identity = GoogleAuthHelper::identityFromIdToken(token);
        // The token is returned unchanged even when its payload cannot be read.
        QCOMPARE(identity.idToken, token);
        QCOMPARE(identity.email, email);
        QCOMPARE(identity.name, name);
    }
};

// A console application without a GUI still runs the event loop that the QTRY and qWait checks
// rely on.
QTEST_GUILESS_MAIN(TestGoogleAuthHelper)
#include "tst_googleauthhelper.moc"
