/*
 * Exercises the shared CacheService instance against a temporary home folder, with its clock
 * replaced by a lambda that returns a member time the tests move by hand. Each entry is stored as
 * a compact JSON object holding a seconds-precision UTC "timestamp" and the "data". load and
 * loadJson accept an entry only within a number of calendar days counted in the local zone. An
 * expired entry is deleted and logged, while an unreadable one is logged on every attempt and
 * kept. Because the instance lives across all test functions, init wipes the folder and resets the
 * time before each one.
 */
#include "services/CacheService.h"
#include "models/DateCodec.h"
#include "TestSupport.h"
#include "models/UserModel.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimeZone>
#include <ctime>
#include <memory>

namespace {

// Cache key for the student entry; its file is cached_user_session.json in the cache folder.
const QString kSession = QStringLiteral("cached_user_session");
// Prefixes of the log lines compared against LogCapture output: the key follows, and for read and
// save failures ": " and a reason follow it.
const QString kExpired =
    QStringLiteral("⚠️ [CacheService] انتهت صلاحية الكاش للمفتاح: ");
const QString kReadFailed = QStringLiteral("❌ [CacheService] فشل قراءة الكاش للمفتاح ");
const QString kSaveFailed = QStringLiteral("❌ [CacheService] فشل حفظ الكاش للمفتاح ");

// Fixed student whose created_at is in UTC, so a save and load round trip compares exactly.
UserModel student() {
    return UserModel(QStringLiteral("u1"), QStringLiteral("ليلى"), QStringLiteral("l@example.org"),
                     QStringLiteral("0791"), QStringLiteral("student"),
                     QStringLiteral("توجيهي علمي فصل اول"), true,
                     {QStringLiteral("توجيهي علمي فصل اول")},
                     QDateTime(QDate(2024, 9, 1), QTime(8, 0, 0), QTimeZone::utc()));
}

// Sets TZ for as long as it lives (local-time arithmetic follows it).
class LocalZone {
public:
    // Saves the old TZ and whether it was set at all, so the destructor can restore it or unset
    // it. tzset makes the C library re-read the variable.
    explicit LocalZone(const QByteArray& zone)
        : m_old(qgetenv("TZ"))
        , m_had(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    // Restores the zone in effect before, so later rows and tests are not run in this one.
    ~LocalZone() {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_old;
    bool m_had;
};

// A file that cannot be opened reads as empty bytes, so a missing file compares equal to an empty
// one.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

} // namespace

// The tests share the single CacheService instance, so anything a test sets on it (the clock) must
// be undone in cleanup.
class TestCache : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> m_home;
    // The clock lambda reads this member at each call, so assigning m_now moves the cache's notion
    // of now.
    QDateTime m_now;
    CacheService& cache() { return CacheService::shared(); }
    QString folder() const { return m_home->appDataDir() + QStringLiteral("/cache"); }

private slots:
    // TempHome must exist before the first shared() call, since the instance takes its folder from
    // the app data location when it is created.
    void initTestCase() {
        m_home = std::make_unique<TempHome>();
        QVERIFY(!QFileInfo::exists(folder()));
        // Creating the instance makes the folder with its parents.
        QCOMPARE(cache().cacheDirectory(), folder());
        QVERIFY(QFileInfo(folder()).isDir());
    }

    // Each test starts with an empty folder and a time of 09:30:00.750 UTC. The 750 ms is there so
    // saveWritesTimestampAndData can show that the fraction is dropped from the stamp.
    void init() {
        QDir(folder()).removeRecursively();
        QVERIFY(QDir().mkpath(folder()));
        m_now = QDateTime(QDate(2025, 3, 1), QTime(9, 30, 0, 750), QTimeZone::utc());
        cache().setClock([this] { return m_now; });
    }

    // An empty function object hands the cache back its default clock.
    void cleanup() { cache().setClock({}); }

    void cleanupTestCase() { m_home.reset(); }

    // The stored file is a single line with exactly the keys data and timestamp. Its data equals
    // UserModel::toJson, and a load within 1825 days rebuilds an equal model.
    void saveWritesTimestampAndData() {
        LogCapture log;
        QVERIFY(cache().save(student(), kSession));
        const QString path = folder() + QStringLiteral("/cached_user_session.json");
        QCOMPARE(cache().filePath(kSession), path);
        const QByteArray bytes = readAll(path);
        QVERIFY(!bytes.contains('\n'));
        const QJsonObject o = QJsonDocument::fromJson(bytes).object();
        QCOMPARE(o.keys(), (QStringList{QStringLiteral("data"), QStringLiteral("timestamp")}));
        // The fraction of the second is dropped.
        QCOMPARE(o.value("timestamp").toString(), QStringLiteral("2025-03-01T09:30:00Z"));
        QCOMPARE(o.value("data").toObject(), student().toJson());
        QCOMPARE(o.value("data").toObject().value("created_at").toString(),
                 QStringLiteral("2024-09-01T08:00:00Z"));
        QVERIFY(log.lines().isEmpty());

        const auto back = cache().load<UserModel>(kSession, 1825);
        QVERIFY(back);
        QCOMPARE(back->uid(), QStringLiteral("u1"));
        QCOMPARE(back->name, QStringLiteral("ليلى"));
        QCOMPARE(back->createdAt, student().createdAt);
    }

    // A second save one minute later overwrites the same file, so there is still only one file and
    // a 1-day load sees the newer value.
    void saveReplacesTheEntry() {
        QVERIFY(cache().saveJson(QJsonValue(1), QStringLiteral("k")));
        m_now = m_now.addSecs(60);
        QVERIFY(cache().saveJson(QJsonValue(QStringLiteral("two")), QStringLiteral("k")));
        QCOMPARE(cache().loadJson(QStringLiteral("k"), 1), std::optional(QJsonValue("two")));
        QCOMPARE(QDir(folder()).entryList(QDir::Files), QStringList{QStringLiteral("k.json")});
    }

    // Each '/' in a key becomes '_', so "a/b/c" and "a_b_c" name the same file. "../../up" becomes
    // ".._.._up.json" inside the folder, which is why the listing includes hidden files.
    void slashKeys_data() {
        QTest::addColumn<QString>("saveKey");
        QTest::addColumn<QString>("loadKey");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("slashes") << "a/b/c"
                                 << "a/b/c"
                                 << "a_b_c.json";
        QTest::newRow("read with underscores") << "a/b/c"
                                               << "a_b_c"
                                               << "a_b_c.json";
        QTest::newRow("written with underscores") << "x_y"
                                                  << "x/y"
                                                  << "x_y.json";
        QTest::newRow("leading dots stay in the folder") << "../../up"
                                                         << "../../up"
                                                         << ".._.._up.json";
    }
    void slashKeys() {
        QFETCH(QString, saveKey);
        QFETCH(QString, loadKey);
        QFETCH(QString, fileName);
        QVERIFY(cache().saveJson(QJsonValue(42), saveKey));
        QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{fileName});
        QCOMPARE(cache().loadJson(loadKey, 1), std::optional(QJsonValue(42)));
        cache().remove(loadKey);
        QVERIFY(QDir(folder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    // The stamp stays valid until the same clock time, days calendar days later in the local zone,
    // and that last second still counts. Example: 2025-03-29 11:00 UTC is 12:00 CET, and one day
    // later is 2025-03-30 12:00 CEST, which is 10:00 UTC, so only 23 hours pass.
    void expiry_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("savedAt");
        QTest::addColumn<int>("days");
        QTest::addColumn<qint64>("secondsLater");
        QTest::addColumn<bool>("valid");
        const auto at = [](int y, int mo, int d, int h) {
            return QDateTime(QDate(y, mo, d), QTime(h, 0, 0), QTimeZone::utc());
        };
        const qint64 day = 86400;
        // 2025-01-15 + 1825 days = 2030-01-14, both in winter time.
        QTest::newRow("1825 days, last second")
            << QByteArray("Europe/Berlin") << at(2025, 1, 15, 10) << 1825 << 1825 * day << true;
        QTest::newRow("1825 days, one second later")
            << QByteArray("Europe/Berlin") << at(2025, 1, 15, 10) << 1825 << 1825 * day + 1
            << false;
        // With 0 days only the stamp's own second is valid. Negative days expire at once, and a
        // clock before the stamp is still valid because there is no lower bound.
        QTest::newRow("0 days, at the stamp")
            << QByteArray("UTC") << at(2025, 5, 1, 0) << 0 << qint64(0) << true;
        QTest::newRow("0 days, one second later")
            << QByteArray("UTC") << at(2025, 5, 1, 0) << 0 << qint64(1) << false;
        QTest::newRow("negative days")
            << QByteArray("UTC") << at(2025, 5, 1, 0) << -1 << qint64(0) << false;
        QTest::newRow("before the stamp is valid")
            << QByteArray("UTC") << at(2025, 5, 1, 0) << 0 << qint64(-30) << true;
        // 2025-03-30 02:00 CET -> 03:00 CEST: that calendar day has 23 hours.
        QTest::newRow("spring day is 23 hours")
            << QByteArray("Europe/Berlin") << at(2025, 3, 29, 11) << 1 << 23 * 3600LL << true;
        QTest::newRow("spring day, one second later")
            << QByteArray("Europe/Berlin") << at(2025, 3, 29, 11) << 1 << 23 * 3600LL + 1 << false;
        // 2025-10-26 03:00 CEST -> 02:00 CET: that calendar day has 25 hours.
        QTest::newRow("autumn day is 25 hours")
            << QByteArray("Europe/Berlin") << at(2025, 10, 25, 10) << 1 << 25 * 3600LL << true;
        QTest::newRow("autumn day, one second later")
            << QByteArray("Europe/Berlin") << at(2025, 10, 25, 10) << 1 << 25 * 3600LL + 1 << false;
        // The same dates in UTC give a plain 24-hour day, so 24 h + 1 s has already expired.
        QTest::newRow("same days in UTC are 24 hours")
            << QByteArray("UTC") << at(2025, 10, 25, 10) << 1 << 24 * 3600LL + 1 << false;
    }
    // The zone is set before both the save and the load. An expired load deletes the file and logs
    // the expiry line once; a valid load keeps the file and logs nothing.
    void expiry() {
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, savedAt);
        QFETCH(int, days);
        QFETCH(qint64, secondsLater);
        QFETCH(bool, valid);
        LocalZone local(zone);
        m_now = savedAt;
        QVERIFY(cache().save(student(), kSession));
        const QString path = cache().filePath(kSession);

        LogCapture log;
        m_now = savedAt.addSecs(secondsLater);
        const auto loaded = cache().load<UserModel>(kSession, days);
        QCOMPARE(loaded.has_value(), valid);
        QCOMPARE(QFileInfo::exists(path), valid);
        if (valid)
            QVERIFY(log.lines().isEmpty());
        else
            QCOMPARE(log.lines(), QStringList{kExpired + kSession});
    }

    // Each row holds file content that the load must refuse. The stamp must be a string in exactly
    // the seconds-and-Z form, and the data must build a UserModel, so a missing role or an
    // unreadable date fails too.
    void malformedFilesAreKept_data() {
        QTest::addColumn<QByteArray>("content");
        QJsonObject data = student().toJson();
        const auto wrap = [](const QJsonValue& stamp, const QJsonValue& d) {
            QJsonObject o;
            if (!stamp.isUndefined())
                o.insert("timestamp", stamp);
            if (!d.isUndefined())
                o.insert("data", d);
            return QJsonDocument(o).toJson(QJsonDocument::Compact);
        };
        const QJsonValue stamp(QStringLiteral("2025-03-01T09:00:00Z"));
        QTest::newRow("empty object") << QByteArray("{}");
        QTest::newRow("not JSON") << QByteArray("not json at all");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("array") << QByteArray("[1,2]");
        QTest::newRow("no timestamp") << wrap(QJsonValue::Undefined, data);
        QTest::newRow("no data") << wrap(stamp, QJsonValue::Undefined);
        QTest::newRow("null data") << wrap(stamp, QJsonValue::Null);
        QTest::newRow("timestamp with fraction")
            << wrap(QStringLiteral("2025-03-01T09:00:00.5Z"), data);
        QTest::newRow("timestamp with offset")
            << wrap(QStringLiteral("2025-03-01T09:00:00+00:00"), data);
        QTest::newRow("timestamp as number") << wrap(1740819600, data);
        data.remove("role");
        QTest::newRow("data without role") << wrap(stamp, data);
        // A read failure is reported even when the stamp is long expired.
        QTest::newRow("old stamp, bad data") << wrap(QStringLiteral("2000-01-01T00:00:00Z"), data);
        // Starts from an intact copy, because data above has already lost its role.
        QJsonObject badDate = student().toJson();
        badDate.insert("updated_at", "yesterday");
        QTest::newRow("data with a bad date") << wrap(stamp, badDate);
    }
    // The content is written directly and loaded twice. Each attempt logs one read-failure line
    // with a non-empty reason after ": ", and the bytes on disk stay unchanged, unlike an expired
    // entry, which is removed.
    void malformedFilesAreKept() {
        QFETCH(QByteArray, content);
        const QString path = cache().filePath(kSession);
        write(path, content);
        LogCapture log;
        for (int attempt = 0; attempt < 2; ++attempt)
            QVERIFY(!cache().load<UserModel>(kSession, 1825));
        QCOMPARE(log.lines().size(), 2);
        for (const QString& line : log.lines()) {
            QVERIFY2(line.startsWith(kReadFailed + kSession + QStringLiteral(": ")),
                     qPrintable(line));
            QVERIFY(line.size() > (kReadFailed + kSession + QStringLiteral(": ")).size());
        }
        QCOMPARE(readAll(path), content);
    }

    // A key that was never saved gives no value and no log, and removing it is silent as well.
    // Removing an existing key deletes its file.
    void unknownKeyAndRemoveAreSilent() {
        LogCapture log;
        QVERIFY(!cache().load<UserModel>(QStringLiteral("never_saved"), 10));
        QVERIFY(!cache().loadJson(QStringLiteral("never_saved"), 10));
        cache().remove(QStringLiteral("never_saved"));
        QVERIFY(cache().saveJson(QJsonValue(true), QStringLiteral("there")));
        cache().remove(QStringLiteral("there"));
        QVERIFY(!QFileInfo::exists(cache().filePath(QStringLiteral("there"))));
        QVERIFY(log.lines().isEmpty());
    }

    // With the folder gone, save returns false and logs one save failure, and it does not create
    // the folder again.
    void saveFailsWhenTheFolderIsGone() {
        QVERIFY(QDir(folder()).removeRecursively());
        LogCapture log;
        QVERIFY(!cache().save(student(), kSession));
        QCOMPARE(log.lines().size(), 1);
        QVERIFY2(log.lines().first().startsWith(kSaveFailed + kSession + QStringLiteral(": ")),
                 qPrintable(log.lines().first()));
        // Only the start makes the folder.
        QVERIFY(!QFileInfo::exists(folder()));
    }

    // An undefined JSON value cannot be saved: the call fails, logs one line for key "u" and
    // writes no file.
    void saveOfAnUndefinedValueFails() {
        LogCapture log;
        QVERIFY(!cache().saveJson(QJsonValue(QJsonValue::Undefined), QStringLiteral("u")));
        QCOMPARE(log.count(kSaveFailed + QStringLiteral("u: ")), 1);
        QVERIFY(!QFileInfo::exists(cache().filePath(QStringLiteral("u"))));
    }
};

QTEST_GUILESS_MAIN(TestCache)
#include "tst_cache.moc"
