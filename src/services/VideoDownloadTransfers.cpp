// The transfers of VideoDownloadService: one MP4 file streamed to a partial file on the
// service's network manager, or an HLS stream on a worker thread, and the task updates their
// reports make while they are the lesson's running transfer.
#include "services/VideoDownloadService.h"

#include "platform/Log.h"
#include "services/DownloadFolder.h"
#include "services/FileFetch.h"
#include "services/HlsDownloadWorker.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

const QString kType = QStringLiteral("VideoDownloadService");

void info(const QString& emoji, const QString& message) {
    Log::line(emoji, kType, message);
}

// The delay is shown in seconds: 30000 ms gives "30" and 1500 ms gives "1.5" in the student's
// message.
QString stallText(int ms) {
    return QStringLiteral("لم تصل أي بيانات من الخادم لمدة %1 ثانية").arg(ms / 1000.0);
}

} // namespace

// A report counts only while the lesson still has a transfer entry with the same generation. Ended
// transfers are taken out of m_transfers, so their queued reports fail here. A later transfer of
// the same lesson has a new generation, so the old reports fail against it too.
bool VideoDownloadService::isCurrent(const QString& id, quint64 generation) const {
    const auto t = m_transfers.value(id);
    return t && t->generation == generation;
}

// The entry is removed before the caller touches the task, so a second final report of the same
// generation finds nothing. indexOf ignores visibility, so the task is still updated after the
// current student changes.
int VideoDownloadService::finishTransfer(const QString& id, quint64 generation) {
    if (!isCurrent(id, generation))
        return -1;
    m_transfers.remove(id);
    return indexOf(id);
}

// take() removes the entry first, so reports already queued from this transfer fail isCurrent.
// disconnect(this) cuts only the connections to the service. The worker's own
// finished-to-deleteLater connection stays, so the worker still deletes itself when its thread
// ends.
void VideoDownloadService::endTransfer(const QString& id) {
    const auto t = m_transfers.take(id);
    if (!t)
        return;
    if (t->fetch) {
        t->fetch->disconnect(this);
        t->fetch->abort();
        // deleteLater rather than delete, since this may run while the fetch is still on the call
        // stack.
        t->fetch->deleteLater();
    }
    if (t->worker) {
        t->worker->disconnect(this);
        t->worker->requestCancel();
        // Bounded: a cancelled worker aborts its fetch within a few milliseconds. Waiting here
        // means nothing writes into the folder once this returns (a delete removes it next).
        t->worker->wait(10000);
    }
}

void VideoDownloadService::downloadSingleMP4(const QString& id, const QUrl& fileURL) {
    info(QStringLiteral("📥"),
         QStringLiteral("Downloading single file from: ") + fileURL.toString());
    // The folder must exist before the partial file, its origin or a reopened copy can be written
    // in it.
    const DownloadFolder folder(lessonDirectory(id));
    QDir().mkpath(folder.path());
    // A stored copy being fetched again (it was found short, or its task was paused after it
    // completed) is the partial file of the same resource, when it knows its validator.
    if (folder.reopenStoredFile())
        info(QStringLiteral("📥"), QStringLiteral("The stored video.mp4 is continued"));
    // The entry is inserted before fetchMp4, whose generation check needs it. m_nextGeneration
    // starts at 1 and only grows, so every transfer gets a new generation and 0 is never a live
    // one.
    auto transfer = std::make_shared<Transfer>();
    transfer->generation = m_nextGeneration++;
    m_transfers.insert(id, transfer);
    fetchMp4(id, fileURL, transfer->generation, true);
}

void VideoDownloadService::fetchMp4(const QString& id, const QUrl& fileURL, quint64 gen,
                                    bool continueKept) {
    // Also reached from onMp4Finished for a second try. If the transfer was ended or replaced in
    // between, nothing is fetched.
    const auto transfer = m_transfers.value(id);
    if (!transfer || transfer->generation != gen)
        return;
    const DownloadFolder folder(lessonDirectory(id));
    // Kept bytes continue while the answer proves to be the same file, also from a changed
    // link (another host, a renewed address): its strong validator and its size must be the
    // ones recorded. Any other answer is written beside them, and replaces them only once it
    // is a video that holds more (FileFetch); a web page never does.
    FileFetch::Options options;
    options.url = fileURL;
    options.filePath = folder.file(DownloadFolder::kPartFile);
    options.freshPath = folder.file(DownloadFolder::kFreshFile);
    options.mediaOnly = true;
    options.stallMs = m_stallTimeoutMs;
    const qint64 size = QFileInfo(options.filePath).size();
    const std::optional<DownloadFolder::Origin> origin = folder.partOrigin();
    // Kept bytes are continued only with a strong validator (it starts with a quote; weak ones
    // start with W/) and a non-empty partial file. Anything else falls through to a whole fetch.
    if (continueKept && origin && origin->validator.startsWith('"') && size > 0) {
        qint64 total = origin->total;
        if (total < 0) {
            // Recorded before the origin held the size: the task's total.
            const int i = indexOf(id);
            // For example, partial 2,000,000 bytes and task total 5,000,000 gives an expected
            // total of 5,000,000. A task total of 1,000,000, smaller than what is already kept,
            // gives -1 (unknown).
            total = i >= 0 && m_tasks[i].totalBytes >= size ? m_tasks[i].totalBytes : -1;
        }
        options.resumeFrom = size;
        options.ifRange = origin->validator;
        options.expectedTotal = total;
        if (origin->url != fileURL.toString())
            info(QStringLiteral("📥"),
                 QStringLiteral("The link changed since the partial file was started; "
                                "continuing from the new link: ") +
                     fileURL.toString());
        info(QStringLiteral("📥"),
             QStringLiteral("Continuing partial file after %1 bytes").arg(size));
    } else if (size > 0) {
        info(QStringLiteral("📥"),
             QStringLiteral("The %1 bytes kept cannot be continued; they stay until a whole "
                            "answer replaces them")
                 .arg(size));
    }

    FileFetch* fetch = new FileFetch(m_network, options, this);
    // Recorded so endTransfer can abort this fetch on pause or delete.
    transfer->fetch = fetch;
    // The origin is written as soon as an answer starts, so a later continuation can compare this
    // answer's validator and size. The folder and URL are captured by value because the lambda
    // outlives this call.
    connect(fetch, &FileFetch::responseStarted, this, [fetch, folder, fileURL] {
        const FileFetch::Result& r = fetch->result();
        folder.writePartOrigin({fileURL.toString(), FileFetch::validatorOf(r), r.total});
    });
    connect(fetch, &FileFetch::progress, this, [this, id, gen](qint64 have, qint64 total) {
        // For example, 300 of 1200 bytes gives 0.25. With no known total the fraction is 0 and the
        // total passed on is the bytes so far.
        const double fraction = total > 0 ? double(have) / double(total) : 0.0;
        updateProgress(id, gen, fraction, have, total > 0 ? total : have);
    });
    connect(fetch, &FileFetch::finished, this,
            [this, id, gen, fileURL] { onMp4Finished(id, gen, fileURL); });
    fetch->start();
}

const QString VideoDownloadService::kNotMediaMessage =
    QStringLiteral("رابط هذا الدرس لا يؤدي إلى ملف فيديو، لذا لا يمكن تنزيله الآن");

void VideoDownloadService::onMp4Finished(const QString& id, quint64 generation,
                                         const QUrl& fileURL) {
    const auto transfer = m_transfers.value(id);
    // The null fetch check makes a second finished report of the same fetch a no-op, because the
    // first one clears it below.
    if (!transfer || transfer->generation != generation || !transfer->fetch)
        return;
    FileFetch* fetch = transfer->fetch;
    const FileFetch::Result r = fetch->result();
    // We are inside the fetch's finished signal, so it is deleted only once control returns to the
    // event loop.
    fetch->deleteLater();
    transfer->fetch = nullptr;
    const DownloadFolder folder(lessonDirectory(id));
    auto dropPartial = [&] { folder.dropPartial(); };

    switch (r.outcome) {
    case FileFetch::Outcome::notSameFile:
        // The kept bytes stay; the whole file is asked for, as If-Range would have had it.
        info(QStringLiteral("📥"),
             QStringLiteral("The answer to the continuation is not the kept file's (HTTP %1); "
                            "asking for the whole file")
                 .arg(r.httpStatus));
        // Same generation, so the transfer stays the running one. continueKept false asks for the
        // whole file without a range.
        fetchMp4(id, fileURL, generation, false);
        return;
    case FileFetch::Outcome::notMedia:
        info(QStringLiteral("❌"),
             QStringLiteral("The answer is not a video file (a web page?); nothing stored, "
                            "the bytes kept stay"));
        updateTaskError(id, generation, kNotMediaMessage);
        return;
    case FileFetch::Outcome::aborted:
    case FileFetch::Outcome::networkError:
    case FileFetch::Outcome::tooLarge:
        info(QStringLiteral("❌"), QStringLiteral("Download error: ") + r.errorText);
        updateTaskError(id, generation, QStringLiteral("فشل التحميل: ") + r.errorText);
        return;
    case FileFetch::Outcome::stalled:
        info(QStringLiteral("❌"), QStringLiteral("Download error: ") + r.errorText);
        updateTaskError(id, generation,
                        QStringLiteral("فشل التحميل: ") + stallText(m_stallTimeoutMs));
        return;
    case FileFetch::Outcome::httpStatus:
        info(QStringLiteral("❌"),
             QStringLiteral("Server returned HTTP ") + QString::number(r.httpStatus));
        updateTaskError(id, generation,
                        QStringLiteral("خطأ السيرفر (") + QString::number(r.httpStatus) +
                            QStringLiteral(")"));
        return;
    case FileFetch::Outcome::writeError:
        // What was written before stays: every byte of the partial file is the file's.
        info(QStringLiteral("❌"), QStringLiteral("Could not write the video file: ") + r.errorText);
        updateTaskError(id, generation,
                        QStringLiteral("فشل كتابة الملف") + QStringLiteral(": ") + r.errorText);
        return;
    case FileFetch::Outcome::ok:
        break;
    }
    // Reached only for a whole, successful answer. 1024 bytes or fewer is treated as no video and
    // dropped, for example 1024 is dropped and 1025 is kept. This matches the threshold
    // isFileAvailableOnDisk uses for "video.mp4".
    const qint64 size = QFileInfo(folder.file(DownloadFolder::kPartFile)).size();
    if (size <= 1024) {
        dropPartial();
        info(QStringLiteral("❌"), QStringLiteral("Invalid downloaded file data or size <= 1KB"));
        updateTaskError(id, generation, QStringLiteral("بيانات الفيديو غير صالحة أو غير مكتملة"));
        return;
    }
    if (!folder.partLooksLikeMedia()) {
        // Kept from before these checks: not a video, so nothing worth keeping.
        dropPartial();
        info(QStringLiteral("❌"), QStringLiteral("The downloaded file is not a video file"));
        updateTaskError(id, generation, kNotMediaMessage);
        return;
    }
    info(QStringLiteral("🔒"), QStringLiteral("Storing ") + QString::number(size) +
                                   QStringLiteral(" bytes as video.mp4"));
    // An empty reason means the partial file is now "video.mp4". Otherwise the reason becomes the
    // task's error.
    const QString why = folder.storePartial();
    if (!why.isEmpty()) {
        info(QStringLiteral("❌"), QStringLiteral("Could not store video.mp4: ") + why);
        updateTaskError(id, generation,
                        QStringLiteral("فشل كتابة الملف") + QStringLiteral(": ") + why);
        return;
    }
    info(QStringLiteral("✅"),
         QStringLiteral("Video stored at: ") + folder.file(DownloadFolder::kVideoFile));
    // The stored file's size becomes the task's total and downloaded bytes.
    updateTaskSuccess(id, generation, size);
}

void VideoDownloadService::downloadHLSStream(const QString& id, const QUrl& masterURL) {
    info(QStringLiteral("📥"),
         QStringLiteral("Downloading HLS stream from: ") + masterURL.toString());
    auto transfer = std::make_shared<Transfer>();
    transfer->generation = m_nextGeneration++;
    // The worker carries the generation and sends it back with every report. Its reports reach
    // this thread queued, and the update methods drop those of an ended transfer.
    auto* worker = new HlsDownloadWorker(id, lessonDirectory(id), masterURL, transfer->generation,
                                         m_stallTimeoutMs, m_retryDelayMs);
    transfer->worker = worker;
    m_transfers.insert(id, transfer);
    // The worker deletes itself when its thread ends, so endTransfer only cancels and waits for
    // it.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &HlsDownloadWorker::progressed, this,
            [this, id](quint64 gen, double progress, qint64 bytes, qint64 total) {
                updateProgress(id, gen, progress, bytes, total);
            });
    connect(worker, &HlsDownloadWorker::succeeded, this,
            [this, id](quint64 gen, qint64 total) { updateTaskSuccess(id, gen, total); });
    connect(worker, &HlsDownloadWorker::failed, this,
            [this, id](quint64 gen, const QString& message) { updateTaskError(id, gen, message); });
    connect(worker, &HlsDownloadWorker::stopped, this,
            [this, id](quint64 gen) { transferStopped(id, gen); });
    worker->start();
}

// ---- task updates ----

void VideoDownloadService::updateProgress(const QString& id, quint64 generation, double progress,
                                          qint64 bytesDownloaded, qint64 totalBytes) {
    // Progress leaves the transfer running; only success, error or stop end it.
    if (!isCurrent(id, generation))
        return;
    const int i = indexOf(id);
    if (i < 0)
        return;
    m_tasks[i].progress = progress;
    m_tasks[i].downloadedBytes = bytesDownloaded;
    // The total never drops below what has arrived: an estimate of 800 with 900 bytes downloaded
    // records 900.
    m_tasks[i].totalBytes = qMax(totalBytes, bytesDownloaded);
    // Progress is saved and published on a timer, unlike the final reports below, which save and
    // publish at once.
    scheduleProgressSaveAndPublish();
}

void VideoDownloadService::updateTaskSuccess(const QString& id, quint64 generation,
                                             qint64 totalBytes) {
    const int i = finishTransfer(id, generation);
    if (i < 0)
        return;
    m_tasks[i].progress = 1.0;
    m_tasks[i].downloadedBytes = totalBytes;
    m_tasks[i].totalBytes = totalBytes;
    m_tasks[i].status = DownloadStatus::completed;
    // A message left from an earlier failed try is cleared.
    m_tasks[i].errorMessage.reset();
    saveTasks();
    publishNow();
    info(QStringLiteral("✅"), QStringLiteral("Task marked SUCCESS: ") + id);
}

void VideoDownloadService::updateTaskError(const QString& id, quint64 generation,
                                           const QString& message) {
    const int i = finishTransfer(id, generation);
    if (i < 0)
        return;
    // Progress and byte counts are left as they were, so the row still shows how far it got, and a
    // resume can continue the kept bytes.
    m_tasks[i].status = DownloadStatus::failed;
    m_tasks[i].errorMessage = message;
    saveTasks();
    publishNow();
    info(QStringLiteral("❌"),
         QStringLiteral("Task marked FAILED: ") + id + QStringLiteral(" - Reason: ") + message);
}

// A stream that ended after a cancel, with neither success nor failure. Only the entry goes and
// pending progress is written; the task's status is left unchanged.
void VideoDownloadService::transferStopped(const QString& id, quint64 generation) {
    if (!isCurrent(id, generation))
        return;
    m_transfers.remove(id);
    // Writes progress that was throttled but not yet saved, so the stored task matches the bytes
    // on disk.
    flushPendingSave();
}
