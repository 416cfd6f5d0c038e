/*
 * Tests a store that keeps the download task list as JSON in two files under the app data
 * downloads folder, a main list and a copy. Loading reads the main list first and falls back to
 * the copy, renames any unreadable file with a .bad suffix and logs why. Saving either writes both
 * files at once, or is deferred to the event loop and merged into one write, or is forced out by a
 * flush. The store is given a callback that returns the current list, and the tests count its
 * calls to see when a snapshot is actually taken.
 */
#include "TestSupport.h"
#include "services/DownloadTaskStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// Builds one task as it is stored on disk, with the status as text so rows can mix states and drop
// single keys.
QJsonObject taskJson(const QString& id, const QString& status) {
    return QJsonObject{{"id", id},
                       {"video_id", id},
                       {"video_title", "درس " + id},
                       {"source_url", "http://127.0.0.1:1/v.mp4"},
                       {"local_path", "/x/" + id},
                       {"progress", 0.5},
                       {"status", status},
                       {"total_bytes", 2000},
                       {"downloaded_bytes", 1000}};
}

// Builds an in-memory task whose progress and sizes differ from taskJson, so saved output cannot
// match the on-disk fixtures by accident.
DownloadTask task(const QString& id, DownloadStatus status) {
    return DownloadTask(id, id, "درس " + id, "http://127.0.0.1:1/" + id + ".mp4", "/x/" + id, 0.25,
                        status, 4000, 1000);
}

// Flattens tasks into "id status" strings so one comparison checks order, identity and state
// together.
QStringList idsAndStatuses(const QList<DownloadTask>& tasks) {
    QStringList out;
    for (const DownloadTask& t : tasks)
        out << t.id() + " " + downloadStatusText(t.status);
    return out;
}

} // namespace

class TestDownloadTaskStore : public QObject {
    Q_OBJECT

private slots:
    // An empty byte array for either file means that file is not written at all. A row is found
    // when load returns a list, even an empty one.
    void loadTakesTheFirstUsableFile_data() {
        QTest::addColumn<QByteArray>("primary"); // empty: no file
        QTest::addColumn<QByteArray>("copy");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QStringList>("expected"); // "id status"
        QTest::addColumn<QStringList>("badFiles");
        QTest::addColumn<QString>("logLine"); // empty: none asked for
        // The copy holds different tasks in each row, so the expected ids show which file load
        // used.
        const QByteArray good =
            QJsonDocument(QJsonArray{taskJson("a", "paused"), taskJson("b", "failed")}).toJson();
        const QByteArray other = QJsonDocument(QJsonArray{taskJson("c", "completed")}).toJson();
        QTest::newRow("neither file")
            << QByteArray() << QByteArray() << false << QStringList{} << QStringList{} << "";
        QTest::newRow("primary wins over the copy")
            << good << other << true << QStringList{"a paused", "b failed"} << QStringList{} << "";
        QTest::newRow("primary broken, copy good")
            << QByteArray("[{not json") << good << true << QStringList{"a paused", "b failed"}
            << QStringList{"download_tasks.json.bad"}
            << "⚠️ [VideoDownloadService] Task list download_tasks.json cannot be read: ";
        QTest::newRow("primary no array")
            << QByteArray("{}") << good << true << QStringList{"a paused", "b failed"}
            << QStringList{"download_tasks.json.bad"}
            << "⚠️ [VideoDownloadService] Task list download_tasks.json cannot be read: not a "
               "JSON array";
        QTest::newRow("only the copy")
            << QByteArray() << good << true << QStringList{"a paused", "b failed"} << QStringList{}
            << "";
        QJsonObject missingKey = taskJson("y", "paused");
        missingKey.remove("total_bytes");
        // The task at index 1 lacks total_bytes: it alone is skipped, the other two load, and the
        // copy is not consulted. The whole main file is still set aside as .bad and logged with
        // the skipped index.
        QTest::newRow("one broken task")
            << QJsonDocument(
                   QJsonArray{taskJson("a", "paused"), missingKey, taskJson("b", "failed")})
                   .toJson()
            << other << true << QStringList{"a paused", "b failed"}
            << QStringList{"download_tasks.json.bad"}
            << "⚠️ [VideoDownloadService] Skipping task 1 of download_tasks.json: ";
        // A readable empty array counts as a result, so the good copy is ignored and nothing is
        // set aside.
        QTest::newRow("empty array")
            << QByteArray("[]") << good << true << QStringList{} << QStringList{} << "";
        // Neither file parses, so load returns no value and both files are renamed.
        QTest::newRow("both broken")
            << QByteArray("{}") << QByteArray("\xff\xfe") << false << QStringList{}
            << QStringList{"download_tasks.json.bad", "sys_cache.json.bad"}
            << "⚠️ [VideoDownloadService] Task list sys_cache.json "
               "cannot be read: ";
    }
    void loadTakesTheFirstUsableFile() {
        QFETCH(QByteArray, primary);
        QFETCH(QByteArray, copy);
        QFETCH(bool, found);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, badFiles);
        QFETCH(QString, logLine);
        TempHome home;
        // The folder comes from a static call and follows the temporary home, so each row starts
        // with an empty folder.
        const QString dir = DownloadTaskStore::folder();
        QCOMPARE(dir, home.appDataDir() + "/downloads");
        if (!primary.isEmpty())
            QVERIFY(writeFileBytes(dir + "/download_tasks.json", primary));
        if (!copy.isEmpty())
            QVERIFY(writeFileBytes(dir + "/sys_cache.json", copy));
        LogCapture log;
        DownloadTaskStore store([] { return QList<DownloadTask>(); });
        const auto loaded = store.load();
        QCOMPARE(loaded.has_value(), found);
        if (loaded)
            QCOMPARE(idsAndStatuses(*loaded), expected);
        // The default QDir listing sorts by name, so two bad files appear in alphabetical order.
        QCOMPARE(QDir(dir).entryList({"*.bad"}, QDir::Files), badFiles);
        if (!logLine.isEmpty())
            QVERIFY2(log.contains(logLine), qPrintable(log.lines().join('\n')));
        // A kept copy holds the bytes that were read; loading writes nothing else.
        if (badFiles.contains("download_tasks.json.bad"))
            QCOMPARE(readFileBytes(dir + "/download_tasks.json.bad"), primary);
        if (!primary.isEmpty())
            QCOMPARE(readFileBytes(dir + "/download_tasks.json"), primary);
    }

    // Both files must hold identical indented JSON of the full list, and a load must give back the
    // optional error text only where it was set.
    void saveWritesBothFilesWhole() {
        TempHome home;
        QList<DownloadTask> list{task("a", DownloadStatus::completed),
                                 task("b", DownloadStatus::paused)};
        // A non-ASCII message checks that text survives the UTF-8 round trip.
        list[1].errorMessage = QStringLiteral("خطأ");
        DownloadTaskStore store([&] { return list; });
        // The folder is made when it is missing.
        QVERIFY(!QFileInfo::exists(DownloadTaskStore::folder()));
        store.saveNow();
        const QString dir = DownloadTaskStore::folder();
        const QByteArray primary = readFileBytes(dir + "/download_tasks.json");
        QVERIFY(!primary.isEmpty());
        QCOMPARE(readFileBytes(dir + "/sys_cache.json"), primary);
        QCOMPARE(primary, QJsonDocument(QJsonArray{list[0].toJson(), list[1].toJson()})
                              .toJson(QJsonDocument::Indented));
        const auto back = store.load();
        QVERIFY(back);
        QCOMPARE(idsAndStatuses(*back), (QStringList{"a completed", "b paused"}));
        QCOMPARE(back->at(1).errorMessage.value_or(QString()), QStringLiteral("خطأ"));
        QVERIFY(!back->at(0).errorMessage);
        // Nothing else is left in the folder (no temporary file).
        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 (QStringList{"download_tasks.json", "sys_cache.json"}));
    }

    // The main file fails but the copy is still written, and load then falls back to that copy.
    void aFailedFirstWriteStillWritesTheCopy() {
        TempHome home;
        const QString dir = DownloadTaskStore::folder();
        // A folder where the list should be: that write fails.
        QVERIFY(QDir().mkpath(dir + "/download_tasks.json"));
        QList<DownloadTask> list{task("a", DownloadStatus::paused)};
        DownloadTaskStore store([&] { return list; });
        store.saveNow();
        // The blocking folder is left in place, so the failed write does not remove what was in
        // the way.
        QVERIFY(QFileInfo(dir + "/download_tasks.json").isDir());
        const QJsonArray copy =
            QJsonDocument::fromJson(readFileBytes(dir + "/sys_cache.json")).array();
        QCOMPARE(copy.size(), 1);
        QCOMPARE(copy[0]["id"].toString(), QString("a"));
        // And the copy is what the next start reads.
        const auto back = store.load();
        QVERIFY(back);
        QCOMPARE(idsAndStatuses(*back), QStringList{"a paused"});
    }

    // saveSoon only marks a save as due. The callback runs once, when the event loop writes, so
    // the file holds the last progress set before that, 0.75, not 0.5 or 0.25.
    void saveSoonWritesOnceWithTheListAsItIsThen() {
        TempHome home;
        const QString primary = DownloadTaskStore::folder() + "/download_tasks.json";
        QList<DownloadTask> list{task("a", DownloadStatus::downloading)};
        int snapshots = 0;
        DownloadTaskStore store([&] {
            ++snapshots;
            return list;
        });
        store.saveSoon();
        list[0].progress = 0.5;
        store.saveSoon();
        list[0].progress = 0.75;
        // Nothing is written before the event loop has run.
        QVERIFY(store.hasPendingSave());
        QVERIFY(!QFileInfo::exists(primary));
        QCOMPARE(snapshots, 0);
        // QTRY spins the event loop for up to 30 seconds until the deferred write lands.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(primary), 30000);
        QVERIFY(!store.hasPendingSave());
        QCOMPARE(snapshots, 1);
        const QJsonArray saved = QJsonDocument::fromJson(readFileBytes(primary)).array();
        QCOMPARE(saved[0]["progress"].toDouble(), 0.75);

        // A flush writes a due save at once, and nothing when none is due.
        list[0].progress = 0.9;
        store.saveSoon();
        // The flush takes a fresh snapshot at once, which raises the count to 2 and stores 0.9.
        store.flush();
        QVERIFY(!store.hasPendingSave());
        QCOMPARE(snapshots, 2);
        const QJsonArray flushed = QJsonDocument::fromJson(readFileBytes(primary)).array();
        QCOMPARE(flushed[0]["progress"].toDouble(), 0.9);
        // With no save due, a flush takes no snapshot, so the count stays at 2.
        store.flush();
        QCOMPARE(snapshots, 2);

        // A save now ends a due one.
        store.saveSoon();
        // An immediate save takes the third snapshot and clears the due save, so the loop will not
        // write again later.
        store.saveNow();
        QCOMPARE(snapshots, 3);
        QVERIFY(!store.hasPendingSave());
    }
};

// The test runs without a GUI, and the moc include is needed because a Q_OBJECT class is defined
// in this file.
QTEST_GUILESS_MAIN(TestDownloadTaskStore)
#include "tst_downloadtaskstore.moc"
