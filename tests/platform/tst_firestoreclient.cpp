/*
 * Tests FirestoreClient against a local StandinServer that is seeded afresh for each test. It
 * covers the typed value codec in FirestoreValue, the HTTP shape of reads, queries and writes, and
 * how malformed answers, service errors and timeouts become Error values. It also covers the disk
 * cache that answers when the server is unreachable, bearer tokens from a token provider, bad
 * configuration, and the thread on which answers arrive. init starts the server with users/u1 and
 * courses c1 and c2, then points the process-wide client at it, and cleanup undoes the client-wide
 * settings before destroying the context, server and home. Each operation reports through a
 * callback captured by an Answer, and tests poll with QTRY_VERIFY because replies are only
 * processed while the event loop spins.
 */
#include "platform/FirestoreClient.h"
#include "platform/FirestoreValue.h"
#include "platform/NetworkError.h"
#include "StandinServer.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <memory>
#include <thread>

namespace {

const QString kKey = QStringLiteral("test-key-123");
const QString kProject = QStringLiteral("demo-project");

// Collects the one answer of an operation.
template <typename T> struct Answer {
    // got holds the one result. calls counts how often the callback fired, so tests can assert it
    // fired exactly once. thread records which thread it fired on.
    std::optional<T> got;
    int calls = 0;
    QThread* thread = nullptr;
    std::function<void(T)> fn() {
        // The lambda captures this, so the Answer must outlive the operation it was handed to. The
        // tests wait on got before the Answer leaves scope.
        return [this](T v) {
            got.emplace(std::move(v));
            ++calls;
            thread = QThread::currentThread();
        };
    }
};

using DocAnswer = Answer<Result<std::optional<FirestoreDocument>>>;
using QueryAnswer = Answer<Result<QList<FirestoreDocument>>>;
using WriteAnswer = Answer<VoidResult>;

// The seed shape that StandinServer::loadSeed takes: the same key and project the client is
// configured with, plus collections of documents written as plain JSON.
QJsonObject seedWith(const QJsonObject& collections) {
    return QJsonObject{{"apiKey", kKey}, {"projectId", kProject}, {"collections", collections}};
}

// Starts from the built-in config so every other field keeps its default. Only the key, the
// project and the service address are pointed at the local server.
ClientConfig configFor(const QString& base) {
    ClientConfig c = ClientConfig::builtIn();
    c.apiKey = kKey;
    c.projectId = kProject;
    c.firestoreBaseUrl = QUrl(base);
    return c;
}

// Compact JSON text gives an exact string to compare. Qt writes object keys sorted, so the key
// order in expectations is alphabetical.
QString compact(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Failure text for QVERIFY2 messages, made of the error's domain and description. It is empty when
// the result is ok.
template <typename T> QString why(const Result<T>& r) {
    return r.ok() ? QString() : r.error().domain + QLatin1Char(' ') + r.error().description;
}

// Invalid JSON gives an empty object instead of an error, so a mistyped data row would decode as
// {}.
QJsonObject parseObject(const QString& text) {
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

} // namespace

class TestFirestoreClient : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<StandinServer> m_server;
    // The receiver object passed to each operation. answersArriveOnTheContextThread shows that
    // answers are delivered on its thread.
    std::unique_ptr<QObject> m_context;
    // All tests share one process-wide instance. A configure, setTokenProvider or setTimeout call
    // made in one test stays in effect until init or cleanup resets it.
    FirestoreClient& client() { return FirestoreClient::shared(); }

    // Replaces any previous server. It returns false if the seed is refused or listening fails,
    // which then fails init.
    bool startServer(const QJsonObject& collections) {
        m_server = std::make_unique<StandinServer>();
        QString error;
        if (!m_server->loadSeed(seedWith(collections), &error)) {
            qWarning() << error;
            return false;
        }
        return m_server->listen();
    }

    // Counts only database API calls. Other paths, such as the accounts signUp used to get a
    // token, are left out.
    QList<StandinRequest> databaseRequests() const {
        QList<StandinRequest> out;
        for (const StandinRequest& r : m_server->requests()) {
            if (r.path.contains(QLatin1String("/v1/projects/")))
                out.append(r);
        }
        return out;
    }

private slots:
    void init() {
        // Each test gets a new home, context and server, so no document, request log or cache file
        // is left over from an earlier test.
        m_home = std::make_unique<TempHome>();
        m_context = std::make_unique<QObject>();
        // c1 has order 2 and c2 has order 1. An ordered query must therefore return c2 first,
        // which is the reverse of id order.
        QVERIFY(startServer(QJsonObject{
            {"users", QJsonObject{{"u1", QJsonObject{{"name", "Salma"}, {"extra", "keep"}}}}},
            {"courses", QJsonObject{{"c1", QJsonObject{{"title", "A"}, {"order", 2}}},
                                    {"c2", QJsonObject{{"title", "B"}, {"order", 1}}}}}}));
        // configure runs after listen because baseUrl is only known once the server is listening.
        FirestoreClient::configure(configFor(m_server->baseUrl()));
        // An empty provider means requests carry no Authorization header, which
        // requestsCarryKeyPrefixAndQuery checks.
        FirestoreClient::setTokenProvider({});
        FirestoreClient::setTimeout(15000);
    }

    void cleanup() {
        // The provider and timeout are reset before the context and server go away. The bearer
        // test's provider captures locals by reference and must not outlive them.
        FirestoreClient::setTokenProvider({});
        FirestoreClient::setTimeout(15000);
        m_context.reset();
        m_server.reset();
        m_home.reset();
    }

    // ---- the typed value codec ----

    void decodeValues_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QVariant>("expected");
        // Builds the expected fallback for input the decoder cannot map: a FirestoreOtherValue
        // tagged invalid that keeps the whole typed object, so the input is kept instead of
        // dropped.
        const auto other = [](const char* text) {
            return QVariant::fromValue(FirestoreOtherValue{QStringLiteral("invalid"),
                                                           parseObject(QString::fromUtf8(text))});
        };
        QTest::newRow("text") << R"({"stringValue":"مرحبا"})" << QVariant(QStringLiteral("مرحبا"));
        QTest::newRow("empty text") << R"({"stringValue":""})" << QVariant(QString(""));
        QTest::newRow("boolean") << R"({"booleanValue":true})" << QVariant(true);
        // The integer arrives as JSON text and must come back as qint64. 12345678901 is above the
        // 32-bit int range.
        QTest::newRow("big integer text")
            << R"({"integerValue":"12345678901"})" << QVariant::fromValue<qint64>(12345678901LL);
        QTest::newRow("negative integer")
            << R"({"integerValue":"-7"})" << QVariant::fromValue<qint64>(-7);
        // A bare JSON number is accepted as an integerValue too.
        QTest::newRow("integer as number")
            << R"({"integerValue":42})" << QVariant::fromValue<qint64>(42);
        QTest::newRow("integer with letters")
            << R"({"integerValue":"12a"})" << other(R"({"integerValue":"12a"})");
        // Twenty nines exceed the qint64 maximum of about 9.2e18, so the value falls back to
        // "other" instead of wrapping around.
        QTest::newRow("integer overflow") << R"({"integerValue":"99999999999999999999"})"
                                          << other(R"({"integerValue":"99999999999999999999"})");
        // 2.0 must decode as double, not as an integer. The metaType comparison in decodeValues
        // tells the two apart.
        QTest::newRow("double whole") << R"({"doubleValue":2.0})" << QVariant(2.0);
        // JSON has no infinity, so non-finite doubles travel as text.
        QTest::newRow("double infinity") << R"({"doubleValue":"-Infinity"})"
                                         << QVariant(-std::numeric_limits<double>::infinity());
        // Digits past milliseconds are dropped, so .123456789 becomes 123 ms.
        QTest::newRow("timestamp nanoseconds")
            << R"({"timestampValue":"2025-01-01T10:00:00.123456789Z"})"
            << QVariant(QDateTime(QDate(2025, 1, 1), QTime(10, 0, 0, 123), Qt::UTC));
        // The offset is applied: 12:30 at +02:30 is 10:00 UTC.
        QTest::newRow("timestamp offset")
            << R"({"timestampValue":"2025-01-01T12:30:00+02:30"})"
            << QVariant(QDateTime(QDate(2025, 1, 1), QTime(10, 0), Qt::UTC));
        // A day the calendar does not have is refused instead of being rolled into the next month.
        QTest::newRow("timestamp impossible day")
            << R"({"timestampValue":"2025-02-30T00:00:00Z"})"
            << other(R"({"timestampValue":"2025-02-30T00:00:00Z"})");
        QTest::newRow("null") << R"({"nullValue":null})" << QVariant();
        // An arrayValue without a values key is an empty list. In the same way, a mapValue without
        // fields is an empty map.
        QTest::newRow("empty array") << R"({"arrayValue":{}})" << QVariant(QVariantList());
        QTest::newRow("mixed array")
            << R"({"arrayValue":{"values":[{"stringValue":"a"},{"integerValue":"1"}]}})"
            << QVariant(QVariantList{QStringLiteral("a"), QVariant::fromValue<qint64>(1)});
        QTest::newRow("empty map") << R"({"mapValue":{}})" << QVariant(QVariantMap());
        QTest::newRow("nested map")
            << R"({"mapValue":{"fields":{"k":{"mapValue":{"fields":{"b":{"booleanValue":false}}}}}}})"
            << QVariant(QVariantMap{{"k", QVariantMap{{"b", false}}}});
        QTest::newRow("bytes") << R"({"bytesValue":"AQID"})"
                               << QVariant(QByteArray("\x01\x02\x03"));
        // References are not resolved. They are kept as an "other" value tagged referenceValue
        // that holds the path text.
        QTest::newRow("reference") << R"({"referenceValue":"projects/p/databases/d/documents/a/b"})"
                                   << QVariant::fromValue(FirestoreOtherValue{
                                          QStringLiteral("referenceValue"),
                                          QStringLiteral("projects/p/databases/d/documents/a/b")});
        QTest::newRow("unknown kind") << R"({"fancyValue":1})" << other(R"({"fancyValue":1})");
        // A typed value must have exactly one kind key. Two kind keys are ambiguous, so the value
        // falls back to "other".
        QTest::newRow("two kinds") << R"({"stringValue":"a","booleanValue":true})"
                                   << other(R"({"stringValue":"a","booleanValue":true})");
        // Kinds are never coerced: the text "true" is not a boolean.
        QTest::newRow("boolean as text")
            << R"({"booleanValue":"true"})" << other(R"({"booleanValue":"true"})");
    }
    void decodeValues() {
        QFETCH(QString, typed);
        QFETCH(QVariant, expected);
        const QVariant got = FirestoreValue::decode(parseObject(typed));
        // Comparing metaType first catches pairs that QVariant equality treats as equal, such as
        // 2.0 and 2, or an int and a qint64.
        QCOMPARE(got.metaType(), expected.metaType());
        QCOMPARE(got, expected);
    }

    void encodeValues_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected"); // empty: must be refused
        QTest::newRow("qint64") << QVariant::fromValue<qint64>(12345678901LL)
                                << R"({"integerValue":"12345678901"})";
        // A plain int is written as integer text, the same way as qint64.
        QTest::newRow("int") << QVariant(7) << R"({"integerValue":"7"})";
        QTest::newRow("bool") << QVariant(false) << R"({"booleanValue":false})";
        QTest::newRow("double") << QVariant(2.5) << R"({"doubleValue":2.5})";
        // NaN has no JSON number form, so it is written as the text NaN.
        QTest::newRow("nan") << QVariant(std::nan("")) << R"({"doubleValue":"NaN"})";
        QTest::newRow("text") << QVariant(QStringLiteral("نص")) << R"({"stringValue":"نص"})";
        QTest::newRow("null") << QVariant() << R"({"nullValue":null})";
        // Milliseconds are kept and zero-padded to three digits: 89 ms becomes .089.
        QTest::newRow("time with ms")
            << QVariant(QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7, 89), Qt::UTC))
            << R"({"timestampValue":"2025-03-04T05:06:07.089Z"})";
        // Times are converted to UTC: 05:00 at +3600 seconds is 04:00Z.
        QTest::newRow("time in another zone")
            << QVariant(QDateTime(QDate(2025, 3, 4), QTime(5, 0), Qt::OffsetFromUTC, 3600))
            << R"({"timestampValue":"2025-03-04T04:00:00Z"})";
        QTest::newRow("text list")
            << QVariant(QStringList{"a", "b"})
            << R"({"arrayValue":{"values":[{"stringValue":"a"},{"stringValue":"b"}]}})";
        QTest::newRow("empty list") << QVariant(QVariantList()) << R"({"arrayValue":{}})";
        QTest::newRow("map") << QVariant(QVariantMap{{"n", 1}})
                             << R"({"mapValue":{"fields":{"n":{"integerValue":"1"}}}})";
        // serverTimestamp is only a marker, turned into a transform by mergeWrite. encode refuses
        // it as a value, whether it stands alone or is nested in a list.
        QTest::newRow("server timestamp alone") << FirestoreValue::serverTimestamp() << "";
        QTest::newRow("server timestamp in a list")
            << QVariant(QVariantList{FirestoreValue::serverTimestamp()}) << "";
        QTest::newRow("unsupported type") << QVariant(QUrl("https://x.example")) << "";
        // The largest quint64 is above the qint64 maximum, so it cannot be an integerValue and is
        // refused.
        QTest::newRow("unsigned too big")
            << QVariant::fromValue<quint64>(std::numeric_limits<quint64>::max()) << "";
        QTest::newRow("invalid time") << QVariant(QDateTime()) << "";
    }
    void encodeValues() {
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        QString reason;
        const auto got = FirestoreValue::encode(value, &reason);
        // A refusal must come with a reason, so callers can report why a value was rejected.
        if (expected.isEmpty()) {
            QVERIFY(!got);
            QVERIFY(!reason.isEmpty());
            return;
        }
        QVERIFY2(got, qPrintable(reason));
        QCOMPARE(compact(*got), expected);
    }

    void fieldPathQuoting_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // In these rows a name passes unchanged when it has only ASCII letters, digits and
        // underscores and does not start with a digit. A leading digit, a dash, a dot or a
        // non-ASCII letter makes it backquoted.
        QTest::newRow("simple") << "updatedAt"
                                << "updatedAt";
        QTest::newRow("underscore") << "_is_active2"
                                    << "_is_active2";
        QTest::newRow("leading digit") << "1st"
                                       << "`1st`";
        QTest::newRow("dash") << "a-b"
                              << "`a-b`";
        QTest::newRow("dot") << "a.b"
                             << "`a.b`";
        // The name a`b\c becomes `a\`b\\c`: each backquote and backslash gets a backslash in front
        // of it, and then the whole name is backquoted.
        QTest::newRow("backtick and backslash") << "a`b\\c"
                                                << "`a\\`b\\\\c`";
        QTest::newRow("arabic") << "اسم"
                                << "`اسم`";
    }
    void fieldPathQuoting() {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(FirestoreValue::quoteFieldPathSegment(name), expected);
    }

    // Every kind written through a merge and read back from the stand-in comes back the same.
    void valuesRoundTripThroughTheService() {
        // big is above 2^53, where a double no longer holds every integer, so it survives only if
        // carried as integer text. whole (3.0) must come back as a double, and dashed-key is a
        // name that quoteFieldPathSegment backquotes.
        const QVariantMap fields{
            {"text", QStringLiteral("نص عربي")},
            {"flag", true},
            {"big", QVariant::fromValue<qint64>(9007199254740993LL)},
            {"real", 2.25},
            {"whole", 3.0},
            {"when", QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58, 500), Qt::UTC)},
            {"nothing", QVariant()},
            {"list", QVariantList{QStringLiteral("a"), QVariant::fromValue<qint64>(2), false}},
            {"map", QVariantMap{{"inner", QVariantMap{{"x", QStringLiteral("y")}}}}},
            {"dashed-key", QStringLiteral("quoted")},
        };
        WriteAnswer write;
        client().mergeWrite("things", "t1", fields, m_context.get(), write.fn());
        // Spins the event loop until the callback fires, because the network reply is processed
        // only there.
        QTRY_VERIFY(write.got);
        QVERIFY2(write.got->ok(), qPrintable(why(*write.got)));

        DocAnswer read;
        client().getDocument("things", "t1", m_context.get(), read.fn());
        QTRY_VERIFY(read.got);
        QVERIFY(read.got->ok());
        QVERIFY(read.got->value().has_value());
        const FirestoreDocument& doc = *read.got->value();
        QCOMPARE(doc.id, QStringLiteral("t1"));
        // The resource name joins the configured project, the (default) database, the collection
        // and the id.
        QCOMPARE(doc.name,
                 QStringLiteral("projects/demo-project/databases/(default)/documents/things/t1"));
        // keys() of a QVariantMap comes sorted, so equal lists mean the same set of fields. The
        // null field must come back as a key, not be left out.
        QCOMPARE(doc.fields.keys(), fields.keys());
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            QCOMPARE(doc.fields.value(it.key()).metaType(), it.value().metaType());
            QCOMPARE(doc.fields.value(it.key()), it.value());
        }
    }

    // ---- request shapes ----

    void requestsCarryKeyPrefixAndQuery() {
        // A base address with a path prefix keeps it in front of every call.
        FirestoreClient::configure(configFor(m_server->baseUrl() + QStringLiteral("/db/")));
        // The filter value is non-ASCII text, which the request check below expects to arrive
        // unchanged as a stringValue.
        FirestoreQuery query;
        query.collection = "courses";
        query.filterField = "categoryId";
        query.filterValue = QStringLiteral("علمي");
        query.orderBy = "order";
        QueryAnswer answer;
        // The query's result is not checked here, only the request it sent.
        client().runQuery(query, m_context.get(), answer.fn());
        QTRY_VERIFY(answer.got);
        DocAnswer doc;
        client().getDocument("users", "u1", m_context.get(), doc.fn());
        QTRY_VERIFY(doc.got);
        QVERIFY(doc.got->ok() && doc.got->value());

        const auto requests = databaseRequests();
        // Exactly two database calls were made, so there were no retries or extra requests.
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].method, QByteArray("POST"));
        // The base address ends in a slash, yet the path begins /db/v1 with no doubled slash.
        QCOMPARE(
            requests[0].path,
            QStringLiteral("/db/v1/projects/demo-project/databases/(default)/documents:runQuery"));
        // The API key goes in the query string as key=..., and with no token provider no
        // Authorization header is sent.
        QCOMPARE(requests[0].query, QStringLiteral("key=") + kKey);
        QVERIFY(requests[0].header("Authorization").isEmpty());
        const QJsonObject sq =
            QJsonDocument::fromJson(requests[0].body).object().value("structuredQuery").toObject();
        // from names only the collection id, so the compact text has no other keys.
        QCOMPARE(compact(sq.value("from").toArray().first().toObject()),
                 QStringLiteral(R"({"collectionId":"courses"})"));
        const QJsonObject filter = sq.value("where").toObject().value("fieldFilter").toObject();
        QCOMPARE(filter.value("op").toString(), QStringLiteral("EQUAL"));
        QCOMPARE(filter.value("field").toObject().value("fieldPath").toString(),
                 QStringLiteral("categoryId"));
        QCOMPARE(filter.value("value").toObject().value("stringValue").toString(),
                 QStringLiteral("علمي"));
        const QJsonObject order = sq.value("orderBy").toArray().first().toObject();
        // orderBy is sent as ASCENDING, since the query sets no direction.
        QCOMPARE(order.value("direction").toString(), QStringLiteral("ASCENDING"));
        QCOMPARE(order.value("field").toObject().value("fieldPath").toString(),
                 QStringLiteral("order"));

        QCOMPARE(requests[1].method, QByteArray("GET"));
        QCOMPARE(
            requests[1].path,
            QStringLiteral("/db/v1/projects/demo-project/databases/(default)/documents/users/u1"));
    }

    // The client keeps the order the service returns (c2, with order 1, first) instead of
    // re-sorting the documents.
    void queryKeepsTheServiceOrder() {
        FirestoreQuery query;
        query.collection = "courses";
        query.orderBy = "order";
        QueryAnswer answer;
        client().runQuery(query, m_context.get(), answer.fn());
        QTRY_VERIFY(answer.got);
        QVERIFY(answer.got->ok());
        QCOMPARE(answer.got->value().size(), 2);
        QCOMPARE(answer.got->value()[0].id, QStringLiteral("c2"));
        QCOMPARE(answer.got->value()[1].id, QStringLiteral("c1"));

        // A collection with no documents gives a successful empty list, not an error.
        FirestoreQuery empty;
        empty.collection = "nothing_here";
        QueryAnswer none;
        client().runQuery(empty, m_context.get(), none.fn());
        QTRY_VERIFY(none.got);
        QVERIFY(none.got->ok());
        QVERIFY(none.got->value().isEmpty());
    }

    // ---- writes ----

    void mergeKeepsUnnamedFieldsAndSetsServerTime() {
        // Five seconds of slack, so a server stamp slightly earlier than the test's own clock
        // reading still passes.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-5);
        WriteAnswer write;
        client().mergeWrite(
            "users", "u1",
            {{"name", QStringLiteral("Huda")}, {"updatedAt", FirestoreValue::serverTimestamp()}},
            m_context.get(), write.fn());
        QTRY_VERIFY(write.got);
        QVERIFY(write.got->ok());
        // documentFields reads the stored typed fields straight from the server, without going
        // through the client.
        const auto typed = m_server->documentFields("users/u1");
        QVERIFY(typed);
        QCOMPARE(typed->value("name").toObject().value("stringValue").toString(),
                 QStringLiteral("Huda"));
        // extra is not named in the write, and the merge keeps it.
        QCOMPARE(typed->value("extra").toObject().value("stringValue").toString(),
                 QStringLiteral("keep"));
        const auto stamp = FirestoreValue::parseTimestamp(
            typed->value("updatedAt").toObject().value("timestampValue").toString());
        QVERIFY(stamp);
        QVERIFY(*stamp >= before);

        // The marker travels as a transform, never as a value, and outside the mask.
        const QJsonObject w = QJsonDocument::fromJson(databaseRequests().last().body)
                                  .object()
                                  .value("writes")
                                  .toArray()
                                  .first()
                                  .toObject();
        QCOMPARE(compact(w.value("updateMask").toObject()),
                 QStringLiteral(R"({"fieldPaths":["name"]})"));
        QCOMPARE(compact(w.value("updateTransforms").toArray().first().toObject()),
                 QStringLiteral(R"({"fieldPath":"updatedAt","setToServerValue":"REQUEST_TIME"})"));
        // There is no currentDocument precondition, so a merge may create a missing document, as
        // the next step shows.
        QVERIFY(!w.contains("currentDocument"));

        // A merge onto a missing document creates it.
        WriteAnswer create;
        client().mergeWrite("users", "fresh", {{"name", QStringLiteral("N")}}, m_context.get(),
                            create.fn());
        QTRY_VERIFY(create.got);
        QVERIFY(create.got->ok());
        QVERIFY(m_server->documentFields("users/fresh"));
    }

    // Unlike mergeWrite, updateFields requires the document to exist.
    void updateOfMissingDocumentFailsNotFound() {
        WriteAnswer write;
        client().updateFields("users", "ghost", {{"name", QStringLiteral("X")}}, m_context.get(),
                              write.fn());
        QTRY_VERIFY(write.got);
        QVERIFY(!write.got->ok());
        const Error& e = write.got->error();
        QCOMPARE(e.domain, QStringLiteral("database"));
        // code carries the HTTP status, and status carries the service's status name.
        QCOMPARE(e.code, 404);
        QCOMPARE(e.status, QStringLiteral("NOT_FOUND"));
        QVERIFY(!e.description.isEmpty());
        // The description carries no resource path beginning with projects/.
        QVERIFY(!e.description.contains("projects/"));
        QVERIFY(!m_server->documentFields("users/ghost"));

        // On an existing document only the named field changes.
        WriteAnswer update;
        client().updateFields("users", "u1", {{"name", QStringLiteral("Y")}}, m_context.get(),
                              update.fn());
        QTRY_VERIFY(update.got);
        QVERIFY(update.got->ok());
        const auto plain = m_server->documentPlain("users/u1");
        QVERIFY(plain);
        // documentPlain gives the stored fields as plain JSON. Compact keys are sorted, so extra
        // comes before name.
        QCOMPARE(compact(*plain), QStringLiteral(R"({"extra":"keep","name":"Y"})"));
    }

    // A read of a missing document succeeds with no value, and the callback still fires only once.
    void missingDocumentIsNoError() {
        DocAnswer answer;
        client().getDocument("users", "nobody", m_context.get(), answer.fn());
        QTRY_VERIFY(answer.got);
        QVERIFY(answer.got->ok());
        QVERIFY(!answer.got->value().has_value());
        QCOMPARE(answer.calls, 1);
    }

    // The client must refuse each row before sending anything: an empty id, an id with a slash,
    // "..", an id wrapped in double underscores, an empty field name, or a value that encode
    // cannot handle.
    void refusedWritesNeverReachTheService_data() {
        QTest::addColumn<QString>("documentId");
        QTest::addColumn<QVariantMap>("fields");
        QTest::newRow("empty id") << "" << QVariantMap{{"a", 1}};
        QTest::newRow("slash in id") << "u1/secret" << QVariantMap{{"a", 1}};
        QTest::newRow("dot dot") << ".." << QVariantMap{{"a", 1}};
        QTest::newRow("reserved id") << "__x__" << QVariantMap{{"a", 1}};
        QTest::newRow("empty field name") << "u1" << QVariantMap{{"", 1}};
        QTest::newRow("unsupported value") << "u1" << QVariantMap{{"a", QUrl("https://x.example")}};
    }
    void refusedWritesNeverReachTheService() {
        QFETCH(QString, documentId);
        QFETCH(QVariantMap, fields);
        WriteAnswer write;
        client().mergeWrite("users", documentId, fields, m_context.get(), write.fn());
        QTRY_VERIFY(write.got);
        QVERIFY(!write.got->ok());
        // Every refusal here uses the INVALID_ARGUMENT status.
        QCOMPARE(write.got->error().status, QStringLiteral("INVALID_ARGUMENT"));
        DocAnswer read;
        // The read is a probe. For an invalid id it must fail as well, while for u1 (the field
        // rows) it is a real request.
        client().getDocument("users", documentId, m_context.get(), read.fn());
        QTRY_VERIFY(read.got);
        if (documentId != QLatin1String("u1"))
            QVERIFY(!read.got->ok());
        // Whatever the id was, u1 must still lack the field a.
        QVERIFY(!m_server->documentPlain("users/u1")->contains("a"));
        QVERIFY(databaseRequests().size() <= 1); // at most the valid read of u1
    }

    // ---- bad answers ----

    void malformedAnswersBecomeClearErrors_data() {
        QTest::addColumn<bool>("query");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        // An HTML body with no JSON in it, served with a text/html type.
        const QByteArray html = "<html><body>Bad Gateway</body></html>";
        QTest::newRow("read: html 200") << false << 200 << html << QByteArray("text/html");
        QTest::newRow("read: empty 200")
            << false << 200 << QByteArray() << QByteArray("application/json");
        QTest::newRow("read: array 200")
            << false << 200 << QByteArray("[]") << QByteArray("application/json");
        // A document object without a name gives no id, so it counts as malformed.
        QTest::newRow("read: no name")
            << false << 200 << QByteArray(R"({"fields":{}})") << QByteArray("application/json");
        QTest::newRow("read: html 404") << false << 404 << html << QByteArray("text/html");
        QTest::newRow("query: html 200") << true << 200 << html << QByteArray("text/html");
        QTest::newRow("query: object 200")
            << true << 200 << QByteArray("{}") << QByteArray("application/json");
        // The query answer must be an array of objects, so a bare number as an element is
        // malformed.
        QTest::newRow("query: bad element")
            << true << 200 << QByteArray("[1]") << QByteArray("application/json");
        QTest::newRow("query: document without name")
            << true << 200 << QByteArray(R"([{"document":{"fields":{}}}])")
            << QByteArray("application/json");
        QTest::newRow("query: html 502") << true << 502 << html << QByteArray("text/html");
    }
    void malformedAnswersBecomeClearErrors() {
        QFETCH(bool, query);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        StandinFault fault;
        fault.status = status;
        fault.body = body;
        fault.contentType = contentType;
        // The fault is matched on a path fragment: :runQuery catches the query, and
        // /documents/users/ catches the read of u1.
        m_server->setFault(query ? ":runQuery" : "/documents/users/", fault);
        std::optional<Error> error;
        if (query) {
            QueryAnswer answer;
            FirestoreQuery q;
            q.collection = "courses";
            client().runQuery(q, m_context.get(), answer.fn());
            QTRY_VERIFY(answer.got);
            QVERIFY(!answer.got->ok());
            error = answer.got->error();
        } else {
            DocAnswer answer;
            client().getDocument("users", "u1", m_context.get(), answer.fn());
            QTRY_VERIFY(answer.got);
            QVERIFY(!answer.got->ok()); // an html 404 is no "missing document" either
            error = answer.got->error();
        }
        // Malformed answers keep the HTTP code but have no status name. The description is the
        // client's own text, not the body.
        QCOMPARE(error->domain, QStringLiteral("database"));
        QCOMPARE(error->code, status);
        QVERIFY(error->status.isEmpty());
        QVERIFY(!error->description.isEmpty());
        QVERIFY(!error->description.contains("html"));
    }

    void serviceErrorBodiesKeepTheirStatus_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("wrappedInArray");
        QTest::newRow("permission") << 403 << "PERMISSION_DENIED" << false;
        QTest::newRow("unauthenticated") << 401 << "UNAUTHENTICATED" << false;
        // The query endpoint can return its error wrapped in an array. This row sends the same
        // error object inside one.
        QTest::newRow("index missing, streamed") << 400 << "FAILED_PRECONDITION" << true;
        QTest::newRow("unavailable") << 503 << "UNAVAILABLE" << false;
    }
    void serviceErrorBodiesKeepTheirStatus() {
        QFETCH(int, status);
        QFETCH(QString, name);
        QFETCH(bool, wrappedInArray);
        // The message carries a resource path. The checks below confirm that neither the path nor
        // the message wording reaches the description.
        const QJsonObject error{
            {"error", QJsonObject{{"code", status},
                                  {"message", "Missing or insufficient permissions for "
                                              "projects/demo-project/databases/(default)"},
                                  {"status", name}}}};
        StandinFault fault;
        fault.status = status;
        fault.body = wrappedInArray ? QJsonDocument(QJsonArray{error}).toJson()
                                    : QJsonDocument(error).toJson();
        m_server->setFault(":runQuery", fault);
        QueryAnswer answer;
        FirestoreQuery q;
        q.collection = "courses";
        client().runQuery(q, m_context.get(), answer.fn());
        QTRY_VERIFY(answer.got);
        QVERIFY(!answer.got->ok());
        const Error& e = answer.got->error();
        QCOMPARE(e.domain, QStringLiteral("database"));
        QCOMPARE(e.code, status);
        QCOMPARE(e.status, name);
        QVERIFY(!e.description.isEmpty());
        QVERIFY(!e.description.contains("projects/"));
        QVERIFY(!e.description.contains("Missing"));
    }

    void slowServiceTimesOut() {
        // A 300 ms timeout against a 3 s delay. The answer must be a network kTimedOut, and calls
        // stays at 1, so the late reply does not answer a second time.
        FirestoreClient::setTimeout(300);
        StandinFault slow;
        slow.delayMs = 3000;
        m_server->setFault("/documents/users/u1", slow);
        DocAnswer answer;
        client().getDocument("users", "u1", m_context.get(), answer.fn());
        QTRY_VERIFY_WITH_TIMEOUT(answer.got, 10000);
        QVERIFY(!answer.got->ok());
        QCOMPARE(answer.got->error().domain, QStringLiteral("network"));
        QCOMPARE(answer.got->error().code, NetworkError::kTimedOut);
        QCOMPARE(answer.calls, 1);
    }

    // ---- the disk cache ----

    void cacheAnswersWhenTheServiceIsGone() {
        // Fills the cache with three answers from the live server: a found document, a missing
        // document and an ordered query.
        DocAnswer first;
        client().getDocument("users", "u1", m_context.get(), first.fn());
        QTRY_VERIFY(first.got);
        QVERIFY(first.got->ok());
        DocAnswer missing;
        client().getDocument("users", "nobody", m_context.get(), missing.fn());
        QTRY_VERIFY(missing.got);
        FirestoreQuery q;
        q.collection = "courses";
        q.orderBy = "order";
        QueryAnswer list;
        client().runQuery(q, m_context.get(), list.fn());
        QTRY_VERIFY(list.got);
        QVERIFY(list.got->ok());

        // An HTTP error answer of the service is passed on, not covered by the cache.
        StandinFault unavailable;
        // A 503 with a service error body, returned while the server is still reachable.
        unavailable.status = 503;
        unavailable.body = R"({"error":{"code":503,"message":"down","status":"UNAVAILABLE"}})";
        m_server->setFault("/documents/users/u1", unavailable);
        DocAnswer refused;
        client().getDocument("users", "u1", m_context.get(), refused.fn());
        QTRY_VERIFY(refused.got);
        QVERIFY(!refused.got->ok());
        QCOMPARE(refused.got->error().status, QStringLiteral("UNAVAILABLE"));

        // Closing the server turns later calls into transport failures, which is when cached
        // answers are used.
        m_server->close();
        DocAnswer offline;
        client().getDocument("users", "u1", m_context.get(), offline.fn());
        QTRY_VERIFY_WITH_TIMEOUT(offline.got, 10000);
        QVERIFY2(offline.got->ok(), qPrintable(why(*offline.got)));
        QVERIFY(offline.got->value());
        // The cached answer decodes to the seeded name.
        QCOMPARE(offline.got->value()->fields.value("name").toString(), QStringLiteral("Salma"));

        // A remembered not-found replays as well: ok with no value.
        DocAnswer offlineMissing;
        client().getDocument("users", "nobody", m_context.get(), offlineMissing.fn());
        QTRY_VERIFY_WITH_TIMEOUT(offlineMissing.got, 10000);
        QVERIFY(offlineMissing.got->ok());
        QVERIFY(!offlineMissing.got->value());

        QueryAnswer offlineList;
        client().runQuery(q, m_context.get(), offlineList.fn());
        QTRY_VERIFY_WITH_TIMEOUT(offlineList.got, 10000);
        QVERIFY(offlineList.got->ok());
        // The cached query keeps the service's order, with c2 first.
        QCOMPARE(offlineList.got->value().size(), 2);
        QCOMPARE(offlineList.got->value()[0].id, QStringLiteral("c2"));

        // A read never answered before has nothing to fall back on; writes never do.
        DocAnswer never;
        client().getDocument("users", "other", m_context.get(), never.fn());
        QTRY_VERIFY_WITH_TIMEOUT(never.got, 10000);
        QVERIFY(!never.got->ok());
        // An id never read before has no cache entry, so the transport error is passed on.
        QVERIFY(never.got->error().isNetwork());
        WriteAnswer write;
        client().mergeWrite("users", "u1", {{"name", "Z"}}, m_context.get(), write.fn());
        QTRY_VERIFY_WITH_TIMEOUT(write.got, 10000);
        QVERIFY(!write.got->ok());
        // Writes are never answered from the cache, so the transport error reaches the caller.
        QVERIFY(write.got->error().isNetwork());

        // Nothing secret is stored.
        for (const QFileInfo& f :
             QDir(FirestoreClient::cacheDirectory()).entryInfoList(QDir::Files)) {
            // Each cache file is read whole and must not contain the API key, which every request
            // carries in its query string.
            QFile file(f.absoluteFilePath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(!file.readAll().contains(kKey.toUtf8()));
        }
    }

    void corruptCacheEntryIsIgnoredAndReplaced() {
        DocAnswer first;
        client().getDocument("users", "u1", m_context.get(), first.fn());
        QTRY_VERIFY(first.got);
        const QDir dir(FirestoreClient::cacheDirectory());
        const QStringList files = dir.entryList(QDir::Files);
        // One read leaves exactly one cache file, so the test can find it without knowing how it
        // is named.
        QCOMPARE(files.size(), 1);
        const QString path = dir.absoluteFilePath(files.first());
        // Overwrites that one file in place with the given bytes.
        const auto corrupt = [&](const QByteArray& bytes) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        };

        // A good answer replaces a corrupt entry.
        corrupt("{not json");
        DocAnswer second;
        client().getDocument("users", "u1", m_context.get(), second.fn());
        QTRY_VERIFY(second.got);
        QVERIFY(second.got->ok());
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            // After the good answer, the file parses as a JSON object again.
            QVERIFY(QJsonDocument::fromJson(f.readAll()).isObject());
        }

        // Without the service, a corrupt entry (bad file, or a stored answer that no longer
        // reads) gives the transport error and is removed.
        m_server->close();
        // The second entry is well-formed JSON but records a path other than the request's, with
        // an answer that holds no document name.
        const QList<QByteArray> bad{
            "garbage",
            R"({"version":1,"method":"GET","path":"elsewhere","bodyHash":"","status":200,"answer":"{}"})",
        };
        for (const QByteArray& bytes : bad) {
            corrupt(bytes);
            DocAnswer offline;
            client().getDocument("users", "u1", m_context.get(), offline.fn());
            QTRY_VERIFY_WITH_TIMEOUT(offline.got, 10000);
            QVERIFY(!offline.got->ok());
            QVERIFY(offline.got->error().isNetwork());
            // The bad entry is deleted, not kept for the next read.
            QVERIFY(!QFile::exists(path));
        }
    }

    // ---- authorization ----

    void bearerTokenFromTheProvider_data() {
        // The ways the provider hands over the token: at once, on a later turn of the event loop,
        // from a std::thread, or as empty text.
        QTest::addColumn<QString>("how");
        QTest::newRow("at once") << "sync";
        QTest::newRow("later") << "later";
        QTest::newRow("from another thread") << "thread";
        QTest::newRow("empty token") << "empty";
    }
    void bearerTokenFromTheProvider() {
        QFETCH(QString, how);
        // A real ID token of the stand-in's accounts service.
        QNetworkAccessManager nam;
        // Gets a real token through a signUp on the same server, so the Authorization value sent
        // later can be compared exactly.
        QUrl url(m_server->baseUrl() + "/v1/accounts:signUp");
        url.setQuery("key=" + kKey);
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply* reply =
            nam.post(request, QJsonDocument(QJsonObject{{"email", "t@example.org"},
                                                        {"password", "secret-pass"},
                                                        {"returnSecureToken", true}})
                                  .toJson());
        QSignalSpy done(reply, &QNetworkReply::finished);
        QVERIFY(done.wait(5000));
        const QString token =
            QJsonDocument::fromJson(reply->readAll()).object().value("idToken").toString();
        reply->deleteLater();
        QVERIFY(!token.isEmpty());

        // Threads started by the provider are joined after the answer arrives. A std::thread
        // destroyed while still joinable would terminate the process.
        std::vector<std::thread> threads;
        // how is captured by value and the rest by reference. token and threads outlive the
        // provider's calls because the test waits for the answer before leaving scope.
        FirestoreClient::setTokenProvider([&, how](std::function<void(const QString&)> give) {
            if (how == "sync")
                give(token);
            else if (how == "empty")
                give(QString());
            else if (how == "later")
                QTimer::singleShot(0, [give, token] { give(token); });
            else
                threads.emplace_back([give, token] { give(token); });
        });
        DocAnswer answer;
        client().getDocument("users", "u1", m_context.get(), answer.fn());
        QTRY_VERIFY(answer.got);
        for (auto& t : threads)
            t.join();
        QVERIFY2(answer.got->ok(), qPrintable(why(*answer.got)));
        // The operation answers exactly once, whichever way the token arrived.
        QCOMPARE(answer.calls, 1);
        const QByteArray sent = databaseRequests().last().header("Authorization");
        // An empty token means no Authorization header at all, not an empty Bearer value.
        QCOMPARE(sent, how == "empty" ? QByteArray() : "Bearer " + token.toUtf8());
    }

    void silentTokenProviderTimesOut() {
        FirestoreClient::setTimeout(200);
        // The provider never calls give. The client's timeout covers the wait for a token too, so
        // the read fails with kTimedOut after 200 ms and no request is sent.
        FirestoreClient::setTokenProvider([](std::function<void(const QString&)>) {});
        DocAnswer answer;
        client().getDocument("users", "u1", m_context.get(), answer.fn());
        QTRY_VERIFY(answer.got);
        QVERIFY(!answer.got->ok());
        QCOMPARE(answer.got->error().code, NetworkError::kTimedOut);
        QCOMPARE(answer.calls, 1);
        QVERIFY(databaseRequests().isEmpty());
    }

    // ---- configuration and threads ----

    void badConfigurationFailsEveryOperation_data() {
        QTest::addColumn<QString>("problem");
        QTest::newRow("no project id") << "project";
        QTest::newRow("no key") << "key";
        QTest::newRow("unreadable configuration") << "invalid";
        QTest::newRow("bad service address") << "address";
    }
    void badConfigurationFailsEveryOperation() {
        QFETCH(QString, problem);
        // Each row breaks one thing: an empty project id, an empty key, a config error text, or an
        // address that is not http.
        ClientConfig config = configFor(m_server->baseUrl());
        if (problem == "project")
            config.projectId.clear();
        else if (problem == "key")
            config.apiKey.clear();
        else if (problem == "invalid")
            config.error = QStringLiteral("ملف الإعدادات ليس كائن JSON صالحاً");
        else
            config.firestoreBaseUrl = QUrl("ftp://127.0.0.1/");
        LogCapture log;
        FirestoreClient::configure(config);
        // isConfigured is true even for a broken config, because configure was called. The fault
        // is reported separately through configurationProblem.
        QVERIFY(FirestoreClient::isConfigured());
        const QString text = FirestoreClient::configurationProblem();
        QVERIFY(!text.isEmpty());

        DocAnswer read;
        client().getDocument("users", "u1", m_context.get(), read.fn());
        QueryAnswer query;
        FirestoreQuery q;
        q.collection = "courses";
        client().runQuery(q, m_context.get(), query.fn());
        WriteAnswer write;
        client().updateFields("users", "u1", {{"a", 1}}, m_context.get(), write.fn());
        // All three operations start before the wait, so each one fails on its own without sending
        // a request.
        QTRY_VERIFY(read.got && query.got && write.got);
        // Each error has the config domain and exactly the text that configurationProblem returns.
        for (const Error& e : {read.got->error(), query.got->error(), write.got->error()}) {
            QCOMPARE(e.domain, QStringLiteral("config"));
            QCOMPARE(e.description, text);
        }
        QVERIFY(!read.got->ok() && !query.got->ok() && !write.got->ok());
        QVERIFY(databaseRequests().isEmpty());
        // The problem is logged once, not once per failed operation.
        QCOMPARE(log.count(text), 1);
    }

    // Answers are delivered on the context's thread, whatever thread the call was made from.
    void answersArriveOnTheContextThread() {
        QThread worker;
        worker.start();
        // The context has no parent, because Qt cannot move a QObject that has a parent to another
        // thread. It is freed with deleteLater on the worker.
        auto* context = new QObject;
        context->moveToThread(&worker);
        DocAnswer fromMain;
        client().getDocument("users", "u1", context, fromMain.fn());
        QTRY_VERIFY(fromMain.got);
        QCOMPARE(fromMain.thread, &worker);
        QVERIFY(fromMain.got->ok());

        // Called on the worker thread itself.
        DocAnswer fromWorker;
        // Runs the call inside the worker's event loop, so the calling thread is the worker
        // itself.
        QMetaObject::invokeMethod(context, [&, context] {
            client().getDocument("users", "u1", context, fromWorker.fn());
        });
        QTRY_VERIFY(fromWorker.got);
        QCOMPARE(fromWorker.thread, &worker);
        QVERIFY(fromWorker.got->ok());

        // The deleteLater is queued to the worker before quit, so the context is destroyed on its
        // own thread.
        QMetaObject::invokeMethod(context, &QObject::deleteLater);
        worker.quit();
        worker.wait();
    }
};

// QCoreApplication is enough here: the client needs an event loop and networking but no widgets.
QTEST_GUILESS_MAIN(TestFirestoreClient)
#include "tst_firestoreclient.moc"
