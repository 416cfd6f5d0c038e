/*
 * Exercises the video download service end to end. It covers the HLS playlist reader and writer,
 * the rules for what counts as a copy on disk, and the saved task list with its backup copy. It
 * also covers single-file and stream transfers, resumes, damage checks and a process killed
 * mid-download. Most tests build an Env, which serves generated media from a StandinServer on a
 * loopback port and makes a fresh service in a temporary home; faults set on the server shape each
 * answer. A test starts a download, waits with WAIT_END until no transfer runs, then compares task
 * state, lesson files, the lists on disk, the log and the server's recorded requests. Env::restart
 * replaces the service as a new program run would, optionally editing the stored lists in between.
 */
#include "HostileServer.h"
#include "MediaFixtures.h"
#include "StandinServer.h"
#include "TestSupport.h"
#include "services/DownloadTaskStore.h"
#include "services/HlsPlaylist.h"
#include "services/VideoDownloadService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <functional>

namespace {

// A download whose link leads to something that is not a video.
const QString kNotMediaText =
    QStringLiteral("رابط هذا الدرس لا يؤدي إلى ملف فيديو، لذا لا يمكن تنزيله الآن");

// Reads a saved task list. A missing or unreadable file, or JSON that is not an array, gives an
// empty array, so callers can count entries without checking for the file first.
QJsonArray listOnDisk(const QString& path) {
    return QJsonDocument::fromJson(readFileBytes(path)).array();
}

// Builds one stored task in the on-disk key spelling, with every key present and half done at 1000
// of 2000 bytes. loadRules shows that a task missing a key is dropped, so tests start from this
// object and change or remove one key. The default link points at port 1 on the loopback address.
QJsonObject taskJson(const QString& id, const QString& status,
                     const QString& url = QStringLiteral("http://127.0.0.1:1/v.mp4")) {
    return QJsonObject{{"id", id},
                       {"video_id", id},
                       {"video_title", "درس " + id},
                       {"source_url", url},
                       {"local_path", "/x/" + id},
                       {"progress", 0.5},
                       {"status", status},
                       {"total_bytes", 2000},
                       {"downloaded_bytes", 1000}};
}

// A stand-in serving a media folder, a private data location, and a fresh service.
struct Env {
    // Declared first, so it is built before the service and destroyed after it; members are
    // destroyed in reverse order, so the service goes first, then the server, the media and the
    // private home.
    TempHome home;
    // Generated files the server serves; tests create them by relative name and compare stored
    // copies against their absolute paths.
    MediaFixtures media;
    // Records each request it answers, so tests can count fetches and read the Range and If-Range
    // headers the service sent.
    StandinServer server;
    // Held by pointer so restart() and single tests can destroy the service and build a new one,
    // as a new program run would.
    std::unique_ptr<VideoDownloadService> service;

    // The media folder is set before listen() and the service is made last, so the first download
    // can already reach the server. A 20 ms retry delay keeps the retried requests counted in
    // later tests quick.
    Env() {
        server.setMediaDir(media.dir());
        server.listen();
        service = VideoDownloadService::createForTesting();
        service->setRetryDelayForTesting(20);
    }
    // Reads baseUrl() at call time, so after server.close() and listen() on a new port the same
    // relative name gives the new link, which the moved-link tests depend on.
    QString url(const QString& relative) const {
        return server.baseUrl() + QStringLiteral("/media/") + relative;
    }
    QString downloads() const { return service->downloadsDirectory(); }
    QString lesson(const QString& id) const { return service->lessonDirectory(id); }
    // A new service, as after a restart; `edit` changes each stored task in between.
    void restart(const std::function<void(QJsonObject&)>& edit = {}) {
        // The old service is destroyed first, so its last save is on disk before the edit reads
        // the lists and before the new service loads them.
        service.reset();
        if (edit) {
            // Both the primary list and its copy get the same edit: loadRules shows the copy is
            // read when the primary is broken, so editing only one could let unedited tasks load.
            for (const char* name : {"/download_tasks.json", "/sys_cache.json"}) {
                const QString path = DownloadTaskStore::folder() + QLatin1String(name);
                QJsonArray list = listOnDisk(path);
                // toObject() gives a copy, so each task is edited and then assigned back through
                // the reference to change the array.
                for (QJsonValueRef v : list) {
                    QJsonObject t = v.toObject();
                    edit(t);
                    v = t;
                }
                // Truncate, so a shorter edited list leaves none of the longer one's bytes behind.
                QFile f(path);
                if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    f.write(QJsonDocument(list).toJson());
            }
        }
        // Same settings as the constructor, so a restarted service retries with the same short
        // delay.
        service = VideoDownloadService::createForTesting();
        service->setRetryDelayForTesting(20);
        // The files of finished downloads are checked off the main thread: as the next start
        // finds them once that check has ended.
        if (!QTest::qWaitFor([this] { return !service->isCheckingFiles(); }, 30000))
            qWarning("the check of the stored files did not end");
    }
    // A 2 MB file whose download `id` stopped after 700000 bytes (the connection closed): the
    // task failed, the bytes kept. The file's path under the media folder.
    QString stoppedHalfWay(const QString& id, const QString& name, quint32 seed) {
        // Rewriting the same name later with another size, as several tests do, changes the file
        // behind the same link.
        const QString rel = media.bytes(name, 2 * 1024 * 1024, seed);
        // The fault is set before the start, so the very first answer is cut: per the comment
        // above, 700000 of the 2097152 bytes arrive and the connection closes.
        server.setMediaFault(name, StandinMediaFault{0, 700000, -1, 0, 1});
        service->startDownload(id, "t", url(rel));
        // Only warns on timeout, since a helper cannot end the calling test; callers check the
        // status themselves.
        if (!QTest::qWaitFor([&] { return !service->isTransferRunning(id); }, 60000))
            qWarning("the transfer of %s did not end", qPrintable(id));
        return rel;
    }
    // Dereferences task(id), so it is only for ids known to have a task; message() below has the
    // same precondition.
    DownloadStatus status(const QString& id) const { return service->task(id)->status; }
    QString message(const QString& id) const {
        // An empty string when the task has no error, so tests compare with QString() for success.
        return service->task(id)->errorMessage.value_or(QString());
    }
    // Matches any part of the request path, so a segment stem such as "seg-001" or a folder such
    // as "/v1/" selects requests too.
    QList<StandinRequest> requestsFor(const QString& part) const {
        QList<StandinRequest> out;
        for (const StandinRequest& r : server.requests())
            if (r.path.contains(part))
                out << r;
        return out;
    }
};

// A macro rather than a helper: the QTRY_ macro must return from the test function itself on
// timeout, which it can only do when expanded inside it. It polls for up to a minute until the
// id's transfer stops.
#define WAIT_END(env, id)                                                                          \
    QTRY_VERIFY_WITH_TIMEOUT(!(env).service->isTransferRunning(id), 60000)

// QSKIP likewise returns from the calling test; stream tests need ffmpeg to build their media and
// are skipped without it.
#define NEED_FFMPEG()                                                                              \
    if (!MediaFixtures::ffmpegAvailable())                                                         \
    QSKIP("ffmpeg is not installed")

} // namespace

// Qt Test runs each private slot as a test; a slot with a _data twin runs once per row it adds,
// reading the row's values with QFETCH.
class TestDownloads : public QObject {
    Q_OBJECT

private slots:
    // ---- the playlist reader ----

    void playlistSegments_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected"); // "url duration [offset+length]"
        // Every row starts with the playlist signature line.
        const QString head = QStringLiteral("#EXTM3U\n");
        QTest::newRow("two segments")
            << head + "#EXTINF:9.5,\na.ts\n#EXTINF:4,\nb.ts\n#EXT-X-ENDLIST\n"
            << QStringList{"http://h/p/a.ts 9.5", "http://h/p/b.ts 4.0"};
        // CR LF line endings read the same as LF.
        QTest::newRow("CR LF") << head + "#EXTINF:9.5,\r\na.ts\r\n#EXTINF:4,\r\nb.ts\r\n"
                               << QStringList{"http://h/p/a.ts 9.5", "http://h/p/b.ts 4.0"};
        // "#EXTINF: 7.0," with a blank before the number is not taken: b.ts gets 3.0, the previous
        // segment's duration, not 7.0.
        QTest::newRow("blank before number")
            << head + "#EXTINF:3,\na.ts\n#EXTINF: 7.0,\nb.ts\n"
            << QStringList{"http://h/p/a.ts 3.0", "http://h/p/b.ts 3.0"};
        // A segment line with no EXTINF before it gets 5.0.
        QTest::newRow("no EXTINF first") << head + "a.ts\n"
                                         << QStringList{"http://h/p/a.ts 5.0"};
        // inf, nan and -2 are all refused, and with no good duration before them each of the three
        // segments gets 5.0.
        QTest::newRow("not finite or negative")
            << head + "#EXTINF:inf,\na.ts\n#EXTINF:nan,\nb.ts\n#EXTINF:-2,\nc.ts\n"
            << QStringList{"http://h/p/a.ts 5.0", "http://h/p/b.ts 5.0", "http://h/p/c.ts 5.0"};
        // An absolute URI stays as written even on another host; a relative one keeps its query
        // string after resolving.
        QTest::newRow("absolute and query")
            << head + "#EXTINF:2,\nhttp://other/x.ts\n#EXTINF:2,\nseg/y.ts?t=1&s=2\n"
            << QStringList{"http://other/x.ts 2.0", "http://h/p/seg/y.ts?t=1&s=2 2.0"};
        // Blanks and tabs around lines are trimmed and the title after the comma is ignored,
        // leaving the duration 6.006.
        QTest::newRow("blanks and tabs around")
            << head + "  #EXTINF:6.006,title\t\n\t a.ts \n"
            << QStringList{"http://h/p/a.ts 6.006"};
        // A BYTERANGE without "@offset" starts where the previous range of the same file ended:
        // "100@0" covers 0+100, so "50" becomes 100+50, while "7@500" gives its own offset, 500+7.
        QTest::newRow("byte ranges")
            << head + "#EXTINF:1,\n#EXT-X-BYTERANGE:100@0\ns.ts\n#EXTINF:1,\n"
                      "#EXT-X-BYTERANGE:50\ns.ts\n#EXTINF:1,\n#EXT-X-BYTERANGE:7@500\ns.ts\n"
            << QStringList{"http://h/p/s.ts 1.0 0+100", "http://h/p/s.ts 1.0 100+50",
                           "http://h/p/s.ts 1.0 500+7"};
        // Other tags and plain comment lines are skipped without ending the segment list.
        QTest::newRow("other tags skipped")
            << head + "#EXT-X-DISCONTINUITY\n#EXT-X-PROGRAM-DATE-TIME:2020\n# comment\n"
                      "#EXTINF:1.5,\na.ts\n"
            << QStringList{"http://h/p/a.ts 1.5"};
    }
    void playlistSegments() {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        const HlsPlaylist::Media m =
            HlsPlaylist::read(text, QUrl(QStringLiteral("http://h/p/index.m3u8")));
        QStringList got;
        for (const auto& s : m.segments) {
            // Each segment prints as "url duration" with formatDuration, the same formatting the
            // expected strings use, plus " offset+length" only when a byte range was read.
            QString line = s.url.toString() + QLatin1Char(' ') +
                           HlsPlaylist::formatDuration(s.duration);
            if (s.byteRange)
                line += QStringLiteral(" %1+%2").arg(s.byteRange->offset).arg(s.byteRange->length);
            got << line;
        }
        QCOMPARE(got, expected);
        // No row here is a master or encrypted, so both facts are checked once for all rows.
        QVERIFY(!m.isMaster);
        QVERIFY(m.encryptionMethod.isEmpty());
    }

    // Reads four kinds of playlist against one base URL: a master, a fragmented-MP4 stream, key
    // tags, and a playlist that names only itself.
    void playlistKinds() {
        const QUrl base(QStringLiteral("http://h/p/master.m3u8"));
        // A master with two variants and an AUDIO group "aud": it lists variants and has no
        // segments of its own.
        const auto master = HlsPlaylist::read(
            "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"a\",DEFAULT=YES,"
            "URI=\"a/index.m3u8\"\n#EXT-X-STREAM-INF:BANDWIDTH=300000,AUDIO=\"aud\"\nlow.m3u8\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=900000,RESOLUTION=1280x720,CODECS=\"a,b\",AUDIO=\"aud\"\n"
            "high.m3u8\n",
            base);
        QVERIFY(master.isMaster);
        QVERIFY(master.segments.isEmpty());
        QCOMPARE(master.variants.size(), 2);
        // The 900000-bandwidth variant is chosen over the 300000 one.
        QCOMPARE(HlsPlaylist::bestVariant(master)->url.toString(),
                 QStringLiteral("http://h/p/high.m3u8"));
        // audioFor follows the chosen variant's AUDIO="aud" to the EXT-X-MEDIA entry and resolves
        // its URI "a/index.m3u8" against the master's folder.
        const auto audio = HlsPlaylist::audioFor(master, *HlsPlaylist::bestVariant(master));
        QVERIFY(audio);
        QCOMPARE(audio->url.toString(), QStringLiteral("http://h/p/a/index.m3u8"));

        // EXT-X-MAP gives the init section of a fragmented-MP4 stream; its URI resolves like a
        // segment's.
        const auto fmp4 = HlsPlaylist::read(
            "#EXTM3U\n#EXT-X-MAP:URI=\"init.mp4\"\n#EXTINF:2,\ns0.m4s\n", base);
        QVERIFY(fmp4.map);
        QCOMPARE(fmp4.map->url.toString(), QStringLiteral("http://h/p/init.mp4"));

        // AES-128 is reported by name; METHOD=NONE leaves the method empty, the same as having no
        // key tag.
        const auto aes = HlsPlaylist::read(
            "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k.bin\"\n#EXTINF:2,\ns0.ts\n", base);
        QCOMPARE(aes.encryptionMethod, QStringLiteral("AES-128"));
        const auto none =
            HlsPlaylist::read("#EXTM3U\n#EXT-X-KEY:METHOD=NONE\n#EXTINF:2,\ns0.ts\n", base);
        QVERIFY(none.encryptionMethod.isEmpty());

        // A playlist whose only line is its own URL gives no segments and reports the URL in
        // nested, leaving the caller to decide whether to follow it; playlistFailures bounds how
        // often that is done.
        const auto self = HlsPlaylist::read("#EXTM3U\nmaster.m3u8\n", base);
        QVERIFY(self.segments.isEmpty());
        QCOMPARE(self.nested, std::optional<QUrl>(base));
    }

    void localPlaylists_data() {
        // formatDuration shows at least one decimal in these rows: 5 gives "5.0", 0 gives "0.0",
        // and 9.009 keeps its three digits.
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("5") << 5.0 << "5.0";
        QTest::newRow("10") << 10.0 << "10.0";
        QTest::newRow("9.009") << 9.009 << "9.009";
        QTest::newRow("0.1") << 0.1 << "0.1";
        QTest::newRow("0") << 0.0 << "0.0";
    }
    void localPlaylists() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(HlsPlaylist::formatDuration(value), text);
    }

    // The target duration is the ceiling of the longest segment: the longer of 9.5 and 10.2 is
    // 10.2, which rounds up to 11, so every EXTINF fits under it.
    void mediaPlaylistTargetIsTheLongestCeiling() {
        const QByteArray text = HlsPlaylist::mediaPlaylist(
            {{QStringLiteral("segment_0.mp4"), 9.5}, {QStringLiteral("segment_1.mp4"), 10.2}});
        QCOMPARE(text, QByteArray("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:11\n"
                                  "#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:9.5,\nsegment_0.mp4\n"
                                  "#EXTINF:10.2,\nsegment_1.mp4\n#EXT-X-ENDLIST\n"));
        // The entry playlist without separate audio always has the same 91 bytes and no final
        // newline; hlsKinds checks a stored local.m3u8 against that size.
        QCOMPARE(HlsPlaylist::entryPlaylist(false).size(), 91);
        QVERIFY(!HlsPlaylist::entryPlaylist(false).endsWith('\n'));
    }

    // ---- on-disk rules ----

    void onDiskLimits_data() {
        // Each row writes one file of a given size into an empty lesson folder and says whether it
        // counts as available.
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("available");
        // A lone video.mp4 counts only above 1024 bytes and local.m3u8 only above 20 bytes; a
        // segment with no playlist never counts.
        QTest::newRow("mp4 1024") << "video.mp4" << 1024 << false;
        QTest::newRow("mp4 1025") << "video.mp4" << 1025 << true;
        QTest::newRow("local 20") << "local.m3u8" << 20 << false;
        QTest::newRow("local 21") << "local.m3u8" << 21 << true;
        QTest::newRow("segment only") << "segment_0.mp4" << 5000 << false;
    }
    void onDiskLimits() {
        QFETCH(QString, file);
        QFETCH(int, size);
        QFETCH(bool, available);
        // Each row has its own TempHome, so no files or tasks carry over between rows.
        TempHome home;
        auto svc = VideoDownloadService::createForTesting();
        // An entry playlist of that size names the media playlist, as ours do.
        const QByteArray content =
            file == "local.m3u8"
                ? "#EXTM3U\n#" + QByteArray(size - 20, 'x') + "\nvideo.m3u8"
                : QByteArray(size, 'x');
        // Guards the arithmetic above; a wrong byte count would test the wrong side of the limit.
        QCOMPARE(content.size(), size);
        QVERIFY(writeFileBytes(svc->lessonDirectory("L1") + "/" + file, content));
        // Only the files decide here, since no task for L1 exists yet.
        QCOMPARE(svc->isFileAvailableOnDisk("L1"), available);

        // Counted as downloaded only with a completed task, after a restart too; the task
        // records what the folder holds (a stream's one segment beside its playlists).
        QJsonObject completed = taskJson("L1", "completed");
        // The recorded total equals what the folder holds, so only the size limit decides the
        // outcome.
        completed["total_bytes"] = size;
        // For a stream, the total is the single 3000-byte segment rather than the playlists, and
        // the media playlist names that segment so the chain from local.m3u8 is whole.
        if (file == "local.m3u8") {
            QVERIFY(writeFileBytes(svc->lessonDirectory("L1") + "/video.m3u8",
                                   "#EXTM3U\n#EXTINF:1,\nsegment_0.mp4\n#EXT-X-ENDLIST\n"));
            QVERIFY(writeFileBytes(svc->lessonDirectory("L1") + "/segment_0.mp4",
                                   QByteArray(3000, 's')));
            completed["total_bytes"] = 3000;
        }
        // L2 has a large enough video.mp4 but a paused task, so it must not count as downloaded.
        QJsonArray list{completed, taskJson("L2", "paused")};
        QVERIFY(writeFileBytes(svc->downloadsDirectory() + "/download_tasks.json",
                               QJsonDocument(list).toJson()));
        QVERIFY(writeFileBytes(svc->lessonDirectory("L2") + "/video.mp4", QByteArray(5000, 'x')));
        // Capture starts before the new service is made, so the warning logged while loading is
        // caught.
        LogCapture log;
        // Assigning a new service destroys the first one and loads the list just written.
        svc = VideoDownloadService::createForTesting();
        // Asked before the background check ends, isDownloaded already answers from the files.
        QCOMPARE(svc->isDownloaded("L1"), available);
        // The files are checked off the main thread: a missing copy turns failed shortly after.
        QTRY_VERIFY(!svc->isCheckingFiles());
        QCOMPARE(svc->task("L1")->status,
                 available ? DownloadStatus::completed : DownloadStatus::failed);
        QVERIFY(!svc->isDownloaded("L2"));
        // The warning appears exactly when the copy is missing.
        QCOMPARE(log.contains("⚠️ [VideoDownloadService] Task L1 marked completed but missing on "
                              "disk. Resetting."),
                 !available);
    }

    // Each row is refused before any transfer: unusable links, or ids that could name a folder
    // outside the lesson, such as "..", "a/../../b", a backslash, an embedded NUL character or an
    // empty id.
    void refusedStarts_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("logLine");
        // Expected user-facing texts; the test compares them as stored, both in the task and in
        // the saved list.
        const QString invalid = "رابط الدرس غير متوفر أو غير صالح للتحميل";
        const QString gumlet =
            "يرجى إضافة رابط mp4Url في الفايربيس لتمكين التنزيل الأوفلاين لهذه الدورة.";
        const QString badId = "معرّف الدرس غير صالح، لا يمكن تنزيل هذا الدرس";
        // The link is logged as given with its blanks; only the newline is written escaped, as a
        // backslash and "n".
        QTest::newRow("blanks") << "c1" << "   \n " << invalid
                                // The line break stays inside the log line, escaped.
                                << "❌ [VideoDownloadService] Invalid or empty URL: '   \\n '";
        QTest::newRow("empty") << "c1" << "" << invalid
                               << "❌ [VideoDownloadService] Invalid or empty URL: ''";
        QTest::newRow("not a link") << "c1" << "not a link" << invalid
                                    << "❌ [VideoDownloadService] Invalid or empty URL: 'not a link'";
        // A stream link on the host this row names is refused with its own message, although it
        // ends in .m3u8; the blanks around it do not change that.
        QTest::newRow("gumlet stream")
            << "c1" << " https://video.gumlet.io/x/main.m3u8 " << gumlet
            << "🔒 [VideoDownloadService] Gumlet HLS stream detected — offline download requires "
               "direct mp4Url";
        QTest::newRow("dot dot") << ".." << "http://127.0.0.1:1/v.mp4" << badId
                                 << "❌ [VideoDownloadService] Lesson id cannot name a folder: '..'";
        // Rows with an empty logLine check no log text.
        QTest::newRow("dot") << "." << "http://127.0.0.1:1/v.mp4" << badId << "";
        QTest::newRow("slash") << "a/../../b" << "http://127.0.0.1:1/v.mp4" << badId << "";
        QTest::newRow("backslash") << "a\\b" << "http://127.0.0.1:1/v.mp4" << badId << "";
        QTest::newRow("nul") << QString("a") + QChar(0) + "b" << "http://127.0.0.1:1/v.mp4"
                             << badId << "";
        QTest::newRow("empty id") << "" << "http://127.0.0.1:1/v.mp4" << badId << "";
    }
    void refusedStarts() {
        QFETCH(QString, id);
        QFETCH(QString, link);
        QFETCH(QString, message);
        QFETCH(QString, logLine);
        TempHome home;
        auto svc = VideoDownloadService::createForTesting();
        LogCapture log;
        // startDownload returns at once and the refusal happens inside it, so the task can be
        // checked right away.
        svc->startDownload(id, "عنوان", link);
        // A refused start still creates a task, failed with the reason, so the reason can be
        // shown.
        const auto task = svc->task(id);
        QVERIFY(task);
        QCOMPARE(task->status, DownloadStatus::failed);
        QCOMPARE(task->errorMessage.value_or(""), message);
        // The link is stored exactly as given, blanks and newline included.
        QCOMPARE(task->sourceUrl(), link);
        QVERIFY(!svc->isTransferRunning(id));
        if (!logLine.isEmpty())
            QVERIFY2(log.lines().contains(logLine), qPrintable(log.lines().join('\n')));
        // Nothing but the two list files in the downloads folder, nothing beside it.
        QCOMPARE(QDir(svc->downloadsDirectory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 (QStringList{"download_tasks.json", "sys_cache.json"}));
        // No lesson folder and nothing else is created in the data location, even for an id such
        // as "..".
        QCOMPARE(QDir(home.appDataDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"downloads"});
        // The refused task is saved with its message, and the copy list matches the primary byte
        // for byte.
        const QJsonArray saved = listOnDisk(svc->downloadsDirectory() + "/download_tasks.json");
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved[0]["error_message"].toString(), message);
        QCOMPARE(readFileBytes(svc->downloadsDirectory() + "/download_tasks.json"),
                 readFileBytes(svc->downloadsDirectory() + "/sys_cache.json"));
    }

    void gumletWithCapitalExtensionIsAStream() {
        TempHome home;
        auto svc = VideoDownloadService::createForTesting();
        LogCapture log;
        svc->startDownload("g1", "t", "http://127.0.0.1:1/gumlet.io/x/MAIN.M3U8");
        QVERIFY(log.contains("📥 [VideoDownloadService] Downloading HLS stream from: "));
        QTRY_VERIFY_WITH_TIMEOUT(!svc->isTransferRunning("g1"), 30000);
        QCOMPARE(svc->task("g1")->errorMessage.value_or(""), QString("فشل جلب قائمة m3u8 البث"));
    }

    // ---- the task list across restarts ----

    void loadRules_data() {
        // Each row writes a primary list, a copy, or both, then checks which tasks load and which
        // files are set aside.
        QTest::addColumn<QByteArray>("primary"); // empty: no file
        QTest::addColumn<QByteArray>("copy");
        QTest::addColumn<QStringList>("expected"); // "id status"
        QTest::addColumn<QStringList>("badFiles");
        // A valid list of two tasks, used as the primary or as the copy.
        const QByteArray good =
            QJsonDocument(QJsonArray{taskJson("a", "paused"), taskJson("b", "failed")}).toJson();
        // A primary that does not parse is set aside as download_tasks.json.bad, and the copy is
        // loaded in its place.
        QTest::newRow("primary broken, copy good")
            << QByteArray("[{not json") << good << QStringList{"a paused", "b failed"}
            << QStringList{"download_tasks.json.bad"};
        // With no primary, the copy alone is loaded and nothing is set aside.
        QTest::newRow("only the copy") << QByteArray() << good
                                       << QStringList{"a paused", "b failed"} << QStringList{};
        // "Paused" with a capital letter is not a known status, and a task without total_bytes is
        // incomplete: both are dropped while the two good tasks load, and the file is still set
        // aside as .bad.
        QJsonObject wrongStatus = taskJson("x", "Paused");
        QJsonObject missingKey = taskJson("y", "paused");
        missingKey.remove("total_bytes");
        QTest::newRow("one broken task")
            << QJsonDocument(QJsonArray{taskJson("a", "paused"), wrongStatus, missingKey,
                                        taskJson("b", "failed")})
                   .toJson()
            << QByteArray() << QStringList{"a paused", "b failed"}
            << QStringList{"download_tasks.json.bad"};
        // A task saved while downloading loads as paused, since nothing is transferring after a
        // restart; a pending task stays pending.
        QTest::newRow("downloading loads paused")
            << QJsonDocument(QJsonArray{taskJson("a", "downloading"), taskJson("p", "pending")})
                   .toJson()
            << QByteArray() << QStringList{"a paused", "p pending"} << QStringList{};
        // "{}" parses but is not an array, and "\xff\xfe" does not parse: both files are set aside
        // and no task loads.
        QTest::newRow("both broken") << QByteArray("{}") << QByteArray("\xff\xfe")
                                     << QStringList{}
                                     << QStringList{"download_tasks.json.bad",
                                                    "sys_cache.json.bad"};
    }
    void loadRules() {
        QFETCH(QByteArray, primary);
        QFETCH(QByteArray, copy);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, badFiles);
        TempHome home;
        // The service's downloads folder inside the temporary home, filled before the service
        // exists.
        const QString dir = home.appDataDir() + "/downloads";
        if (!primary.isEmpty())
            QVERIFY(writeFileBytes(dir + "/download_tasks.json", primary));
        if (!copy.isEmpty())
            QVERIFY(writeFileBytes(dir + "/sys_cache.json", copy));
        LogCapture log;
        auto svc = VideoDownloadService::createForTesting();
        QStringList got;
        // Tasks in the loaded order, printed as "id status" like the expected rows.
        for (const DownloadTask& t : svc->tasks())
            got << t.id() + " " + downloadStatusText(t.status);
        QCOMPARE(got, expected);
        // entryList sorts by name, so download_tasks.json.bad comes before sys_cache.json.bad, as
        // in the "both broken" row.
        QStringList bads = QDir(dir).entryList({"*.bad"}, QDir::Files);
        QCOMPARE(bads, badFiles);
        // The summary line counts the tasks kept: 2 for the "one broken task" row, although four
        // were stored.
        if (expected.isEmpty())
            QVERIFY(log.contains("📥 [VideoDownloadService] No previous tasks found."));
        else
            QVERIFY(log.contains(QString("📥 [VideoDownloadService] Loaded and validated %1 "
                                         "download tasks.")
                                     .arg(expected.size())));
        // The kept copy holds the bytes that were read; the next save replaces the lists.
        if (badFiles.contains("download_tasks.json.bad"))
            QCOMPARE(readFileBytes(dir + "/download_tasks.json.bad"), primary);
        // Deleting "a" makes the service write its lists again: the saved count drops by one when
        // "a" was loaded, e.g. 2 - 1 = 1, and both files must then hold the same bytes.
        svc->deleteDownload("a");
        const QJsonArray saved = listOnDisk(dir + "/download_tasks.json");
        // The filter counts expected rows starting with "a ", which is 1 or 0.
        QCOMPARE(saved.size(), expected.size() - int(expected.filter(QRegularExpression("^a ")).size()));
        QCOMPARE(readFileBytes(dir + "/sys_cache.json"),
                 readFileBytes(dir + "/download_tasks.json"));
    }

    // ---- single files ----

    void mp4Limits_data() {
        // Each row serves v.mp4 at some size, possibly with an error status, and gives the failure
        // message or empty for success.
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("faultStatus");
        QTest::addColumn<QString>("message"); // empty: completed
        // The same 1024-byte floor as onDiskLimits applies to a transfer: 1024 bytes fails and
        // 1025 completes.
        QTest::newRow("1024 bytes") << 1024 << 0 << "بيانات الفيديو غير صالحة أو غير مكتملة";
        QTest::newRow("1025 bytes") << 1025 << 0 << "";
        // An error status fails the task with the code in the message; a 206 answer to a first
        // request that asked for no range is refused the same way.
        QTest::newRow("404") << 5000 << 404 << "خطأ السيرفر (404)";
        QTest::newRow("206 without a range") << 5000 << 206 << "خطأ السيرفر (206)";
        QTest::newRow("500") << 5000 << 500 << "خطأ السيرفر (500)";
    }
    void mp4Limits() {
        QFETCH(int, size);
        QFETCH(int, faultStatus);
        QFETCH(QString, message);
        Env env;
        const QString rel = env.media.bytes("v.mp4", size);
        // Status 0 means the file is served without a fault.
        if (faultStatus)
            env.server.setMediaFault("v.mp4", StandinMediaFault{faultStatus});
        LogCapture log;
        env.service->startDownload("m1", "درس", env.url(rel));
        // The task is already downloading when startDownload returns, before any event-loop turn.
        QCOMPARE(env.status("m1"), DownloadStatus::downloading);
        WAIT_END(env, "m1");
        const QString video = env.lesson("m1") + "/video.mp4";
        if (message.isEmpty()) {
            QCOMPARE(env.status("m1"), DownloadStatus::completed);
            QCOMPARE(env.service->task("m1")->totalBytes, qint64(size));
            QCOMPARE(env.service->task("m1")->downloadedBytes, qint64(size));
            QCOMPARE(readFileBytes(video), readFileBytes(env.media.absolute(rel)));
            QVERIFY(env.service->isDownloaded("m1"));
            QVERIFY(log.contains("✅ [VideoDownloadService] Task marked SUCCESS: m1"));
        } else {
            QCOMPARE(env.status("m1"), DownloadStatus::failed);
            QCOMPARE(env.message("m1"), message);
            // A failed transfer never leaves video.mp4, so a half file cannot pass as the lesson.
            QVERIFY(!QFileInfo::exists(video));
            QVERIFY(log.contains("❌ [VideoDownloadService] Task marked FAILED: m1 - Reason: " +
                                 message));
        }
        // On success the .part file is gone; on failure it may remain.
        QVERIFY(!QFileInfo::exists(env.lesson("m1") + "/video.mp4.part") || !message.isEmpty());
        const QJsonArray saved = listOnDisk(env.downloads() + "/download_tasks.json");
        // The list on disk agrees with the status once the transfer ends.
        QCOMPARE(saved[0]["status"].toString(), message.isEmpty() ? "completed" : "failed");
    }

    void fileLinkIsStored() {
        Env env;
        const QString rel = env.media.bytes("local.bin", 4000);
        env.service->startDownload("f1", "t", QUrl::fromLocalFile(env.media.absolute(rel)).toString());
        WAIT_END(env, "f1");
        QCOMPARE(env.status("f1"), DownloadStatus::completed);
        QCOMPARE(readFileBytes(env.lesson("f1") + "/video.mp4"),
                 readFileBytes(env.media.absolute(rel)));
    }

    void pauseAndResumeContinueWithRange() {
        Env env;
        const QString rel = env.media.bytes("big.mp4", 3 * 1024 * 1024, 5);
        // The wait below shows the part file stops at exactly 1000000 of the 3145728 bytes, so the
        // pause comes at a known point.
        env.server.setMediaFault("big.mp4", StandinMediaFault{0, -1, 1000000, 0, 1});
        env.service->startDownload("p1", "t", env.url(rel));
        const QString part = env.lesson("p1") + "/video.mp4.part";
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(part).size(), qint64(1000000), 30000);
        // The task's byte count may lag the file, so it is waited for separately before pausing.
        QTRY_COMPARE_WITH_TIMEOUT(env.service->task("p1")->downloadedBytes, qint64(1000000), 5000);
        // The pause takes effect at once: the task is paused and no transfer runs when the call
        // returns.
        env.service->pauseDownload("p1");
        QCOMPARE(env.status("p1"), DownloadStatus::paused);
        QVERIFY(!env.service->isTransferRunning("p1"));
        QVERIFY(!env.service->isDownloaded("p1"));
        // The list on disk holds the pause and the last progress.
        const QJsonArray saved = listOnDisk(env.downloads() + "/download_tasks.json");
        QCOMPARE(saved[0]["status"].toString(), QString("paused"));
        QCOMPARE(saved[0]["downloaded_bytes"].toInteger(), qint64(1000000));

        // Cleared so only the resume's requests are counted.
        env.server.clearRequests();
        env.service->resumeDownload("p1");
        QCOMPARE(env.status("p1"), DownloadStatus::downloading);
        WAIT_END(env, "p1");
        QCOMPARE(env.status("p1"), DownloadStatus::completed);
        QCOMPARE(readFileBytes(env.lesson("p1") + "/video.mp4"),
                 readFileBytes(env.media.absolute(rel)));
        // A single request continues from byte 1000000 and carries If-Range, so a changed file
        // would come back whole rather than spliced; the .part is gone once video.mp4 is complete.
        const auto requests = env.requestsFor("big.mp4");
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].header("Range"), QByteArray("bytes=1000000-"));
        QVERIFY(!requests[0].header("If-Range").isEmpty());
        QVERIFY(!QFileInfo::exists(part));
    }

    void resumeAfterRestartChecksTheValidator_data() {
        // Each row resumes a download that failed half-way, after a restart, with the file on the
        // server unchanged or rewritten.
        QTest::addColumn<bool>("changeOnServer");
        QTest::newRow("same file continues") << false;
        QTest::newRow("changed file starts over") << true;
    }
    void resumeAfterRestartChecksTheValidator() {
        QFETCH(bool, changeOnServer);
        Env env;
        // The connection closes mid-file, failing the task with a network-failure message and
        // keeping the .part.
        const QString rel = env.stoppedHalfWay("r1", "r.mp4", 9);
        QCOMPARE(env.status("r1"), DownloadStatus::failed);
        QVERIFY(env.message("r1").startsWith("فشل التحميل: "));
        // After a restart the failed task stays failed until asked to resume.
        env.restart();
        QCOMPARE(env.status("r1"), DownloadStatus::failed);
        if (changeOnServer) {
            // Rewriting r.mp4 with 10 more bytes changes the file behind the same link, so the
            // validator kept with the part no longer matches.
            QVERIFY(!env.media.bytes("r.mp4", 2 * 1024 * 1024 + 10, 10).isEmpty());
        }
        env.server.clearRequests();
        env.service->resumeDownload("r1");
        WAIT_END(env, "r1");
        QCOMPARE(env.status("r1"), DownloadStatus::completed);
        QCOMPARE(readFileBytes(env.lesson("r1") + "/video.mp4"),
                 readFileBytes(env.media.absolute(rel)));
        // Either way there is one request with a Range; when the file changed, the If-Range
        // mismatch brings the whole new file, so the total ends at 2097162 rather than 2097152.
        const auto requests = env.requestsFor("r.mp4");
        QCOMPARE(requests.size(), 1);
        QVERIFY(requests[0].header("Range").startsWith("bytes="));
        QCOMPARE(env.service->task("r1")->totalBytes, QFileInfo(env.media.absolute(rel)).size());
    }

    // The lesson's link changed (here the server moved to another port, as a renewed address
    // or another host would): the kept bytes continue from the new link while the validator
    // says they are the same file's, and the file starts over when it is not.
    void aChangedLinkContinuesTheSameFile_data() {
        // partial: a download that failed half-way; otherwise a completed copy cut on disk.
        // sameFile: whether the server still holds the same bytes.
        QTest::addColumn<bool>("partial"); // a download that stopped half-way, else a stored copy cut
        QTest::addColumn<bool>("sameFile");
        QTest::newRow("partial, same file") << true << true;
        QTest::newRow("partial, another file") << true << false;
        QTest::newRow("stored copy cut, same file") << false << true;
        QTest::newRow("stored copy cut, another file") << false << false;
    }
    void aChangedLinkContinuesTheSameFile() {
        QFETCH(bool, partial);
        QFETCH(bool, sameFile);
        Env env;
        QString rel;
        if (partial) {
            // Leaves a failed task with a part file.
            rel = env.stoppedHalfWay("c1", "c.mp4", 7);
        } else {
            // A full download whose video.mp4 is cut below.
            rel = env.media.bytes("c.mp4", 2 * 1024 * 1024, 7);
            env.service->startDownload("c1", "t", env.url(rel));
            WAIT_END(env, "c1");
        }
        const QString firstLink = env.url(rel);
        const QString file = env.lesson("c1") + "/video.mp4";
        qint64 kept = 0;
        if (partial) {
            QCOMPARE(env.status("c1"), DownloadStatus::failed);
            // The part file's size is where the resume must continue from.
            kept = QFileInfo(file + ".part").size();
            QVERIFY(kept > 0);
        } else {
            QCOMPARE(env.status("c1"), DownloadStatus::completed);
            QFile f(file);
            // Cutting a completed copy to 1048576 bytes makes the check after the restart mark it
            // failed; its bytes still serve as the start of the file.
            QVERIFY(f.open(QIODevice::ReadWrite) && f.resize(1024 * 1024));
            kept = 1024 * 1024;
        }
        env.restart();
        QCOMPARE(env.status("c1"), DownloadStatus::failed);

        // The old base is kept to show the new listen() took another port.
        const QString oldBase = env.server.baseUrl();
        env.server.close();
        QVERIFY(env.server.listen());
        QVERIFY(env.server.baseUrl() != oldBase);
        // For another file, 10 more bytes change the validator.
        if (!sameFile)
            QVERIFY(!env.media.bytes("c.mp4", 2 * 1024 * 1024 + 10, 10).isEmpty());
        env.server.clearRequests();
        // A partial download is resumed with the new link passed in, while a cut copy is started
        // again; both must continue from the kept bytes.
        if (partial)
            env.service->resumeDownload("c1", env.url(rel));
        else
            env.service->startDownload("c1", "t", env.url(rel));
        WAIT_END(env, "c1");
        QCOMPARE(env.message("c1"), QString());
        QCOMPARE(env.status("c1"), DownloadStatus::completed);
        QCOMPARE(readFileBytes(file), readFileBytes(env.media.absolute(rel)));
        const auto requests = env.requestsFor("c.mp4");
        QCOMPARE(requests.size(), 1);
        // One request with the Range from the kept size, e.g. "bytes=1048576-" for the cut copy,
        // while If-Range decides between continuing and a whole new file.
        QCOMPARE(requests[0].header("Range"), "bytes=" + QByteArray::number(kept) + "-");
        QVERIFY(!requests[0].header("If-Range").isEmpty());
        QCOMPARE(env.service->task("c1")->totalBytes, QFileInfo(env.media.absolute(rel)).size());
        // The task keeps the link it was made with.
        QCOMPARE(env.service->task("c1")->sourceUrl(), firstLink);
    }

    // A resume that fails says why, as a network failure when nothing answers; the reason goes
    // with the next command.
    void aFailedResumeSaysWhy_data() {
        // Each row makes the resume fail, either because nothing answers or because of a server
        // error.
        QTest::addColumn<int>("status"); // 0: the stored link's server is gone
        QTest::addColumn<QString>("message");
        // Only a prefix is expected, since the network error's own text follows it.
        QTest::newRow("nothing answers") << 0 << "فشل التحميل: ";
        QTest::newRow("server error") << 503 << "خطأ السيرفر (503)";
    }
    void aFailedResumeSaysWhy() {
        QFETCH(int, status);
        QFETCH(QString, message);
        Env env;
        const QString rel = env.stoppedHalfWay("f1", "f.mp4", 8);
        QCOMPARE(env.status("f1"), DownloadStatus::failed);
        // Pausing a failed task makes it paused, and it stays paused through the restart.
        env.service->pauseDownload("f1");
        env.restart();
        QCOMPARE(env.status("f1"), DownloadStatus::paused);
        // No failure is recorded before the resume.
        QCOMPARE(env.service->resumeFailure("f1"), QString());
        if (status)
            env.server.setMediaFault("f.mp4", StandinMediaFault{status, -1, -1, 0, 1});
        else
            env.server.close();
        env.service->resumeDownload("f1");
        WAIT_END(env, "f1");
        QCOMPARE(env.status("f1"), DownloadStatus::failed);
        QVERIFY2(env.message("f1").startsWith(message), qPrintable(env.message("f1")));
        // A network failure is not reported as a server error with code 0.
        QVERIFY(!env.message("f1").contains("(0)"));
        // The resume's failure is kept for the next command to report, equal to the task's
        // message.
        QCOMPARE(env.service->resumeFailure("f1"), env.message("f1"));
        // The parts kept stay for the next try, and a start is no resume.
        QVERIFY(QFileInfo(env.lesson("f1") + "/video.mp4.part").size() > 0);
        // Listening again may pick a new port, so the link for the start is built only after this.
        if (!status)
            QVERIFY(env.server.listen());
        env.service->startDownload("f1", "t", env.url(rel));
        // A fresh start clears the recorded resume failure at once, before its transfer ends.
        QCOMPARE(env.service->resumeFailure("f1"), QString());
        WAIT_END(env, "f1");
        QCOMPARE(env.status("f1"), DownloadStatus::completed);
        QCOMPARE(readFileBytes(env.lesson("f1") + "/video.mp4"),
                 readFileBytes(env.media.absolute(rel)));
    }

    // A download stopped half-way is resumed from a link that now answers with something else:
    // a web page, or a server that ignores If-Range and sends part of another file (another
    // version, or the same validator with another size). Nothing is stored as the lesson and
    // the kept bytes stay as they were, so the file's own link later finishes them.
    void aResumeKeepsItsBytesUntilTheAnswerIsTheSameFile_data() {
        // Each row answers the resume with something other than the rest of the same file.
        QTest::addColumn<QString>("answer");
        QTest::newRow("a web page") << "page";
        QTest::newRow("another version from the kept size") << "other version";
        QTest::newRow("the same validator, another size") << "other size";
    }
    void aResumeKeepsItsBytesUntilTheAnswerIsTheSameFile() {
        QFETCH(QString, answer);
        Env env;
        const QString rel = env.stoppedHalfWay("w1", "w.mp4", 12);
        QCOMPARE(env.status("w1"), DownloadStatus::failed);
        const QString dir = env.lesson("w1");
        // The bytes to protect; the source must begin with them, which shows they belong to the
        // right file.
        const QByteArray kept = readFileBytes(dir + "/video.mp4.part");
        QVERIFY(kept.size() > 100000);
        const QByteArray source = readFileBytes(env.media.absolute(rel));
        QVERIFY(source.startsWith(kept));
        const qint64 total = source.size();
        env.restart();

        // Answers with whatever status, content type, headers and body are set below.
        HostileServer other;
        QVERIFY(other.listen());
        if (answer == "page") {
            // An HTML page far past any size floor, so only what the answer is can reject it.
            other.contentType = "text/html; charset=utf-8";
            other.body = "<!DOCTYPE html>\n<html><head><title>درس</title></head><body>" +
                         QByteArray(60000, 'p') + "</body></html>\n";
        } else {
            // For "other size" the ETag is the real validator saved beside the part in
            // .video.mp4.part.json, so only the size in Content-Range differs; otherwise a
            // different ETag stands for another version.
            const QByteArray etag =
                answer == "other size"
                    ? QJsonDocument::fromJson(readFileBytes(dir + "/.video.mp4.part.json"))
                          .object()["validator"]
                          .toString()
                          .toLatin1()
                    : QByteArray("\"another-version\"");
            // The ETag is sent quoted; this also guards the read from the sidecar file.
            QVERIFY(etag.startsWith('"'));
            // "other size" claims a file 10 bytes longer than the real one.
            const qint64 size = answer == "other size" ? total + 10 : total;
            other.status = 206;
            other.contentType = "video/mp4";
            // Claims to continue from the kept size: with 700000 kept and size 2097152 the header
            // reads "bytes 700000-2097151/2097152", and the body fills the rest with 'o'.
            other.headers = "ETag: " + etag + "\r\nContent-Range: bytes " +
                            QByteArray::number(kept.size()) + '-' + QByteArray::number(size - 1) +
                            '/' + QByteArray::number(size) + "\r\n";
            other.body = QByteArray(size - kept.size(), 'o');
        }
        // The other link is passed to this resume only.
        env.service->resumeDownload("w1", other.baseUrl() + "/lesson/w.mp4");
        WAIT_END(env, "w1");
        // The server was asked, so the failure comes from its answer rather than from a request
        // never made.
        QVERIFY(other.requestCount() > 0);
        QCOMPARE(env.status("w1"), DownloadStatus::failed);
        QVERIFY(!env.service->isDownloaded("w1"));
        QVERIFY(!QFileInfo::exists(dir + "/video.mp4"));
        // The part file still holds exactly the bytes it had; nothing from the answer was
        // appended.
        QCOMPARE(readFileBytes(dir + "/video.mp4.part"), kept);
        // Only the page gets the not-media message; the other answers fail with a message not
        // checked here.
        if (answer == "page")
            QCOMPARE(env.message("w1"), kNotMediaText);

        // The file's own link continues the kept bytes and finishes the same file.
        env.server.clearRequests();
        // The resume from the file's own link below must take up the part file unchanged.
        env.service->resumeDownload("w1", env.url(rel));
        WAIT_END(env, "w1");
        QCOMPARE(env.status("w1"), DownloadStatus::completed);
        QCOMPARE(readFileBytes(dir + "/video.mp4"), source);
        const auto requests = env.requestsFor("w.mp4");
        QCOMPARE(requests.size(), 1);
        // A Range starting at the kept size shows the part file was left as it was.
        QCOMPARE(requests[0].header("Range"), "bytes=" + QByteArray::number(kept.size()) + "-");
    }

    // A link that answers with a web page (or any text) stores nothing as the lesson, also on
    // a first download.
    void aPageIsNotStoredAsTheLesson() {
        Env env;
        // Served as a .html text of over 60000 bytes, well past the 1024-byte floor, so size alone
        // would not reject it.
        const QString rel = env.media.text(
            "pages/lesson.html",
            "<!DOCTYPE html>\n<html><body>" + QByteArray(60000, 'p') + "</body></html>\n");
        env.service->startDownload("pg", "t", env.url(rel));
        WAIT_END(env, "pg");
        QCOMPARE(env.status("pg"), DownloadStatus::failed);
        QCOMPARE(env.message("pg"), kNotMediaText);
        QVERIFY(!env.service->isDownloaded("pg"));
        QVERIFY(!QFileInfo::exists(env.lesson("pg") + "/video.mp4"));
    }

    void failedTransferKeepsTheEarlierFile() {
        Env env;
        const QString rel = env.media.bytes("k.mp4", 300000, 3);
        const QByteArray earlier(5000, 'e');
        // An earlier 5000-byte video.mp4 is already in the folder before the start.
        QVERIFY(writeFileBytes(env.lesson("k1") + "/video.mp4", earlier));
        // The connection closes after 100000 of the 300000 bytes.
        env.server.setMediaFault("k.mp4", StandinMediaFault{0, 100000});
        env.service->startDownload("k1", "t", env.url(rel));
        WAIT_END(env, "k1");
        QCOMPARE(env.status("k1"), DownloadStatus::failed);
        // The failed transfer leaves the earlier file byte for byte.
        QCOMPARE(readFileBytes(env.lesson("k1") + "/video.mp4"), earlier);
    }

    void stallFailsTheTransfer() {
        Env env;
        // 400 ms without data fails the transfer; the message shows it as 0.4 seconds.
        env.service->setStallTimeoutForTesting(400);
        const QString rel = env.media.bytes("s.mp4", 300000, 4);
        // The answer stops after 50000 bytes but stays open, so only the stall timeout can end it.
        env.server.setMediaFault("s.mp4", StandinMediaFault{0, -1, 50000});
        LogCapture log;
        env.service->startDownload("s1", "t", env.url(rel));
        WAIT_END(env, "s1");
        QCOMPARE(env.status("s1"), DownloadStatus::failed);
        QCOMPARE(env.message("s1"), QString("فشل التحميل: لم تصل أي بيانات من الخادم لمدة 0.4 ثانية"));
        QVERIFY(log.contains("❌ [VideoDownloadService] Download error: "));
    }

    void deleteRunningTransfer() {
        Env env;
        const QString rel = env.media.bytes("d.mp4", 500000, 6);
        // Slowed by the fault's fourth value, so the transfer is still running when it is deleted.
        env.server.setMediaFault("d.mp4", StandinMediaFault{0, -1, -1, 100000});
        env.service->startDownload("d1", "t", env.url(rel));
        // Waits for bytes on disk, so the delete hits a transfer in progress.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(env.lesson("d1") + "/video.mp4.part").size() > 0, 20000);
        // Capture starts here, so the delete's line is the only one expected.
        LogCapture log;
        env.service->deleteDownload("d1");
        // The task, its folder and its transfer are all gone when deleteDownload returns.
        QVERIFY(!env.service->task("d1"));
        QVERIFY(!QFileInfo::exists(env.lesson("d1")));
        QVERIFY(!env.service->isTransferRunning("d1"));
        QCOMPARE(log.lines(),
                 QStringList{"🗑️ [VideoDownloadService] Deleted task and folder for ID: d1"});
        // Gives late callbacks of the aborted transfer time to run; none may bring back the task
        // or folder, and the saved list is empty.
        QTest::qWait(300);
        QVERIFY(!env.service->task("d1"));
        QVERIFY(!QFileInfo::exists(env.lesson("d1")));
        QCOMPARE(listOnDisk(env.downloads() + "/download_tasks.json").size(), 0);
    }

    void twoStartsMakeOneTransfer() {
        Env env;
        const QString rel = env.media.bytes("t.mp4", 400000, 8);
        // Slowed, so the second start arrives while the first request is still open.
        env.server.setMediaFault("t.mp4", StandinMediaFault{0, -1, -1, 2000000});
        LogCapture log;
        env.service->startDownload("t1", "t", env.url(rel));
        // Waits until the server holds the first request.
        QTRY_VERIFY_WITH_TIMEOUT(env.requestsFor("t.mp4").size() == 1, 20000);
        // The second start joins the running transfer: one success line, no failure, one task and
        // one whole file.
        env.service->startDownload("t1", "t", env.url(rel));
        WAIT_END(env, "t1");
        QCOMPARE(env.status("t1"), DownloadStatus::completed);
        QCOMPARE(log.count("Task marked SUCCESS: t1"), 1);
        QCOMPARE(log.count("Task marked FAILED"), 0);
        QCOMPARE(env.service->tasks().size(), 1);
        QCOMPARE(readFileBytes(env.lesson("t1") + "/video.mp4"),
                 readFileBytes(env.media.absolute(rel)));
        // A start of a completed lesson whose file is there fetches nothing.
        env.server.clearRequests();
        // Clears earlier lines so the last one is the start's answer.
        log.clear();
        env.service->startDownload("t1", "t", env.url(rel));
        QCOMPARE(log.lines().last(),
                 QString("ℹ️ [VideoDownloadService] Task already completed and verified on disk: t1"));
        QVERIFY(env.requestsFor("t.mp4").isEmpty());
    }

    void progressIsPublishedAndSaved() {
        Env env;
        const QString rel = env.media.bytes("g.mp4", 1500000, 2);
        // 1500000 bytes against the fault's fourth value of 3000000 gives the half second of
        // transfer the comment below counts on.
        env.server.setMediaFault("g.mp4", StandinMediaFault{0, -1, -1, 3000000});
        // Counts each publication of the task list.
        QSignalSpy changed(env.service.get(), &VideoDownloadService::tasksChanged);
        env.service->startDownload("g1", "t", env.url(rel));
        WAIT_END(env, "g1");
        QCOMPARE(env.status("g1"), DownloadStatus::completed);
        // About half a second of reports: a few publications, not one per network read.
        QVERIFY2(changed.count() >= 2 && changed.count() <= 30, qPrintable(QString::number(changed.count())));
        // taskMap uses camelCase keys, and a task with no error has no errorMessage key at all
        // rather than an empty one.
        const QVariantMap m = env.service->taskMap("g1");
        QCOMPARE(m["status"].toString(), QString("completed"));
        QCOMPARE(m["downloadedBytes"].toLongLong(), 1500000);
        QVERIFY(!m.contains("errorMessage"));
        QCOMPARE(env.service->taskMaps().size(), 1);
    }

    // ---- streams ----

    void hlsKinds_data() {
        // ts segments, fMP4 with an init section, a master with variants and separate audio, and
        // byte ranges into one file.
        QTest::addColumn<QString>("kind");
        QTest::newRow("ts") << "ts";
        QTest::newRow("fmp4") << "fmp4";
        QTest::newRow("master") << "master";
        QTest::newRow("byterange") << "byterange";
    }
    void hlsKinds() {
        NEED_FFMPEG();
        QFETCH(QString, kind);
        Env env;
        QString rel;
        if (kind == "ts")
            rel = env.media.hls("s", 4, 1);
        else if (kind == "fmp4")
            rel = env.media.hls("s", 4, 1, MediaFixtures::Segments::fmp4);
        else if (kind == "master")
            rel = env.media.hlsMaster("s", 3, 1);
        else
            rel = env.media.hlsByteRange("s", 4, 1);
        // An empty path means the media could not be generated; error() says why.
        QVERIFY2(!rel.isEmpty(), qPrintable(env.media.error()));
        LogCapture log;
        env.service->startDownload("h1", "بث", env.url(rel));
        WAIT_END(env, "h1");
        QCOMPARE(env.message("h1"), QString());
        QCOMPARE(env.status("h1"), DownloadStatus::completed);
        QVERIFY(log.contains("✅ [VideoDownloadService] HLS Download Completed for ID: h1"));
        QVERIFY(env.service->isDownloaded("h1"));
        const QString dir = env.lesson("h1");
        // video.m3u8 is the stored media playlist and local.m3u8 the entry playlist that leads to
        // it.
        const QByteArray video = readFileBytes(dir + "/video.m3u8");
        const QByteArray local = readFileBytes(dir + "/local.m3u8");
        QVERIFY(video.startsWith("#EXTM3U\n"));
        QVERIFY(video.endsWith("#EXT-X-ENDLIST\n"));
        QVERIFY(video.contains("segment_0.mp4"));
        // The stored playlist names local files only: no byte ranges and no key tags.
        QVERIFY(!video.contains("BYTERANGE") && !video.contains("#EXT-X-KEY"));
        // The task's total is the sum of stored segments and init sections; the patterns also
        // match audio_segment_ files and audio init files.
        qint64 stored = 0;
        for (const QString& f : QDir(dir).entryList({"*segment_*.mp4", "*init.mp4"}, QDir::Files))
            stored += QFileInfo(dir + "/" + f).size();
        QCOMPARE(env.service->task("h1")->totalBytes, stored);
        if (kind == "fmp4") {
            // The init section is stored as init.mp4 and named in the map tag, and each .m4s
            // segment is stored unchanged as segment_N.mp4.
            QVERIFY(video.contains("#EXT-X-MAP:URI=\"init.mp4\"\n"));
            QCOMPARE(readFileBytes(dir + "/init.mp4"),
                     readFileBytes(env.media.absolute("s/init.mp4")));
            QCOMPARE(readFileBytes(dir + "/segment_0.mp4"),
                     readFileBytes(env.media.absolute("s/seg-000.m4s")));
        }
        // Segments keep their bytes whatever their extension: seg-001.ts is stored as
        // segment_1.mp4.
        if (kind == "ts")
            QCOMPARE(readFileBytes(dir + "/segment_1.mp4"),
                     readFileBytes(env.media.absolute("s/seg-001.ts")));
        if (kind == "master") {
            // The higher variant, and its separate audio rendition under its own names.
            QCOMPARE(readFileBytes(dir + "/segment_0.mp4"),
                     readFileBytes(env.media.absolute("s/v0/seg-000.ts")));
            QCOMPARE(readFileBytes(dir + "/audio_segment_0.mp4"),
                     readFileBytes(env.media.absolute("s/v2/seg-000.ts")));
            // audio.m3u8 lists the audio_segment files and local.m3u8 points to it; no request
            // touched the v1 variant.
            QVERIFY(readFileBytes(dir + "/audio.m3u8").contains("audio_segment_0.mp4"));
            QVERIFY(local.contains("URI=\"audio.m3u8\""));
            QVERIFY(env.requestsFor("/v1/").isEmpty());
        } else {
            // Without separate audio, audio.m3u8 is a copy of video.m3u8 and local.m3u8 has the
            // 91-byte size of entryPlaylist(false).
            QCOMPARE(readFileBytes(dir + "/audio.m3u8"), video);
            QCOMPARE(local.size(), 91);
        }
        if (kind == "byterange") {
            const QByteArray whole = readFileBytes(env.media.absolute("s/stream.ts"));
            QByteArray joined;
            // Reads segment files from 0 up to the first missing one; joined in order they must
            // equal stream.ts, so each range was cut at its own offset and length.
            for (int i = 0; QFileInfo::exists(dir + QString("/segment_%1.mp4").arg(i)); ++i)
                joined += readFileBytes(dir + QString("/segment_%1.mp4").arg(i));
            QVERIFY(!joined.isEmpty());
            QVERIFY(joined == whole);
        }
        // Every declared duration fits the target duration.
        const QString text = QString::fromUtf8(video);
        // Takes the text after "#EXT-X-TARGETDURATION:" up to the end of its line, e.g. "11".
        const int target = text.section("#EXT-X-TARGETDURATION:", 1).section('\n', 0, 0).toInt();
        for (const QString& line : text.split('\n'))
            if (line.startsWith("#EXTINF:"))
                QVERIFY(line.mid(8).chopped(1).toDouble() <= target);
    }

    // The lesson's link changed while its folder still holds segments of the old stream (a
    // download that stopped half-way, or a folder whose task was lost): the new stream is
    // fetched whole, and nothing of the old one is kept or left beside it.
    void hlsOfAnotherLinkDoesNotReuseTheOldSegments_data() {
        // Whether the failed task is kept, or both lists are removed so the folder has no task.
        QTest::addColumn<bool>("taskKept");
        QTest::newRow("failed task, link changed") << true;
        QTest::newRow("folder without a task") << false;
    }
    void hlsOfAnotherLinkDoesNotReuseTheOldSegments() {
        NEED_FFMPEG();
        QFETCH(bool, taskKept);
        Env env;
        // A different resolution for the old stream, so an old segment left in place would not
        // match the new segment's bytes.
        const QString before = env.media.hls("old", 6, 1, MediaFixtures::Segments::ts, "320x180");
        const QString after = env.media.hls("new", 3, 1);
        QVERIFY2(!before.isEmpty() && !after.isEmpty(), qPrintable(env.media.error()));
        const QStringList oldSegments = env.media.filesUnder("old").filter(".ts");
        const QStringList newSegments = env.media.filesUnder("new").filter(".ts");
        // More old segments than new ones plus one: with six old and three new, five old files
        // stay after the 404, and segment_3 and segment_4 would be left over if the folder were
        // not cleared.
        QVERIFY(oldSegments.size() > newSegments.size() + 1);
        // The old stream stops at its last segment: the folder keeps all the others.
        env.server.setMediaFault(oldSegments.last(), StandinMediaFault{404});
        env.service->startDownload("h1", "t", env.url(before));
        WAIT_END(env, "h1");
        QCOMPARE(env.status("h1"), DownloadStatus::failed);
        const QString dir = env.lesson("h1");
        const auto segmentFiles = [&] {
            // Hidden files are included, so a leftover hidden segment_* file is seen too; sorted
            // by name for the comparison.
            return QDir(dir).entryList({"segment_*"}, QDir::Files | QDir::Hidden, QDir::Name);
        };
        QCOMPARE(segmentFiles().size(), oldSegments.size() - 1);
        QCOMPARE(readFileBytes(dir + "/segment_0.mp4"),
                 readFileBytes(env.media.absolute(oldSegments[0])));
        if (!taskKept) {
            // Removing both lists means the restarted service finds no task for the folder.
            QVERIFY(QFile::remove(env.downloads() + "/download_tasks.json"));
            QVERIFY(QFile::remove(env.downloads() + "/sys_cache.json"));
            env.restart();
            QVERIFY(!env.service->task("h1"));
        }

        env.server.clearRequests();
        env.service->startDownload("h1", "t", env.url(after));
        WAIT_END(env, "h1");
        QCOMPARE(env.status("h1"), DownloadStatus::completed);
        // Nothing of the old stream is requested, and below each new segment exactly once.
        QVERIFY(env.requestsFor("old/").isEmpty());
        qint64 total = 0;
        QStringList expected;
        for (int i = 0; i < newSegments.size(); ++i) {
            const QString name = QString("segment_%1.mp4").arg(i);
            expected << name;
            QCOMPARE(readFileBytes(dir + "/" + name),
                     readFileBytes(env.media.absolute(newSegments[i])));
            QCOMPARE(env.requestsFor(newSegments[i]).size(), 1);
            total += QFileInfo(dir + "/" + name).size();
        }
        // Exactly the new segment names remain.
        QCOMPARE(segmentFiles(), expected);
        QCOMPARE(env.service->task("h1")->totalBytes, total);
        const QByteArray playlist = readFileBytes(dir + "/video.m3u8");
        QCOMPARE(playlist.count("#EXTINF:"), newSegments.size());
        // One entry per new segment, and no name past the last, e.g. no segment_3.mp4 for three
        // new segments.
        QVERIFY(!playlist.contains(QString("segment_%1.mp4").arg(newSegments.size()).toUtf8()));
    }

    // A stream stopped before its last segment is resumed from a link that moved (the server
    // now listens on another port): its playlist lists the same segments with the same
    // durations, so every stored segment is kept and only the rest is fetched. A link that
    // now answers with a web page instead of the playlist stores nothing and keeps them too.
    void aStreamFromAMovedLinkKeepsItsSegments_data() {
        // The moved link serves the same media playlist, a master with separate audio, or a web
        // page.
        QTest::addColumn<QString>("kind");
        QTest::newRow("media playlist") << "ts";
        QTest::newRow("master with audio") << "master";
        QTest::newRow("a web page instead") << "page";
    }
    void aStreamFromAMovedLinkKeepsItsSegments() {
        NEED_FFMPEG();
        QFETCH(QString, kind);
        Env env;
        const QString rel = kind == "master" ? env.media.hlsMaster("m", 5, 1)
                                             : env.media.hls("m", 6, 1);
        QVERIFY2(!rel.isEmpty(), qPrintable(env.media.error()));
        // For a master the faulted segment is the last of the audio rendition under m/v2/, stored
        // as audio_segment_N.mp4; chopped(1) drops the slash for filesUnder.
        const QString lastDir = kind == "master" ? "m/v2/" : "m/";
        const QStringList segments = env.media.filesUnder(lastDir.chopped(1)).filter(".ts");
        // At least four segments, so several are stored before the fault stops the download.
        QVERIFY(segments.size() >= 4);
        env.server.setMediaFault(segments.last(), StandinMediaFault{404});
        env.service->startDownload("m1", "t", env.url(rel));
        WAIT_END(env, "m1");
        QCOMPARE(env.status("m1"), DownloadStatus::failed);
        const QString dir = env.lesson("m1");
        // The stored segments and init section with their bytes, to show none is rewritten.
        const QStringList storedBefore =
            QDir(dir).entryList({"*segment_*.mp4", "init.mp4"}, QDir::Files, QDir::Name);
        QVERIFY(storedBefore.size() >= segments.size() - 1);
        QHash<QString, QByteArray> bytesBefore;
        for (const QString& name : storedBefore)
            bytesBefore.insert(name, readFileBytes(dir + "/" + name));
        // Paused and restarted, the task waits for an explicit resume.
        env.service->pauseDownload("m1");
        env.restart();

        const QString oldBase = env.server.baseUrl();
        env.server.close();
        QVERIFY(env.server.listen());
        QVERIFY(env.server.baseUrl() != oldBase);
        // The moved server serves every segment again, the faulted one included.
        env.server.clearMediaFaults();
        env.server.clearRequests();
        HostileServer page;
        QVERIFY(page.listen());
        page.contentType = "text/html; charset=utf-8";
        // The page even names index.m3u8 on a line of its own and must still be refused.
        page.body = "<!DOCTYPE html>\n<html>\n<body>\nindex.m3u8\n</body>\n</html>\n";
        env.service->resumeDownload(
            "m1", kind == "page" ? page.baseUrl() + "/media/" + rel : env.url(rel));
        WAIT_END(env, "m1");
        // Stored bytes are unchanged in all three rows.
        for (const QString& name : storedBefore)
            QCOMPARE(readFileBytes(dir + "/" + name), bytesBefore.value(name));
        if (kind == "page") {
            QCOMPARE(env.status("m1"), DownloadStatus::failed);
            QCOMPARE(env.message("m1"), kNotMediaText);
            // One request to the page: nothing more is asked once it is refused.
            QCOMPARE(page.requestCount(), 1);
            QVERIFY(!env.service->isDownloaded("m1"));
            return;
        }
        QCOMPARE(env.message("m1"), QString());
        QCOMPARE(env.status("m1"), DownloadStatus::completed);
        QVERIFY(env.service->isDownloaded("m1"));
        // Only the segment that was missing is fetched.
        QStringList fetched;
        for (const StandinRequest& r : env.server.requests())
            if (r.path.endsWith(".ts"))
                fetched << r.path;
        QCOMPARE(fetched.size(), 1);
        QVERIFY2(fetched[0].endsWith(segments.last()), qPrintable(fetched.join(", ")));
        // The stored name of the fetched segment: with six segments the last is segment_5.mp4, and
        // for a master it carries the audio_ prefix.
        const QString lastName = QStringLiteral("%1segment_%2.mp4")
                                     .arg(kind == "master" ? "audio_" : "")
                                     .arg(segments.size() - 1);
        QCOMPARE(readFileBytes(dir + "/" + lastName),
                 readFileBytes(env.media.absolute(segments.last())));
    }

    // A lesson whose copy was lost is downloaded again in the other form (its stream is gone
    // and it now has an MP4 link, or the other way round): the new copy replaces what the
    // folder held, counts as downloaded, and nothing of the old one is left to be taken for it.
    void aDownloadReplacesTheOtherFormOfCopy_data() {
        // Which form of copy is downloaded first: a stream, then a file, or the other way round.
        QTest::addColumn<bool>("streamFirst");
        QTest::newRow("stream, then file") << true;
        QTest::newRow("file, then stream") << false;
    }
    void aDownloadReplacesTheOtherFormOfCopy() {
        NEED_FFMPEG();
        QFETCH(bool, streamFirst);
        Env env;
        const QString stream = env.media.hls("r", 4, 1);
        QVERIFY2(!stream.isEmpty(), qPrintable(env.media.error()));
        const QString file = env.media.bytes("r.mp4", 300000, 21);
        const QString dir = env.lesson("x1");
        env.service->startDownload("x1", "t", env.url(streamFirst ? stream : file));
        WAIT_END(env, "x1");
        QVERIFY(env.service->isDownloaded("x1"));
        // The first copy is damaged: offered again.
        if (streamFirst)
            QVERIFY(QFile::remove(dir + "/segment_1.mp4"));
        else
            QVERIFY(QFile::resize(dir + "/video.mp4", 100000));
        // Damage is found by the check itself, which also marks the task failed.
        QCOMPARE(env.service->verifyDownload("x1"), VideoDownloadService::DiskCheck::damaged);
        QCOMPARE(env.status("x1"), DownloadStatus::failed);

        // The other form of link for the same lesson.
        env.service->startDownload("x1", "t", env.url(streamFirst ? file : stream));
        WAIT_END(env, "x1");
        QCOMPARE(env.message("x1"), QString());
        QCOMPARE(env.status("x1"), DownloadStatus::completed);
        QVERIFY(env.service->isDownloaded("x1"));
        QCOMPARE(env.service->verifyDownload("x1"), VideoDownloadService::DiskCheck::intact);
        // For a file after a stream, no playlists or segments remain; for a stream after a file,
        // no video.mp4, and local.m3u8 above 20 bytes makes the stream count.
        const QStringList left = QDir(dir).entryList(QDir::Files);
        if (streamFirst) {
            QCOMPARE(readFileBytes(dir + "/video.mp4"), readFileBytes(env.media.absolute(file)));
            QVERIFY2(left.filter(".m3u8").isEmpty() && left.filter("segment_").isEmpty(),
                     qPrintable(left.join(", ")));
        } else {
            QVERIFY(QFileInfo(dir + "/local.m3u8").size() > 20);
            QVERIFY2(left.filter("video.mp4").isEmpty(), qPrintable(left.join(", ")));
        }
    }

    void encryptedStreamIsRefused() {
        NEED_FFMPEG();
        Env env;
        const QString rel = env.media.hlsAes128("e", 2, 1);
        QVERIFY2(!rel.isEmpty(), qPrintable(env.media.error()));
        env.service->startDownload("e1", "t", env.url(rel));
        WAIT_END(env, "e1");
        QCOMPARE(env.status("e1"), DownloadStatus::failed);
        QCOMPARE(env.message("e1"),
                 QString("هذا البث مشفّر ولا يمكن تشغيله دون اتصال، لذا لا يمكن تنزيله"));
        QVERIFY(!env.service->isDownloaded("e1"));
        // Refused from the playlist, before any segment is requested.
        QVERIFY(env.requestsFor("seg-").isEmpty());
    }

    void playlistFailures_data() {
        QTest::addColumn<QByteArray>("playlist");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("maxPlaylistRequests");
        // Expected text for a playlist without usable segments.
        const QString none = "لم يتم العثور على أجزاء الفيديو داخل ملف m3u8";
        // A playlist naming itself is fetched at most four times before failing with the
        // no-segments message.
        QTest::newRow("self reference") << QByteArray("#EXTM3U\nself.m3u8\n") << none << 4;
        QTest::newRow("no segments") << QByteArray("#EXTM3U\n#EXT-X-ENDLIST\n") << none << 1;
        // Bytes that are not UTF-8 fail as a fetch failure, not as an empty playlist.
        QTest::newRow("not UTF-8") << QByteArray("#EXTM3U\n\xff\xfe\n") << "فشل جلب قائمة m3u8 البث"
                                   << 1;
    }
    void playlistFailures() {
        QFETCH(QByteArray, playlist);
        QFETCH(QString, message);
        QFETCH(int, maxPlaylistRequests);
        Env env;
        // Served as p/self.m3u8, the name its own line refers to.
        const QString rel = env.media.text("p/self.m3u8", playlist);
        env.service->startDownload("x1", "t", env.url(rel));
        WAIT_END(env, "x1");
        QCOMPARE(env.status("x1"), DownloadStatus::failed);
        QCOMPARE(env.message("x1"), message);
        QVERIFY(env.requestsFor("self.m3u8").size() <= maxPlaylistRequests);
        QVERIFY(!env.service->isDownloaded("x1"));
    }

    void brokenSegmentFailsAndResumeFinishes() {
        NEED_FFMPEG();
        Env env;
        const QString rel = env.media.hls("b", 4, 1);
        QVERIFY2(!rel.isEmpty(), qPrintable(env.media.error()));
        // Two failures are retried away; a lasting one fails the task.
        env.server.setMediaFault("seg-001", StandinMediaFault{503, -1, -1, 0, 2});
        // seg-002's connection closes after 100 bytes on every try.
        env.server.setMediaFault("seg-002", StandinMediaFault{0, 100});
        env.service->startDownload("b1", "t", env.url(rel));
        WAIT_END(env, "b1");
        QCOMPARE(env.status("b1"), DownloadStatus::failed);
        QCOMPARE(env.message("b1"),
                 QString("تعذّر تنزيل جزء من الفيديو بعد عدة محاولات، يمكنك استئناف التحميل لاحقاً"));
        // Three requests each: the first try plus two retries. seg-001's two 503 answers are
        // retried away and it is stored, while seg-002 fails all three tries.
        QCOMPARE(env.requestsFor("seg-001").size(), 3);
        QCOMPARE(env.requestsFor("seg-002").size(), 3);
        const QString dir = env.lesson("b1");
        QVERIFY(QFileInfo::exists(dir + "/segment_1.mp4"));
        QVERIFY(!QFileInfo::exists(dir + "/segment_2.mp4"));
        // The entry playlist is written only when every segment is stored, so this copy does not
        // count.
        QVERIFY(!QFileInfo::exists(dir + "/local.m3u8"));
        QVERIFY(!env.service->isDownloaded("b1"));

        env.server.clearMediaFaults();
        env.server.clearRequests();
        env.restart();
        env.service->resumeDownload("b1");
        WAIT_END(env, "b1");
        QCOMPARE(env.status("b1"), DownloadStatus::completed);
        // Resuming fetches only the missing seg-002; the stored segments are not asked for again.
        QVERIFY(env.requestsFor("seg-000").isEmpty());
        QVERIFY(env.requestsFor("seg-001").isEmpty());
        QCOMPARE(env.requestsFor("seg-002").size(), 1);
        QCOMPARE(readFileBytes(dir + "/segment_2.mp4"),
                 readFileBytes(env.media.absolute("b/seg-002.ts")));
    }

    // A completed download whose files were damaged on disk: after a restart it is no longer
    // downloaded (failed with the reason), the other task stays as it was, and downloading it
    // again continues what is still there: a short "video.mp4" with a range, a short or missing
    // segment alone. A copy whose segment sizes were not recorded is fetched again whole.
    // Damage is done to a finished copy; `damage` is one or more steps joined by "; ", each
    // "<what> <file>": cut (to 1 MB for an MP4, else to half), trim (one byte off), pad (as many
    // bytes as the cut took off, so the total still adds up), remove. "unrecorded" removes the
    // recorded segment sizes, "no total" the task's total in the list on disk.
    void damagedCopyIsOfferedAgain_data() {
        // Each row damages a finished copy and gives the expected message and the number of
        // segments fetched again.
        QTest::addColumn<QString>("kind");    // mp4, hls, or master (separate audio)
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("message"); // empty: the copy is intact
        QTest::addColumn<int>("refetched");   // segments fetched again by the new download
        // The damage message; a missing video.mp4 has its own text instead.
        const QString damaged = VideoDownloadService::kDamagedCopyMessage;
        const QString missing = QStringLiteral("الملف غير موجود على القرص");
        QTest::newRow("mp4 intact") << "mp4" << "none" << "" << 0;
        QTest::newRow("mp4 cut to 1 MB") << "mp4" << "cut video.mp4" << damaged << 0;
        QTest::newRow("mp4 one byte short") << "mp4" << "trim video.mp4" << damaged << 0;
        QTest::newRow("mp4 removed") << "mp4" << "remove video.mp4" << missing << 0;
        QTest::newRow("hls intact") << "hls" << "none" << "" << 0;
        // One cut segment is fetched again alone.
        QTest::newRow("hls segment cut") << "hls" << "cut segment_1.mp4" << damaged << 1;
        QTest::newRow("hls segment removed") << "hls" << "remove segment_2.mp4" << damaged << 1;
        // A missing media playlist is rewritten without fetching any segment.
        QTest::newRow("hls media playlist removed") << "hls" << "remove video.m3u8" << damaged << 0;
        // Without recorded segment sizes nothing shows which segment is short, so all 4 segments
        // this row expects are fetched again.
        QTest::newRow("hls segment cut, sizes not recorded")
            << "hls" << "unrecorded; cut segment_1.mp4" << damaged << 4;
        // pad keeps the folder's total equal to the recorded one, so the total alone cannot reveal
        // the damage; both altered segments are fetched again.
        QTest::newRow("hls segment cut, another padded")
            << "hls" << "cut segment_1.mp4; pad segment_2.mp4" << damaged << 2;
        // With the total zeroed on disk, the damage is still found from the segment files.
        QTest::newRow("hls segment cut, no total")
            << "hls" << "no total; cut segment_1.mp4" << damaged << 1;
        QTest::newRow("hls segment removed, no total")
            << "hls" << "no total; remove segment_2.mp4" << damaged << 1;
        // Muxed audio: "local.m3u8" names only "video.m3u8"; the copy beside it is not used.
        QTest::newRow("hls unused audio playlist removed") << "hls" << "remove audio.m3u8" << "" << 0;
        QTest::newRow("master intact") << "master" << "none" << "" << 0;
        QTest::newRow("master audio playlist removed")
            << "master" << "remove audio.m3u8" << damaged << 0;
        QTest::newRow("master audio playlist removed, no total")
            << "master" << "no total; remove audio.m3u8" << damaged << 0;
        QTest::newRow("master audio segment cut, no total")
            << "master" << "no total; cut audio_segment_0.mp4" << damaged << 1;
    }
    void damagedCopyIsOfferedAgain() {
        QFETCH(QString, kind);
        QFETCH(QString, damage);
        QFETCH(QString, message);
        QFETCH(int, refetched);
        // Only streams need ffmpeg to build their media.
        if (kind != "mp4")
            NEED_FFMPEG();
        Env env;
        const QString rel = kind == "mp4"    ? env.media.bytes("d.mp4", 3 * 1024 * 1024, 4)
                            : kind == "hls" ? env.media.hls("d", 4, 1)
                                            : env.media.hlsMaster("d", 3, 1);
        QVERIFY2(!rel.isEmpty(), qPrintable(env.media.error()));
        // A second completed lesson that must stay untouched by d1's damage and re-download.
        const QString other = env.media.bytes("o.mp4", 5000, 6);
        env.service->startDownload("other", "درس آخر", env.url(other));
        WAIT_END(env, "other");
        env.service->startDownload("d1", "درس", env.url(rel));
        WAIT_END(env, "d1");
        QCOMPARE(env.status("d1"), DownloadStatus::completed);
        const qint64 total = env.service->task("d1")->totalBytes;
        const QString dir = env.lesson("d1");
        // Bytes of every file of the intact copy, to compare after the re-download.
        QMap<QString, QByteArray> before;
        for (const QString& f : QDir(dir).entryList(QDir::Files))
            before.insert(f, readFileBytes(dir + "/" + f));

        qint64 cutOff = 0; // bytes the last cut took off
        qint64 kept = -1;  // size of the cut MP4
        bool noTotal = false;
        // Steps run in order, so a "pad" uses the cutOff left by an earlier "cut".
        for (const QString& step : damage.split("; ")) {
            // The last word names the file: "cut segment_1.mp4" gives segment_1.mp4; for "none",
            // "unrecorded" and "no total" it goes unused.
            const QString file = dir + "/" + step.section(' ', -1);
            QFile f(file);
            if (step == "none") {
            } else if (step == "unrecorded") {
                QVERIFY(QFile::remove(dir + "/.segment_sizes.json"));
            } else if (step == "no total") {
                noTotal = true;
            } else if (step.startsWith("remove")) {
                QVERIFY2(QFile::remove(file), qPrintable(file));
            } else {
                QVERIFY2(f.open(QIODevice::ReadWrite), qPrintable(file));
                const qint64 size = f.size();
                qint64 next = size;
                // cut takes an MP4 to 1048576 bytes and anything else to half, e.g. a 10000-byte
                // segment to 5000; trim takes one byte off; pad adds back what the last cut
                // removed.
                if (step.startsWith("cut"))
                    next = kind == "mp4" ? 1024 * 1024 : size / 2;
                else if (step.startsWith("trim"))
                    next = size - 1;
                else if (step.startsWith("pad"))
                    next = size + cutOff;
                // Every change must alter the size. cutOff is only set when shrinking, so a later
                // pad restores the folder total; kept holds the last new size, which for an MP4 is
                // where the resume must start.
                QVERIFY(next != size && f.resize(next));
                if (next < size)
                    cutOff = size - next;
                kept = next;
            }
        }
        LogCapture log;
        // "no total" zeroes d1's total_bytes in both lists while no service runs.
        env.restart([&](QJsonObject& t) {
            if (noTotal && t["id"] == "d1")
                t["total_bytes"] = 0;
        });
        // Both tasks load; only d1's state may change.
        QCOMPARE(env.service->tasks().size(), 2);
        QCOMPARE(env.status("other"), DownloadStatus::completed);
        QVERIFY(env.service->isDownloaded("other"));
        const qint64 recorded = noTotal ? 0 : total;
        QCOMPARE(env.service->task("d1")->totalBytes, recorded);
        if (message.isEmpty()) {
            QCOMPARE(env.status("d1"), DownloadStatus::completed);
            QVERIFY(env.service->isDownloaded("d1"));
            QCOMPARE(env.service->verifyDownload("d1"), VideoDownloadService::DiskCheck::intact);
            return;
        }
        // The checks from here apply only to rows where the copy is damaged.
        QCOMPARE(env.status("d1"), DownloadStatus::failed);
        QCOMPARE(env.message("d1"), message);
        QVERIFY(!env.service->isDownloaded("d1"));
        // The check after the restart logs the damage it finds.
        QVERIFY(log.contains("⚠️ [VideoDownloadService] Task d1 marked completed but"));
        // Everything else the task records stays.
        QCOMPARE(env.service->task("d1")->totalBytes, recorded);
        QCOMPARE(env.service->task("d1")->sourceUrl(), env.url(rel));

        env.server.clearRequests();
        env.service->startDownload("d1", "درس", env.url(rel));
        WAIT_END(env, "d1");
        QCOMPARE(env.message("d1"), QString());
        QCOMPARE(env.status("d1"), DownloadStatus::completed);
        QVERIFY(env.service->isDownloaded("d1"));
        // The new download restores the full total, even where the list held 0.
        QCOMPARE(env.service->task("d1")->totalBytes, total);
        // Every file matches the intact copy again, undamaged ones included.
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QVERIFY2(readFileBytes(dir + "/" + it.key()) == it.value(), qPrintable(it.key()));
        if (kind == "mp4") {
            const auto requests = env.requestsFor("d.mp4");
            QCOMPARE(requests.size(), 1);
            // A cut or trimmed MP4 continues from its size, e.g. "bytes=1048576-", or
            // "bytes=3145727-" for a trim of 3145728 bytes; a removed one is fetched whole.
            if (kept > 0) {
                QCOMPARE(requests[0].header("Range"), "bytes=" + QByteArray::number(kept) + "-");
                QVERIFY(!requests[0].header("If-Range").isEmpty());
            }
        } else {
            QCOMPARE(int(env.requestsFor("/seg-").size()), refetched);
        }
        // The other lesson's file is never asked for.
        QVERIFY(!env.requestsFor("o.mp4").size());
    }

    // The stored files are checked off the main thread after the list is read; its answer does
    // not undo what the student did meanwhile: a damaged copy started again at once finishes
    // as completed, and the intact one beside it stays completed.
    void theFilesCheckDoesNotUndoAStartMadeMeanwhile() {
        Env env;
        const QString rel = env.media.bytes("s.mp4", 300000, 5);
        const QString other = env.media.bytes("o.mp4", 5000, 6);
        env.service->startDownload("other", "t", env.url(other));
        WAIT_END(env, "other");
        env.service->startDownload("s1", "t", env.url(rel));
        WAIT_END(env, "s1");
        {
            QFile f(env.lesson("s1") + "/video.mp4");
            // Cut to 100000 of the 300000 bytes.
            QVERIFY(f.open(QIODevice::ReadWrite) && f.resize(100000));
        }
        // A plain reset and create, not env.restart(), which would wait for the check to end.
        env.service.reset();
        env.service = VideoDownloadService::createForTesting();
        // Before any answer of the check can arrive (it is delivered by the event loop).
        QVERIFY(env.service->isCheckingFiles());
        // Still completed: the check's answer has not been delivered yet.
        QCOMPARE(env.status("s1"), DownloadStatus::completed);
        QVERIFY(!env.service->isDownloaded("s1")); // asked alone, it is checked at once
        // Slow, so the check's answer comes while it runs.
        env.server.setMediaFault("s.mp4", StandinMediaFault{0, -1, -1, 200000, 1});
        env.service->startDownload("s1", "t", env.url(rel));
        // The check ends while the new transfer runs, and its finding must not fail or stop it.
        QTRY_VERIFY(!env.service->isCheckingFiles());
        QVERIFY(env.service->isTransferRunning("s1"));
        QCOMPARE(env.status("s1"), DownloadStatus::downloading);
        QCOMPARE(env.message("s1"), QString());
        WAIT_END(env, "s1");
        QCOMPARE(env.status("s1"), DownloadStatus::completed);
        QCOMPARE(env.message("s1"), QString());
        QCOMPARE(readFileBytes(env.lesson("s1") + "/video.mp4"),
                 readFileBytes(env.media.absolute(rel)));
        QCOMPARE(env.status("other"), DownloadStatus::completed);
    }

    // Checked before a lesson plays: a copy damaged while the program runs is no longer
    // downloaded from then on, and the list on disk says so.
    void damageFoundBeforePlaying() {
        Env env;
        // A 200000-byte lesson, downloaded and then damaged while the service runs.
        const QString rel = env.media.bytes("v.mp4", 200000, 2);
        env.service->startDownload("v1", "درس", env.url(rel));
        WAIT_END(env, "v1");
        QCOMPARE(env.service->verifyDownload("v1"), VideoDownloadService::DiskCheck::intact);
        // An id with no task reports notCompleted.
        QCOMPARE(env.service->verifyDownload("none"), VideoDownloadService::DiskCheck::notCompleted);
        {
            QFile f(env.lesson("v1") + "/video.mp4");
            QVERIFY(f.open(QIODevice::ReadWrite));
            // Cut to 150000 of the 200000 bytes.
            QVERIFY(f.resize(150000));
        }
        // The spy starts after the damage, so only the check's own emission counts.
        QSignalSpy changed(env.service.get(), &VideoDownloadService::tasksChanged);
        QCOMPARE(env.service->verifyDownload("v1"), VideoDownloadService::DiskCheck::damaged);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(env.status("v1"), DownloadStatus::failed);
        QCOMPARE(env.message("v1"), VideoDownloadService::kDamagedCopyMessage);
        QVERIFY(!env.service->isDownloaded("v1"));
        const QJsonArray saved = listOnDisk(env.downloads() + "/download_tasks.json");
        QCOMPARE(saved[0]["status"].toString(), QString("failed"));
        // The recorded total stays 200000 although only 150000 bytes remain on disk.
        QCOMPARE(saved[0]["total_bytes"].toInteger(), qint64(200000));
        // A failed task is not checked again.
        QCOMPARE(env.service->verifyDownload("v1"), VideoDownloadService::DiskCheck::notCompleted);
    }

    void hlsPauseStopsAfterTheSegmentInFlight() {
        NEED_FFMPEG();
        Env env;
        const QString rel = env.media.hls("q", 5, 1);
        QVERIFY2(!rel.isEmpty(), qPrintable(env.media.error()));
        // seg-001 is slowed, so the pause arrives while it is in flight.
        env.server.setMediaFault("seg-001", StandinMediaFault{0, -1, -1, 20000});
        env.service->startDownload("q1", "t", env.url(rel));
        QTRY_VERIFY_WITH_TIMEOUT(env.requestsFor("seg-001").size() == 1, 30000);
        // The task reports paused at once; the transfer stops after the segment in flight, which
        // is still stored.
        env.service->pauseDownload("q1");
        QCOMPARE(env.status("q1"), DownloadStatus::paused);
        WAIT_END(env, "q1");
        QCOMPARE(env.status("q1"), DownloadStatus::paused);
        const QString dir = env.lesson("q1");
        QVERIFY(QFileInfo::exists(dir + "/segment_1.mp4"));
        QVERIFY(!QFileInfo::exists(dir + "/segment_2.mp4"));
        // No later segment is requested after the pause.
        QVERIFY(env.requestsFor("seg-002").isEmpty());
        env.server.clearMediaFaults();
        env.server.clearRequests();
        env.service->resumeDownload("q1");
        WAIT_END(env, "q1");
        QCOMPARE(env.status("q1"), DownloadStatus::completed);
        // Resuming skips the stored segments and asks for seg-002 once.
        QVERIFY(env.requestsFor("seg-000").isEmpty());
        QVERIFY(env.requestsFor("seg-001").isEmpty());
        QCOMPARE(env.requestsFor("seg-002").size(), 1);
    }

    void deleteRunningStream() {
        NEED_FFMPEG();
        Env env;
        const QString rel = env.media.hls("z", 4, 1);
        QVERIFY2(!rel.isEmpty(), qPrintable(env.media.error()));
        // "seg-" is part of every segment name, as "seg-001" is in the faults above, so every
        // segment is slowed.
        env.server.setMediaFault("seg-", StandinMediaFault{0, -1, -1, 20000});
        env.service->startDownload("z1", "t", env.url(rel));
        // Waits until the first segment is requested, so the delete hits a running stream.
        QTRY_VERIFY_WITH_TIMEOUT(!env.requestsFor("seg-000").isEmpty(), 30000);
        env.service->deleteDownload("z1");
        QVERIFY(!env.service->isTransferRunning("z1"));
        // Gives late callbacks time to run; none may bring back the folder or the task.
        QTest::qWait(300);
        QVERIFY(!QFileInfo::exists(env.lesson("z1")));
        QVERIFY(env.service->tasks().isEmpty());
    }

    // ---- a process killed while downloading ----

    void killedWhileDownloading() {
        Env env;
        const QString rel = env.media.bytes("kill.mp4", 6 * 1024 * 1024, 11);
        // 6291456 bytes slowed by the fourth value of 8388608 last about three quarters of a
        // second, so most kill moments below fall inside the transfer.
        env.server.setMediaFault("kill.mp4", StandinMediaFault{0, -1, -1, 8 * 1024 * 1024});
        const QByteArray source = readFileBytes(env.media.absolute(rel));
        const QString list = env.downloads() + "/download_tasks.json";
        const QString video = env.lesson("K1") + "/video.mp4";
        // A fixed seed, so each run kills at the same moments.
        QRandomGenerator random(20261216);
        for (int round = 0; round < 6; ++round) {
            QProcess child;
            // The child's error output goes to the test's own, while its standard output stays
            // readable.
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            // Each round runs the probe on the same lesson and link, so later rounds find what
            // earlier ones left.
            child.start(QUORVEL_DOWNLOAD_PROBE_EXE,
                        {"--id", "K1", "--url", env.url(rel), "--resume"});
            QVERIFY(child.waitForStarted(10000));
            // 50 + bounded(700) gives a wait from 50 to 749 ms.
            const int after = 50 + int(random.bounded(700));
            QTest::qWait(after);
            if (child.state() == QProcess::Running)
                ::kill(pid_t(child.processId()), SIGKILL);
            QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 10000);
            // Whatever moment it died at: a readable list and no partial "video.mp4".
            if (QFileInfo::exists(list)) {
                QJsonParseError error;
                const QJsonDocument doc = QJsonDocument::fromJson(readFileBytes(list), &error);
                QCOMPARE(error.error, QJsonParseError::NoError);
                QVERIFY(doc.isArray());
                // Every stored entry must also load as a task.
                for (const QJsonValue& v : doc.array())
                    QVERIFY(DownloadTask::fromJson(v));
            }
            // video.mp4 is either absent or whole; a kill never leaves it partial.
            if (QFileInfo::exists(video))
                QCOMPARE(readFileBytes(video), source);
        }
        QProcess child;
        // A final run without a kill must finish the file.
        child.start(QUORVEL_DOWNLOAD_PROBE_EXE, {"--id", "K1", "--url", env.url(rel), "--resume"});
        QVERIFY(child.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 60000);
        const QByteArray out = child.readAllStandardOutput();
        QVERIFY2(child.exitCode() == 0, out.constData());
        // The probe reports completion with the full size, 6 * 1024 * 1024 = 6291456 bytes.
        QVERIFY(out.contains("completed 6291456"));
        QCOMPARE(readFileBytes(video), source);
        // A service in this process loads the list the child wrote and counts the lesson as
        // downloaded.
        env.restart();
        QCOMPARE(env.status("K1"), DownloadStatus::completed);
        QVERIFY(env.service->isDownloaded("K1"));
    }
};

// QTEST_MAIN supplies main(); the moc include follows because TestDownloads, with Q_OBJECT, is
// declared in this .cpp.
QTEST_MAIN(TestDownloads)
#include "tst_downloads.moc"
