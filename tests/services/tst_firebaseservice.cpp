/*
 * Exercises FirebaseService against a StandinServer seeded per test with Firestore-style
 * collections. The tests check how raw documents map to user, course, PDF, question and settings
 * models, and which key wins when camelCase and snake_case spellings both appear. They also check
 * how list reads filter by category and order, when they retry without ordering, how the settings
 * lookup falls through documents, and exactly what writes send. Every call reports through a
 * callback tied to m_context and is turned into a value by the slot/waitFor helpers. init() builds
 * a fresh home, server and client configuration for each test, so seeds, faults and request logs
 * never carry over.
 */
#include "models/AppConstants.h"
#include "services/FirebaseService.h"
#include "platform/FirestoreClient.h"
#include "platform/FirestoreValue.h"
#include "StandinServer.h"
#include "TestSupport.h"
#include "StandinClient.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <algorithm>
#include <memory>

namespace {

// The same key and project are seeded into the server and handed to the client configuration in
// init().
const QString kKey = QStringLiteral("gateway-key");
const QString kProject = QStringLiteral("gateway-project");
// Category texts used both as stored categoryId values and as filter arguments. kScience1 is the
// one filtered on; kLiterary1 is a second category that must be left out.
const QString kScience1 = QStringLiteral("توجيهي علمي فصل اول");
const QString kLiterary1 = QStringLiteral("توجيهي ادبي فصل اول");

// A shared, initially empty optional for a callback to fill. Sharing keeps it alive if the
// callback runs after the waiting frame has returned.
template <typename T> std::shared_ptr<std::optional<T>> slot() {
    return std::make_shared<std::optional<T>>();
}

// Polls for up to 10 s with events running and returns false on timeout. Most callers ignore that
// result and check the optional instead.
template <typename T> bool waitFor(const std::shared_ptr<std::optional<T>>& s) {
    return QTest::qWaitFor([&] { return s->has_value(); }, 10000);
}

// The outcome of a list read, reduced to what the tables compare.
struct ListOutcome {
    // ok mirrors Result::ok(); ids are filled only on success, and error only on failure.
    bool ok = false;
    QStringList ids;
    Error error;
};

// Reduces any list result to document ids in the returned order, so one table can compare courses,
// PDFs and questions alike.
template <typename T> ListOutcome outcomeOf(const Result<QList<T>>& r) {
    ListOutcome o;
    o.ok = r.ok();
    if (r.ok()) {
        for (const T& item : r.value())
            o.ids.append(item.id());
    } else {
        o.error = r.error();
    }
    return o;
}

// Serialises arrays and objects compactly so JSON values compare as text. Any other value goes
// through toObject() and prints as an empty object.
QString compact(const QJsonValue& v) {
    return QString::fromUtf8(v.isArray()
                                 ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                                 : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
}

// Invalid JSON yields an empty object, which would quietly seed an empty document. In the seeds,
// {"$double":…} stores a double and {"$timestamp":…} a timestamp, as the checks below show.
QJsonObject json(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Joins name, HLS and MP4 links with '|' so a missing part shows as an empty slot: a quality with
// only a name prints as "720p||".
QString qualityText(const QualityItem& q) {
    return q.qualityName() + QLatin1Char('|') + q.hlsUrl() + QLatin1Char('|') + q.mp4Url();
}

} // namespace

// m_service lives for the whole run, while the home, server and client configuration are rebuilt
// for each test.
class TestFirebaseService : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<StandinServer> m_server;
    std::unique_ptr<QObject> m_context;
    FirebaseService m_service;

    // Replaces the server's data with the given collections and composite indexes, then clears the
    // request log so the counts in each test start after seeding. A rejected seed is logged and
    // reported as false.
    bool load(const QJsonObject& collections, const QJsonArray& indexes = {}) {
        QString error;
        const bool ok = m_server->loadSeed(QJsonObject{{"apiKey", kKey},
                                                       {"projectId", kProject},
                                                       {"collections", collections},
                                                       {"indexes", indexes}},
                                           &error);
        if (!ok)
            qWarning() << error;
        m_server->clearRequests();
        return ok;
    }

    // Keeps only structured queries, recognised by the ":runQuery" path suffix; document reads and
    // writes are left out.
    QList<StandinRequest> queries() const {
        QList<StandinRequest> out;
        for (const StandinRequest& r : m_server->requests()) {
            if (r.path.endsWith(QLatin1String(":runQuery")))
                out.append(r);
        }
        return out;
    }

    // Picks the fetch by collection name; any name other than courses or pdf_files goes to
    // questions. The result is absent when no answer came within waitFor's limit.
    std::optional<ListOutcome> readList(const QString& collection,
                                        const std::optional<QString>& category) {
        auto out = slot<ListOutcome>();
        if (collection == QLatin1String("courses"))
            m_service.fetchCourses(category, m_context.get(),
                                   [out](Result<QList<CourseModel>> r) { *out = outcomeOf(r); });
        else if (collection == QLatin1String("pdf_files"))
            m_service.fetchPdfFiles(category, m_context.get(),
                                    [out](Result<QList<PdfFileModel>> r) { *out = outcomeOf(r); });
        else
            m_service.fetchQuestions(
                category, m_context.get(),
                [out](Result<QList<QuestionModel>> r) { *out = outcomeOf(r); });
        waitFor(out);
        return *out;
    }

    // Reads every course without a category and keeps the whole Result so callers can inspect the
    // models.
    std::optional<Result<QList<CourseModel>>> courses() {
        auto out = slot<Result<QList<CourseModel>>>();
        m_service.fetchCourses(std::nullopt, m_context.get(),
                               [out](Result<QList<CourseModel>> r) { out->emplace(r); });
        waitFor(out);
        return *out;
    }

    // Absent: no answer; an answer holding no record is a present empty optional.
    std::optional<std::optional<AppSettingsModel>> settings() {
        auto out = slot<std::optional<AppSettingsModel>>();
        m_service.fetchAppSettings(m_context.get(),
                                   [out](std::optional<AppSettingsModel> s) { out->emplace(s); });
        waitFor(out);
        return *out;
    }

    // A missing document comes back as success with an empty optional, not as an error (see
    // fetchUserMissingOrFailing).
    std::optional<Result<std::optional<UserModel>>> user(const QString& uid) {
        auto out = slot<Result<std::optional<UserModel>>>();
        m_service.fetchUser(uid, m_context.get(),
                            [out](Result<std::optional<UserModel>> r) { out->emplace(r); });
        waitFor(out);
        return *out;
    }

    // The op receives the completion callback and passes it on to the service call it wraps; this
    // helper then waits for that callback.
    std::optional<VoidResult>
    waitWrite(const std::function<void(std::function<void(VoidResult)>)>& op) {
        auto out = slot<VoidResult>();
        op([out](VoidResult r) { out->emplace(r); });
        waitFor(out);
        return *out;
    }

private slots:
    // The server must be listening before the client configuration is built from it.
    void init() {
        m_home = std::make_unique<TempHome>();
        m_context = std::make_unique<QObject>();
        m_server = std::make_unique<StandinServer>();
        QVERIFY(m_server->listen());
        FirestoreClient::configure(
            standinClientConfig(*m_server, kKey, kProject, StandinServices::database));
        // The gateway's own step 0 leaves an existing configuration alone.
        FirebaseService::configureIfNeeded();
        // An empty text means no configuration problem was found.
        QVERIFY(FirestoreClient::configurationProblem().isEmpty());
    }

    // Releases in reverse order of creation: the context first, so pending answers are dropped,
    // then the server, then the temporary home.
    void cleanup() {
        m_context.reset();
        m_server.reset();
        m_home.reset();
    }

    // ---- student documents ----

    void userKeyTable_data() {
        QTest::addColumn<QJsonObject>("doc");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("subscribed");
        QTest::addColumn<QStringList>("categories");
        const QStringList none;
        // Unknown keys only: all text fields are empty, role falls back to "student", and the user
        // is not subscribed.
        QTest::newRow("only unknown keys") << QJsonObject{{"unrelated", 1}} << ""
                                        << ""
                                        << ""
                                        << "student"
                                        << "" << false << none;
        // The uid stored inside the document is ignored; the model's uid comes from the document
        // id, as checked in userKeyTable.
        QTest::newRow("full record")
            << json(R"({"uid":"someone-else","name":"سلمى","email":"s@example.org",
                        "phone":"0599000000","role":"admin","category":"توجيهي علمي فصل اول",
                        "isSubscribed":true,"subscribedCategories":["a","b"],
                        "createdAt":{"$timestamp":"2025-01-01T00:00:00Z"}})")
            << "سلمى"
            << "s@example.org"
            << "0599000000"
            << "admin" << kScience1 << true << QStringList{"a", "b"};
        QTest::newRow("only snake subscribed") << json(R"({"is_subscribed":true})") << ""
                                               << ""
                                               << ""
                                               << "student"
                                               << "" << true << none;
        QTest::newRow("camel false wins")
            << json(R"({"isSubscribed":false,"is_subscribed":true})") << ""
            << ""
            << ""
            << "student"
            << "" << false << none;
        // The text "true" is not a boolean, so it is skipped and the snake_case key decides.
        QTest::newRow("text does not count")
            << json(R"({"isSubscribed":"true","is_subscribed":true})") << ""
            << ""
            << ""
            << "student"
            << "" << true << none;
        QTest::newRow("number one") << json(R"({"isSubscribed":1})") << ""
                                    << ""
                                    << ""
                                    << "student"
                                    << "" << true << none;
        // 0 is a valid false, so is_subscribed is never consulted.
        QTest::newRow("number zero wins")
            << json(R"({"isSubscribed":0,"is_subscribed":true})") << ""
            << ""
            << ""
            << "student"
            << "" << false << none;
        // Only 0 and 1 are read as booleans. 2 is skipped like a wrong type, which lets
        // is_subscribed decide.
        QTest::newRow("number two does not count")
            << json(R"({"isSubscribed":2,"is_subscribed":true})") << ""
            << ""
            << ""
            << "student"
            << "" << true << none;
        // A double 1.0 counts like the integer 1.
        QTest::newRow("double one") << json(R"({"isSubscribed":{"$double":1.0}})") << ""
                                    << ""
                                    << ""
                                    << "student"
                                    << "" << true << none;
        // A present empty role is kept instead of the "student" default.
        QTest::newRow("empty role wins") << json(R"({"role":""})") << ""
                                         << ""
                                         << ""
                                         << ""
                                         << "" << false << none;
        // A numeric phone is not turned into text, and a null name reads as empty.
        QTest::newRow("phone as number") << json(R"({"phone":599000000,"name":null})") << ""
                                         << ""
                                         << ""
                                         << "student"
                                         << "" << false << none;
        QTest::newRow("empty list wins")
            << json(R"({"subscribedCategories":[],"subscribed_categories":["a"]})") << ""
            << ""
            << ""
            << "student"
            << "" << false << none;
        // A list holding any non-text entry is rejected whole rather than filtered, so the
        // snake_case list is used instead.
        QTest::newRow("number among texts")
            << json(R"({"subscribedCategories":["a",5],"subscribed_categories":["b"]})") << ""
            << ""
            << ""
            << "student"
            << "" << false << QStringList{"b"};
    }
    // A student document that exists but has no fields gives no record.
    void userDocumentWithoutFieldsGivesNoRecord() {
        QVERIFY(load(QJsonObject{{"users", QJsonObject{{"u1", QJsonObject()}}}}));
        const auto got = user("u1");
        QVERIFY(got);
        QVERIFY(got->ok());
        QVERIFY(!got->value().has_value());
    }

    // QTEST compares each model field with the column of the same name in the current row.
    void userKeyTable() {
        QFETCH(QJsonObject, doc);
        QVERIFY(load(QJsonObject{{"users", QJsonObject{{"u1", doc}}}}));
        const auto got = user("u1");
        QVERIFY(got);
        QVERIFY(got->ok());
        QVERIFY(got->value().has_value());
        const UserModel& u = *got->value();
        QCOMPARE(u.uid(), QStringLiteral("u1"));
        QTEST(u.name, "name");
        QTEST(u.email, "email");
        QTEST(u.phone, "phone");
        QTEST(u.role, "role");
        QTEST(u.category, "category");
        QTEST(u.isSubscribed, "subscribed");
        QTEST(u.subscribedCategories, "categories");
        // The model's timestamps stay unset after a read, even for the full record, which stores
        // createdAt.
        QVERIFY(!u.createdAt && !u.updatedAt);
    }

    // A missing document is success with no record; a refused read is a failure carrying the HTTP
    // code and the status text from the error body.
    void fetchUserMissingOrFailing() {
        QVERIFY(load(QJsonObject{{"users", QJsonObject{{"u1", QJsonObject{{"name", "x"}}}}}}));
        const auto missing = user("nobody");
        QVERIFY(missing);
        QVERIFY(missing->ok());
        QVERIFY(!missing->value().has_value());

        StandinFault fault;
        fault.status = 403;
        fault.body = R"({"error":{"code":403,"message":"denied","status":"PERMISSION_DENIED"}})";
        // The fault is keyed on the document path, so only reads of u1 are refused, after the
        // "nobody" read above.
        m_server->setFault("/users/u1", fault);
        const auto refused = user("u1");
        QVERIFY(refused);
        QVERIFY(!refused->ok());
        QCOMPARE(refused->error().code, 403);
        QCOMPARE(refused->error().status, QStringLiteral("PERMISSION_DENIED"));
    }

    // Saving twice over a seeded document must merge. Keys the save does not name keep their
    // stored values ("extra", and "createdAt" despite the model carrying its own). The document
    // stays unique, and updatedAt comes from the server rather than from the model.
    void saveUserMergesExactlyNineKeys() {
        const QJsonObject seed = json(R"({"users":{"u1":{"extra":"keep","name":"old",
                              "createdAt":{"$timestamp":"2024-05-05T00:00:00Z"}}}})");
        QVERIFY(load(seed));
        UserModel u(QStringLiteral("u1"), QStringLiteral("هدى"), QStringLiteral("h@example.org"),
                    QStringLiteral("0591"), QStringLiteral("student"), kScience1, true,
                    QStringList{kScience1}, QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC),
                    QDateTime(QDate(2020, 1, 2), QTime(0, 0), Qt::UTC));
        // The second round saves a changed name, showing that a repeated save updates in place
        // instead of adding a document.
        for (int round = 0; round < 2; ++round) {
            const auto r =
                waitWrite([&](auto done) { m_service.saveUser(u, m_context.get(), done); });
            QVERIFY(r);
            QVERIFY(r->ok());
            u.name = QStringLiteral("هدى ٢");
        }
        QCOMPARE(m_server->documentIds("users"), QStringList{"u1"});
        const auto typed = m_server->documentFields("users/u1");
        QVERIFY(typed);
        QStringList keys = typed->keys();
        keys.sort();
        // Eleven keys: the nine the save names, plus "createdAt" and "extra" left over from the
        // seed.
        QCOMPARE(keys,
                 (QStringList{"category", "createdAt", "email", "extra", "isSubscribed", "name",
                              "phone", "role", "subscribedCategories", "uid", "updatedAt"}));
        QCOMPARE(compact(typed->value("createdAt")),
                 QStringLiteral(R"({"timestampValue":"2024-05-05T00:00:00Z"})"));
        QCOMPARE(compact(typed->value("extra")), QStringLiteral(R"({"stringValue":"keep"})"));
        QCOMPARE(typed->value("name").toObject().value("stringValue").toString(),
                 QStringLiteral("هدى ٢"));
        QCOMPARE(compact(typed->value("isSubscribed")), QStringLiteral(R"({"booleanValue":true})"));
        QCOMPARE(
            compact(typed->value("subscribedCategories")),
            compact(QJsonObject{
                {"arrayValue",
                 QJsonObject{{"values", QJsonArray{QJsonObject{{"stringValue", kScience1}}}}}}}));
        QVERIFY(typed->value("updatedAt").toObject().contains("timestampValue"));
        // The stored updatedAt must not be the model's own value.
        QVERIFY(typed->value("updatedAt").toObject().value("timestampValue").toString() !=
                QStringLiteral("2020-01-02T00:00:00Z"));

        // The write names nine keys: eight values and the server-time transform.
        const QJsonObject write = QJsonDocument::fromJson(m_server->requests().last().body)
                                      .object()
                                      .value("writes")
                                      .toArray()
                                      .first()
                                      .toObject();
        // Field keys of the update plus the paths of its transforms give every key the write
        // names.
        QStringList written = write.value("update").toObject().value("fields").toObject().keys();
        for (const QJsonValue& t : write.value("updateTransforms").toArray())
            written.append(t.toObject().value("fieldPath").toString());
        written.sort();
        QCOMPARE(written, (QStringList{"category", "email", "isSubscribed", "name", "phone", "role",
                                       "subscribedCategories", "uid", "updatedAt"}));
        // No currentDocument precondition is sent, so the same write works whether or not the
        // document exists, as saveUserCreatesAMissingDocument shows.
        QVERIFY(!write.contains("currentDocument"));
    }

    // Starting with no collections at all, a save creates users/new-uid, which then reads back;
    // the empty category list round-trips as empty.
    void saveUserCreatesAMissingDocument() {
        QVERIFY(load(QJsonObject()));
        const UserModel u(QStringLiteral("new-uid"), "N", "n@example.org", "", "student", "", false,
                          {});
        const auto r = waitWrite([&](auto done) { m_service.saveUser(u, m_context.get(), done); });
        QVERIFY(r && r->ok());
        const auto back = user("new-uid");
        QVERIFY(back && back->ok() && back->value());
        QCOMPARE(back->value()->email, QStringLiteral("n@example.org"));
        QVERIFY(back->value()->subscribedCategories.isEmpty());
    }

    // Only the named keys and updatedAt may change. "extra", with its nested map, and every other
    // field must compare equal before and after.
    void updateUserFieldsChangesOnlyNamedFields() {
        const QJsonObject seed = json(R"({"users":{"u1":{"name":"old","phone":"1","category":"c",
                              "email":"e@example.org","role":"student","isSubscribed":true,
                              "extra":{"nested":1}}}})");
        QVERIFY(load(seed));
        const QJsonObject before = *m_server->documentFields("users/u1");
        const QVariantMap fields{{"name", QStringLiteral("جديد")},
                                 {"phone", QStringLiteral("0599")},
                                 {"category", kLiterary1},
                                 {"updatedAt", QStringLiteral("the caller's own value")}};
        const auto r = waitWrite(
            [&](auto done) { m_service.updateUserFields("u1", fields, m_context.get(), done); });
        QVERIFY(r);
        QVERIFY(r->ok());
        const QJsonObject after = *m_server->documentFields("users/u1");
        QStringList changed;
        for (const QString& key : after.keys()) {
            if (before.value(key) != after.value(key))
                changed.append(key);
        }
        // QJsonObject::keys() is sorted, so the expected list is in alphabetical order.
        QCOMPARE(changed, (QStringList{"category", "name", "phone", "updatedAt"}));
        QCOMPARE(after.value("name").toObject().value("stringValue").toString(),
                 QStringLiteral("جديد"));
        QVERIFY(after.value("updatedAt").toObject().contains("timestampValue"));

        // Updating a missing document fails with NOT_FOUND and 404 and must not create it, unlike
        // saveUser.
        const auto missing = waitWrite(
            [&](auto done) { m_service.updateUserFields("ghost", fields, m_context.get(), done); });
        QVERIFY(missing);
        QVERIFY(!missing->ok());
        QCOMPARE(missing->error().status, QStringLiteral("NOT_FOUND"));
        QCOMPARE(missing->error().code, 404);
        QVERIFY(!m_server->documentFields("users/ghost"));
    }

    // ---- catalogue and library ----

    void courseKeyTable_data() {
        // Course rows follow the same precedence rules as the user table. kept is false when the
        // document is inactive and must be left out of the list.
        QTest::addColumn<QJsonObject>("doc");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("categoryId");
        QTest::addColumn<QString>("hls");
        QTest::addColumn<QString>("mp4");
        QTest::addColumn<QString>("thumb");
        QTest::addColumn<bool>("isFree");
        QTest::addColumn<qint64>("order");
        QTest::addColumn<QStringList>("qualities");
        const QStringList none;
        QTest::newRow("camel keys")
            << json(R"({"title":"T","description":"D","categoryId":"C","hlsUrl":"h",
                        "mp4Url":"m","thumbnailUrl":"t","isFree":true,"order":3})")
            << true << "T"
            << "C"
            << "h"
            << "m"
            << "t" << true << qint64(3) << none;
        // category, hls_url, mp4_url, thumbnail_url and is_free are read when the camelCase keys
        // are absent.
        QTest::newRow("snake keys")
            << json(R"({"title":"T","category":"C","hls_url":"h","mp4_url":"m",
                        "thumbnail_url":"t","is_free":true,"order":4})")
            << true << "T"
            << "C"
            << "h"
            << "m"
            << "t" << true << qint64(4) << none;
        // An empty categoryId is present, so the "category" key is never consulted.
        QTest::newRow("empty categoryId wins")
            << json(R"({"categoryId":"","category":"C"})") << true << ""
            << ""
            << ""
            << ""
            << "" << false << qint64(1) << none;
        // A whole-number double counts as an order of 2.
        QTest::newRow("order as whole double") << json(R"({"order":{"$double":2.0}})") << true << ""
                                               << ""
                                               << ""
                                               << ""
                                               << "" << false << qint64(2) << none;
        // Text and fractional numbers are not orders and give 0. The field is present, so the
        // ordered read still returns the document.
        QTest::newRow("order as text") << json(R"({"order":"3"})") << true << ""
                                       << ""
                                       << ""
                                       << ""
                                       << "" << false << qint64(0) << none;
        QTest::newRow("order fractional") << json(R"({"order":{"$double":2.5}})") << true << ""
                                          << ""
                                          << ""
                                          << ""
                                          << "" << false << qint64(0) << none;
        QTest::newRow("isFree one") << json(R"({"isFree":1})") << true << ""
                                    << ""
                                    << ""
                                    << ""
                                    << "" << true << qint64(1) << none;
        // isActive false, is_active false and isActive 0 all drop the document.
        QTest::newRow("inactive") << json(R"({"isActive":false})") << false << ""
                                  << ""
                                  << ""
                                  << ""
                                  << "" << false << qint64(1) << none;
        QTest::newRow("inactive snake") << json(R"({"is_active":false})") << false << ""
                                        << ""
                                        << ""
                                        << ""
                                        << "" << false << qint64(1) << none;
        QTest::newRow("inactive as zero") << json(R"({"isActive":0})") << false << ""
                                          << ""
                                          << ""
                                          << ""
                                          << "" << false << qint64(1) << none;
        // The text "no" is not a boolean, so the default, active, holds.
        QTest::newRow("active as text no") << json(R"({"isActive":"no"})") << true << ""
                                           << ""
                                           << ""
                                           << ""
                                           << "" << false << qint64(1) << none;
        // The text "yes" is skipped, so is_active false decides.
        QTest::newRow("text then snake false")
            << json(R"({"isActive":"yes","is_active":false})") << false << ""
            << ""
            << ""
            << ""
            << "" << false << qint64(1) << none;
        // A name alone is enough to keep a quality; it prints as "720p||".
        QTest::newRow("quality with only a name")
            << json(R"({"qualities":[{"name":"720p"}]})") << true << ""
            << ""
            << ""
            << ""
            << "" << false << qint64(1) << QStringList{"720p||"};
        // An empty quality map is dropped. quality_name, hls_url and downloadUrl are read as the
        // name, HLS and MP4 fields.
        QTest::newRow("empty quality dropped")
            << json(R"({"qualities":[{},{"quality_name":"480p","hls_url":"h","downloadUrl":"d"}]})")
            << true << ""
            << ""
            << ""
            << ""
            << "" << false << qint64(1) << QStringList{"480p|h|d"};
        // For each field the first present value of the right type wins. An empty qualityName
        // beats name, mp4Url beats mp4_url, and the numeric hlsUrl is skipped so hls_url is used,
        // giving "|h2|m".
        QTest::newRow("quality keys in order")
            << json(R"({"qualities":[{"qualityName":"","name":"n","mp4Url":"m","mp4_url":"m2",
                        "hlsUrl":7,"hls_url":"h2"}]})")
            << true << ""
            << ""
            << ""
            << ""
            << "" << false << qint64(1) << QStringList{"|h2|m"};
        // One entry that is not a map rejects the whole list.
        QTest::newRow("text among quality maps")
            << json(R"({"qualities":[{"name":"a"},"x"]})") << true << ""
            << ""
            << ""
            << ""
            << "" << false << qint64(1) << none;
        QTest::newRow("qualities not a list") << json(R"({"qualities":{"name":"a"}})") << true << ""
                                              << ""
                                              << ""
                                              << ""
                                              << "" << false << qint64(1) << none;
        // Qualities keep their stored order, and the empty map between them is dropped.
        QTest::newRow("quality list order kept")
            << json(R"({"qualities":[{"name":"b"},{},{"name":"a"}]})") << true << ""
            << ""
            << ""
            << ""
            << "" << false << qint64(1) << QStringList{"b||", "a||"};
    }
    void courseKeyTable() {
        QFETCH(QJsonObject, doc);
        QFETCH(bool, kept);
        // The ordered read leaves out documents without "order"; rows that do not test it
        // give one.
        if (!doc.contains("order"))
            doc.insert("order", 1);
        QVERIFY(load(QJsonObject{{"courses", QJsonObject{{"k1", doc}}}}));
        const auto got = courses();
        QVERIFY(got);
        QVERIFY(got->ok());
        // Without a category the query has no "where" clause (see categoryFilter), so inactive
        // documents are dropped from the answer after it arrives, leaving an empty but successful
        // list.
        QCOMPARE(got->value().size(), kept ? 1 : 0);
        if (!kept)
            return;
        const CourseModel& c = got->value().first();
        QCOMPARE(c.id(), QStringLiteral("k1"));
        QTEST(c.title, "title");
        QTEST(c.categoryId, "categoryId");
        QTEST(c.hlsUrl, "hls");
        QTEST(c.mp4Url, "mp4");
        QTEST(c.thumbnailUrl, "thumb");
        QTEST(c.isFree, "isFree");
        QTEST(c.order, "order");
        // Every document that is kept reads as active.
        QVERIFY(c.isActive);
        QVERIFY(!c.createdAt && !c.updatedAt);
        QStringList qualities;
        for (const QualityItem& q : c.qualities)
            qualities.append(qualityText(q));
        QTEST(qualities, "qualities");
    }

    // PDF and question documents: title, category, link and order under their various spellings.
    // For PDFs, driveUrl, drive_url and fileUrl all feed the link, and a numeric driveUrl is
    // skipped. For questions, the title falls back to "text", and form_url is read before examUrl.
    void libraryKeyTables_data() {
        QTest::addColumn<QString>("collection");
        QTest::addColumn<QJsonObject>("doc");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("categoryId");
        QTest::addColumn<QString>("link");
        QTest::addColumn<qint64>("order");
        QTest::newRow("pdf camel")
            << "pdf_files" << json(R"({"title":"P","categoryId":"C","driveUrl":"d","order":2})")
            << true << "P"
            << "C"
            << "d" << qint64(2);
        QTest::newRow("pdf snake")
            << "pdf_files" << json(R"({"title":"P","category":"C","drive_url":"d","order":1})")
            << true << "P"
            << "C"
            << "d" << qint64(1);
        QTest::newRow("pdf only fileUrl")
            << "pdf_files" << json(R"({"fileUrl":"f","order":1})") << true << ""
            << ""
            << "f" << qint64(1);
        QTest::newRow("pdf number before fileUrl")
            << "pdf_files" << json(R"({"driveUrl":5,"fileUrl":"f","order":1})") << true << ""
            << ""
            << "f" << qint64(1);
        // The order column does not matter for rows that are not kept.
        QTest::newRow("pdf inactive")
            << "pdf_files" << json(R"({"isActive":false,"order":1})") << false << ""
            << ""
            << "" << qint64(0);
        QTest::newRow("exam text as title")
            << "questions" << json(R"({"text":"Q","order":1})") << true << "Q"
            << ""
            << "" << qint64(1);
        // A present empty title wins over "text".
        QTest::newRow("exam empty title wins")
            << "questions" << json(R"({"title":"","text":"Q","order":1})") << true << ""
            << ""
            << "" << qint64(1);
        QTest::newRow("exam examUrl")
            << "questions" << json(R"({"examUrl":"e","order":1})") << true << ""
            << ""
            << "e" << qint64(1);
        QTest::newRow("exam form_url first")
            << "questions" << json(R"({"form_url":"f","examUrl":"e","category":"C","order":5})")
            << true << ""
            << "C"
            << "f" << qint64(5);
        QTest::newRow("exam inactive snake")
            << "questions" << json(R"({"is_active":false,"order":1})") << false << ""
            << ""
            << "" << qint64(0);
    }
    // One body serves both collections: each model's link field (driveUrl or formUrl) and the
    // other fields are copied into shared locals, so one set of columns checks both.
    void libraryKeyTables() {
        QFETCH(QString, collection);
        QFETCH(QJsonObject, doc);
        QFETCH(bool, kept);
        QVERIFY(load(QJsonObject{{collection, QJsonObject{{"d1", doc}}}}));
        QString title, categoryId, link;
        qint64 order = 0;
        int count = -1;
        bool active = false;
        if (collection == QLatin1String("pdf_files")) {
            auto out = slot<Result<QList<PdfFileModel>>>();
            m_service.fetchPdfFiles(std::nullopt, m_context.get(),
                                    [out](Result<QList<PdfFileModel>> r) { out->emplace(r); });
            QVERIFY(waitFor(out));
            QVERIFY((*out)->ok());
            // Reads of a single seeded document, so any count other than 0 or 1 fails the
            // comparison below.
            count = int((*out)->value().size());
            if (count == 1) {
                const PdfFileModel& p = (*out)->value().first();
                title = p.title, categoryId = p.categoryId, link = p.driveUrl, order = p.order;
                active = p.isActive;
            }
        } else {
            auto out = slot<Result<QList<QuestionModel>>>();
            m_service.fetchQuestions(std::nullopt, m_context.get(),
                                     [out](Result<QList<QuestionModel>> r) { out->emplace(r); });
            QVERIFY(waitFor(out));
            QVERIFY((*out)->ok());
            count = int((*out)->value().size());
            if (count == 1) {
                const QuestionModel& q = (*out)->value().first();
                title = q.title, categoryId = q.categoryId, link = q.formUrl, order = q.order;
                active = q.isActive;
            }
        }
        QCOMPARE(count, kept ? 1 : 0);
        if (!kept)
            return;
        QVERIFY(active);
        QTEST(title, "title");
        QTEST(categoryId, "categoryId");
        QTEST(link, "link");
        QTEST(order, "order");
    }

    // For each collection, no category, an empty one, and the text in the row named "all" must
    // send no filter and return all four documents in ascending order. Only a real category sends
    // an equality filter.
    void categoryFilter_data() {
        QTest::addColumn<QString>("collection");
        QTest::addColumn<bool>("hasCategory");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("filtered");
        const QStringList all{"d", "c", "b", "a"}; // ascending "order"
        for (const QString& collection : {QStringLiteral("courses"), QStringLiteral("pdf_files"),
                                          QStringLiteral("questions")}) {
            const QByteArray c = collection.toUtf8();
            QTest::newRow((c + ": no category").constData())
                << collection << false << "" << all << false;
            QTest::newRow((c + ": empty").constData()) << collection << true << "" << all << false;
            QTest::newRow((c + ": all").constData())
                << collection << true << "الكل" << all << false;
            QTest::newRow((c + ": one category").constData())
                << collection << true << kScience1 << QStringList{"a"} << true;
        }
    }
    // Document "d" differs from kScience1 only by a trailing space, so the exact-match filter
    // leaves it out and only "a" survives.
    void categoryFilter() {
        QFETCH(QString, collection);
        QFETCH(bool, hasCategory);
        QFETCH(QString, category);
        QFETCH(bool, filtered);
        const QJsonObject docs{
            {"a", QJsonObject{{"categoryId", kScience1}, {"order", 4}}},
            {"b", QJsonObject{{"categoryId", kLiterary1}, {"order", 3}}},
            // Names its category only under "category": a filtered read does not find it.
            {"c", QJsonObject{{"category", kScience1}, {"order", 2}}},
            {"d", QJsonObject{{"categoryId", kScience1 + QLatin1Char(' ')}, {"order", 1}}},
        };
        // The composite index on categoryId and order lets the filtered, ordered query succeed the
        // first time, so exactly one query is sent.
        QVERIFY(load(QJsonObject{{collection, docs}},
                     QJsonArray{QJsonArray{collection, "categoryId", "order"}}));
        const auto got = readList(collection, hasCategory ? std::optional(category) : std::nullopt);
        QVERIFY(got);
        QVERIFY(got->ok);
        QTEST(got->ids, "expected");

        const auto sent = queries();
        QCOMPARE(sent.size(), 1);
        const QJsonObject sq =
            QJsonDocument::fromJson(sent.first().body).object().value("structuredQuery").toObject();
        // A "where" clause appears only for a real category, and it filters on categoryId alone.
        QCOMPARE(sq.contains("where"), filtered);
        if (filtered) {
            QCOMPARE(compact(sq.value("where")),
                     compact(QJsonObject{
                         {"fieldFilter",
                          QJsonObject{{"field", QJsonObject{{"fieldPath", "categoryId"}}},
                                      {"op", "EQUAL"},
                                      {"value", QJsonObject{{"stringValue", kScience1}}}}}}));
        }
        // Every read, filtered or not, orders by "order" ascending.
        QCOMPARE(compact(sq.value("orderBy")),
                 QStringLiteral(R"([{"direction":"ASCENDING","field":{"fieldPath":"order"}}])"));
    }

    // The first query can fail in two ways: a filter plus ordering with no index, or a one-off
    // server error on an unfiltered read.
    void retryWithoutOrdering_data() {
        QTest::addColumn<QString>("collection");
        QTest::addColumn<bool>("byMissingIndex");
        for (const QString& collection : {QStringLiteral("courses"), QStringLiteral("pdf_files"),
                                          QStringLiteral("questions")}) {
            QTest::newRow(qPrintable(collection + ": missing index")) << collection << true;
            QTest::newRow(qPrintable(collection + ": refused once")) << collection << false;
        }
    }
    void retryWithoutOrdering() {
        QFETCH(QString, collection);
        QFETCH(bool, byMissingIndex);
        // Without an index, a filter plus an order on another field is refused by the service.
        QVERIFY(load(QJsonObject{
            {collection, QJsonObject{{"x", QJsonObject{{"categoryId", kScience1}, {"order", 2}}},
                                     {"y", QJsonObject{{"categoryId", kScience1}, {"order", 1}}},
                                     {"z", QJsonObject{{"categoryId", kScience1}}}}}}));
        // remaining = 1 limits the fault to one firing, so the unordered retry succeeds.
        if (!byMissingIndex) {
            StandinFault once;
            once.status = 500;
            once.body = R"({"error":{"code":500,"message":"boom","status":"INTERNAL"}})";
            once.remaining = 1;
            m_server->setFault(":runQuery", once);
        }
        // Captures log output to show that the retry writes no warning.
        LogCapture log;
        const auto got =
            readList(collection, byMissingIndex ? std::optional(kScience1) : std::nullopt);
        QVERIFY(got);
        QVERIFY(got->ok);
        // The database's own order, and "z" without "order" is there: the unordered read.
        QCOMPARE(got->ids, (QStringList{"x", "y", "z"}));
        const auto sent = queries();
        // Exactly two queries: the ordered one that failed, and the retry without orderBy carrying
        // the same filter, or none.
        QCOMPARE(sent.size(), 2);
        const QJsonObject first =
            QJsonDocument::fromJson(sent[0].body).object().value("structuredQuery").toObject();
        const QJsonObject second =
            QJsonDocument::fromJson(sent[1].body).object().value("structuredQuery").toObject();
        QVERIFY(first.contains("orderBy"));
        QVERIFY(!second.contains("orderBy"));
        QCOMPARE(first.value("where"), second.value("where"));
        QCOMPARE(second.contains("where"), byMissingIndex);
        QVERIFY(log.lines().isEmpty());
    }

    void retryFailsWithTheSecondError_data() {
        QTest::addColumn<QString>("collection");
        QTest::newRow("courses") << "courses";
        QTest::newRow("pdf files") << "pdf_files";
        QTest::newRow("questions") << "questions";
    }
    // When the unordered retry also fails, the caller gets the retry's 403, not the first 503, and
    // no third query is sent.
    void retryFailsWithTheSecondError() {
        QFETCH(QString, collection);
        QVERIFY(load(QJsonObject{{collection, QJsonObject{{"x", QJsonObject{{"order", 1}}}}}}));
        StandinFault first;
        first.status = 503;
        first.body = R"({"error":{"code":503,"message":"down","status":"UNAVAILABLE"}})";
        first.remaining = 1;
        StandinFault second;
        second.status = 403;
        second.body = R"({"error":{"code":403,"message":"no","status":"PERMISSION_DENIED"}})";
        m_server->setFault(":runQuery", first);
        m_server->setFault("documents:runQuery", second);
        const auto got = readList(collection, std::nullopt);
        QVERIFY(got);
        QVERIFY(!got->ok);
        QCOMPARE(got->error.code, 403);
        QCOMPARE(got->error.status, QStringLiteral("PERMISSION_DENIED"));
        QCOMPARE(queries().size(), 2);
    }

    // ---- settings ----

    void settingsCascade_data() {
        QTest::addColumn<QJsonObject>("docs");
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<bool>("hasRecord");
        QTest::addColumn<QString>("intro");
        QTest::addColumn<QStringList>("reads"); // the requests in order
        const QJsonObject a{{"introText", "A"}};
        const QJsonObject g{{"introText", "G"}};
        const QJsonObject o{{"introText", "O"}};
        const QStringList one{"app_config"};
        const QStringList two{"app_config", "general"};
        const QStringList three{"app_config", "general", ":runQuery"};
        QTest::newRow("app_config first")
            << QJsonObject{{"app_config", a}, {"general", g}, {"aaa", o}} << QStringList() << true
            << "A" << one;
        QTest::newRow("general when app_config is missing")
            << QJsonObject{{"general", g}, {"aaa", o}} << QStringList() << true << "G" << two;
        // With both named documents missing, the query's result is used, which here is the only
        // document.
        QTest::newRow("first document when both are missing")
            << QJsonObject{{"zzz", o}} << QStringList() << true << "O" << three;
        // An empty collection costs all three reads and gives no record.
        QTest::newRow("empty collection") << QJsonObject() << QStringList() << false << "" << three;
        // A failing read falls through exactly like a missing document.
        QTest::newRow("failing app_config read counts as missing")
            << QJsonObject{{"app_config", a}, {"general", g}} << QStringList{"settings/app_config"}
            << true << "G" << two;
        // Every read failing gives no record and no error, only an empty answer.
        QTest::newRow("every read fails")
            << QJsonObject{{"app_config", a}, {"general", g}}
            << QStringList{"settings/app_config", "settings/general", ":runQuery"} << false << ""
            << three;
        // An existing document without a field map gives no record, and ends the search.
        QTest::newRow("app_config without fields")
            << QJsonObject{{"app_config", QJsonObject()}, {"general", g}} << QStringList() << false
            << "" << one;
    }
    void settingsCascade() {
        QFETCH(QJsonObject, docs);
        QFETCH(QStringList, faults);
        QFETCH(bool, hasRecord);
        QFETCH(QStringList, reads);
        QVERIFY(load(QJsonObject{{"settings", docs}}));
        for (const QString& path : faults) {
            StandinFault f;
            f.status = 500;
            f.body = R"({"error":{"code":500,"message":"x","status":"INTERNAL"}})";
            m_server->setFault(path, f);
        }
        LogCapture log;
        const auto got = settings();
        QVERIFY(got);
        QCOMPARE(got->has_value(), hasRecord);
        if (hasRecord)
            QTEST((*got)->introText, "intro");
        // The cascade does not log its misses or failures.
        QVERIFY(log.lines().isEmpty());
        const auto sent = m_server->requests();
        QCOMPARE(sent.size(), reads.size());
        // Each request must end with the expected suffix at its position, and the size check above
        // rules out any extra request.
        for (int i = 0; i < reads.size(); ++i)
            QVERIFY2(sent[i].path.endsWith(reads[i]), qPrintable(sent[i].path));
        // The fallback query names only its collection: no filter, no order and no limit.
        if (reads.size() == 3) {
            const QJsonObject sq =
                QJsonDocument::fromJson(sent[2].body).object().value("structuredQuery").toObject();
            QCOMPARE(sq.keys(), QStringList{"from"});
        }
    }

    // With the server closed, settings() still answers, with no record.
    void settingsWithoutTheService() {
        QVERIFY(load(QJsonObject{{"settings", QJsonObject{{"app_config", QJsonObject()}}}}));
        m_server->close();
        const auto got = settings();
        QVERIFY(got);
        QVERIFY(!got->has_value());
    }

    // When the document lacks them, introText and secondBannerText take fixed default texts and
    // the model's number is the support number set before the read. The support number changes
    // only when a non-empty number is read. Keys are tried in order: camelCase, then snake_case,
    // then shorter fallbacks (whatsapp, then phone; banners; video_url).
    void settingsMappingAndSupportNumber_data() {
        QTest::addColumn<QJsonObject>("doc");
        QTest::addColumn<QString>("intro");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("supportAfter");
        QTest::addColumn<QStringList>("banners");
        QTest::addColumn<QString>("video");
        QTest::addColumn<QString>("privacy");
        QTest::addColumn<QString>("refund");
        const QString intro = QStringLiteral("منصة كورفيل التعليمية");
        const QString second = QStringLiteral("شروحات ومراجعات حصرياً");
        const QString start = QStringLiteral("111000");
        QTest::newRow("defaults") << QJsonObject{{"unrelated", true}} << intro << second << start << start
                                  << QStringList() << ""
                                  << ""
                                  << "";
        QTest::newRow("camel keys")
            << json(R"({"introVideoUrl":"v","bannerImages":["b1","b2"],"introText":"I",
                        "secondBannerText":"S","whatsappNumber":"970599111222",
                        "privacyPolicyUrl":"p","refundPolicyUrl":"r"})")
            << "I"
            << "S"
            << "970599111222"
            << "970599111222" << QStringList{"b1", "b2"} << "v"
            << "p"
            << "r";
        QTest::newRow("snake keys")
            << json(R"({"intro_video_url":"v","banner_images":["b"],"intro_text":"I",
                        "second_banner_text":"S","whatsapp_number":"972","privacy_policy_url":"p",
                        "refund_policy_url":"r"})")
            << "I"
            << "S"
            << "972"
            << "972" << QStringList{"b"} << "v"
            << "p"
            << "r";
        QTest::newRow("empty intro wins")
            << json(R"({"intro_text":""})") << "" << second << start << start << QStringList() << ""
            << ""
            << "";
        // The empty whatsapp key wins for the model, but an empty number never replaces the
        // support number.
        QTest::newRow("empty whatsapp before phone")
            << json(R"({"whatsapp":"","phone":"970588"})") << intro << second << "" << start
            << QStringList() << ""
            << ""
            << "";
        QTest::newRow("phone only") << json(R"({"phone":"970588"})") << intro << second << "970588"
                                    << "970588" << QStringList() << ""
                                    << ""
                                    << "";
        // The numeric whatsappNumber is skipped, so whatsapp_number supplies both the model's
        // number and the new support number.
        QTest::newRow("number stored as a number")
            << json(R"({"whatsappNumber":970599,"whatsapp_number":"97"})") << intro << second
            << "97"
            << "97" << QStringList() << ""
            << ""
            << "";
        // A banner list with a number is rejected whole, so "banners" is used, and video_url fills
        // the intro video.
        QTest::newRow("banner list with a number")
            << json(R"({"bannerImages":["a",1],"banners":["x","y"],"video_url":"w"})") << intro
            << second << start << start << QStringList{"x", "y"} << "w"
            << ""
            << "";
    }
    void settingsMappingAndSupportNumber() {
        QFETCH(QJsonObject, doc);
        QVERIFY(load(QJsonObject{{"settings", QJsonObject{{"app_config", doc}}}}));
        // Reset before each row, because the support number is global state that a successful read
        // changes.
        AppConstants::setSupportWhatsAppNumber(QStringLiteral("111000"));
        const auto got = settings();
        QVERIFY(got);
        QVERIFY(got->has_value());
        const AppSettingsModel& s = **got;
        QTEST(s.introText, "intro");
        QTEST(s.secondBannerText, "second");
        QTEST(s.whatsappNumber, "number");
        QTEST(AppConstants::supportWhatsAppNumber(), "supportAfter");
        QTEST(s.bannerImages, "banners");
        QTEST(s.introVideoUrl, "video");
        QTEST(s.privacyPolicyUrl, "privacy");
        QTEST(s.refundPolicyUrl, "refund");
    }

    // ---- a demo-like catalogue ----

    // Addresses are written with JSON's "\/" escape so no "//" appears in the source text.
    void readsAWholeDemoLikeSeed() {
        const QJsonObject seed = json(R"({
          "courses": {
            "limits": {"title":"النهايات","description":"شرح","categoryId":"توجيهي علمي فصل اول",
                       "thumbnailUrl":"/media/t1.jpg","isFree":true,"order":1,"isActive":true,
                       "qualities":[{"qualityName":"720p","hlsUrl":"/media/l/720.m3u8",
                                     "mp4Url":"/media/l/720.mp4"},
                                    {"qualityName":"480p","hlsUrl":"/media/l/480.m3u8",
                                     "mp4Url":"/media/l/480.mp4"}]},
            "derivatives": {"title":"الاشتقاق","categoryId":"توجيهي علمي فصل اول",
                            "mp4Url":"/media/d.mp4","order":2},
            "stats": {"title":"الإحصاء","categoryId":"توجيهي ادبي فصل اول","hls_url":"/media/s.m3u8",
                      "order":{"$double":3.0}},
            "draft": {"title":"مسودة","categoryId":"توجيهي علمي فصل اول","order":0,"isActive":false}
          },
          "pdf_files": {
            "p1": {"title":"ملخص","categoryId":"توجيهي علمي فصل اول",
                   "driveUrl":"https:\/\/drive.example/file/d/1/view","order":2},
            "p2": {"title":"أسئلة","category":"توجيهي ادبي فصل اول","fileUrl":"/media/p2.pdf","order":1},
            "p3": {"title":"قديم","order":3,"is_active":false}
          },
          "questions": {
            "q1": {"text":"اختبار ١","categoryId":"توجيهي علمي فصل اول",
                   "formUrl":"https:\/\/forms.example/1","order":1},
            "q2": {"title":"اختبار ٢","categoryId":"توجيهي ادبي فصل اول",
                   "examUrl":"https:\/\/forms.example/2","order":2}
          },
          "settings": {
            "app_config": {"introVideoUrl":"https:\/\/video.example/intro",
                           "bannerImages":["/media/b1.jpg","/media/b2.jpg"],
                           "introText":"أهلاً","whatsappNumber":"970599000111",
                           "privacyPolicyUrl":"https:\/\/example.org/privacy",
                           "refundPolicyUrl":"https:\/\/example.org/refund"}
          }
        })");
        QVERIFY(load(seed));
        const auto list = courses();
        QVERIFY(list);
        QVERIFY(list->ok());
        QStringList ids;
        for (const CourseModel& c : list->value())
            ids.append(c.id());
        // "draft" is inactive and dropped; the rest follow their orders 1, 2 and 3, with the
        // double 3.0 sorting as 3.
        QCOMPARE(ids, (QStringList{"limits", "derivatives", "stats"}));
        const CourseModel& limits = list->value()[0];
        QCOMPARE(limits.qualities.size(), 2);
        // The two qualities of "limits" give two videos, and the single mp4Url of "derivatives"
        // gives one.
        QCOMPARE(limits.videos().size(), 2);
        QCOMPARE(list->value()[1].videos().size(), 1);
        QCOMPARE(list->value()[2].hlsUrl, QStringLiteral("/media/s.m3u8"));
        QCOMPARE(list->value()[2].order, qint64(3));

        const auto pdfs = readList("pdf_files", std::nullopt);
        QVERIFY(pdfs && pdfs->ok);
        // "p3" is inactive. "p2" names its category only under "category" but is listed because no
        // filter is applied, and its order 1 puts it first.
        QCOMPARE(pdfs->ids, (QStringList{"p2", "p1"}));
        const auto exams = readList("questions", std::nullopt);
        QVERIFY(exams && exams->ok);
        QCOMPARE(exams->ids, (QStringList{"q1", "q2"}));

        // Set to a value the seed's whatsappNumber must replace.
        AppConstants::setSupportWhatsAppNumber(QStringLiteral("1"));
        const auto s = settings();
        QVERIFY(s && s->has_value());
        QCOMPARE((*s)->bannerImages.size(), 2);
        QCOMPARE((*s)->introText, QStringLiteral("أهلاً"));
        // The seed has no second banner text, so the default is expected.
        QCOMPARE((*s)->secondBannerText, QStringLiteral("شروحات ومراجعات حصرياً"));
        QCOMPARE(AppConstants::supportWhatsAppNumber(), QStringLiteral("970599000111"));
    }

    // The program's own demo seed reads in full: every active document with an "order", in
    // ascending order (ties by id), and the settings document.
    void readsTheDemoSeed() {
        // The seed file is read twice: here as JSON to build the expectation, and by the server to
        // serve it.
        const QString path = QStringLiteral(QUORVEL_SOURCE_DIR "/standin/demo/seed.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject seed = QJsonDocument::fromJson(file.readAll()).object();
        QString error;
        QVERIFY2(m_server->loadSeedFile(path, &error), qPrintable(error));
        // init() configured the test key and project; this switches the client to the seed's own.
        FirestoreClient::configure(standinClientConfig(*m_server, seed.value("apiKey").toString(),
                                                       seed.value("projectId").toString(),
                                                       StandinServices::database));

        const QJsonObject collections = seed.value("collections").toObject();
        for (const QString& name : {QStringLiteral("courses"), QStringLiteral("pdf_files"),
                                    QStringLiteral("questions")}) {
            QList<std::pair<double, QString>> active;
            const QJsonObject docs = collections.value(name).toObject();
            for (auto it = docs.begin(); it != docs.end(); ++it) {
                const QJsonObject d = it.value().toObject();
                // Skips documents whose isActive is literally false or whose order is not a
                // number.
                if (d.value("isActive") == QJsonValue(false) || !d.value("order").isDouble())
                    continue;
                active.append({d.value("order").toDouble(), it.key()});
            }
            // std::pair compares order first and then id.
            std::sort(active.begin(), active.end());
            QStringList expected;
            for (const auto& a : active)
                expected.append(a.second);
            // Makes sure the comparison is not passed by two empty lists.
            QVERIFY(!expected.isEmpty());
            const auto got = readList(name, std::nullopt);
            QVERIFY(got);
            QVERIFY(got->ok);
            QCOMPARE(got->ids, expected);
        }
        const auto s = settings();
        QVERIFY(s && s->has_value());
        const QJsonObject raw =
            collections.value("settings").toObject().value("app_config").toObject();
        QCOMPARE((*s)->bannerImages.size(), raw.value("bannerImages").toArray().size());
        // The number is compared only when the seed stores it as text, since a numeric value would
        // be skipped.
        if (raw.value("whatsappNumber").isString())
            QCOMPARE((*s)->whatsappNumber, raw.value("whatsappNumber").toString());
    }
};

// Runs under a QCoreApplication; no GUI is needed for these network and model tests.
QTEST_GUILESS_MAIN(TestFirebaseService)
#include "tst_firebaseservice.moc"
