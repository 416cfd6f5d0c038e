/*
 * Drives a local HTTP server that answers a Firestore-style documents API, an accounts and token
 * API, an OAuth consent page with a token endpoint, and a media file host, and checks its answers
 * over real sockets. init gives each test a new server loaded with the base seed and listening on
 * a port, and cleanup destroys it, so no test sees another's writes. Requests go through exchange,
 * which waits for a QNetworkAccessManager reply and copies it into an Http record, or through
 * rawExchange, which writes bytes to a plain TCP socket for input that QUrl would tidy or refuse.
 * Server-side readers such as documentFields, sentMails and requests let assertions look past the
 * HTTP layer.
 */
#include "StandinServer.h"
#include "StandinClient.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

namespace {

// API key the base seed is expected to set up. docs and accounts append it as the key query
// parameter, and badSeedsAreRefusedAndKeepTheOldData checks that apiKey still equals it after a
// refused load.
const QString kKey = QStringLiteral("test-key");
const QString kProject = QStringLiteral("proj");
// OAuth client id and redirect URI the seed is expected to register. The token tests issue codes
// bound to this pair and then change one side of it to get the mismatch errors.
const QString kClient = QStringLiteral("42-test.apps.googleusercontent.com");
const QString kRedirect = QStringLiteral("com.googleusercontent.apps.42-test:/oauth2redirect");

// Returned by value, so a test may insert collections or indexes into its copy without changing
// what the next caller gets.
QJsonObject baseSeed() {
    return testDataSeed(QStringLiteral("standin-seed.json"));
}

// Result of one request, kept after the QNetworkReply is deleted. status stays 0 when no HTTP
// answer arrived, for example when the server drops the connection.
struct Http {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QHash<QByteArray, QByteArray> headers; // lower-case names

    // The body is parsed on every call. A body that is not JSON, or that holds the other kind of
    // value, gives an empty object or array instead of an error.
    QJsonObject object() const { return QJsonDocument::fromJson(body).object(); }
    QJsonArray array() const { return QJsonDocument::fromJson(body).array(); }
    // Reads the message, or the status below, inside the error object of an error body. Each gives
    // an empty string when the body has no such member, so a comparison fails with a readable
    // diff.
    QString errorMessage() const {
        return object().value("error").toObject().value("message").toString();
    }
    QString errorStatus() const {
        return object().value("error").toObject().value("status").toString();
    }
};

// Sends one request and blocks on the finished signal for up to 20 seconds. Redirects are not
// followed, so tests can read a 302 and its Location themselves. A content type is set only when
// there is a body. HEAD needs nam.head, and every other verb, PATCH included, goes through
// sendCustomRequest. Header names are stored in lower case, so lookups such as content-range match
// whatever case the server wrote.
Http exchange(QNetworkAccessManager& nam, const QByteArray& method, const QUrl& url,
              const QByteArray& body = {}, const QList<QPair<QByteArray, QByteArray>>& headers = {},
              const QByteArray& contentType = "application/json") {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    for (const auto& h : headers)
        request.setRawHeader(h.first, h.second);
    QNetworkReply* reply =
        method == "HEAD" ? nam.head(request) : nam.sendCustomRequest(request, method, body);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // Waiting only when the reply has not finished avoids a full 20 second stall on a reply that
    // has already completed.
    if (!reply->isFinished())
        finished.wait(20000);
    Http out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.error = reply->error();
    out.body = reply->readAll();
    for (const auto& h : reply->rawHeaderPairs())
        out.headers.insert(h.first.toLower(), h.second);
    // deleteLater rather than delete, because the reply may still be inside signal delivery. It is
    // freed the next time the event loop runs.
    reply->deleteLater();
    return out;
}

// Writes raw bytes to the server and collects everything until the server closes the connection.
// It returns an empty array if connecting takes more than 10 seconds or the socket stays open past
// 20, so a caller comparing a status line fails instead of hanging. Callers must make the server
// close the connection, either with malformed input or with Connection: close.
QByteArray rawExchange(quint16 port, const QByteArray& data) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QByteArray received;
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 10000))
        return {};
    socket.write(data);
    const bool closed = QTest::qWaitFor(
        [&] {
            // readAll runs on every poll because qWaitFor spins the event loop while it waits.
            // Anything still buffered when the state turns unconnected is added on return.
            received += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        20000);
    return closed ? received + socket.readAll() : QByteArray();
}

// Compact JSON of an array or an object. Any other value goes through toObject and becomes {}.
QByteArray json(const QJsonValue& v) {
    return v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                       : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
}

// PKCE S256 challenge: the SHA-256 of the verifier in base64url without padding, which is the form
// an authorization code is bound to.
QByteArray challengeFor(const QByteArray& verifier) {
    return QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Builds an application/x-www-form-urlencoded body: pairs are joined with &, and names and values
// are percent-encoded, so a + or / in a code arrives literally. For example, {a, x+y} and {b, 1}
// give a=x%2By&b=1.
QByteArray formEncode(const QList<QPair<QString, QString>>& items) {
    QByteArray out;
    for (const auto& i : items)
        out += (out.isEmpty() ? "" : "&") + QUrl::toPercentEncoding(i.first) + '=' +
               QUrl::toPercentEncoding(i.second);
    return out;
}

} // namespace

// Test slots run in declaration order, each between init and cleanup. They share one
// QNetworkAccessManager but always get a new server.
class TestStandin : public QObject {
    Q_OBJECT

private:
    // Owned per test and reset in cleanup, so the port closes and the seeded data is gone before
    // the next init.
    std::unique_ptr<StandinServer> server;
    QNetworkAccessManager nam;

    // Builds a document URL under /prefix with the project and the default database. key= is
    // appended unless key is a null QString, so an empty but non-null key still adds the
    // parameter, and passing QString() sends no key at all.
    QUrl docs(const QString& tail, const QString& key = kKey) const {
        QUrl url(server->baseUrl() +
                 QStringLiteral("/prefix/v1/projects/proj/databases/(default)/documents") + tail);
        if (!key.isNull())
            url.setQuery(QStringLiteral("key=") + key);
        return url;
    }
    QUrl accounts(const QString& method, const QString& key = kKey) const {
        QUrl url(server->baseUrl() + QStringLiteral("/v1/accounts:") + method);
        if (!key.isNull())
            url.setQuery(QStringLiteral("key=") + key);
        return url;
    }
    // Full resource name as it appears in name fields and batchGet requests. It lacks the
    // /prefix/v1/ part of the URL path.
    QString name(const QString& path) const {
        return QStringLiteral("projects/proj/databases/(default)/documents/") + path;
    }
    Http runQuery(const QJsonObject& structuredQuery) {
        return exchange(nam, "POST", docs(QStringLiteral(":runQuery")),
                        json(QJsonObject{{"structuredQuery", structuredQuery}}));
    }

private slots:
    // The seed is loaded before listen, so the server never answers a request without data. A
    // failed load stops the test and shows the server's message.
    void init() {
        server = std::make_unique<StandinServer>();
        QString error;
        QVERIFY2(server->loadSeed(baseSeed(), &error), qPrintable(error));
        QVERIFY(server->listen());
    }
    // Destroying the server before the next init means every test starts from the seed alone.
    void cleanup() { server.reset(); }

    // Each row is a request the parser must refuse with that status: 400 for broken syntax, a
    // missing Host, a relative target or bad and conflicting lengths, 505 for an unknown HTTP
    // version, 501 for a chunked body, 413 for the huge declared length, and 431 for an oversized
    // head.
    void malformedRequestsGet400AndTheServerGoesOn_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<int>("status");
        QTest::newRow("garbage line") << QByteArray("GARBAGE\r\n\r\n") << 400;
        // The explicit size keeps the bytes after the embedded zero byte, where the plain char
        // pointer constructor would stop.
        QTest::newRow("binary") << QByteArray("\x01\x02\xff \x00 \x7f\r\n\r\n", 12) << 400;
        QTest::newRow("bad length")
            << QByteArray("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1x\r\n\r\n") << 400;
        QTest::newRow("negative length")
            << QByteArray("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: -5\r\n\r\n") << 400;
        QTest::newRow("conflicting lengths")
            << QByteArray(
                   "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab")
            << 400;
        QTest::newRow("header without colon")
            << QByteArray("GET / HTTP/1.1\r\nHost h\r\n\r\n") << 400;
        QTest::newRow("no host") << QByteArray("GET / HTTP/1.1\r\n\r\n") << 400;
        QTest::newRow("relative target")
            << QByteArray("GET media HTTP/1.1\r\nHost: h\r\n\r\n") << 400;
        QTest::newRow("version") << QByteArray("GET / HTTP/3.0\r\nHost: h\r\n\r\n") << 505;
        QTest::newRow("chunked")
            << QByteArray(
                   "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n")
            << 501;
        QTest::newRow("huge body")
            << QByteArray("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 999999999999\r\n\r\n")
            << 413;
        // This head never reaches its blank line, so the server must answer 431 from the size
        // alone, without waiting for the head to end.
        QTest::newRow("endless head")
            << QByteArray("GET / HTTP/1.1\r\nX: ") + QByteArray(70000, 'a') << 431;
    }
    // After each refusal an ordinary request must still get 200, which shows that one bad
    // connection does not stop the listener.
    void malformedRequestsGet400AndTheServerGoesOn() {
        QFETCH(QByteArray, raw);
        QFETCH(int, status);
        const QByteArray answer = rawExchange(server->port(), raw);
        QVERIFY2(answer.startsWith("HTTP/1.1 " + QByteArray::number(status) + ' '),
                 answer.constData());
        const Http after = exchange(nam, "GET", docs(QStringLiteral("/courses/a")));
        QCOMPARE(after.status, 200);
    }

    // Both requests are written at once. The second asks for Connection: close, so rawExchange
    // sees the socket close right after the second answer.
    void keepAliveAnswersPipelinedRequestsInOrder() {
        const QByteArray target =
            docs(QStringLiteral("/courses/")).toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
        const QByteArray first = target;
        // target is cut at ? so the document id and key can be written by hand after the encoded
        // path, which ends in documents/courses/.
        QByteArray raw =
            "GET " + first.left(first.indexOf('?')) + "a?key=test-key HTTP/1.1\r\nHost: h\r\n\r\n";
        raw += "GET " + first.left(first.indexOf('?')) +
               "b?key=test-key HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n";
        const QByteArray answer = rawExchange(server->port(), raw);
        QCOMPARE(answer.count("HTTP/1.1 200 OK"), 2);
        QVERIFY(answer.indexOf("courses/a\"") < answer.indexOf("courses/b\""));
        // Each answer's length is exact, so the second status line follows the first body.
        const qsizetype headEnd = answer.indexOf("\r\n\r\n") + 4;
        // Searching only up to headEnd keeps the match on the first answer's Content-Length and
        // not on the second's.
        const QRegularExpression re(QStringLiteral("Content-Length: (\\d+)"));
        const int length = re.match(QString::fromLatin1(answer.left(headEnd))).captured(1).toInt();
        QVERIFY(answer.mid(headEnd + length).startsWith("HTTP/1.1 200 OK"));
    }

    // Checks a single get, including that the stored link comes back under the server's own base
    // URL, which depends on the port chosen at listen. It also checks the 404 NOT_FOUND shape,
    // that a wrong key gets 400 INVALID_ARGUMENT, and that batchGet answers found and missing
    // entries in request order.
    void documentReadsAndKeyCheck() {
        const Http ok = exchange(nam, "GET", docs(QStringLiteral("/users/u1")));
        QCOMPARE(ok.status, 200);
        QCOMPARE(ok.object().value("name").toString(), name(QStringLiteral("users/u1")));
        const QJsonObject fields = ok.object().value("fields").toObject();
        QCOMPARE(fields.value("link").toObject().value("stringValue").toString(),
                 server->baseUrl() + QStringLiteral("/media/x"));
        // updateTime only has to be present. Its value is not compared.
        QVERIFY(!ok.object().value("updateTime").toString().isEmpty());

        const Http missing = exchange(nam, "GET", docs(QStringLiteral("/users/nobody")));
        QCOMPARE(missing.status, 404);
        QCOMPARE(missing.errorStatus(), QStringLiteral("NOT_FOUND"));

        const Http badKey =
            exchange(nam, "GET", docs(QStringLiteral("/users/u1"), QStringLiteral("wrong")));
        QCOMPARE(badKey.status, 400);
        QCOMPARE(badKey.errorStatus(), QStringLiteral("INVALID_ARGUMENT"));
        QVERIFY(badKey.errorMessage().startsWith(QStringLiteral("API key not valid")));

        const Http batch = exchange(
            nam, "POST", docs(QStringLiteral(":batchGet")),
            json(QJsonObject{{"documents", QJsonArray{name("users/u1"), name("users/zz")}}}));
        QCOMPARE(batch.status, 200);
        QCOMPARE(batch.array().size(), 2);
        QCOMPARE(batch.array()[0].toObject().value("found").toObject().value("name").toString(),
                 name(QStringLiteral("users/u1")));
        QCOMPARE(batch.array()[1].toObject().value("missing").toString(),
                 name(QStringLiteral("users/zz")));
    }

    // The rows depend on the seed's courses: their order values sort b, a, d, e, c has no order
    // field, and a, b and c have categoryId sci. As the row names state, documents lacking the
    // sorted field are left out, numbers sort before text, an equality filter combined with
    // ordering on another field needs a declared index, and only EQUAL filters are accepted.
    void runQuery_data() {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<bool>("declareIndex");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected"); // ids joined by ",", or the error status

        const QByteArray from = R"("from":[{"collectionId":"courses"}])";
        const QByteArray orderAsc =
            R"("orderBy":[{"field":{"fieldPath":"order"},"direction":"ASCENDING"}])";
        const QByteArray whereSci =
            R"("where":{"fieldFilter":{"field":{"fieldPath":"categoryId"},"op":"EQUAL","value":{"stringValue":"sci"}}})";
        QTest::newRow("order leaves out docs without the field, numbers before text")
            << "{" + from + "," + orderAsc + "}" << false << 200 << "b,a,d,e";
        QTest::newRow("descending")
            << "{" + from +
                   R"(,"orderBy":[{"field":{"fieldPath":"order"},"direction":"DESCENDING"}]})"
            << false << 200 << "e,d,a,b";
        QTest::newRow("unordered in id order") << "{" + from + "}" << false << 200 << "a,b,c,d,e";
        QTest::newRow("equality filter")
            << "{" + from + "," + whereSci + "}" << false << 200 << "a,b,c";
        // Without a declared index the server answers FAILED_PRECONDITION. The next row avoids
        // this by reloading the seed with that index.
        QTest::newRow("filter plus order needs an index")
            << "{" + from + "," + whereSci + "," + orderAsc + "}" << false << 400
            << "FAILED_PRECONDITION";
        QTest::newRow("declared index")
            << "{" + from + "," + whereSci + "," + orderAsc + "}" << true << 200 << "b,a";
        // Filtering and ordering on the same field needs no index. doubleValue 2.0 matches only a,
        // so the integer-looking seed value compares equal to a double.
        QTest::newRow("filter and order on one field")
            << "{" + from +
                   R"(,"where":{"fieldFilter":{"field":{"fieldPath":"order"},"op":"EQUAL","value":{"doubleValue":2.0}}},)" +
                   orderAsc + "}"
            << false << 200 << "a";
        QTest::newRow("no match")
            << "{" + from +
                   R"(,"where":{"fieldFilter":{"field":{"fieldPath":"categoryId"},"op":"EQUAL","value":{"stringValue":"none"}}}})"
            << false << 200 << "";
        QTest::newRow("unsupported operator")
            << "{" + from +
                   R"(,"where":{"fieldFilter":{"field":{"fieldPath":"order"},"op":"LESS_THAN","value":{"integerValue":"3"}}}})"
            << false << 400 << "INVALID_ARGUMENT";
        QTest::newRow("no collection") << QByteArray("{}") << false << 400 << "INVALID_ARGUMENT";
    }
    void runQuery() {
        QFETCH(QByteArray, query);
        QFETCH(bool, declareIndex);
        QFETCH(int, status);
        QFETCH(QString, expected);
        if (declareIndex) {
            QJsonObject seed = baseSeed();
            // An index entry lists the collection and then its fields, here categoryId then order,
            // which matches the filter and the sort of this row. Reloading replaces the running
            // server's data.
            seed.insert("indexes", QJsonArray{QJsonArray{"courses", "categoryId", "order"}});
            QVERIFY(server->loadSeed(seed));
        }
        const QJsonObject q = QJsonDocument::fromJson(query).object();
        const Http reply = runQuery(q);
        QCOMPARE(reply.status, status);
        if (status != 200) {
            QCOMPARE(reply.errorStatus(), expected);
            return;
        }
        QStringList ids;
        // Rows without a document carry only readTime. They are skipped, which is how the no match
        // row ends as an empty string.
        for (const QJsonValue& row : reply.array()) {
            QVERIFY(row.toObject().contains("readTime"));
            const QString docName =
                row.toObject().value("document").toObject().value("name").toString();
            if (!docName.isEmpty())
                ids.append(docName.section(QLatin1Char('/'), -1));
        }
        QCOMPARE(ids.join(QLatin1Char(',')), expected);
        QVERIFY(!reply.array().isEmpty()); // an empty result still carries one readTime row
    }

    // The updateMask limits the write to name and phone. name takes the sent value, phone is named
    // but absent from the sent fields so it is removed, and extra stays at its stored value even
    // though a new one was sent. The REQUEST_TIME transform stamps updatedAt with exactly the
    // commitTime the reply returns.
    void commitWithMaskPreconditionAndServerTime() {
        const QString u1 = name(QStringLiteral("users/u1"));
        const QJsonObject masked{
            {"update",
             QJsonObject{
                 {"name", u1},
                 {"fields", QJsonObject{{"name", QJsonObject{{"stringValue", "New"}}},
                                        {"extra", QJsonObject{{"stringValue", "ignored"}}}}}}},
            {"updateMask", QJsonObject{{"fieldPaths", QJsonArray{"name", "phone"}}}},
            {"updateTransforms", QJsonArray{QJsonObject{{"fieldPath", "updatedAt"},
                                                        {"setToServerValue", "REQUEST_TIME"}}}},
            {"currentDocument", QJsonObject{{"exists", true}}}};
        const Http ok = exchange(nam, "POST", docs(QStringLiteral(":commit")),
                                 json(QJsonObject{{"writes", QJsonArray{masked}}}));
        QCOMPARE(ok.status, 200);
        const QString commitTime = ok.object().value("commitTime").toString();
        QVERIFY(!commitTime.isEmpty());
        // Read straight from the server's store rather than over HTTP, so this check does not
        // depend on how GET renders fields.
        const QJsonObject after = *server->documentFields(QStringLiteral("users/u1"));
        QCOMPARE(after.value("name").toObject().value("stringValue").toString(),
                 QStringLiteral("New"));
        QVERIFY(!after.contains("phone")); // named in the mask, absent from the fields
        QCOMPARE(after.value("extra").toObject().value("stringValue").toString(),
                 QStringLiteral("kept"));
        QCOMPARE(after.value("updatedAt").toObject().value("timestampValue").toString(),
                 commitTime);

        // A failing precondition rejects the whole commit, also its earlier writes.
        const QJsonObject replace{
            {"update",
             QJsonObject{{"name", u1},
                         {"fields", QJsonObject{{"only", QJsonObject{{"booleanValue", true}}}}}}}};
        // This write requires users/ghost to exist. It fails, so the earlier replace of u1 in the
        // same commit must not be applied either.
        const QJsonObject missing{
            {"update", QJsonObject{{"name", name("users/ghost")}, {"fields", QJsonObject()}}},
            {"updateMask", QJsonObject{{"fieldPaths", QJsonArray{"name"}}}},
            {"currentDocument", QJsonObject{{"exists", true}}}};
        const Http notFound = exchange(nam, "POST", docs(QStringLiteral(":commit")),
                                       json(QJsonObject{{"writes", QJsonArray{replace, missing}}}));
        QCOMPARE(notFound.status, 404);
        QCOMPARE(notFound.errorStatus(), QStringLiteral("NOT_FOUND"));
        // extra survives only if the replace in the failed commit was not applied.
        QVERIFY(server->documentFields(QStringLiteral("users/u1"))->contains("extra"));
        QVERIFY(!server->documentFields(QStringLiteral("users/ghost")));

        // Without a mask the document is replaced.
        QCOMPARE(exchange(nam, "POST", docs(QStringLiteral(":commit")),
                          json(QJsonObject{{"writes", QJsonArray{replace}}}))
                     .status,
                 200);
        // With no mask every field is replaced, so only the one field sent remains.
        QCOMPARE(server->documentFields(QStringLiteral("users/u1"))->keys(), QStringList{"only"});

        // exists false on a document that is present gives 409.
        const QJsonObject create{{"update", QJsonObject{{"name", u1}, {"fields", QJsonObject()}}},
                                 {"currentDocument", QJsonObject{{"exists", false}}}};
        QCOMPARE(exchange(nam, "POST", docs(QStringLiteral(":commit")),
                          json(QJsonObject{{"writes", QJsonArray{create}}}))
                     .status,
                 409);

        // integerValue must hold whole-number text, so 1.5 is refused with INVALID_ARGUMENT.
        const QJsonObject badValue{
            {"update",
             QJsonObject{{"name", u1},
                         {"fields", QJsonObject{{"n", QJsonObject{{"integerValue", "1.5"}}}}}}}};
        const Http invalid = exchange(nam, "POST", docs(QStringLiteral(":commit")),
                                      json(QJsonObject{{"writes", QJsonArray{badValue}}}));
        QCOMPARE(invalid.status, 400);
        QCOMPARE(invalid.errorStatus(), QStringLiteral("INVALID_ARGUMENT"));
    }

    // The mask and precondition travel as query parameters added after key. phone is sent as 9,
    // but because it is not in the mask it keeps its seeded value 1, and the reply shows the whole
    // stored document.
    void patchChangesOnlyTheMaskedFields() {
        const QByteArray body =
            R"({"fields":{"name":{"stringValue":"P"},"phone":{"stringValue":"9"}}})";
        QUrl masked = docs(QStringLiteral("/users/u1"));
        masked.setQuery(masked.query() +
                        QStringLiteral("&updateMask.fieldPaths=name&currentDocument.exists=true"));
        const Http ok = exchange(nam, "PATCH", masked, body);
        QCOMPARE(ok.status, 200);
        const QJsonObject fields = ok.object().value("fields").toObject();
        QCOMPARE(fields.value("name").toObject().value("stringValue").toString(),
                 QStringLiteral("P"));
        QCOMPARE(fields.value("phone").toObject().value("stringValue").toString(),
                 QStringLiteral("1"));
        QCOMPARE(fields.value("extra").toObject().value("stringValue").toString(),
                 QStringLiteral("kept"));

        // With exists true on a missing document, the PATCH gets 404 and creates nothing.
        QUrl ghost = docs(QStringLiteral("/users/ghost"));
        ghost.setQuery(ghost.query() +
                       QStringLiteral("&updateMask.fieldPaths=name&currentDocument.exists=true"));
        QCOMPARE(exchange(nam, "PATCH", ghost, body).status, 404);
        QVERIFY(!server->documentFields(QStringLiteral("users/ghost")));
    }

    // Each row pairs a plain seed value with the typed value the API reports. Whole JSON numbers
    // become integerValue text and fractions become doubleValue. Objects whose only key is
    // $double, $integer or $timestamp are escapes, not maps. A timestamp with an offset is
    // reported in UTC with milliseconds, so 03:00:00.5+03:00 becomes 00:00:00.500Z.
    void typedEscapes_data() {
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("typed");
        QTest::newRow("whole number") << QByteArray("3") << QByteArray(R"({"integerValue":"3"})");
        QTest::newRow("fraction") << QByteArray("1.5") << QByteArray(R"({"doubleValue":1.5})");
        // The doubleValue is compared as 2 because a parsed JSON number keeps no trailing .0, so
        // 2.0 and 2 compare equal.
        QTest::newRow("$double") << QByteArray(R"({"$double":2.0})")
                                 << QByteArray(R"({"doubleValue":2})");
        // 12345678901234567 is above 2^53, so as a JSON number it could lose digits. $integer
        // keeps it as text on both sides.
        QTest::newRow("$integer") << QByteArray(R"({"$integer":"12345678901234567"})")
                                  << QByteArray(R"({"integerValue":"12345678901234567"})");
        QTest::newRow("$timestamp") << QByteArray(R"({"$timestamp":"2025-01-01T00:00:00Z"})")
                                    << QByteArray(R"({"timestampValue":"2025-01-01T00:00:00Z"})");
        QTest::newRow("$timestamp offset")
            << QByteArray(R"({"$timestamp":"2025-01-01T03:00:00.5+03:00"})")
            << QByteArray(R"({"timestampValue":"2025-01-01T00:00:00.500Z"})");
        QTest::newRow("null") << QByteArray("null") << QByteArray(R"({"nullValue":null})");
        QTest::newRow("empty list") << QByteArray("[]") << QByteArray(R"({"arrayValue":{}})");
        QTest::newRow("mixed list")
            << QByteArray(R"(["a",true])")
            << QByteArray(
                   R"({"arrayValue":{"values":[{"stringValue":"a"},{"booleanValue":true}]}})");
        QTest::newRow("map") << QByteArray(R"({"k":{"$double":1.0}})")
                             << QByteArray(R"({"mapValue":{"fields":{"k":{"doubleValue":1}}}})");
    }
    void typedEscapes() {
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, typed);
        // QJsonDocument holds only an array or an object at top level, so the value is wrapped in
        // brackets and taken back out. This lets bare rows such as 3 or null parse.
        const QJsonValue value = QJsonDocument::fromJson("[" + plain + "]").array().first();
        QJsonObject seed = baseSeed();
        // Replaces the collections with a single document t/d whose field f holds the row's value.
        seed.insert("collections",
                    QJsonObject{{"t", QJsonObject{{"d", QJsonObject{{"f", value}}}}}});
        QString error;
        QVERIFY2(server->loadSeed(seed, &error), qPrintable(error));
        const Http reply = exchange(nam, "GET", docs(QStringLiteral("/t/d")));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.object().value("fields").toObject().value("f").toObject(),
                 QJsonDocument::fromJson(typed).object());
        // The plain view gives back what the seed said (up to the time zone of a timestamp).
        if (!plain.contains("+03:00"))
            QCOMPARE(server->documentPlain(QStringLiteral("t/d"))->value("f"), value);
    }

    // Each seed is wrong in exactly one way. loadSeed must return false with a message and leave
    // the data already loaded in place, checked through courses/a and the API key.
    void badSeedsAreRefusedAndKeepTheOldData_data() {
        QTest::addColumn<QByteArray>("seed");
        QTest::newRow("$double text")
            << QByteArray(R"({"collections":{"t":{"d":{"f":{"$double":"x"}}}}})");
        QTest::newRow("$timestamp text")
            << QByteArray(R"({"collections":{"t":{"d":{"f":{"$timestamp":"yesterday"}}}}})");
        QTest::newRow("$integer fraction")
            << QByteArray(R"({"collections":{"t":{"d":{"f":{"$integer":"1.5"}}}}})");
        QTest::newRow("unknown escape")
            << QByteArray(R"({"collections":{"t":{"d":{"f":{"$nope":1}}}}})");
        // A document must be an object of fields, so the number 5 is refused.
        QTest::newRow("document not an object") << QByteArray(R"({"collections":{"t":{"d":5}}})");
        // This two-name index entry is refused, while the three-name entry used in runQuery is
        // accepted.
        QTest::newRow("index shape") << QByteArray(R"({"indexes":[["courses","categoryId"]]})");
        QTest::newRow("account without email") << QByteArray(R"({"accounts":[{"localId":"x"}]})");
    }
    void badSeedsAreRefusedAndKeepTheOldData() {
        QFETCH(QByteArray, seed);
        QString error;
        QVERIFY(!server->loadSeed(QJsonDocument::fromJson(seed).object(), &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(server->documentFields(QStringLiteral("courses/a")));
        QCOMPARE(server->apiKey(), kKey);
    }

    // Messages are compared as whole strings, including the detail some carry after " : ". A
    // missing key gets 403, while a wrong key gets 400.
    void accountErrors_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        const QString k = kKey;
        // Differs only in letter case from a seeded address, so this row needs e-mails to be
        // compared without regard to case.
        QTest::newRow("existing e-mail")
            << "signUp" << QByteArray(R"({"email":"Student@test.example","password":"abcdef"})")
            << k << 400 << "EMAIL_EXISTS";
        QTest::newRow("bad e-mail")
            << "signUp" << QByteArray(R"({"email":"nope","password":"abcdef"})") << k << 400
            << "INVALID_EMAIL";
        QTest::newRow("weak password")
            << "signUp" << QByteArray(R"({"email":"n@test.example","password":"abc"})") << k << 400
            << "WEAK_PASSWORD : Password should be at least 6 characters";
        QTest::newRow("no password") << "signUp" << QByteArray(R"({"email":"n@test.example"})") << k
                                     << 400 << "MISSING_PASSWORD";
        // A wrong password and an unknown address both give INVALID_LOGIN_CREDENTIALS, so the
        // message does not tell whether the address exists.
        QTest::newRow("wrong password")
            << "signInWithPassword"
            << QByteArray(R"({"email":"student@test.example","password":"bad"})") << k << 400
            << "INVALID_LOGIN_CREDENTIALS";
        QTest::newRow("unknown e-mail")
            << "signInWithPassword"
            << QByteArray(R"({"email":"who@test.example","password":"secret1"})") << k << 400
            << "INVALID_LOGIN_CREDENTIALS";
        QTest::newRow("disabled")
            << "signInWithPassword"
            << QByteArray(R"({"email":"off@test.example","password":"secret2"})") << k << 400
            << "USER_DISABLED : The user account has been disabled by an administrator.";
        QTest::newRow("reset unknown")
            << "sendOobCode"
            << QByteArray(R"({"requestType":"PASSWORD_RESET","email":"who@test.example"})") << k
            << 400 << "EMAIL_NOT_FOUND";
        // a.b.c has the three-part token shape but was not issued by the server, so it is refused.
        QTest::newRow("foreign id token")
            << "signInWithIdp"
            << json(QJsonObject{{"postBody", "id_token=a.b.c&providerId=google.com"},
                                {"requestUri", "http:"
                                               "//localhost"}})
            << k << 400
            << "INVALID_IDP_RESPONSE : Invalid Idp Response: id_token was not issued by the "
               "identity provider";
        QTest::newRow("not JSON") << "signUp" << QByteArray("email=x") << k << 400
                                  << "Invalid JSON payload received.";
        QTest::newRow("wrong key")
            << "signInWithPassword"
            << QByteArray(R"({"email":"student@test.example","password":"secret1"})") << "other"
            << 400 << "API key not valid. Please pass a valid API key.";
        QTest::newRow("no key")
            << "signInWithPassword"
            << QByteArray(R"({"email":"student@test.example","password":"secret1"})") << QString()
            << 403
            << "Method doesn't allow unregistered callers (callers without established identity). "
               "Please use API Key or other form of API consumer identity to call this API.";
    }
    // Every failure also puts the HTTP status in error.code, and none of them may record a mail.
    void accountErrors() {
        QFETCH(QString, method);
        QFETCH(QByteArray, body);
        QFETCH(QString, key);
        QFETCH(int, status);
        QFETCH(QString, message);
        const Http reply = exchange(nam, "POST", accounts(method, key), body);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.errorMessage(), message);
        QCOMPARE(reply.object().value("error").toObject().value("code").toInt(), status);
        QVERIFY(server->sentMails().isEmpty());
    }

    // Sign-up lower-cases the e-mail, tokens last 3600 seconds, and each sign-in gives a new ID
    // token. expireIdTokens makes the same token get 401, but the refresh token still works: the
    // token endpoint returns that same refresh token and a new id_token that reads with 200.
    void accountFlowWithTokensAndRefresh() {
        const Http up = exchange(
            nam, "POST", accounts(QStringLiteral("signUp")),
            R"({"email":"New@Test.example","password":"abcdef","returnSecureToken":true})");
        QCOMPARE(up.status, 200);
        QCOMPARE(up.object().value("email").toString(), QStringLiteral("new@test.example"));
        QCOMPARE(up.object().value("expiresIn").toString(), QStringLiteral("3600"));
        const QString localId = up.object().value("localId").toString();
        QVERIFY(!localId.isEmpty());

        const Http in = exchange(
            nam, "POST", accounts(QStringLiteral("signInWithPassword")),
            R"({"email":"new@test.example","password":"abcdef","returnSecureToken":true})");
        QCOMPARE(in.status, 200);
        QCOMPARE(in.object().value("localId").toString(), localId);
        const QByteArray idToken = in.object().value("idToken").toString().toUtf8();
        const QString refresh = in.object().value("refreshToken").toString();
        QVERIFY(!idToken.isEmpty() && !refresh.isEmpty() &&
                idToken != up.object().value("idToken").toString().toUtf8());

        // Reads one document with a bearer token and returns only the status: 200 for a valid
        // token, 401 for an unknown or expired one.
        auto readWith = [&](const QByteArray& token) {
            return exchange(nam, "GET", docs(QStringLiteral("/courses/a")), {},
                            {{"Authorization", "Bearer " + token}})
                .status;
        };
        QCOMPARE(readWith(idToken), 200);
        QCOMPARE(readWith("made-up"), 401);
        server->expireIdTokens();
        QCOMPARE(readWith(idToken), 401);

        // The token endpoint takes a form body instead of JSON and answers with snake_case fields
        // such as user_id and id_token.
        const Http refreshed =
            exchange(nam, "POST", QUrl(server->baseUrl() + QStringLiteral("/v1/token?key=") + kKey),
                     formEncode({{"grant_type", "refresh_token"}, {"refresh_token", refresh}}), {},
                     "application/x-www-form-urlencoded");
        QCOMPARE(refreshed.status, 200);
        QCOMPARE(refreshed.object().value("user_id").toString(), localId);
        QCOMPARE(refreshed.object().value("refresh_token").toString(), refresh);
        QCOMPARE(readWith(refreshed.object().value("id_token").toString().toUtf8()), 200);

        const Http badRefresh = exchange(
            nam, "POST", QUrl(server->baseUrl() + QStringLiteral("/v1/token?key=") + kKey),
            "grant_type=refresh_token&refresh_token=nope", {}, "application/x-www-form-urlencoded");
        QCOMPARE(badRefresh.status, 400);
        QCOMPARE(badRefresh.errorMessage(), QStringLiteral("INVALID_REFRESH_TOKEN"));

        // A reset for a known address records one entry in sentMails, addressed to the lower-cased
        // e-mail.
        const Http reset =
            exchange(nam, "POST", accounts(QStringLiteral("sendOobCode")),
                     R"({"requestType":"PASSWORD_RESET","email":"new@test.example"})");
        QCOMPARE(reset.status, 200);
        QCOMPARE(server->sentMails().size(), 1);
        QCOMPARE(server->sentMails().first().email, QStringLiteral("new@test.example"));
    }

    // Signing in twice with a freshly issued ID token for the same identity gives the same
    // localId, with isNewUser true only the first time. The final count of 3 means exactly one
    // account was added to the two the seed holds.
    void identitySignInCreatesTheAccountOnce() {
        QString firstId;
        for (int round = 0; round < 2; ++round) {
            const QString token = server->issueGoogleIdToken(0);
            const QJsonObject body{
                {"postBody", QStringLiteral("id_token=%1&providerId=google.com").arg(token)},
                {"requestUri", "http://localhost"},
                {"returnIdpCredential", true},
                {"returnSecureToken", true}};
            const Http reply =
                exchange(nam, "POST", accounts(QStringLiteral("signInWithIdp")), json(body));
            QCOMPARE(reply.status, 200);
            QCOMPARE(reply.object().value("email").toString(), QStringLiteral("g@test.example"));
            QCOMPARE(reply.object().value("displayName").toString(), QStringLiteral("Gee"));
            QCOMPARE(reply.object().value("isNewUser").toBool(), round == 0);
            if (round == 0)
                firstId = reply.object().value("localId").toString();
            QCOMPARE(reply.object().value("localId").toString(), firstId);
        }
        QCOMPARE(server->accounts().size(), 3);
    }

    // rawPlus sends the code with its + unescaped. A form decoder reads + as a space, so the code
    // no longer matches and the grant is refused.
    void tokenEndpointChecksPkce_data() {
        QTest::addColumn<QString>("verifier");
        QTest::addColumn<QString>("redirect");
        QTest::addColumn<QString>("clientId");
        QTest::addColumn<bool>("rawPlus"); // the code sent without encoding its "+"
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        const QString good = QStringLiteral("v3rifier-0123456789-abcdefghijklmnopqrstuvwxyz");
        QTest::newRow("matching verifier")
            << good << kRedirect << kClient << false << 200 << QString();
        QTest::newRow("wrong verifier")
            << good + "x" << kRedirect << kClient << false << 400 << "invalid_grant";
        QTest::newRow("no verifier")
            << QString() << kRedirect << kClient << false << 400 << "invalid_grant";
        QTest::newRow("other redirect")
            << good << kRedirect + "x" << kClient << false << 400 << "redirect_uri_mismatch";
        // An unknown client id is refused with 401 invalid_client rather than 400.
        QTest::newRow("unknown client") << good << kRedirect << "x.apps.googleusercontent.com"
                                        << false << 401 << "invalid_client";
        QTest::newRow("code not form-encoded")
            << good << kRedirect << kClient << true << 400 << "invalid_grant";
    }
    // The code is issued for the fixed client and redirect and for the challenge of the good
    // verifier, and each row then changes one field of the request. Checking that the code holds +
    // and / makes the rawPlus row meaningful.
    void tokenEndpointChecksPkce() {
        QFETCH(QString, verifier);
        QFETCH(QString, redirect);
        QFETCH(QString, clientId);
        QFETCH(bool, rawPlus);
        QFETCH(int, status);
        QFETCH(QString, error);
        const QString good = QStringLiteral("v3rifier-0123456789-abcdefghijklmnopqrstuvwxyz");
        const QString code = server->issueAuthorizationCode(
            kClient, kRedirect, QString::fromLatin1(challengeFor(good.toLatin1())), 0);
        QVERIFY(code.contains('+') && code.contains('/'));
        QList<QPair<QString, QString>> form{{"client_id", clientId},
                                            {"redirect_uri", redirect},
                                            {"grant_type", "authorization_code"}};
        if (!verifier.isEmpty())
            form.append({"code_verifier", verifier});
        QByteArray body = formEncode(form);
        // code is added last and outside formEncode so that the rawPlus row can skip the encoding.
        body += "&code=" + (rawPlus ? code.toLatin1() : QUrl::toPercentEncoding(code));
        const QUrl tokenUrl(server->baseUrl() + QStringLiteral("/token"));
        const Http reply =
            exchange(nam, "POST", tokenUrl, body, {}, "application/x-www-form-urlencoded");
        QCOMPARE(reply.status, status);
        if (status != 200) {
            QCOMPARE(reply.object().value("error").toString(), error);
            QVERIFY(!reply.object().value("error_description").toString().isEmpty());
            return;
        }
        QCOMPARE(reply.object().value("token_type").toString(), QStringLiteral("Bearer"));
        // The ID token has three base64url parts. The header and payload are decoded here without
        // checking the signature.
        const QStringList parts = reply.object().value("id_token").toString().split('.');
        QCOMPARE(parts.size(), 3);
        const QJsonObject header =
            QJsonDocument::fromJson(
                QByteArray::fromBase64(parts[0].toLatin1(), QByteArray::Base64UrlEncoding))
                .object();
        QCOMPARE(header.value("alg").toString(), QStringLiteral("RS256"));
        const QJsonObject payload =
            QJsonDocument::fromJson(
                QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding))
                .object();
        QCOMPARE(payload.value("aud").toString(), kClient);
        QCOMPARE(payload.value("email").toString(), QStringLiteral("g@test.example"));
        QCOMPARE(payload.value("name").toString(), QStringLiteral("Gee"));
        QVERIFY(payload.value("exp").toInteger() > payload.value("iat").toInteger());
        // Codes are single use.
        const Http again =
            exchange(nam, "POST", tokenUrl, body, {}, "application/x-www-form-urlencoded");
        QCOMPARE(again.status, 400);
        QCOMPARE(again.object().value("error").toString(), QStringLiteral("invalid_grant"));
    }

    // Walks the browser flow. The auth page offers links for account-0 and deny, and following
    // account-0 redirects to the redirect URI with a code and the state. That code together with
    // the verifier then gets a token. The state is sent already percent-encoded as st%2Bate and
    // must decode back to st+ate in both the approved and the denied redirect.
    void consentPageRedirectsWithCodeOrDenial() {
        const QByteArray verifier = "another-verifier-abcdefghijklmnopqrstuvwxyz-0123";
        QUrlQuery query;
        query.addQueryItem("client_id", kClient);
        // redirect_uri, scope and state are added already percent-encoded, and the query is set
        // with FullyEncoded in StrictMode, so QUrl leaves those escapes exactly as written.
        query.addQueryItem("redirect_uri", QString::fromLatin1(QUrl::toPercentEncoding(kRedirect)));
        query.addQueryItem("response_type", "code");
        query.addQueryItem("scope", "openid%20email%20profile");
        query.addQueryItem("state", "st%2Bate");
        query.addQueryItem("code_challenge", QString::fromLatin1(challengeFor(verifier)));
        query.addQueryItem("code_challenge_method", "S256");
        QUrl authUrl(server->baseUrl() + QStringLiteral("/o/oauth2/v2/auth"));
        authUrl.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);

        const Http page = exchange(nam, "GET", authUrl);
        QCOMPARE(page.status, 200);
        QVERIFY(page.headers.value("content-type").startsWith("text/html"));
        // In the HTML page an & inside an href is written as &amp;, so it is turned back before
        // the link is followed.
        const QRegularExpression href(QStringLiteral("id=\"(account-0|deny)\" href=\"([^\"]+)\""));
        QHash<QString, QString> links;
        for (auto it = href.globalMatch(QString::fromUtf8(page.body)); it.hasNext();) {
            const auto m = it.next();
            links.insert(m.captured(1),
                         m.captured(2).replace(QStringLiteral("&amp;"), QStringLiteral("&")));
        }
        // Exactly two links are expected, one for the account and one for deny.
        QCOMPARE(links.size(), 2);

        const Http approved =
            exchange(nam, "GET", QUrl(server->baseUrl() + links.value("account-0")));
        QCOMPARE(approved.status, 302);
        const QUrl location(QString::fromUtf8(approved.headers.value("location")));
        QCOMPARE(location.toString(QUrl::RemoveQuery), kRedirect);
        const QUrlQuery back(location);
        QCOMPARE(back.queryItemValue("state", QUrl::FullyDecoded), QStringLiteral("st+ate"));
        const QString code = back.queryItemValue("code", QUrl::FullyDecoded);
        // Codes from the consent page start with 4/. FullyDecoded undoes any escaping before
        // formEncode encodes the code again for the token request.
        QVERIFY(code.startsWith(QStringLiteral("4/")));

        const Http token = exchange(nam, "POST", QUrl(server->baseUrl() + QStringLiteral("/token")),
                                    formEncode({{"code", code},
                                                {"client_id", kClient},
                                                {"redirect_uri", kRedirect},
                                                {"grant_type", "authorization_code"},
                                                {"code_verifier", QString::fromLatin1(verifier)}}),
                                    {}, "application/x-www-form-urlencoded");
        QCOMPARE(token.status, 200);
        QVERIFY(!token.object().value("id_token").toString().isEmpty());

        const Http denied = exchange(nam, "GET", QUrl(server->baseUrl() + links.value("deny")));
        QCOMPARE(denied.status, 302);
        const QUrlQuery deniedQuery{QUrl(QString::fromUtf8(denied.headers.value("location")))};
        QCOMPARE(deniedQuery.queryItemValue("error"), QStringLiteral("access_denied"));
        QCOMPARE(deniedQuery.queryItemValue("state", QUrl::FullyDecoded), QStringLiteral("st+ate"));

        // Swapping only the client id for an unregistered one must make the auth page itself
        // answer 400.
        QUrl foreign = authUrl;
        QUrlQuery foreignQuery(foreign);
        foreignQuery.removeAllQueryItems("client_id");
        foreignQuery.addQueryItem("client_id", "9-other.apps.googleusercontent.com");
        foreign.setQuery(foreignQuery);
        QCOMPARE(exchange(nam, "GET", foreign).status, 400);
    }

    void mediaRanges_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentRange");
        QTest::newRow("whole") << "clip.mp4" << QByteArray("GET") << QByteArray() << 200
                               << QByteArray("0123456789") << QByteArray();
        QTest::newRow("closed range") << "clip.mp4" << QByteArray("GET") << QByteArray("bytes=2-4")
                                      << 206 << QByteArray("234") << QByteArray("bytes 2-4/10");
        QTest::newRow("open range") << "clip.mp4" << QByteArray("GET") << QByteArray("bytes=7-")
                                    << 206 << QByteArray("789") << QByteArray("bytes 7-9/10");
        QTest::newRow("suffix") << "clip.mp4" << QByteArray("GET") << QByteArray("bytes=-2") << 206
                                << QByteArray("89") << QByteArray("bytes 8-9/10");
        QTest::newRow("end past size")
            << "clip.mp4" << QByteArray("GET") << QByteArray("bytes=8-100") << 206
            << QByteArray("89") << QByteArray("bytes 8-9/10");
        QTest::newRow("unsatisfiable") << "clip.mp4" << QByteArray("GET") << QByteArray("bytes=10-")
                                       << 416 << QByteArray() << QByteArray("bytes */10");
        QTest::newRow("head") << "clip.mp4" << QByteArray("HEAD") << QByteArray() << 200
                              << QByteArray() << QByteArray();
        QTest::newRow("nested playlist") << "hls/index.m3u8" << QByteArray("GET") << QByteArray()
                                         << 200 << QByteArray("#EXTM3U\n") << QByteArray();
        // Paths that climb out of the media folder with .. or %2e%2e get 400. A symlink inside
        // media that points outside it gets 404, as if the file were absent.
        QTest::newRow("dot-dot") << "..%2Fsecret.txt" << QByteArray("GET") << QByteArray() << 400
                                 << QByteArray() << QByteArray();
        QTest::newRow("encoded dot-dot") << "%2e%2e/secret.txt" << QByteArray("GET") << QByteArray()
                                         << 400 << QByteArray() << QByteArray();
        QTest::newRow("link out of the folder") << "escape.txt" << QByteArray("GET") << QByteArray()
                                                << 404 << QByteArray() << QByteArray();
        QTest::newRow("missing") << "none.mp4" << QByteArray("GET") << QByteArray() << 404
                                 << QByteArray() << QByteArray();
    }
    // Builds a temporary folder holding the clip, a nested playlist, and a secret file beside
    // media that is reachable only through the escape.txt symlink, then points the server at
    // media.
    void mediaRanges() {
        QFETCH(QString, path);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentRange);
        QTemporaryDir dir;
        QDir(dir.path()).mkpath("media/hls");
        auto write = [&](const QString& rel, const QByteArray& data) {
            QFile f(dir.filePath(rel));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(data);
        };
        write("media/clip.mp4", "0123456789");
        write("media/hls/index.m3u8", "#EXTM3U\n");
        write("secret.txt", "secret");
        QVERIFY(QFile::link(dir.filePath("secret.txt"), dir.filePath("media/escape.txt")));
        server->setMediaDir(dir.filePath("media"));

        QList<QPair<QByteArray, QByteArray>> headers;
        if (!range.isEmpty())
            headers.append({"Range", range});
        const QUrl url =
            QUrl::fromEncoded(server->baseUrl().toLatin1() + "/media/" + path.toLatin1());
        // raw keeps the path exactly as the row wrote it. For those rows only the three status
        // digits after "HTTP/1.1 " are kept, and Connection: close lets rawExchange finish
        // reading.
        const QByteArray raw = "/media/" + path.toLatin1();
        // QUrl would tidy "..": send those paths as they are.
        const Http reply =
            path.contains("%2") || path.contains("..")
                ? Http{QByteArray(
                           rawExchange(server->port(),
                                       "GET " + raw +
                                           " HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n"))
                           .mid(9, 3)
                           .toInt(),
                       {},
                       {},
                       {}}
                : exchange(nam, method, url, {}, headers);
        QCOMPARE(reply.status, status);
        // contentRange is empty for rows with no Content-Range, and a missing header also reads as
        // empty, so this also checks that the header is absent.
        QCOMPARE(reply.headers.value("content-range"), contentRange);
        if (status >= 400)
            return;
        QCOMPARE(reply.body, body);
        // HEAD reports the full 10-byte length while sending no body.
        if (method == "HEAD")
            QCOMPARE(reply.headers.value("content-length"), QByteArray("10"));
        // The content type follows the extension: video/mp4 for .mp4 and the Apple HLS playlist
        // type for .m3u8.
        if (path.endsWith(".mp4") && status != 416)
            QCOMPARE(reply.headers.value("content-type"), QByteArray("video/mp4"));
        if (path.endsWith(".m3u8"))
            QCOMPARE(reply.headers.value("content-type"),
                     QByteArray("application/vnd.apple.mpegurl"));
    }

    // Judging by the path fragments used, a fault applies to requests whose path contains the
    // given text. A status fault with remaining 1 answers once before normal service returns. drop
    // closes without answering, so the status stays 0 and a network error is set. A second
    // setFault on the same path replaces the first, here with a 30 ms delay that still answers
    // 200.
    void faults() {
        StandinFault unavailable;
        unavailable.status = 503;
        unavailable.body = R"({"error":{"code":503,"status":"UNAVAILABLE"}})";
        unavailable.remaining = 1;
        server->setFault(QStringLiteral("/documents/courses"), unavailable);
        const Http first = exchange(nam, "GET", docs(QStringLiteral("/courses/a")));
        QCOMPARE(first.status, 503);
        QCOMPARE(first.errorStatus(), QStringLiteral("UNAVAILABLE"));
        QCOMPARE(exchange(nam, "GET", docs(QStringLiteral("/courses/a"))).status, 200);

        StandinFault drop;
        drop.drop = true;
        server->setFault(QStringLiteral("/documents/users"), drop);
        const Http dropped = exchange(nam, "GET", docs(QStringLiteral("/users/u1")));
        QCOMPARE(dropped.status, 0);
        QVERIFY(dropped.error != QNetworkReply::NoError);

        StandinFault slow;
        slow.delayMs = 30;
        server->setFault(QStringLiteral("/documents/users"), slow); // replaces the drop
        QCOMPARE(exchange(nam, "GET", docs(QStringLiteral("/users/u1"))).status, 200);
        server->clearFaults();
        // The request log holds the full path with the /prefix segment.
        QCOMPARE(server->requests().last().path,
                 QStringLiteral("/prefix/v1/projects/proj/databases/(default)/documents/users/u1"));
    }

    // Loads the demo seed file from the source tree and checks that it hangs together. Its demo
    // account can sign in and has a user document with its address and a subscription flag. At
    // least eight courses carry media links under the server's own /media/ URL, some course lists
    // qualities, the app config has banner images, and OAuth settings are present.
    void demoSeedServesItsPlatform() {
        QString error;
        QVERIFY2(server->loadSeedFile(QStringLiteral(QUORVEL_SOURCE_DIR "/standin/demo/seed.json"),
                                      &error),
                 qPrintable(error));
        const QString key = server->apiKey();
        const Http in = exchange(
            nam, "POST",
            QUrl(server->baseUrl() + QStringLiteral("/v1/accounts:signInWithPassword?key=") + key),
            R"({"email":"demo@quorvel.test","password":"demo1234","returnSecureToken":true})");
        QCOMPARE(in.status, 200);
        const QString uid = in.object().value("localId").toString();
        const auto student = server->documentPlain(QStringLiteral("users/") + uid);
        QVERIFY(student);
        QCOMPARE(student->value("email").toString(), QStringLiteral("demo@quorvel.test"));
        QCOMPARE(student->value("isSubscribed").toBool(), true);

        const QStringList courses = server->documentIds(QStringLiteral("courses"));
        QVERIFY(courses.size() >= 8);
        bool withQualities = false;
        int linked = 0; // the demo also holds a course without any link, on purpose
        for (const QString& id : courses) {
            const QJsonObject course = *server->documentPlain(QStringLiteral("courses/") + id);
            const QString mp4 = course.value("mp4Url").toString();
            const QString hls = course.value("hlsUrl").toString();
            if (!mp4.isEmpty() || !hls.isEmpty())
                ++linked;
            for (const QString& link : {mp4, hls})
                QVERIFY2(link.isEmpty() || link.startsWith(server->baseUrl() + "/media/"),
                         qPrintable(link));
            withQualities = withQualities || !course.value("qualities").toArray().isEmpty();
        }
        QVERIFY(linked >= 8);
        QVERIFY(withQualities);
        const auto settings = server->documentPlain(QStringLiteral("settings/app_config"));
        QVERIFY(settings);
        QVERIFY(!settings->value("bannerImages").toArray().isEmpty());
        QVERIFY(!server->oauthClientId().isEmpty());
        QVERIFY(!server->oauthAccounts().isEmpty());
    }

    // Runs the server executable as a child with port 0, reads its first stdout line to learn the
    // address, reads a document from it, and checks the client config file it wrote. terminate
    // must then end it with a normal exit and exit code 0.
    void programServesUntilTerminated() {
        QTemporaryDir dir;
        QFile seed(dir.filePath("seed.json"));
        QVERIFY(seed.open(QIODevice::WriteOnly));
        seed.write(QJsonDocument(baseSeed()).toJson());
        seed.close();
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        process.setProcessEnvironment(env);
        const QString configPath = dir.filePath("client.json");
        process.start(QStringLiteral(QUORVEL_STANDIN_EXE),
                      {"--seed", seed.fileName(), "--port", "0", "--write-config", configPath});
        QVERIFY(process.waitForStarted());
        // Waits for a whole line or for the child to end, so a child that dies at start fails at
        // the line check instead of waiting out the full 30 seconds.
        QVERIFY(QTest::qWaitFor(
            [&] { return process.canReadLine() || process.state() == QProcess::NotRunning; },
            30000));
        const QString line = QString::fromUtf8(process.readLine()).trimmed();
        // Only a loopback address is accepted. The captured base URL is reused for the request,
        // the link check and the config comparison.
        const QRegularExpression re(QStringLiteral("^listening on (http://127\\.0\\.0\\.1:\\d+)$"));
        const auto m = re.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        // This path has no /prefix segment, unlike the URLs docs builds, and it must still reach
        // u1.
        const Http reply = exchange(
            nam, "GET",
            QUrl(m.captured(1) +
                 QStringLiteral(
                     "/v1/projects/proj/databases/(default)/documents/users/u1?key=test-key")));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.object()
                     .value("fields")
                     .toObject()
                     .value("link")
                     .toObject()
                     .value("stringValue")
                     .toString(),
                 m.captured(1) + QStringLiteral("/media/x"));
        QFile configFile(configPath);
        QVERIFY(configFile.open(QIODevice::ReadOnly));
        const QJsonObject config = QJsonDocument::fromJson(configFile.readAll()).object();
        QCOMPARE(config.value("firestoreBaseUrl").toString(), m.captured(1));
        QCOMPARE(config.value("apiKey").toString(), kKey);
        QCOMPARE(config.value("googleClientId").toString(), kClient);
        process.terminate();
        QVERIFY(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
    }
};

// Runs the tests without a GUI application object, since only network and process event loops are
// needed.
QTEST_GUILESS_MAIN(TestStandin)
#include "tst_standin.moc"
