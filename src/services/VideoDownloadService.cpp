#include "services/VideoDownloadService.h"

#include "platform/AppPaths.h"
#include "platform/ClientConfig.h"
#include "platform/Log.h"
#include "services/FileFetch.h"
#include "services/HlsDownloadWorker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJSEngine>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSaveFile>
#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <cstring>


namespace {

const QString kType = QStringLiteral("VideoDownloadService");
const QString kPartFile = QStringLiteral("video.mp4.part");
const QString kPartInfoFile = QStringLiteral(".video.mp4.part.json");

void info(const QString& emoji, const QString& message) {
    Log::line(emoji, kType, message);
}

QString stallText(int ms) {
    return QStringLiteral("لم تصل أي بيانات من الخادم لمدة %1 ثانية").arg(ms / 1000.0);
}

} // namespace

struct VideoDownloadService::Transfer {
    quint64 generation = 0;
    FileFetch* fetch = nullptr;          // a single file
    HlsDownloadWorker* worker = nullptr; // a stream
};

VideoDownloadService& VideoDownloadService::shared() {
    // Never destroyed: QML engines hold it with C++ ownership until the process ends.
    static VideoDownloadService* instance = new VideoDownloadService();
    return *instance;
}

VideoDownloadService* VideoDownloadService::create(QQmlEngine*, QJSEngine*) {
    VideoDownloadService* instance = &shared();
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

std::unique_ptr<VideoDownloadService> VideoDownloadService::createForTesting() {
    return std::unique_ptr<VideoDownloadService>(new VideoDownloadService());
}

VideoDownloadService::VideoDownloadService()
    : m_store([this] { return m_tasks; })
    , m_network(new QNetworkAccessManager(this)) {
    m_publishTimer.setSingleShot(true);
    m_publishTimer.setInterval(100);
    connect(&m_publishTimer, &QTimer::timeout, this, [this] {
        if (m_publishPending)
            publishNow();
    });
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { flushPendingSave(); });
    createDownloadsDirectoryIfNeeded();
    loadTasks();
}

VideoDownloadService::~VideoDownloadService() {
    const QStringList ids = m_transfers.keys();
    for (const QString& id : ids)
        endTransfer(id);
    flushPendingSave();
}

// ---- paths ----

QString VideoDownloadService::downloadsDirectory() const {
    return AppPaths::downloadsDir();
}

QString VideoDownloadService::lessonDirectory(const QString& id) const {
    return isUsableId(id) ? downloadsDirectory() + QLatin1Char('/') + id : QString();
}

bool VideoDownloadService::isUsableId(const QString& id) {
    return !id.isEmpty() && id != QLatin1String(".") && id != QLatin1String("..") &&
           !id.contains(QLatin1Char('/')) && !id.contains(QLatin1Char('\\')) &&
           !id.contains(QChar(0));
}

void VideoDownloadService::createDownloadsDirectoryIfNeeded() {
    const QString dir = downloadsDirectory();
    if (!QFileInfo::exists(dir))
        QDir().mkpath(dir); // a failure shows later as failed writes
}

// ---- the list ----

QVariantList VideoDownloadService::taskMaps() const {
    QVariantList list;
    list.reserve(m_tasks.size());
    for (const DownloadTask& t : m_tasks)
        list.append(taskMap(t.id()));
    return list;
}

QVariantMap VideoDownloadService::taskMap(const QString& id) const {
    const int i = indexOf(id);
    if (i < 0)
        return {};
    const DownloadTask& t = m_tasks[i];
    QVariantMap m{{QStringLiteral("id"), t.id()},
                  {QStringLiteral("videoId"), t.videoId()},
                  {QStringLiteral("videoTitle"), t.videoTitle()},
                  {QStringLiteral("sourceUrl"), t.sourceUrl()},
                  {QStringLiteral("localPath"), t.localPath},
                  {QStringLiteral("progress"), t.progress},
                  {QStringLiteral("status"), downloadStatusText(t.status)},
                  {QStringLiteral("totalBytes"), t.totalBytes},
                  {QStringLiteral("downloadedBytes"), t.downloadedBytes}};
    if (t.errorMessage)
        m.insert(QStringLiteral("errorMessage"), *t.errorMessage);
    return m;
}

std::optional<DownloadTask> VideoDownloadService::task(const QString& id) const {
    const int i = indexOf(id);
    if (i < 0)
        return std::nullopt;
    return m_tasks[i];
}

int VideoDownloadService::indexOf(const QString& id) const {
    for (int i = 0; i < m_tasks.size(); ++i)
        if (m_tasks[i].id() == id)
            return i;
    return -1;
}

void VideoDownloadService::loadTasks() {
    std::optional<QList<DownloadTask>> stored = m_store.load();
    if (!stored) {
        m_tasks.clear();
        info(QStringLiteral("📥"), QStringLiteral("No previous tasks found."));
        emit tasksChanged();
        return;
    }
    QList<DownloadTask> loaded = std::move(*stored);
    for (DownloadTask& t : loaded) {
        if (t.status == DownloadStatus::completed && !isFileAvailableOnDisk(t.id())) {
            t.status = DownloadStatus::failed;
            t.errorMessage = QStringLiteral("الملف غير موجود على القرص");
            info(QStringLiteral("⚠️"), QStringLiteral("Task ") + t.id() +
                                           QStringLiteral(" marked completed but missing on disk. "
                                                          "Resetting."));
        } else if (t.status == DownloadStatus::downloading) {
            // Nothing transfers behind it after a start.
            t.status = DownloadStatus::paused;
        }
    }
    m_tasks = loaded;
    info(QStringLiteral("📥"), QStringLiteral("Loaded and validated ") +
                                   QString::number(m_tasks.size()) +
                                   QStringLiteral(" download tasks."));
    emit tasksChanged();
}

void VideoDownloadService::saveTasks() {
    m_store.saveNow();
}

void VideoDownloadService::flushPendingSave() {
    m_store.flush();
    if (m_publishPending)
        publishNow();
}

void VideoDownloadService::publishNow() {
    m_publishPending = false;
    m_publishTimer.stop();
    emit tasksChanged();
}

void VideoDownloadService::scheduleProgressSaveAndPublish() {
    m_store.saveSoon();
    m_publishPending = true;
    if (!m_publishTimer.isActive())
        m_publishTimer.start();
}

// ---- commands ----

void VideoDownloadService::createOrUpdateFailedTask(const QString& id, const QString& title,
                                                    const QString& remoteUrl,
                                                    const QString& message) {
    endTransfer(id);
    const int i = indexOf(id);
    if (i >= 0) {
        m_tasks[i].status = DownloadStatus::failed;
        m_tasks[i].errorMessage = message;
    } else {
        m_tasks.append(DownloadTask(id, id, title, remoteUrl, lessonDirectory(id), 0,
                                    DownloadStatus::failed, 0, 0, message));
    }
    saveTasks();
    publishNow();
}

void VideoDownloadService::startDownload(const QString& id, const QString& title,
                                         const QString& remoteUrl) {
    const QString link = remoteUrl.trimmed();
    info(QStringLiteral("📥"), QStringLiteral("Starting download for ID: ") + id +
                                   QStringLiteral(", Title: ") + title +
                                   QStringLiteral(", URL: ") + link);
    if (!isUsableId(id)) {
        info(QStringLiteral("❌"), QStringLiteral("Lesson id cannot name a folder: '") + id +
                                       QStringLiteral("'"));
        createOrUpdateFailedTask(id, title, remoteUrl,
                                 QStringLiteral("معرّف الدرس غير صالح، لا يمكن تنزيل هذا الدرس"));
        return;
    }
    const QUrl url(link, QUrl::StrictMode);
    if (link.isEmpty() || !url.isValid() || url.scheme().isEmpty()) {
        info(QStringLiteral("❌"), QStringLiteral("Invalid or empty URL: '") + remoteUrl +
                                       QStringLiteral("'"));
        createOrUpdateFailedTask(id, title, remoteUrl,
                                 QStringLiteral("رابط الدرس غير متوفر أو غير صالح للتحميل"));
        return;
    }
    bool gumlet = false;
    for (const QString& domain : ClientConfig::current().gumletDomains)
        gumlet = gumlet || (!domain.isEmpty() && link.contains(domain));
    if (gumlet && link.contains(QLatin1String(".m3u8"))) {
        info(QStringLiteral("🔒"), QStringLiteral("Gumlet HLS stream detected — offline download "
                                                 "requires direct mp4Url"));
        createOrUpdateFailedTask(
            id, title, remoteUrl,
            QStringLiteral("يرجى إضافة رابط mp4Url في الفايربيس لتمكين التنزيل الأوفلاين لهذه "
                           "الدورة."));
        return;
    }
    const int i = indexOf(id);
    if (i >= 0) {
        if (m_tasks[i].status == DownloadStatus::completed && isFileAvailableOnDisk(id)) {
            info(QStringLiteral("ℹ️"),
                 QStringLiteral("Task already completed and verified on disk: ") + id);
            return;
        }
        m_tasks[i].status = DownloadStatus::downloading;
        m_tasks[i].errorMessage.reset();
    } else {
        m_tasks.append(DownloadTask(id, id, title, link, lessonDirectory(id), 0,
                                    DownloadStatus::downloading, 0, 0));
    }
    endTransfer(id);
    saveTasks();
    publishNow();
    if (link.toLower().contains(QLatin1String(".m3u8")))
        downloadHLSStream(id, url);
    else
        downloadSingleMP4(id, url);
}

void VideoDownloadService::pauseDownload(const QString& id) {
    if (const auto t = m_transfers.value(id)) {
        if (t->worker)
            t->worker->requestPause(); // stops after the segment in flight
        else
            endTransfer(id); // the partial file stays for the resume
    }
    const int i = indexOf(id);
    if (i < 0)
        return;
    m_tasks[i].status = DownloadStatus::paused;
    saveTasks();
    publishNow();
}

void VideoDownloadService::resumeDownload(const QString& id) {
    const int i = indexOf(id);
    if (i < 0)
        return;
    const DownloadTask t = m_tasks[i];
    // A new transfer that continues what is stored; the running one, if any, ends first.
    startDownload(t.id(), t.videoTitle(), t.sourceUrl());
}

void VideoDownloadService::deleteDownload(const QString& id) {
    endTransfer(id);
    const QString folder = lessonDirectory(id);
    if (!folder.isEmpty())
        QDir(folder).removeRecursively();
    m_tasks.removeIf([&id](const DownloadTask& t) { return t.id() == id; });
    saveTasks();
    publishNow();
    info(QStringLiteral("🗑️"), QStringLiteral("Deleted task and folder for ID: ") + id);
}

bool VideoDownloadService::isFileAvailableOnDisk(const QString& id) const {
    const QString folder = lessonDirectory(id);
    if (folder.isEmpty())
        return false;
    const QFileInfo mp4(folder + QStringLiteral("/video.mp4"));
    if (mp4.isFile() && mp4.size() > 1024)
        return true;
    const QFileInfo local(folder + QStringLiteral("/local.m3u8"));
    return local.isFile() && local.size() > 20;
}

bool VideoDownloadService::isDownloaded(const QString& id) const {
    for (const DownloadTask& t : m_tasks)
        if (t.id() == id && t.status == DownloadStatus::completed)
            return isFileAvailableOnDisk(id);
    return false;
}

bool VideoDownloadService::isTransferRunning(const QString& id) const {
    return m_transfers.contains(id);
}

void VideoDownloadService::setStallTimeoutForTesting(int milliseconds) {
    m_stallTimeoutMs = milliseconds;
}

void VideoDownloadService::setRetryDelayForTesting(int milliseconds) {
    m_retryDelayMs = milliseconds;
}

// ---- transfers ----

bool VideoDownloadService::isCurrent(const QString& id, quint64 generation) const {
    const auto t = m_transfers.value(id);
    return t && t->generation == generation;
}

void VideoDownloadService::endTransfer(const QString& id) {
    const auto t = m_transfers.take(id);
    if (!t)
        return;
    if (t->fetch) {
        t->fetch->disconnect(this);
        t->fetch->abort();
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
    const QString folder = lessonDirectory(id);
    QDir().mkpath(folder);
    const QString part = folder + QLatin1Char('/') + kPartFile;
    const QString partInfo = folder + QLatin1Char('/') + kPartInfoFile;

    // A kept partial file of the same link continues while its validator still matches.
    FileFetch::Options options;
    options.url = fileURL;
    options.filePath = part;
    options.stallMs = m_stallTimeoutMs;
    {
        QFile infoFile(partInfo);
        const QJsonObject o = infoFile.open(QIODevice::ReadOnly)
                                  ? QJsonDocument::fromJson(infoFile.readAll()).object()
                                  : QJsonObject();
        const QByteArray validator = o.value(QStringLiteral("validator")).toString().toLatin1();
        const qint64 size = QFileInfo(part).size();
        if (o.value(QStringLiteral("url")).toString() == fileURL.toString() &&
            !validator.isEmpty() && size > 0) {
            options.resumeFrom = size;
            options.ifRange = validator;
            info(QStringLiteral("📥"),
                 QStringLiteral("Continuing partial file after %1 bytes").arg(size));
        } else {
            QFile::remove(part);
            QFile::remove(partInfo);
        }
    }

    auto transfer = std::make_shared<Transfer>();
    transfer->generation = m_nextGeneration++;
    const quint64 gen = transfer->generation;
    FileFetch* fetch = new FileFetch(m_network, options, this);
    transfer->fetch = fetch;
    m_transfers.insert(id, transfer);

    connect(fetch, &FileFetch::responseStarted, this, [fetch, partInfo, fileURL] {
        QSaveFile out(partInfo);
        const QByteArray validator = FileFetch::validatorOf(fetch->result());
        const QJsonObject o{{QStringLiteral("url"), fileURL.toString()},
                            {QStringLiteral("validator"), QString::fromLatin1(validator)}};
        if (out.open(QIODevice::WriteOnly)) {
            out.write(QJsonDocument(o).toJson(QJsonDocument::Compact));
            out.commit();
        }
    });
    connect(fetch, &FileFetch::progress, this, [this, id, gen](qint64 have, qint64 total) {
        const double fraction = total > 0 ? double(have) / double(total) : 0.0;
        updateProgress(id, gen, fraction, have, total > 0 ? total : have);
    });
    connect(fetch, &FileFetch::finished, this, [this, id, gen] { onMp4Finished(id, gen); });
    fetch->start();
}

void VideoDownloadService::onMp4Finished(const QString& id, quint64 generation) {
    const auto transfer = m_transfers.value(id);
    if (!transfer || transfer->generation != generation || !transfer->fetch)
        return;
    FileFetch* fetch = transfer->fetch;
    const FileFetch::Result r = fetch->result();
    fetch->deleteLater();
    transfer->fetch = nullptr;
    const QString folder = lessonDirectory(id);
    const QString part = folder + QLatin1Char('/') + kPartFile;
    const QString partInfo = folder + QLatin1Char('/') + kPartInfoFile;
    auto dropPartial = [&] {
        QFile::remove(part);
        QFile::remove(partInfo);
    };

    switch (r.outcome) {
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
        if (r.httpStatus == 206)
            dropPartial(); // a continuation that does not fit the partial file
        info(QStringLiteral("❌"),
             QStringLiteral("Server returned HTTP ") + QString::number(r.httpStatus));
        updateTaskError(id, generation,
                        QStringLiteral("خطأ السيرفر (") + QString::number(r.httpStatus) +
                            QStringLiteral(")"));
        return;
    case FileFetch::Outcome::writeError:
        dropPartial();
        info(QStringLiteral("❌"), QStringLiteral("Could not write the video file: ") + r.errorText);
        updateTaskError(id, generation,
                        QStringLiteral("فشل كتابة الملف") + QStringLiteral(": ") + r.errorText);
        return;
    case FileFetch::Outcome::ok:
        break;
    }
    const qint64 size = QFileInfo(part).size();
    if (size <= 1024) {
        dropPartial();
        info(QStringLiteral("❌"), QStringLiteral("Invalid downloaded file data or size <= 1KB"));
        updateTaskError(id, generation, QStringLiteral("بيانات الفيديو غير صالحة أو غير مكتملة"));
        return;
    }
    info(QStringLiteral("🔒"), QStringLiteral("Storing ") + QString::number(size) +
                                   QStringLiteral(" bytes as video.mp4"));
    const QString target = folder + QStringLiteral("/video.mp4");
    // rename(2) replaces an earlier file in one step: "video.mp4" is never partial.
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) !=
        0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        info(QStringLiteral("❌"), QStringLiteral("Could not store video.mp4: ") + why);
        updateTaskError(id, generation,
                        QStringLiteral("فشل كتابة الملف") + QStringLiteral(": ") + why);
        return;
    }
    QFile::remove(partInfo);
    info(QStringLiteral("✅"), QStringLiteral("Video stored at: ") + target);
    updateTaskSuccess(id, generation, size);
}

void VideoDownloadService::downloadHLSStream(const QString& id, const QUrl& masterURL) {
    info(QStringLiteral("📥"),
         QStringLiteral("Downloading HLS stream from: ") + masterURL.toString());
    auto transfer = std::make_shared<Transfer>();
    transfer->generation = m_nextGeneration++;
    auto* worker = new HlsDownloadWorker(id, lessonDirectory(id), masterURL, transfer->generation,
                                         m_stallTimeoutMs, m_retryDelayMs);
    transfer->worker = worker;
    m_transfers.insert(id, transfer);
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
    if (!isCurrent(id, generation))
        return;
    const int i = indexOf(id);
    if (i < 0)
        return;
    m_tasks[i].progress = progress;
    m_tasks[i].downloadedBytes = bytesDownloaded;
    m_tasks[i].totalBytes = qMax(totalBytes, bytesDownloaded);
    scheduleProgressSaveAndPublish();
}

void VideoDownloadService::updateTaskSuccess(const QString& id, quint64 generation,
                                             qint64 totalBytes) {
    if (!isCurrent(id, generation))
        return;
    m_transfers.remove(id);
    const int i = indexOf(id);
    if (i < 0)
        return;
    m_tasks[i].progress = 1.0;
    m_tasks[i].downloadedBytes = totalBytes;
    m_tasks[i].totalBytes = totalBytes;
    m_tasks[i].status = DownloadStatus::completed;
    m_tasks[i].errorMessage.reset();
    saveTasks();
    publishNow();
    info(QStringLiteral("✅"), QStringLiteral("Task marked SUCCESS: ") + id);
}

void VideoDownloadService::updateTaskError(const QString& id, quint64 generation,
                                           const QString& message) {
    if (!isCurrent(id, generation))
        return;
    m_transfers.remove(id);
    const int i = indexOf(id);
    if (i < 0)
        return;
    m_tasks[i].status = DownloadStatus::failed;
    m_tasks[i].errorMessage = message;
    saveTasks();
    publishNow();
    info(QStringLiteral("❌"),
         QStringLiteral("Task marked FAILED: ") + id + QStringLiteral(" - Reason: ") + message);
}

void VideoDownloadService::transferStopped(const QString& id, quint64 generation) {
    if (!isCurrent(id, generation))
        return;
    m_transfers.remove(id);
    flushPendingSave();
}
