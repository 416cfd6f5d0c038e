#include "viewmodels/CourseItemViewModel.h"
#include "StandinServer.h"
#include "TestSupport.h"
#include "services/VideoDownloadService.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <limits>
#include <memory>

namespace {

// The failure text the service records when it refuses a download's link; linkChosenForADownload
// expects it on every row it drives.
const QString kRefused = QStringLiteral("رابط الدرس غير متوفر أو غير صالح للتحميل");

// Builds one record as the task file stores it: the id doubles as video id and title, the folder
// is named after the id under the downloads folder, and the byte counts are fixed at 2000 of 4000.
// error_message is added only when a message is given.
QJsonObject task(const QString& downloads, const QString& id, const QString& status,
                 double progress = 0.5, const QString& message = {}) {
    QJsonObject t{{"id", id},
                  {"video_id", id},
                  {"video_title", id},
                  {"source_url", QStringLiteral("http://127.0.0.1:9/") + id + ".mp4"},
                  {"local_path", downloads + QLatin1Char('/') + id},
                  {"progress", progress},
                  {"status", status},
                  {"total_bytes", 4000},
                  {"downloaded_bytes", 2000}};
    if (!message.isEmpty())
        t.insert("error_message", message);
    return t;
}

// Creates the parent folders first, then gives true only if the file opens and every byte is
// written, so a short write counts as a failure.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A course "a" with three variants (lessons a_q0, a_q1, a_q2).
CourseModel courseA() {
    // Three quality items give three lessons, a_q0 to a_q2, in this order; the seeded tasks use
    // those ids.
    return CourseModel("a", "الدورة أ", "", "scientific_1", {}, {}, {}, false, 1, true,
                       {QualityItem("720p", "", "http://127.0.0.1:9/a0.mp4"),
                        QualityItem("480p", "", "http://127.0.0.1:9/a1.mp4"),
                        QualityItem("360p", "", "http://127.0.0.1:9/a2.mp4")});
}

// Lets a test set the streaming and download links independently; the title is "درس " followed by
// the id.
VideoItem lesson(const QString& id, const QString& videoUrl, const QString& downloadUrl) {
    return VideoItem(id, QStringLiteral("درس ") + id, videoUrl, downloadUrl, 0, 1, false,
                     std::nullopt, std::nullopt);
}

// Reads the service's own live list rather than a view model's mirror, taking the first record
// with the id, or nullopt if there is none.
std::optional<DownloadTask> serviceTask(const QString& id) {
    for (const DownloadTask& t : VideoDownloadService::shared().tasks())
        if (t.id() == id)
            return t;
    return std::nullopt;
}

} // namespace

class TestCourseItemViewModel : public QObject {
    Q_OBJECT

    TempHome m_home;
    // Serves files from m_media under baseUrl() + "/media/"; it can inject faults per file and
    // keeps a log of the requests it received.
    StandinServer m_standin;
    // The served files; both download tests write their media here before asking for it.
    QTemporaryDir m_media;

    // The folder under the temporary home where this test writes the task file and the per-task
    // folders.
    QString downloads() const { return m_home.appDataDir() + QStringLiteral("/downloads"); }

private slots:
    void initTestCase() {
        // The list the service finds at its first start: every status, a task of another
        // course, and two ids held twice.
        const QString d = downloads();
        // As large as the tasks record: a shorter copy would not count as downloaded.
        QVERIFY(writeFile(d + "/a_q0/video.mp4", QByteArray(4000, 'v')));
        // The completed "dup" record also gets a full-size file, so it can count as downloaded
        // even though a later record with the same id failed.
        QVERIFY(writeFile(d + "/dup/video.mp4", QByteArray(4000, 'v')));
        // Ten records: every status, a task that belongs to no lesson of course "a", and the ids
        // "dup" and "twice" held twice each.
        const QJsonArray tasks{
            task(d, "a_q0", "completed", 1.0),
            task(d, "a_q1", "paused", 0.25),
            task(d, "a_q2", "pending", 0),
            task(d, "other-course_q0", "paused", 0.6),
            task(d, "dup", "completed", 1.0),
            task(d, "dup", "failed", 0.1, "انقطع الاتصال"),
            task(d, "twice", "failed", 0.2, "خطأ"),
            task(d, "twice", "paused", 0.7),
            task(d, "waiting", "pending", 0),
            task(d, "broken", "failed", 0, "خطأ"),
        };
        // Written before the service's list is first read, so the service finds these records at
        // its first start.
        QVERIFY(writeFile(d + "/download_tasks.json", QJsonDocument(tasks).toJson()));
        // All ten records come through, duplicates included: the service keeps each record and
        // does not merge ones with the same id.
        QCOMPARE(VideoDownloadService::shared().tasks().size(), tasks.size());

        // A download stores only what begins as a video: here the head of an MP4 box.
        QVERIFY(writeFile(m_media.filePath("lessons/small.mp4"),
                          QByteArray("\0\0\0\x08" "free", 8) + QByteArray(7992, 'm')));
        QVERIFY(m_standin.loadSeed(QJsonObject{{"apiKey", "k"}, {"projectId", "p"}}));
        m_standin.setMediaDir(m_media.path());
        QVERIFY(m_standin.listen());
    }

    // wholePercent cuts rather than rounds (0.427 gives 42 and 0.999 gives 99). In doubles, 0.29 *
    // 100 is 28.999999999999996 and 0.57 * 100 is 56.99999999999999, so the "exact" rows check
    // that cutting still yields 29 and 57. safeProgress clamps to 0..1: NaN and negatives become
    // 0, while infinity and values above 1 become 1, which is 100 percent.
    void wholePercent_data() {
        QTest::addColumn<double>("progress");
        QTest::addColumn<int>("percent");
        QTest::addColumn<double>("safe");
        QTest::newRow("0") << 0.0 << 0 << 0.0;
        QTest::newRow("0.427 cut") << 0.427 << 42 << 0.427;
        QTest::newRow("0.999 cut") << 0.999 << 99 << 0.999;
        QTest::newRow("0.29 exact") << 0.29 << 29 << 0.29;
        QTest::newRow("0.57 exact") << 0.57 << 57 << 0.57;
        QTest::newRow("1.0") << 1.0 << 100 << 1.0;
        QTest::newRow("above 1") << 1.7 << 100 << 1.0;
        QTest::newRow("below 0") << -0.25 << 0 << 0.0;
        QTest::newRow("not a number") << std::nan("") << 0 << 0.0;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 100 << 1.0;
    }
    void wholePercent() {
        QFETCH(double, progress);
        QFETCH(int, percent);
        QFETCH(double, safe);
        QCOMPARE(CourseItemViewModel::wholePercent(progress), percent);
        QCOMPARE(CourseItemViewModel::safeProgress(progress), safe);
    }

    // The mirror holds the service's list as soon as the view model exists.
    void mirrorsTheListFromCreation() {
        // The mirror is full straight after construction; no event loop turn is needed.
        CourseItemViewModel vm(courseA());
        QVERIFY(vm.isVideoDownloaded("a_q0"));
        QVERIFY(!vm.isVideoDownloaded("a_q1"));
        QCOMPARE(vm.getDownloadTask("a_q1")->status, DownloadStatus::paused);
        // The completed a_q0 shows "downloaded", the paused a_q1 shows "active", and the pending
        // a_q2 shows "idle".
        QCOMPARE(vm.data(vm.index(0), CourseItemViewModel::ControlsRole).toString(),
                 QStringLiteral("downloaded"));
        QCOMPARE(vm.data(vm.index(1), CourseItemViewModel::ControlsRole).toString(),
                 QStringLiteral("active"));
        // 0.25 from the seed becomes "25%" in the paused text.
        QCOMPARE(vm.data(vm.index(1), CourseItemViewModel::ProgressTextRole).toString(),
                 QStringLiteral("موقوف (25%)"));
        QCOMPARE(vm.data(vm.index(2), CourseItemViewModel::ControlsRole).toString(),
                 QStringLiteral("idle"));
    }

    // One row per kind of seeded record. For an id held twice, the lookup returns the later
    // record. "dup" is still downloaded because its earlier record completed and its file is on
    // disk, whereas "twice" never completed.
    void lookups_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("downloaded");
        QTest::newRow("completed") << "a_q0" << true << "completed" << true;
        QTest::newRow("paused") << "a_q1" << true << "paused" << false;
        QTest::newRow("pending") << "a_q2" << true << "pending" << false;
        QTest::newRow("another course's task") << "other-course_q0" << true << "paused" << false;
        QTest::newRow("pending, another course") << "waiting" << true << "pending" << false;
        QTest::newRow("failed") << "broken" << true << "failed" << false;
        QTest::newRow("twice: the later one, completed once") << "dup" << true << "failed"
                                                              << true;
        QTest::newRow("twice: the later one") << "twice" << true << "paused" << false;
        QTest::newRow("unknown") << "nothing" << false << "" << false;
    }
    // Runs before deleteRemovesTheLessonFromBothMaps and before any pause, so the seeded statuses
    // still hold.
    void lookups() {
        QFETCH(QString, id);
        QFETCH(bool, found);
        QFETCH(QString, status);
        QFETCH(bool, downloaded);
        CourseItemViewModel vm(courseA());
        const std::optional<DownloadTask> t = vm.getDownloadTask(id);
        QCOMPARE(t.has_value(), found);
        // Compares statuses by their text, so the unknown row's empty string is never compared.
        if (t)
            QCOMPARE(downloadStatusText(t->status), status);
        QCOMPARE(vm.isVideoDownloaded(id), downloaded);
        // downloadedVideoIds must agree with isVideoDownloaded for each id.
        QCOMPARE(vm.downloadedVideoIds().contains(id), downloaded);
    }

    // Every card's mirror covers the whole list, of every course.
    void everyCardSeesEveryTask() {
        // Two cards of different courses hold the same number of tasks, and each sees tasks of the
        // other course; the mirror is not filtered by course.
        CourseItemViewModel first(courseA());
        // A course with no quality items and a video link of its own.
        CourseItemViewModel second(CourseModel("z", "أخرى", "", "x", {}, "http://127.0.0.1:9/z.mp4",
                                               {}, true, 2, true, {}));
        QCOMPARE(first.downloadTasks().keys().size(), second.downloadTasks().keys().size());
        QVERIFY(second.downloadTasks().contains("a_q1"));
        QVERIFY(first.downloadTasks().contains("other-course_q0"));
    }

    // A change of the list updates the mirror and only the rows it concerns.
    void followsChangesRowByRow() {
        CourseItemViewModel vm(courseA());
        // Counts which rows report a change, to show that only the affected lesson's row changes.
        QSignalSpy rows(&vm, &QAbstractItemModel::dataChanged);
        // Pausing the pending a_q2 moves it to paused at 0%, which switches row 2 from "idle" to
        // "active".
        VideoDownloadService::shared().pauseDownload("a_q2");
        QTRY_COMPARE(vm.getDownloadTask("a_q2")->status, DownloadStatus::paused);
        // Exactly one dataChanged, and it starts at row 2, the row of a_q2.
        QCOMPARE(rows.count(), 1);
        QCOMPARE(rows.first().first().toModelIndex().row(), 2);
        QCOMPARE(vm.data(vm.index(2), CourseItemViewModel::ControlsRole).toString(),
                 QStringLiteral("active"));
        QCOMPARE(vm.data(vm.index(2), CourseItemViewModel::ProgressTextRole).toString(),
                 QStringLiteral("موقوف (0%)"));
        // A change of another course's task leaves this card's rows alone.
        rows.clear();
        // "broken" is no lesson of course "a": the mirror still updates, but no row signal is
        // sent.
        VideoDownloadService::shared().pauseDownload("broken");
        QTRY_COMPARE(vm.getDownloadTask("broken")->status, DownloadStatus::paused);
        QCOMPARE(rows.count(), 0);
    }

    // A card handed another course: as many lessons update the rows in place, another
    // number rebuilds them; either way every row shows the new course's lesson and access.
    void anotherCourseRefillsTheRows_data() {
        QTest::addColumn<int>("before"); // variants; none gives the course's own lesson
        QTest::addColumn<int>("after");
        QTest::addColumn<bool>("reset");
        QTest::newRow("one lesson each") << 0 << 0 << false;
        QTest::newRow("two variants each") << 2 << 2 << false;
        QTest::newRow("one to three") << 0 << 3 << true;
        QTest::newRow("three to two") << 3 << 2 << true;
    }
    void anotherCourseRefillsTheRows() {
        QFETCH(int, before);
        QFETCH(int, after);
        QFETCH(bool, reset);
        // Each variant adds a quality item, all pointing to the same link. Zero variants leave the
        // course's own link as its single lesson.
        auto make = [](const QString& id, int variants, bool isFree) {
            QList<QualityItem> qualities;
            for (int i = 0; i < variants; ++i)
                qualities << QualityItem(QString::number(720 - 120 * i) + "p", "",
                                         "http://127.0.0.1:9/" + id + ".mp4");
            return CourseModel(id, "دورة " + id, "", "scientific_1", {},
                               "http://127.0.0.1:9/" + id + ".mp4", {}, isFree, 1, true,
                               qualities);
        };
        // A paid course with no subscription shows its row closed, so the later true values come
        // from the new course.
        CourseItemViewModel vm(make("old", before, false));
        QCOMPARE(vm.data(vm.index(0), CourseItemViewModel::IsOpenRole).toBool(), false);
        QSignalSpy resets(&vm, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&vm, &CourseItemViewModel::courseChanged);
        const CourseModel next = make("new", after, true);
        // Row counts of 1 to 1 and 2 to 2 update in place; 1 to 3 and 3 to 2 need a reset.
        vm.setCourse(next);
        QCOMPARE(resets.count(), reset ? 1 : 0);
        // courseChanged fires once whether or not the rows were rebuilt.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(vm.courseId(), QStringLiteral("new"));
        QCOMPARE(vm.badgeKind(), QStringLiteral("free"));
        // The expected rows come from the new course's own lesson list, in its order.
        const QList<VideoItem> lessons = next.videos();
        QCOMPARE(vm.rowCount(), int(lessons.size()));
        for (int i = 0; i < vm.rowCount(); ++i) {
            const QModelIndex row = vm.index(i);
            QCOMPARE(vm.data(row, CourseItemViewModel::LessonIdRole).toString(), lessons.at(i).id());
            QCOMPARE(vm.data(row, CourseItemViewModel::LessonTitleRole).toString(),
                     lessons.at(i).title());
            QCOMPARE(vm.data(row, CourseItemViewModel::IsOpenRole).toBool(), true);
            QCOMPARE(vm.data(row, CourseItemViewModel::AccessBadgeRole).toString(),
                     QStringLiteral("free"));
        }
    }

    void deleteRemovesTheLessonFromBothMaps() {
        CourseItemViewModel vm(courseA());
        QVERIFY(vm.isVideoDownloaded("a_q0"));
        // Deletes the first lesson, a_q0, seeded as completed with its file on disk.
        vm.deleteDownload(vm.lessons().first());
        QTRY_VERIFY(!vm.getDownloadTask("a_q0"));
        QVERIFY(!vm.isVideoDownloaded("a_q0"));
        // The task's folder is removed from disk along with both lookups.
        QVERIFY(!QFileInfo::exists(downloads() + "/a_q0"));
        QCOMPARE(vm.data(vm.index(0), CourseItemViewModel::ControlsRole).toString(),
                 QStringLiteral("idle"));
    }

    // The link chosen: the download link when it is not empty (blanks count), else the
    // streaming link; passed on unchanged, so the service's refusal records it as given.
    void linkChosenForADownload_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("videoUrl");
        QTest::addColumn<QString>("downloadUrl");
        QTest::addColumn<QString>("recorded");
        // Both links empty: the task records an empty link and still ends as failed with the
        // refusal text.
        QTest::newRow("both empty") << "link-1" << "" << "" << "";
        // An empty download link falls back to the streaming link, which is kept with its blanks
        // as given, not trimmed.
        QTest::newRow("empty download link: the streaming one") << "link-2" << "  " << ""
                                                                << "  ";
        // Three spaces are not empty, so they win over a valid stream link and are what the
        // refusal records.
        QTest::newRow("blank download link is not empty")
            << "link-3" << "http://127.0.0.1:9/s.m3u8" << "   " << "   ";
    }
    void linkChosenForADownload() {
        QFETCH(QString, id);
        QFETCH(QString, videoUrl);
        QFETCH(QString, downloadUrl);
        QFETCH(QString, recorded);
        CourseItemViewModel vm(courseA());
        vm.startDownload(lesson(id, videoUrl, downloadUrl));
        // Waits for the mirror to hold the task. These failed tasks stay in the shared service for
        // the rest of the run.
        QTRY_VERIFY(vm.getDownloadTask(id).has_value());
        const DownloadTask t = *vm.getDownloadTask(id);
        QCOMPARE(t.status, DownloadStatus::failed);
        QCOMPARE(t.errorMessage.value_or(QString()), kRefused);
        QCOMPARE(t.sourceUrl(), recorded);
        QVERIFY(!vm.isVideoDownloaded(id));
    }

    // A lesson whose download link is a web page (the hosted player's, YouTube's) has no file
    // to store: its row offers no download and a start of it is not passed on. Its streaming
    // link plays no part.
    void webPageLessonsOfferNoDownload_data() {
        // The link a download would take is the file link, or the stream link when the file link
        // is empty. A web page in that place blocks the download; a page used only for watching
        // does not.
        QTest::addColumn<QString>("hlsUrl");
        QTest::addColumn<QString>("mp4Url");
        QTest::addColumn<bool>("downloadable");
        const QString page = QStringLiteral("https://play.gumlet.io/embed/abc");
        const QString file = QStringLiteral("http://127.0.0.1:9/lesson.mp4");
        QTest::newRow("file") << "" << file << true;
        QTest::newRow("stream") << "http://127.0.0.1:9/s/index.m3u8" << "" << true;
        QTest::newRow("hosted player") << page << "" << false;
        QTest::newRow("hosted player in both") << page << page << false;
        QTest::newRow("youtube") << "https://www.youtube.com/embed/xyz" << "" << false;
        // The blanks and newline around the short link do not stop it being treated as a page.
        QTest::newRow("short link with blanks") << "" << "  https://youtu.be/xyz \n" << false;
        QTest::newRow("page to watch, file to download") << page << file << true;
    }
    void webPageLessonsOfferNoDownload() {
        QFETCH(QString, hlsUrl);
        QFETCH(QString, mp4Url);
        QFETCH(bool, downloadable);
        // Each row gets its own course id, built from its data tag with spaces turned into dashes,
        // so no earlier row's task in the shared service shares its lesson id.
        const QString course =
            QStringLiteral("web-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '),
                                                                           QLatin1Char('-'));
        const QString id = course + QStringLiteral("_q0");
        CourseItemViewModel vm(CourseModel(course, course, "", "scientific_1", {}, {}, {}, true, 1,
                                           true, {QualityItem("720p", hlsUrl, mp4Url)}));
        QCOMPARE(vm.rowCount(), 1);
        QCOMPARE(vm.data(vm.index(0), CourseItemViewModel::CanDownloadRole).toBool(),
                 downloadable);
        // The role is exposed to QML under the name "canDownload".
        QVERIFY(vm.roleNames().values().contains("canDownload"));
        // The service records a start at once, before any byte is fetched.
        vm.startDownloadOf(id);
        // Checked without waiting, because the service records a start immediately when it accepts
        // one.
        QCOMPARE(serviceTask(id).has_value(), downloadable);
    }

    // A lesson without a link to download offers no download: the start would only be
    // refused. Blanks are no link, and a blank file link is the one a download would take.
    void lessonsWithoutALinkOfferNoDownload_data() {
        QTest::addColumn<QString>("hlsUrl");
        QTest::addColumn<QString>("mp4Url");
        QTest::addColumn<bool>("offered");
        // Each case is judged on the link a download would take, as in linkChosenForADownload.
        QTest::newRow("no link") << "" << "" << false;
        QTest::newRow("blanks") << " \t" << "\n " << false;
        // Text that is not a link counts as no link.
        QTest::newRow("not a link") << "" << "درس بلا رابط" << false;
        // The blank file link is not empty, so it is the one taken; being blank, it offers
        // nothing, even though a valid stream sits beside it.
        QTest::newRow("blank file link beside a stream")
            << "http://127.0.0.1:9/s/index.m3u8" << "   " << false;
        QTest::newRow("a stream") << "http://127.0.0.1:9/s/index.m3u8" << "" << true;
        QTest::newRow("a file") << "" << "http://127.0.0.1:9/f.mp4" << true;
    }
    void lessonsWithoutALinkOfferNoDownload() {
        QFETCH(QString, hlsUrl);
        QFETCH(QString, mp4Url);
        QFETCH(bool, offered);
        CourseItemViewModel vm(CourseModel("nolink", "بلا رابط", "", "scientific_1", {}, {}, {},
                                           true, 1, true, {QualityItem("720p", hlsUrl, mp4Url)}));
        QCOMPARE(vm.rowCount(), 1);
        QCOMPARE(vm.data(vm.index(0), CourseItemViewModel::CanDownloadRole).toBool(), offered);
    }

    // A download stopped half-way whose lesson now plays as a web page: the resume continues
    // from the task's own link, never from the page, and finishes the same file.
    void aResumeOfALessonNowAPageContinuesItsOwnLink() {
        // The file starts with the head of an MP4 box, so the download keeps it; the total is
        // 300008 bytes.
        const QByteArray video = QByteArray("\0\0\0\x08" "free", 8) + QByteArray(300000, 'v');
        QVERIFY(writeFile(m_media.filePath("lessons/resume.mp4"), video));
        // An HTML page served under a lesson-like name, standing in for the lesson's later
        // web-page link.
        QVERIFY(writeFile(m_media.filePath("lessons/youtube-lesson.html"),
                          "<!DOCTYPE html>\n<html><body>" + QByteArray(60000, 'p') +
                              "</body></html>\n"));
        const QString media = m_standin.baseUrl() + QStringLiteral("/media/lessons/");
        auto course = [](const QString& link) {
            return CourseModel("rs", "استكمال", "", "scientific_1", {}, {}, {}, true, 1, true,
                               {QualityItem("720p", "", link)});
        };
        m_standin.setMediaFault("resume.mp4", StandinMediaFault{0, 100000, -1, 0, 1});
        {
            // Scoped so that this card is destroyed before a new card, built over the page link,
            // resumes the task.
            CourseItemViewModel before(course(media + "resume.mp4"));
            before.startDownloadOf("rs_q0");
            QTRY_VERIFY_WITH_TIMEOUT(serviceTask("rs_q0") &&
                                         serviceTask("rs_q0")->status == DownloadStatus::failed,
                                     20000);
            // Pauses the failed task, which leaves its partial file in place for the resume.
            before.pauseDownload("rs_q0");
        }
        const QString folder = downloads() + QStringLiteral("/rs_q0/");
        // The partial ".part" file must hold bytes, otherwise the resume would not be continuing
        // anything.
        QVERIFY(QFileInfo(folder + "video.mp4.part").size() > 0);

        // The same lesson id now points to the page, so the card offers no download for it.
        CourseItemViewModel now(course(media + "youtube-lesson.html"));
        QVERIFY(!now.data(now.index(0), CourseItemViewModel::CanDownloadRole).toBool());
        // Clears the request log, so the check below sees only the resume's requests.
        m_standin.clearRequests();
        now.resumeDownload("rs_q0");
        // Waits until the task leaves the downloading state, then requires it to be completed
        // rather than failed.
        QTRY_VERIFY_WITH_TIMEOUT(serviceTask("rs_q0")->status != DownloadStatus::downloading,
                                 20000);
        QCOMPARE(serviceTask("rs_q0")->status, DownloadStatus::completed);
        // The finished file matches the served bytes exactly: the partial part and the rest were
        // joined without loss.
        QCOMPARE(readFileBytes(folder + "video.mp4"), video);
        // No request asked for the page, so the resume used the task's own recorded link.
        for (const StandinRequest& r : m_standin.requests())
            QVERIFY2(!r.path.contains("youtube-lesson"), qPrintable(r.path));
    }

    // A whole download through the service, from the stand-in's media.
    void aFinishedDownloadShowsAsDownloaded() {
        // The 8000-byte MP4 written in initTestCase.
        const QString url = m_standin.baseUrl() + QStringLiteral("/media/lessons/small.mp4");
        // With no quality items, the course's single lesson takes the course id, "dl".
        CourseModel c("dl", "تنزيل", "", "scientific_1", {}, url, {}, true, 3, true, {});
        CourseItemViewModel vm(c);
        QVERIFY(!vm.isVideoDownloaded("dl"));
        vm.startDownloadOf("dl");
        QTRY_VERIFY_WITH_TIMEOUT(vm.isVideoDownloaded("dl"), 20000);
        QCOMPARE(vm.data(vm.index(0), CourseItemViewModel::ControlsRole).toString(),
                 QStringLiteral("downloaded"));
        // A finished row also shows the check-mark symbol name.
        QCOMPARE(vm.data(vm.index(0), CourseItemViewModel::StatusSymbolRole).toString(),
                 QStringLiteral("checkmark.circle.fill"));
        // The service's own record is completed, not only the mirror's.
        QVERIFY(serviceTask("dl"));
        QCOMPARE(serviceTask("dl")->status, DownloadStatus::completed);
    }

    void unknownLessonsAreIgnored() {
        CourseItemViewModel vm(courseA());
        // Counts the service's tasks before the calls, to show the unknown id adds and removes
        // nothing.
        const qsizetype before = VideoDownloadService::shared().tasks().size();
        vm.startDownloadOf("not-a-lesson");
        vm.deleteDownloadOf("not-a-lesson");
        QCOMPARE(VideoDownloadService::shared().tasks().size(), before);
        // An unknown lesson gives an invalid QVariant rather than an empty lesson.
        QVERIFY(!vm.lesson("not-a-lesson").isValid());
        // The course's lesson titles join the course title and the quality label in parentheses.
        QCOMPARE(vm.lesson("a_q1").value<VideoItem>().title(), QStringLiteral("الدورة أ - (480p)"));
    }

    // A lesson is open through the subscription, the free course or its own free-preview
    // flag; a free preview inside a paid course opens for a student without subscription.
    // (The course's own lessons carry its isFree as their flag, so the lesson is made here.)
    void lessonAccess_data() {
        // The table makes a lesson open when any of the three flags is true, and closed only when
        // all three are false.
        QTest::addColumn<bool>("courseIsFree");
        QTest::addColumn<bool>("isSubscribed");
        QTest::addColumn<bool>("isFreePreview");
        QTest::addColumn<bool>("open");
        QTest::newRow("paid course, not subscribed") << false << false << false << false;
        QTest::newRow("free preview in a paid course, not subscribed")
            << false << false << true << true;
        QTest::newRow("paid course, subscribed") << false << true << false << true;
        QTest::newRow("free preview in a paid course, subscribed") << false << true << true << true;
        QTest::newRow("free course, not subscribed") << true << false << false << true;
        QTest::newRow("free course and preview, not subscribed") << true << false << true << true;
        QTest::newRow("free course, subscribed") << true << true << false << true;
        QTest::newRow("free course and preview, subscribed") << true << true << true << true;
    }
    void lessonAccess() {
        QFETCH(bool, courseIsFree);
        QFETCH(bool, isSubscribed);
        QFETCH(bool, isFreePreview);
        QFETCH(bool, open);
        const VideoItem preview(QStringLiteral("a_preview"), QStringLiteral("درس تجريبي"),
                                QStringLiteral("http://127.0.0.1:9/p.mp4"),
                                QStringLiteral("http://127.0.0.1:9/p.mp4"), 0, 1, isFreePreview,
                                std::nullopt, std::nullopt);
        // A copy of course "a" with only isFree changed. The preview lesson is not one of its
        // rows; isOpen is asked about it directly.
        CourseModel course = courseA();
        course.isFree = courseIsFree;
        CourseItemViewModel vm(course);
        vm.setIsSubscribed(isSubscribed);
        QCOMPARE(vm.isOpen(preview), open);
    }
};

// Creates the application object and runs the slots in declaration order. The moc include is
// needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestCourseItemViewModel)
#include "tst_courseitemviewmodel.moc"
