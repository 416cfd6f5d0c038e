/*
 * Tests the record types' JSON forms and derived values: DateCodec's strict ISO 8601 text,
 * UserModel and DownloadTask reading and writing, CourseModel's expansion of quality variants into
 * lessons, and field aliases on the library and settings records. Each strictness table starts
 * from one valid object and uses addStrictRows to derive failing rows, trying each required key as
 * missing, null and of a wrong type. Round-trip tests pass through QJsonDocument text, the stored
 * form, to catch losses such as fractional seconds or byte counts beyond double precision. The
 * free helpers only build fixtures and share no state between tests.
 */
#include "models/AppSettingsModel.h"
#include "models/CourseModel.h"
#include "models/DateCodec.h"
#include "models/DownloadTask.h"
#include "models/LibraryModels.h"
#include "models/UserModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimeZone>
#include <QVariant>

namespace {

// Every user row begins as a copy of this object. Both dates use the only form DateCodec accepts:
// whole seconds with an upper-case Z.
QJsonObject validUserJson() {
    return QJsonObject{
        {"uid", "u1"},
        {"name", "سارة"},
        {"email", "s@example.org"},
        {"phone", "0790000000"},
        {"role", "student"},
        {"category", "توجيهي علمي فصل اول"},
        {"is_subscribed", true},
        {"subscribed_categories", QJsonArray{"توجيهي علمي فصل اول", "x"}},
        {"created_at", "2025-03-01T09:30:00Z"},
        {"updated_at", "2025-03-02T10:00:05Z"},
    };
}

// Every task row begins as a copy of this object. error_message is filled here, so the rows that
// remove or null it test that it is optional.
QJsonObject validTaskJson() {
    return QJsonObject{
        {"id", "c7_q0"},
        {"video_id", "c7_q0"},
        {"video_title", "Algebra"},
        {"source_url", "http://127.0.0.1/v.mp4"},
        {"local_path", "/tmp/d/c7_q0"},
        {"progress", 0.25},
        {"status", "downloading"},
        {"total_bytes", 100},
        {"downloaded_bytes", 25},
        {"error_message", "broken"},
    };
}

// Milliseconds default to 0, because most expected dates are the whole-second values the codec
// writes back.
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

// Rows for every required key of a strict JSON form: missing, null and of another type.
void addStrictRows(const QJsonObject& valid, const QStringList& required,
                   const QJsonValue& otherType(const QString&)) {
    // For each key this adds three rows, all expected to fail, named "<key> missing", "<key> null"
    // and "<key> other type". The otherType callback supplies, for that key, a value of a type the
    // key never accepts.
    for (const QString& key : required) {
        QJsonObject missing = valid;
        missing.remove(key);
        QTest::newRow(qPrintable(key + " missing")) << missing << false;
        QJsonObject null = valid;
        null.insert(key, QJsonValue::Null);
        QTest::newRow(qPrintable(key + " null")) << null << false;
        QJsonObject wrong = valid;
        wrong.insert(key, otherType(key));
        QTest::newRow(qPrintable(key + " other type")) << wrong << false;
    }
}

// Returns references to function statics, which outlive the call; the rows copy the values. A
// boolean key gets the string "true", to check that text is not read as a bool. The list key gets
// a list of numbers, and every string key gets the number 1.
const QJsonValue& userOtherType(const QString& key) {
    static const QJsonValue text(QStringLiteral("true"));
    static const QJsonValue number(1);
    static const QJsonValue listOfNumbers(QJsonArray{1, 2});
    if (key == QLatin1String("is_subscribed"))
        return text; // a string, not a boolean
    if (key == QLatin1String("subscribed_categories"))
        return listOfNumbers;
    return number;
}

// The numeric keys get the digit string "12", to check that text is never converted to a number.
// The string keys get the number 12.
const QJsonValue& taskOtherType(const QString& key) {
    static const QJsonValue text(QStringLiteral("12"));
    static const QJsonValue number(12);
    if (key == QLatin1String("progress") || key == QLatin1String("total_bytes") ||
        key == QLatin1String("downloaded_bytes"))
        return text;
    return number;
}

} // namespace

class TestRecords : public QObject {
    Q_OBJECT
private slots:
    // Only one layout is accepted: date, upper-case T, time in whole seconds, upper-case Z, with
    // nothing after it. The rows reject a valid-looking date that doesn't exist (29 February
    // 2025), hour 24 and non-ASCII digits.
    void dateCodecReadsOnlyTheStrictForm_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::newRow("whole seconds Z") << "2025-03-01T09:30:00Z" << true;
        QTest::newRow("leap day") << "2024-02-29T23:59:59Z" << true;
        QTest::newRow("fraction") << "2025-03-01T09:30:00.123Z" << false;
        QTest::newRow("offset") << "2025-03-01T09:30:00+00:00" << false;
        QTest::newRow("no designator") << "2025-03-01T09:30:00" << false;
        QTest::newRow("lower-case z") << "2025-03-01T09:30:00z" << false;
        QTest::newRow("blank instead of T") << "2025-03-01 09:30:00Z" << false;
        QTest::newRow("no such day") << "2025-02-29T09:30:00Z" << false;
        QTest::newRow("hour 24") << "2025-03-01T24:00:00Z" << false;
        QTest::newRow("trailing blank") << "2025-03-01T09:30:00Z " << false;
        QTest::newRow("date only") << "2025-03-01" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("arabic digits") << "٢٠٢٥-03-01T09:30:00Z" << false;
    }
    // Each accepted text must come back unchanged from toIso8601, so reading and writing use
    // exactly the same form.
    void dateCodecReadsOnlyTheStrictForm() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        const auto date = DateCodec::fromIso8601(text);
        QCOMPARE(date.has_value(), ok);
        if (ok) {
            QVERIFY(date->isValid());
            QCOMPARE(date->timeSpec(), Qt::UTC);
            QCOMPARE(DateCodec::toIso8601(*date), text);
        }
    }

    // With an offset of +3 hours, 12:30:00.999 local time is 09:30:00.999 UTC. The writer converts
    // to UTC and drops the 999 ms instead of rounding up to 09:30:01.
    void dateCodecWritesUtcWholeSeconds() {
        const QDateTime amman(QDate(2025, 3, 1), QTime(12, 30, 0, 999),
                              QTimeZone(3 * 3600)); // 09:30:00.999 UTC
        QCOMPARE(DateCodec::toIso8601(amman), QStringLiteral("2025-03-01T09:30:00Z"));
    }

    // The dates may be missing or null, but when present they must be strict strings, so a
    // fraction or a Unix number fails. Unknown members are ignored. A null element inside
    // subscribed_categories makes the whole user unreadable.
    void userJsonIsStrict_data() {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<bool>("ok");
        const QJsonObject valid = validUserJson();
        QTest::newRow("valid") << valid << true;
        addStrictRows(valid,
                      {"uid", "name", "email", "phone", "role", "category", "is_subscribed",
                       "subscribed_categories"},
                      userOtherType);
        QJsonObject o = valid;
        o.insert("extra", QJsonArray{1, "x"});
        QTest::newRow("extra member ignored") << o << true;
        o = valid;
        o.remove("created_at");
        o.remove("updated_at");
        QTest::newRow("dates missing") << o << true;
        o = valid;
        o.insert("created_at", QJsonValue::Null);
        QTest::newRow("created_at null") << o << true;
        o = valid;
        o.insert("updated_at", "2025-03-02T10:00:05.500Z");
        QTest::newRow("date with fraction") << o << false;
        o = valid;
        o.insert("created_at", 1740821400);
        QTest::newRow("date as number") << o << false;
        o = valid;
        o.insert("subscribed_categories", QJsonArray{"a", QJsonValue::Null});
        QTest::newRow("null inside the list") << o << false;
    }
    // The error out-parameter is filled exactly when no user is returned. createdAt is set only
    // when the JSON held a string for it.
    void userJsonIsStrict() {
        QFETCH(QJsonObject, json);
        QFETCH(bool, ok);
        QString error;
        const auto user = UserModel::fromJson(json, &error);
        QCOMPARE(user.has_value(), ok);
        QCOMPARE(error.isEmpty(), ok);
        if (ok) {
            QCOMPARE(user->uid(), json.value("uid").toString());
            QCOMPARE(user->role, json.value("role").toString());
            QCOMPARE(user->createdAt.has_value(), json.value("created_at").isString());
        }
    }

    // Values that are not objects are rejected, including an array that wraps a valid user. Here
    // fromJson is called without an error pointer.
    void userFromValuesThatAreNotObjects() {
        for (const QJsonValue& v : {QJsonValue(), QJsonValue(QJsonValue::Null), QJsonValue(3),
                                    QJsonValue(QJsonArray{validUserJson()})})
            QVERIFY(!UserModel::fromJson(v).has_value());
    }

    void userReadsEveryField() {
        const auto user = UserModel::fromJson(validUserJson());
        QVERIFY(user);
        QCOMPARE(user->id(), QStringLiteral("u1"));
        QCOMPARE(user->name, QStringLiteral("سارة"));
        QCOMPARE(user->email, QStringLiteral("s@example.org"));
        QCOMPARE(user->phone, QStringLiteral("0790000000"));
        QCOMPARE(user->category, QStringLiteral("توجيهي علمي فصل اول"));
        QVERIFY(user->isSubscribed);
        QCOMPARE(user->subscribedCategories,
                 (QStringList{QStringLiteral("توجيهي علمي فصل اول"), QStringLiteral("x")}));
        QCOMPARE(user->createdAt, std::optional(utc(2025, 3, 1, 9, 30, 0)));
        QCOMPARE(user->updatedAt, std::optional(utc(2025, 3, 2, 10, 0, 5)));
    }

    // created_at carries 678 ms, which toJson writes as 03:04:05Z, so the read-back value is one
    // whole second earlier than the original. updatedAt has no milliseconds and survives
    // unchanged. The false flag and the empty list are still written as keys, not left out.
    void userRoundTripKeepsWholeSeconds() {
        UserModel user(QStringLiteral("u2"), QStringLiteral("n"), QStringLiteral("e"),
                       QStringLiteral("p"), QStringLiteral("student"), QStringLiteral("c"), false,
                       {}, utc(2025, 1, 2, 3, 4, 5, 678), utc(2025, 6, 7, 8, 9, 10));
        const QJsonObject json = user.toJson();
        QCOMPARE(json.value("subscribed_categories"), QJsonValue(QJsonArray{}));
        QCOMPARE(json.value("is_subscribed"), QJsonValue(false));
        QCOMPARE(json.value("created_at").toString(), QStringLiteral("2025-01-02T03:04:05Z"));
        // Through the text form, as the cache stores it.
        const auto back =
            UserModel::fromJson(QJsonDocument::fromJson(QJsonDocument(json).toJson()).object());
        QVERIFY(back);
        QCOMPARE(back->uid(), user.uid());
        QCOMPARE(back->name, user.name);
        QCOMPARE(back->role, user.role);
        QCOMPARE(back->isSubscribed, false);
        QVERIFY(back->subscribedCategories.isEmpty());
        QCOMPARE(back->createdAt, std::optional(utc(2025, 1, 2, 3, 4, 5)));
        QCOMPARE(back->updatedAt, user.updatedAt);
    }

    // When a user has no dates, toJson leaves both keys out instead of writing null, and fromJson
    // reads their absence back as empty optionals.
    void userWithoutDatesWritesNoDateKeys() {
        UserModel user(QStringLiteral("u3"), {}, {}, {}, {}, {}, true, {QStringLiteral("a")});
        const QJsonObject json = user.toJson();
        QVERIFY(!json.contains("created_at"));
        QVERIFY(!json.contains("updated_at"));
        const auto back = UserModel::fromJson(json);
        QVERIFY(back);
        QVERIFY(!back->createdAt && !back->updatedAt);
    }

    // Copies are independent: changing the copy's name and appending to its list leave the
    // original alone. id() returns the same value as uid().
    void userIdFollowsUidAndCopiesAreIndependent() {
        UserModel user(QStringLiteral("u4"), QStringLiteral("a"), {}, {}, {}, {}, false, {});
        UserModel copy = user;
        copy.name = QStringLiteral("b");
        copy.subscribedCategories << QStringLiteral("x");
        QCOMPARE(user.name, QStringLiteral("a"));
        QVERIFY(user.subscribedCategories.isEmpty());
        QCOMPARE(copy.id(), QStringLiteral("u4"));
        QCOMPARE(copy.id(), copy.uid());
    }

    // Only the five exact lower-case texts are statuses. Other capitalisation, surrounding blanks
    // and the empty text all map to -1.
    void downloadStatusTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("status"); // -1: not a status
        QTest::newRow("pending") << "pending" << int(DownloadStatus::pending);
        QTest::newRow("downloading") << "downloading" << int(DownloadStatus::downloading);
        QTest::newRow("paused") << "paused" << int(DownloadStatus::paused);
        QTest::newRow("completed") << "completed" << int(DownloadStatus::completed);
        QTest::newRow("failed") << "failed" << int(DownloadStatus::failed);
        QTest::newRow("upper case") << "PAUSED" << -1;
        QTest::newRow("capitalised") << "Completed" << -1;
        QTest::newRow("blank around") << " paused" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    // Checks the free conversion functions and DownloadTask::fromJson together, so an unknown
    // status text makes the whole task unreadable, and a known one is written back unchanged.
    void downloadStatusTexts() {
        QFETCH(QString, text);
        QFETCH(int, status);
        const auto parsed = downloadStatusFromText(text);
        QCOMPARE(parsed.has_value(), status >= 0);
        if (parsed) {
            QCOMPARE(int(*parsed), status);
            QCOMPARE(downloadStatusText(*parsed), text);
        }
        QJsonObject json = validTaskJson();
        json.insert("status", text);
        const auto task = DownloadTask::fromJson(json);
        QCOMPARE(task.has_value(), status >= 0);
        if (task)
            QCOMPARE(task->toJson().value("status").toString(), text);
    }

    // error_message may be null or missing, but when present it must be a string. Byte counts must
    // be whole numbers that fit in a signed 64-bit value, so 1.5 and 1e19 (above
    // 9223372036854775807) fail. A progress of integer 1 is accepted. owner_uids is optional, but
    // when present it must be a list of strings only.
    void downloadTaskJsonIsStrict_data() {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<bool>("ok");
        const QJsonObject valid = validTaskJson();
        QTest::newRow("valid") << valid << true;
        addStrictRows(valid,
                      {"id", "video_id", "video_title", "source_url", "local_path", "progress",
                       "status", "total_bytes", "downloaded_bytes"},
                      taskOtherType);
        QJsonObject o = valid;
        o.insert("error_message", 5);
        QTest::newRow("error_message a number") << o << false;
        o = valid;
        o.insert("error_message", QJsonValue::Null);
        QTest::newRow("error_message null") << o << true;
        o = valid;
        o.remove("error_message");
        QTest::newRow("error_message missing") << o << true;
        o = valid;
        o.insert("somethingElse", true);
        QTest::newRow("extra member") << o << true;
        o = valid;
        o.insert("total_bytes", 1.5);
        QTest::newRow("fractional byte count") << o << false;
        o = valid;
        o.insert("downloaded_bytes", 1e19);
        QTest::newRow("byte count beyond 64 bits") << o << false;
        o = valid;
        o.insert("progress", 1);
        QTest::newRow("whole progress") << o << true;
        o = valid;
        o.insert("owner_uids", QJsonArray{"u1", "u2"});
        QTest::newRow("owner_uids list") << o << true;
        // o is not reset here; each insert replaces owner_uids only, so every other member stays
        // valid.
        o.insert("owner_uids", QJsonValue::Null);
        QTest::newRow("owner_uids null") << o << true;
        o.insert("owner_uids", "u1");
        QTest::newRow("owner_uids a string") << o << false;
        o.insert("owner_uids", QJsonArray{"u1", 7});
        QTest::newRow("owner_uids holding a number") << o << false;
    }
    void downloadTaskJsonIsStrict() {
        QFETCH(QJsonObject, json);
        QFETCH(bool, ok);
        QString error;
        const auto task = DownloadTask::fromJson(json, &error);
        QCOMPARE(task.has_value(), ok);
        QCOMPARE(error.isEmpty(), ok);
        if (ok) {
            QCOMPARE(task->id(), json.value("id").toString());
            QCOMPARE(task->progress, json.value("progress").toDouble());
            QCOMPARE(task->errorMessage.has_value(), json.value("error_message").isString());
        }
    }

    // The number is spliced into the JSON text, so the parser sees it exactly as a file would hold
    // it. 2^53 + 1 cannot be held in a double and would round to 2^53, so that row passes only if
    // the exact integer survives. "5e9" must read as exactly 5000000000.
    void downloadTaskByteCountsKeep64Bits_data() {
        QTest::addColumn<QByteArray>("number"); // as it stands in the file
        QTest::addColumn<qint64>("expected");
        QTest::newRow("beyond 32 bits") << QByteArray("5000000000") << qint64(5000000000LL);
        QTest::newRow("2^53") << QByteArray("9007199254740992") << qint64(9007199254740992LL);
        QTest::newRow("2^53 + 1") << QByteArray("9007199254740993") << qint64(9007199254740993LL);
        QTest::newRow("largest") << QByteArray("9223372036854775807")
                                 << qint64(9223372036854775807LL);
        QTest::newRow("exponent form") << QByteArray("5e9") << qint64(5000000000LL);
        QTest::newRow("negative") << QByteArray("-7") << qint64(-7);
    }
    void downloadTaskByteCountsKeep64Bits() {
        QFETCH(QByteArray, number);
        QFETCH(qint64, expected);
        // The compact form writes "total_bytes":100 with no spaces, which the replace depends on.
        // The QVERIFY catches a replacement that found nothing.
        QByteArray text = QJsonDocument(validTaskJson()).toJson(QJsonDocument::Compact);
        text.replace("\"total_bytes\":100", "\"total_bytes\":" + number);
        QVERIFY(text.contains(number));
        const auto task = DownloadTask::fromJson(QJsonDocument::fromJson(text).object());
        QVERIFY(task);
        QCOMPARE(task->totalBytes, expected);
        // And back out through the text form.
        const QByteArray written = QJsonDocument(task->toJson()).toJson(QJsonDocument::Compact);
        const auto again = DownloadTask::fromJson(QJsonDocument::fromJson(written).object());
        QVERIFY(again);
        QCOMPARE(again->totalBytes, expected);
    }

    // The students a download belongs to: written only when there is one, read back in order;
    // a list from before owners were recorded reads as a task without owners, seen by everyone.
    void downloadTaskOwnersRoundTrip_data() {
        QTest::addColumn<QStringList>("owners");
        QTest::newRow("none") << QStringList{};
        QTest::newRow("one") << QStringList{"demoStudentUid000000000001"};
        QTest::newRow("two") << QStringList{"u2", "u1"};
    }
    // validTaskJson has no owner_uids, so the task starts without owners and is visible to any
    // uid, even an empty one. After setting owners, the key is written only for a non-empty list.
    // The whole object must come back unchanged from a text round trip, with the list in its
    // original order, as the "two" row checks with u2 before u1.
    void downloadTaskOwnersRoundTrip() {
        QFETCH(QStringList, owners);
        auto task = DownloadTask::fromJson(validTaskJson());
        QVERIFY(task);
        QVERIFY(task->ownerUids.isEmpty());
        QVERIFY(task->isVisibleTo("u1"));
        QVERIFY(task->isVisibleTo(QString()));
        task->ownerUids = owners;
        const QJsonObject json = task->toJson();
        QCOMPARE(json.contains("owner_uids"), !owners.isEmpty());
        if (!owners.isEmpty())
            QCOMPARE(json.value("owner_uids").toArray(), QJsonArray::fromStringList(owners));
        const QByteArray text = QJsonDocument(json).toJson(QJsonDocument::Compact);
        const auto back = DownloadTask::fromJson(QJsonDocument::fromJson(text).object());
        QVERIFY(back);
        QCOMPARE(back->ownerUids, owners);
        QCOMPARE(back->toJson(), json);
        // Visible to each owner, to everyone without owners, else to nobody else.
        for (const QString& uid : owners)
            QVERIFY(back->isVisibleTo(uid));
        QCOMPARE(back->isVisibleTo("someone-else"), owners.isEmpty());
        QCOMPARE(back->isVisibleTo(QString()), owners.isEmpty());
    }

    // title() and remoteUrl() return the third and fourth constructor values. setBytesDownloaded
    // writes downloadedBytes, and values above 32 bits pass through JSON intact. With no error
    // message, the key is left out; once one is set, toJson writes it.
    void downloadTaskFieldsAndAliases() {
        DownloadTask task(QStringLiteral("c1"), QStringLiteral("c1"), QStringLiteral("T"),
                          QStringLiteral("http://h/v.m3u8"), QStringLiteral("/d/c1"), 0.5,
                          DownloadStatus::completed, 6000000000LL, 3000000000LL);
        QVERIFY(!task.errorMessage);
        QCOMPARE(task.title(), QStringLiteral("T"));
        QCOMPARE(task.remoteUrl(), QStringLiteral("http://h/v.m3u8"));
        task.setBytesDownloaded(5500000000LL);
        QCOMPARE(task.downloadedBytes, 5500000000LL);
        QCOMPARE(task.bytesDownloaded(), 5500000000LL);
        const QJsonObject json = task.toJson();
        QVERIFY(!json.contains("error_message"));
        QCOMPARE(json.value("status").toString(), QStringLiteral("completed"));
        QCOMPARE(json.value("downloaded_bytes").toInteger(), 5500000000LL);
        const auto back = DownloadTask::fromJson(json);
        QVERIFY(back);
        QCOMPARE(back->videoId(), task.videoId());
        QCOMPARE(back->sourceUrl(), task.sourceUrl());
        QCOMPARE(back->localPath, task.localPath);
        QCOMPARE(back->status, DownloadStatus::completed);
        QCOMPARE(back->downloadedBytes, 5500000000LL);
        QVERIFY(!back->errorMessage);

        task.errorMessage = QStringLiteral("خطأ");
        QCOMPARE(task.toJson().value("error_message").toString(), QStringLiteral("خطأ"));
    }

    // With variants, each variant becomes one lesson with id "<course id>_q<index>" and title
    // "<title> - (<label>)". An unnamed variant gets a fixed word followed by its 1-based
    // position. Play uses the variant's HLS address, else its MP4; download uses its MP4, else its
    // HLS. The course's own addresses are never used for variants. Without variants, there is one
    // lesson carrying the course id, title and addresses, and no label.
    void lessonExpansion_data() {
        QTest::addColumn<QList<QualityItem>>("qualities");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("play");
        QTest::addColumn<QStringList>("download");
        QTest::addColumn<QStringList>("labels"); // "-" for an absent label

        // The course itself has addresses CH / CM, which variants never use.
        QTest::newRow("named and unnamed variant")
            << QList<QualityItem>{{"720p", "H1", "M1"}, {"", "H2", ""}}
            << QStringList{"c7_q0", "c7_q1"}
            << QStringList{"Algebra - (720p)", "Algebra - (جودة 2)"} << QStringList{"H1", "H2"}
            << QStringList{"M1", "H2"} << QStringList{"720p", "جودة 2"};
        QTest::newRow("three unnamed")
            << QList<QualityItem>{{"", "A", ""}, {"", "", "B"}, {"", "", ""}}
            << QStringList{"c7_q0", "c7_q1", "c7_q2"}
            << QStringList{"Algebra - (جودة 1)", "Algebra - (جودة 2)", "Algebra - (جودة 3)"}
            << QStringList{"A", "B", ""} << QStringList{"A", "B", ""}
            << QStringList{"جودة 1", "جودة 2", "جودة 3"};
        QTest::newRow("no variants")
            << QList<QualityItem>{} << QStringList{"c7"} << QStringList{"Algebra"}
            << QStringList{"CH"} << QStringList{"CM"} << QStringList{"-"};
    }
    // Besides the per-row values, every lesson takes the course's order index (42) and
    // free-preview flag, and has zero duration and no PDF address.
    void lessonExpansion() {
        QFETCH(QList<QualityItem>, qualities);
        QFETCH(QStringList, ids);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, play);
        QFETCH(QStringList, download);
        QFETCH(QStringList, labels);
        const CourseModel course(QStringLiteral("c7"), QStringLiteral("Algebra"), {}, {},
                                 QStringLiteral("CH"), QStringLiteral("CM"), {}, true, 42, true,
                                 qualities);
        const QList<VideoItem> lessons = course.videos();
        QCOMPARE(lessons.size(), ids.size());
        for (qsizetype i = 0; i < lessons.size(); ++i) {
            const VideoItem& v = lessons.at(i);
            QCOMPARE(v.id(), ids.at(i));
            QCOMPARE(v.title(), titles.at(i));
            QCOMPARE(v.videoUrl(), play.at(i));
            QCOMPARE(v.downloadUrl(), download.at(i));
            QCOMPARE(v.qualityName().value_or(QStringLiteral("-")), labels.at(i));
            QCOMPARE(v.duration(), 0.0);
            QCOMPARE(v.orderIndex(), qint64(42));
            QVERIFY(v.isFreePreview());
            QVERIFY(!v.pdfUrl());
        }
    }

    void lessonOfCourseWithoutVariantsChoosesAddresses_data() {
        QTest::addColumn<QString>("hls");
        QTest::addColumn<QString>("mp4");
        QTest::addColumn<QString>("play");
        QTest::addColumn<QString>("download");
        QTest::newRow("both") << "H"
                              << "M"
                              << "H"
                              << "M";
        QTest::newRow("mp4 only") << ""
                                  << "M"
                                  << "M"
                                  << "M";
        QTest::newRow("hls only") << "H"
                                  << ""
                                  << "H"
                                  << "H";
        QTest::newRow("neither") << ""
                                 << ""
                                 << ""
                                 << "";
    }
    // For a course without variants, the single lesson plays HLS if present, else MP4, and
    // downloads MP4 if present, else HLS. When both are empty, the lesson's addresses are empty
    // too. A negative order index is passed through unchanged.
    void lessonOfCourseWithoutVariantsChoosesAddresses() {
        QFETCH(QString, hls);
        QFETCH(QString, mp4);
        QFETCH(QString, play);
        QFETCH(QString, download);
        CourseModel course(QStringLiteral("c1"), QStringLiteral("T"), {}, {}, hls, mp4, {}, false,
                           -3, true, {});
        const QList<VideoItem> lessons = course.videos();
        QCOMPARE(lessons.size(), 1);
        QCOMPARE(lessons.first().videoUrl(), play);
        QCOMPARE(lessons.first().downloadUrl(), download);
        QCOMPARE(lessons.first().orderIndex(), qint64(-3));
        QVERIFY(!lessons.first().isFreePreview());
        QVERIFY(!lessons.first().qualityName());
    }

    // videos() is rebuilt from the current fields on each call. After a variant is appended and
    // the title is changed, the next call yields one lesson, c2_q0, titled "U - (1080p)", in place
    // of the earlier variant-free lesson.
    void videosAreComputedOnEveryRead() {
        CourseModel course(QStringLiteral("c2"), QStringLiteral("T"), {}, QStringLiteral("cat"),
                           QStringLiteral("H"), {}, {}, false, 1, false, {});
        QCOMPARE(course.videos().size(), 1);
        course.qualities << QualityItem(QStringLiteral("1080p"), {}, QStringLiteral("M"));
        course.title = QStringLiteral("U");
        const QList<VideoItem> lessons = course.videos();
        QCOMPARE(lessons.size(), 1);
        QCOMPARE(lessons.first().id(), QStringLiteral("c2_q0"));
        QCOMPARE(lessons.first().title(), QStringLiteral("U - (1080p)"));
        QCOMPARE(course.category(), QStringLiteral("cat"));
        QVERIFY(!course.isPublished());
        QVERIFY(!course.createdAt && !course.updatedAt);
    }

    // The id joins the label, the HLS address and the MP4 address with no separator: "720p" + "h"
    // + "m" gives "720phm".
    void qualityIdJoinsItsTexts() {
        const QualityItem q(QStringLiteral("720p"), QStringLiteral("h"), QStringLiteral("m"));
        QCOMPARE(q.id(), QStringLiteral("720phm"));
    }

    // VideoItem must be storable in and retrievable from a QVariant, keeping optional fields such
    // as pdfUrl and numeric ones such as orderIndex.
    void videoItemTravelsInAVariant() {
        const VideoItem v(QStringLiteral("i"), QStringLiteral("t"), QStringLiteral("u"),
                          QStringLiteral("d"), 0, 5, true, QStringLiteral("p"), std::nullopt);
        const QVariant variant = QVariant::fromValue(v);
        QVERIFY(variant.canConvert<VideoItem>());
        const VideoItem back = variant.value<VideoItem>();
        QCOMPARE(back.id(), QStringLiteral("i"));
        QCOMPARE(back.pdfUrl(), std::optional<QString>(QStringLiteral("p")));
        QCOMPARE(back.orderIndex(), qint64(5));
    }

    // The aliases read the fields at call time: after driveUrl, categoryId and formUrl are
    // reassigned, fileUrl(), category() and examUrl() return the new values.
    void libraryAliasesFollowTheirFields() {
        PdfFileModel pdf(QStringLiteral("p1"), QStringLiteral("t"), QStringLiteral("علمي_1"),
                         QStringLiteral("https://d/1"), 2, true);
        pdf.driveUrl = QStringLiteral("https://d/2");
        pdf.categoryId = QStringLiteral("literary_2");
        QCOMPARE(pdf.fileUrl(), pdf.driveUrl);
        QCOMPARE(pdf.category(), pdf.categoryId);
        QCOMPARE(pdf.id(), QStringLiteral("p1"));
        QuestionModel exam(QStringLiteral("q1"), QStringLiteral("t"), QStringLiteral("c"),
                           QStringLiteral("https://f/1"), 1, true);
        exam.formUrl = QStringLiteral("https://f/2");
        QCOMPARE(exam.examUrl(), QStringLiteral("https://f/2"));
        QCOMPARE(exam.category(), QStringLiteral("c"));
    }

    // Every constructor argument is a distinct text, so two string parameters placed in swapped
    // fields would fail at least one comparison.
    void settingsKeepTheirOrder() {
        const AppSettingsModel s(QStringLiteral("v"), {QStringLiteral("b1"), QStringLiteral("b2")},
                                 QStringLiteral("i"), QStringLiteral("s"), QStringLiteral("w"),
                                 QStringLiteral("p"), QStringLiteral("r"));
        QCOMPARE(s.introVideoUrl, QStringLiteral("v"));
        QCOMPARE(s.bannerImages, (QStringList{QStringLiteral("b1"), QStringLiteral("b2")}));
        QCOMPARE(s.introText, QStringLiteral("i"));
        QCOMPARE(s.secondBannerText, QStringLiteral("s"));
        QCOMPARE(s.whatsappNumber, QStringLiteral("w"));
        QCOMPARE(s.privacyPolicyUrl, QStringLiteral("p"));
        QCOMPARE(s.refundPolicyUrl, QStringLiteral("r"));
    }
};

// These record tests need no GUI application object, unlike the QML test in tst_constants.cpp.
QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
