// Downloads belong to the students who started them: what one student downloaded is not
// downloaded for another on the same computer, a second student with access shares the one copy,
// a delete by one of several owners removes only his ownership, and a change of student pauses
// the transfers of the one who left. Talks to a real AuthService and the stand-in's media.
#include "MediaFixtures.h"
#include "StandinServer.h"
#include "TestSupport.h"
#include "services/AuthService.h"
#include "services/VideoDownloadService.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

namespace {

UserModel student(const QString& uid, const QString& name = QStringLiteral("طالب")) {
    return UserModel(uid, name, uid + QStringLiteral("@quorvel.test"), QStringLiteral("0790000000"),
                     QStringLiteral("student"), QStringLiteral("توجيهي علمي فصل اول"), true, {});
}

QJsonObject taskJson(const QString& id, const QString& status, const QString& owners) {
    QJsonObject o{{"id", id},
                  {"video_id", id},
                  {"video_title", "درس " + id},
                  {"source_url", "http://127.0.0.1:1/" + id + ".mp4"},
                  {"local_path", "/x/" + id},
                  {"progress", 1.0},
                  {"status", status},
                  {"total_bytes", 5000},
                  {"downloaded_bytes", 5000}};
    if (owners != QLatin1String("-"))
        o.insert("owner_uids", QJsonArray::fromStringList(owners.split(',')));
    return o;
}

// A private data location, the stand-in serving a media folder, a real sign-in service and a
// fresh download service that follows it.
struct Env {
    TempHome home;
    MediaFixtures media;
    StandinServer server;
    std::unique_ptr<AuthService> auth;
    std::unique_ptr<VideoDownloadService> service;

    Env() {
        server.setMediaDir(media.dir());
        server.listen();
        auth = AuthService::createForTesting();
        startService();
    }
    void startService() {
        service = VideoDownloadService::createForTesting();
        service->setRetryDelayForTesting(20);
        service->followAuthService(*auth);
        // As the start finds the stored files once their check, made off the main thread, ended.
        if (!QTest::qWaitFor([this] { return !service->isCheckingFiles(); }, 30000))
            qWarning("the check of the stored files did not end");
    }
    void restart() {
        service.reset();
        startService();
    }
    void signIn(const QString& uid) { auth->setCurrentUser(student(uid)); }
    QString url(const QString& relative) const {
        return server.baseUrl() + QStringLiteral("/media/") + relative;
    }
    QString downloads() const { return service->downloadsDirectory(); }
    QString lesson(const QString& id) const { return service->lessonDirectory(id); }
    QJsonObject onDisk(const QString& id) const {
        const QJsonArray list =
            QJsonDocument::fromJson(readFileBytes(downloads() + "/download_tasks.json")).array();
        for (const QJsonValue& v : list)
            if (v["id"].toString() == id)
                return v.toObject();
        return {};
    }
    QStringList ownersOnDisk(const QString& id) const {
        QStringList out;
        for (const QJsonValue& v : onDisk(id).value("owner_uids").toArray())
            out << v.toString();
        return out;
    }
    QStringList visibleIds() const {
        QStringList out;
        for (const DownloadTask& t : service->tasks())
            out << t.id();
        return out;
    }
    int requestsFor(const QString& part) const {
        int n = 0;
        for (const StandinRequest& r : server.requests())
            n += r.path.contains(part) ? 1 : 0;
        return n;
    }
    QByteArray rangeOfLastRequestFor(const QString& part) const {
        QByteArray range;
        for (const StandinRequest& r : server.requests())
            if (r.path.contains(part))
                range = r.header("Range");
        return range;
    }
    // Downloads the lesson to its end as the signed-in student.
    bool download(const QString& id, const QString& relative) {
        service->startDownload(id, QStringLiteral("درس"), url(relative));
        return QTest::qWaitFor([&] { return !service->isTransferRunning(id); }, 60000) &&
               service->isDownloaded(id);
    }
};

#define WAIT_END(env, id) QTRY_VERIFY_WITH_TIMEOUT(!(env).service->isTransferRunning(id), 60000)

} // namespace

class TestDownloadOwners : public QObject {
    Q_OBJECT

private slots:
    void visibility_data() {
        QTest::addColumn<QString>("owners"); // "-": no key, as in lists from before owners
        QTest::addColumn<QString>("uid");    // the signed-in student; empty: nobody
        QTest::addColumn<bool>("visible");
        QTest::newRow("no key, a student") << "-"
                                           << "u1" << true;
        QTest::newRow("no key, nobody signed in") << "-"
                                                  << "" << true;
        QTest::newRow("owner") << "u1"
                               << "u1" << true;
        QTest::newRow("another student") << "u1"
                                         << "u2" << false;
        QTest::newRow("owner signed out") << "u1"
                                          << "" << false;
        QTest::newRow("second of two owners") << "u1,u2"
                                              << "u2" << true;
        QTest::newRow("neither of two owners") << "u1,u2"
                                               << "u3" << false;
    }
    void visibility() {
        QFETCH(QString, owners);
        QFETCH(QString, uid);
        QFETCH(bool, visible);
        Env env;
        const QJsonObject planted = taskJson("L1", "completed", owners);
        QVERIFY(writeFileBytes(
            env.downloads() + "/download_tasks.json",
            QJsonDocument(QJsonArray{planted, taskJson("L2", "paused", "-")}).toJson()));
        QVERIFY(writeFileBytes(env.lesson("L1") + "/video.mp4", QByteArray(5000, 'v')));
        if (!uid.isEmpty())
            env.signIn(uid);
        env.restart(); // the list as the next start reads it
        QCOMPARE(env.service->currentUid(), uid);

        QCOMPARE(env.visibleIds(), visible ? QStringList({"L1", "L2"}) : QStringList({"L2"}));
        QCOMPARE(env.service->taskMaps().size(), visible ? 2 : 1);
        QCOMPARE(env.service->task("L1").has_value(), visible);
        QCOMPARE(env.service->taskMap("L1").isEmpty(), !visible);
        QCOMPARE(env.service->isDownloaded("L1"), visible);
        // The files are there either way: only the answers for the student differ.
        QVERIFY(env.service->isFileAvailableOnDisk("L1"));
        QVERIFY(env.service->task("L2"));

        // A save keeps the task as it was read, owners (or their absence) included.
        env.service->deleteDownload("not-a-task");
        QCOMPARE(env.onDisk("L1"), planted);

        if (!visible) {
            // Another student's download takes no command of this one.
            LogCapture log;
            env.service->pauseDownload("L1");
            env.service->resumeDownload("L1");
            env.service->deleteDownload("L1");
            QCOMPARE(log.count("belongs to another student; nothing done"), 3);
            QCOMPARE(env.onDisk("L1"), planted);
            QVERIFY(QFileInfo::exists(env.lesson("L1") + "/video.mp4"));
            QVERIFY(!env.service->isTransferRunning("L1"));
        }
    }

    void aDownloadBelongsToTheStudentWhoStartedIt() {
        Env env;
        const QString rel = env.media.bytes("m.mp4", 5000, 3);
        env.signIn("u1");
        QVERIFY(env.download("m1", rel));
        QCOMPARE(env.ownersOnDisk("m1"), QStringList{"u1"});
        QCOMPARE(readFileBytes(env.downloads() + "/sys_cache.json"),
                 readFileBytes(env.downloads() + "/download_tasks.json"));

        // Another student on the same computer: nothing is downloaded for him, and the cards
        // hear of the change.
        QSignalSpy changed(env.service.get(), &VideoDownloadService::tasksChanged);
        env.signIn("u2");
        QCOMPARE(changed.count(), 1);
        QVERIFY(env.service->tasks().isEmpty());
        QVERIFY(!env.service->isDownloaded("m1"));
        QVERIFY(!env.service->task("m1"));
        // Also after a restart, and with nobody signed in.
        env.restart();
        QVERIFY(!env.service->isDownloaded("m1"));
        env.auth->signOut();
        QVERIFY(!env.service->isDownloaded("m1"));
        QVERIFY(env.service->tasks().isEmpty());
        // The student who downloaded it has it back.
        env.signIn("u1");
        QVERIFY(env.service->isDownloaded("m1"));
        QCOMPARE(env.visibleIds(), QStringList{"m1"});
    }

    void aSecondStudentJoinsWithoutASecondCopy_data() {
        QTest::addColumn<QString>("state"); // of the first student's download when he joins
        QTest::newRow("completed") << "completed";
        QTest::newRow("paused when the first signed out") << "paused";
        QTest::newRow("running for its other owner") << "running";
    }
    void aSecondStudentJoinsWithoutASecondCopy() {
        QFETCH(QString, state);
        Env env;
        const QString rel = env.media.bytes("j.mp4", 3 * 1024 * 1024, 7);
        env.signIn("u1");
        if (state == "completed") {
            QVERIFY(env.download("j1", rel));
        } else if (state == "paused") {
            // The first transfer stops after 1 MB and waits there.
            env.server.setMediaFault("j.mp4", StandinMediaFault{0, -1, 1000000, 0, 1});
            env.service->startDownload("j1", "درس", env.url(rel));
            QTRY_COMPARE_WITH_TIMEOUT(env.service->task("j1")->downloadedBytes, qint64(1000000),
                                      30000);
        } else {
            env.server.setMediaFault("j.mp4", StandinMediaFault{0, -1, -1, 500000});
            env.service->startDownload("j1", "درس", env.url(rel));
            QTRY_VERIFY_WITH_TIMEOUT(env.service->task("j1")->downloadedBytes > 0, 30000);
        }
        env.signIn("u2");
        QVERIFY(!env.service->isDownloaded("j1"));
        if (state == "running") {
            // He shares it and leaves it again; its transfer runs on for the first student.
            env.service->startDownload("j1", "درس", env.url(rel));
            QVERIFY(env.service->isTransferRunning("j1"));
            QTRY_COMPARE_WITH_TIMEOUT(env.requestsFor("j.mp4"), 2, 30000); // the continuation
            env.service->deleteDownload("j1");
            QCOMPARE(env.ownersOnDisk("j1"), QStringList{"u1"});
            QVERIFY(!env.service->isTransferRunning("j1"));
            QCOMPARE(env.service->task("j1"), std::nullopt);
        }
        env.server.clearRequests();
        LogCapture log;
        env.service->startDownload("j1", "درس", env.url(rel));
        QVERIFY(log.contains("👥 [VideoDownloadService] The download of ID: j1 now also belongs "
                             "to the signed-in student"));
        QCOMPARE(env.ownersOnDisk("j1"), (QStringList{"u1", "u2"}));
        if (state == "completed") {
            // The files on disk serve him at once: nothing is fetched.
            QVERIFY(env.service->isDownloaded("j1"));
            QCOMPARE(env.requestsFor("j.mp4"), 0);
        } else if (state == "paused") {
            // The stored part is continued, not fetched again.
            WAIT_END(env, "j1");
            QVERIFY(env.service->isDownloaded("j1"));
            QCOMPARE(env.requestsFor("j.mp4"), 1);
            QCOMPARE(env.rangeOfLastRequestFor("j.mp4"), QByteArray("bytes=1000000-"));
        } else {
            // The running transfer is his too; no second one starts.
            QVERIFY(env.service->isTransferRunning("j1"));
            QCOMPARE(env.service->task("j1")->status, DownloadStatus::downloading);
            WAIT_END(env, "j1");
            QVERIFY(env.service->isDownloaded("j1"));
            QCOMPARE(env.requestsFor("j.mp4"), 0);
            QCOMPARE(log.count("Task marked SUCCESS: j1"), 1);
        }
        QCOMPARE(env.service->tasks().size(), 1);
        QCOMPARE(readFileBytes(env.lesson("j1") + "/video.mp4"),
                 readFileBytes(env.media.absolute(rel)));
        // One copy, beside the link and validator it would be continued with.
        QCOMPARE(QDir(env.lesson("j1")).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{".video.mp4.json", "video.mp4"}));
        // And the first student keeps it.
        env.signIn("u1");
        QVERIFY(env.service->isDownloaded("j1"));
    }

    void aDeleteByOneOfTwoOwnersKeepsTheFilesForTheOther() {
        Env env;
        // A download from before owners were recorded: whoever deletes it removes it.
        QVERIFY(
            writeFileBytes(env.downloads() + "/download_tasks.json",
                           QJsonDocument(QJsonArray{taskJson("old", "completed", "-")}).toJson()));
        QVERIFY(writeFileBytes(env.lesson("old") + "/video.mp4", QByteArray(5000, 'o')));
        env.restart();
        const QString rel = env.media.bytes("d.mp4", 5000, 4);
        env.signIn("u1");
        QVERIFY(env.download("d1", rel));
        env.signIn("u2");
        env.service->startDownload("d1", "درس", env.url(rel));
        QVERIFY(env.service->isDownloaded("d1"));

        LogCapture log;
        env.service->deleteDownload("d1");
        QVERIFY(
            log.contains("🗑️ [VideoDownloadService] Removed the signed-in student from the "
                         "task for ID: d1; its files stay for its other owners"));
        QVERIFY(!log.contains("Deleted task and folder"));
        QVERIFY(!env.service->isDownloaded("d1"));
        QVERIFY(!env.service->task("d1"));
        QCOMPARE(env.ownersOnDisk("d1"), QStringList{"u1"});
        QVERIFY(QFileInfo::exists(env.lesson("d1") + "/video.mp4"));

        // The last owner's delete removes the files and the task, as without owners.
        env.signIn("u1");
        QVERIFY(env.service->isDownloaded("d1"));
        env.service->deleteDownload("d1");
        QVERIFY(!QFileInfo::exists(env.lesson("d1")));
        QVERIFY(env.onDisk("d1").isEmpty());
        QVERIFY(log.contains("🗑️ [VideoDownloadService] Deleted task and folder for ID: d1"));
        env.service->deleteDownload("old");
        QVERIFY(!QFileInfo::exists(env.lesson("old")));
        QVERIFY(env.onDisk("old").isEmpty());
        QVERIFY(env.service->tasks().isEmpty());
    }

    void aChangeOfStudentPausesTheTransfersOfTheOneWhoLeft_data() {
        QTest::addColumn<bool>("stream");
        QTest::addColumn<QString>("change"); // "sign-out", "another student", "same student"
        QTest::newRow("file, sign-out") << false << "sign-out";
        QTest::newRow("file, another student") << false << "another student";
        QTest::newRow("stream, sign-out") << true << "sign-out";
        QTest::newRow("file, the same student edited") << false << "same student";
    }
    void aChangeOfStudentPausesTheTransfersOfTheOneWhoLeft() {
        QFETCH(bool, stream);
        QFETCH(QString, change);
        if (stream && !MediaFixtures::ffmpegAvailable())
            QSKIP("ffmpeg is not installed");
        Env env;
        QString rel;
        if (stream) {
            rel = env.media.hls("s", 5, 1);
            QVERIFY2(!rel.isEmpty(), qPrintable(env.media.error()));
            env.server.setMediaFault("seg-001", StandinMediaFault{0, -1, -1, 20000});
        } else {
            rel = env.media.bytes("p.mp4", 3 * 1024 * 1024, 5);
            env.server.setMediaFault("p.mp4", StandinMediaFault{0, -1, -1, 1000000, 1});
        }
        env.signIn("u1");
        env.service->startDownload("p1", "درس", env.url(rel));
        if (stream)
            QTRY_COMPARE_WITH_TIMEOUT(env.requestsFor("seg-001"), 1, 30000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(env.service->task("p1")->downloadedBytes > 0, 30000);

        LogCapture log;
        if (change == "sign-out")
            env.auth->signOut();
        else if (change == "another student")
            env.signIn("u2");
        else
            env.auth->setCurrentUser(student("u1", QStringLiteral("اسم جديد")));

        if (change == "same student") {
            // A profile edit is no change of student: the transfer goes on to its end.
            QCOMPARE(env.service->task("p1")->status, DownloadStatus::downloading);
            WAIT_END(env, "p1");
            QVERIFY(env.service->isDownloaded("p1"));
            QCOMPARE(env.requestsFor("p.mp4"), 1);
            QVERIFY(!log.contains("Pausing"));
            return;
        }
        QVERIFY(
            log.contains("⏸️ [VideoDownloadService] Pausing the download of the student who "
                         "left, ID: p1"));
        QCOMPARE(env.onDisk("p1")["status"].toString(), QString("paused"));
        QVERIFY(!env.service->isTransferRunning("p1")); // not his, whatever runs
        env.signIn("u1");
        WAIT_END(env, "p1"); // a stream stops after the segment in flight
        QCOMPARE(env.service->task("p1")->status, DownloadStatus::paused);
        QVERIFY(!env.service->isDownloaded("p1"));
        if (stream)
            QCOMPARE(env.requestsFor("seg-002"), 0);

        // He resumes it himself, from where it stopped.
        env.server.clearMediaFaults();
        env.server.clearRequests();
        env.service->resumeDownload("p1");
        WAIT_END(env, "p1");
        QVERIFY(env.service->isDownloaded("p1"));
        if (stream) {
            QCOMPARE(env.requestsFor("seg-000"), 0);
            QCOMPARE(env.requestsFor("seg-001"), 0);
            QCOMPARE(env.requestsFor("seg-002"), 1);
        } else {
            QCOMPARE(env.requestsFor("p.mp4"), 1);
            QVERIFY(env.rangeOfLastRequestFor("p.mp4").startsWith("bytes="));
            QCOMPARE(readFileBytes(env.lesson("p1") + "/video.mp4"),
                     readFileBytes(env.media.absolute(rel)));
        }
    }
};

QTEST_GUILESS_MAIN(TestDownloadOwners)
#include "tst_downloadowners.moc"
