/*
 * Keeps the download tasks of all students in m_tasks and shows each student only the tasks
 * visible to the signed-in uid. Commands such as start, pause, resume and delete change m_tasks,
 * save it through m_store and announce the change with tasksChanged. Frequent progress changes
 * instead go through scheduleProgressSaveAndPublish, which holds tasksChanged back for up to 100
 * ms. Loading tasks at construction checks the files of completed downloads on a separate thread.
 * applyChecks then marks only tasks that are still in the state that was checked. Running
 * transfers live in m_transfers, keyed by lesson id, and endTransfer ends them.
 */
#include "services/VideoDownloadService.h"

#include "platform/AppPaths.h"
#include "platform/ClientConfig.h"
#include "platform/Log.h"
#include "services/AuthService.h"
#include "services/DownloadFolder.h"
#include "services/HlsDownloadWorker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJSEngine>
#include <QNetworkAccessManager>
#include <QUrl>

namespace {

const QString kType = QStringLiteral("VideoDownloadService");

// Writes every log line of this service under the kType tag.
void info(const QString& emoji, const QString& message) {
    Log::line(emoji, kType, message);
}

} // namespace

VideoDownloadService& VideoDownloadService::shared() {
    // Never destroyed: QML engines hold it with C++ ownership until the process ends. It follows
    // the signed-in student from its first use on, so nothing more is made at start-up.
    static VideoDownloadService* instance = [] {
        // followAuthService runs after construction, so loadTasks has already run with an empty
        // current uid, and adopting the signed-in student then republishes the list for that
        // student.
        auto* service = new VideoDownloadService();
        service->followAuthService(AuthService::shared());
        return service;
    }();
    return *instance;
}

VideoDownloadService* VideoDownloadService::create(QQmlEngine*, QJSEngine*) {
    VideoDownloadService* instance = &shared();
    // C++ ownership keeps a QML engine from deleting the shared instance when the engine goes
    // away.
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

std::unique_ptr<VideoDownloadService> VideoDownloadService::createForTesting() {
    // Same constructor as shared() but follows no AuthService, so the current uid stays empty
    // unless it is set some other way.
    return std::unique_ptr<VideoDownloadService>(new VideoDownloadService());
}

// m_store gets a getter that returns m_tasks, so it reads the list as it stands whenever it saves.
VideoDownloadService::VideoDownloadService()
    : m_store([this] { return m_tasks; })
    , m_network(new QNetworkAccessManager(this)) {
    m_publishTimer.setSingleShot(true);
    // A single-shot 100 ms window: progress reports arriving every 10 ms produce about one
    // tasksChanged per window instead of ten.
    m_publishTimer.setInterval(100);
    connect(&m_publishTimer, &QTimer::timeout, this, [this] {
        // publishNow may already have sent the change and cleared the flag after the timeout was
        // queued; this check avoids a second, empty emit.
        if (m_publishPending)
            publishNow();
    });
    // No application object (a bare test) means no quit hook, so the destructor is the only place
    // where the pending save is flushed.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { flushPendingSave(); });
    createDownloadsDirectoryIfNeeded();
    loadTasks();
}

VideoDownloadService::~VideoDownloadService() {
    if (m_checkThread) {
        // Disconnecting first keeps finished from calling applyChecks on a half-destroyed service;
        // waiting is needed because m_checkThread owns a QThread that may still be running.
        m_checkThread->disconnect(this);
        m_checkThread->wait();
    }
    // The ids are copied first, so endTransfer can change m_transfers while the loop walks the
    // copy.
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
    // An id that cannot name a folder gives an empty path, and every caller treats that as "no
    // folder".
    return isUsableId(id) ? downloadsDirectory() + QLatin1Char('/') + id : QString();
}

bool VideoDownloadService::isUsableId(const QString& id) {
    return DownloadFolder::isPlainName(id);
}

void VideoDownloadService::createDownloadsDirectoryIfNeeded() {
    const QString dir = downloadsDirectory();
    if (!QFileInfo::exists(dir))
        QDir().mkpath(dir); // a failure shows later as failed writes
}

// ---- the student ----

void VideoDownloadService::followAuthService(AuthService& auth) {
    // Runs once at once, so the current student counts from the start, and again on each user
    // change; no user gives an empty uid.
    auto adopt = [this, &auth] {
        const std::optional<UserModel>& user = auth.currentUser();
        setCurrentUid(user ? user->uid() : QString());
    };
    adopt();
    connect(&auth, &AuthService::currentUserChanged, this, adopt);
}

void VideoDownloadService::setCurrentUid(const QString& uid) {
    // A repeated signal for the same student pauses nothing and publishes nothing.
    if (uid == m_currentUid)
        return;
    // What the student who leaves was downloading stops with him; he resumes it himself.
    const QStringList running = m_transfers.keys();
    // This runs before m_currentUid changes, so isVisible still judges by the leaving student, and
    // only that student's running downloads are paused.
    for (const QString& id : running) {
        const int i = indexOf(id);
        if (i >= 0 && isVisible(m_tasks[i]) && m_tasks[i].status == DownloadStatus::downloading) {
            info(QStringLiteral("⏸️"),
                 QStringLiteral("Pausing the download of the student who left, ID: ") + id);
            pauseDownload(id);
        }
    }
    m_currentUid = uid;
    // The set of visible tasks has changed, so the list is published at once rather than through
    // the timer.
    publishNow();
}

bool VideoDownloadService::isVisible(const DownloadTask& task) const {
    return task.isVisibleTo(m_currentUid);
}

// ---- the list ----

QList<DownloadTask> VideoDownloadService::tasks() const {
    QList<DownloadTask> visible;
    visible.reserve(m_tasks.size());
    for (const DownloadTask& t : m_tasks)
        if (isVisible(t))
            visible.append(t);
    return visible;
}

QVariantList VideoDownloadService::taskMaps() const {
    QVariantList list;
    list.reserve(m_tasks.size());
    // Each map is built again by id through taskMap, which looks the task up once more among the
    // visible ones.
    for (const DownloadTask& t : m_tasks)
        if (isVisible(t))
            list.append(taskMap(t.id()));
    return list;
}

QVariantMap VideoDownloadService::taskMap(const QString& id) const {
    const int i = visibleIndexOf(id);
    // A task that is unknown or belongs to another student gives an empty map; errorMessage
    // appears only when it is set.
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
    const int i = visibleIndexOf(id);
    if (i < 0)
        return std::nullopt;
    return m_tasks[i];
}

// Linear search that ignores ownership; visibleIndexOf below also requires the task to be visible.
int VideoDownloadService::indexOf(const QString& id) const {
    for (int i = 0; i < m_tasks.size(); ++i)
        if (m_tasks[i].id() == id)
            return i;
    return -1;
}

int VideoDownloadService::visibleIndexOf(const QString& id) const {
    for (int i = 0; i < m_tasks.size(); ++i)
        if (m_tasks[i].id() == id && isVisible(m_tasks[i]))
            return i;
    return -1;
}

bool VideoDownloadService::isHidden(const QString& id) const {
    const int i = indexOf(id);
    // An unknown id gives false, so commands on it go on; only an existing task of another student
    // stops them, and that case is logged.
    if (i < 0 || isVisible(m_tasks[i]))
        return false;
    info(QStringLiteral("🔒"), QStringLiteral("The download of ID: ") + id +
                                  QStringLiteral(" belongs to another student; nothing done"));
    return true;
}

const QString VideoDownloadService::kDamagedCopyMessage =
    QStringLiteral("النسخة المحملة تالفة أو ناقصة، يمكنك تحميلها مرة أخرى");

VideoDownloadService::DiskCheck VideoDownloadService::checkFiles(const DownloadTask& task) const {
    const QString folder = lessonDirectory(task.id());
    // An id that cannot name a folder has no copy, so it counts as missing.
    if (folder.isEmpty())
        return DiskCheck::missing;
    switch (DownloadFolder(folder).check(task.totalBytes)) {
    case DownloadFolder::State::intact:
        return DiskCheck::intact;
    case DownloadFolder::State::missing:
        return DiskCheck::missing;
    case DownloadFolder::State::damaged:
        break;
    }
    return DiskCheck::damaged;
}

// Changes only the task in memory; each caller saves and publishes itself.
void VideoDownloadService::markNotOnDisk(DownloadTask& task, DiskCheck state) const {
    task.status = DownloadStatus::failed;
    if (state == DiskCheck::missing) {
        task.errorMessage = QStringLiteral("الملف غير موجود على القرص");
        info(QStringLiteral("⚠️"), QStringLiteral("Task ") + task.id() +
                                       QStringLiteral(" marked completed but missing on disk. "
                                                      "Resetting."));
    } else {
        task.errorMessage = kDamagedCopyMessage;
        info(QStringLiteral("⚠️"),
             QStringLiteral("Task ") + task.id() +
                 QStringLiteral(" marked completed but its files on disk are shorter than "
                                "recorded. Offering it again."));
    }
}

VideoDownloadService::DiskCheck VideoDownloadService::downloadState(const QString& id) const {
    const int i = visibleIndexOf(id);
    // Unknown, hidden or not completed tasks give notCompleted, and no disk is read for them.
    if (i < 0 || m_tasks[i].status != DownloadStatus::completed)
        return DiskCheck::notCompleted;
    return checkFiles(m_tasks[i]);
}

// Reads the disk like downloadState, and a missing or damaged copy also turns the task to failed.
VideoDownloadService::DiskCheck VideoDownloadService::verifyDownload(const QString& id) {
    const DiskCheck state = downloadState(id);
    recordCheck(id, state);
    return state;
}

void VideoDownloadService::recordCheck(const QString& id, DiskCheck found) {
    if (found == DiskCheck::notCompleted || found == DiskCheck::intact)
        return;
    const int i = visibleIndexOf(id);
    // Checked again, because `found` may come from an earlier read and the task may have changed
    // or gone since.
    if (i < 0 || m_tasks[i].status != DownloadStatus::completed)
        return;
    markNotOnDisk(m_tasks[i], found);
    saveTasks();
    publishNow();
}

void VideoDownloadService::loadTasks() {
    std::optional<QList<DownloadTask>> stored = m_store.load();
    // Without a stored list the service starts empty and still announces it, so views show an
    // empty list.
    if (!stored) {
        m_tasks.clear();
        info(QStringLiteral("📥"), QStringLiteral("No previous tasks found."));
        emit tasksChanged();
        return;
    }
    QList<DownloadTask> loaded = std::move(*stored);
    // The files of the finished downloads are checked on a thread of their own: a large library
    // costs a read of its playlists and a look at every segment, which the screen does not
    // wait for. Until the answer comes, a lesson about to play is checked by itself.
    auto pending = std::make_shared<QList<PendingCheck>>();
    for (DownloadTask& t : loaded) {
        if (t.status == DownloadStatus::completed) {
            // The state starts as missing and is overwritten on the checking thread; the recorded
            // total lets applyChecks spot a task that has been downloaded again since.
            pending->append(
                {t.id(), lessonDirectory(t.id()), t.totalBytes, DownloadFolder::State::missing});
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
    if (pending->isEmpty())
        return;
    // The thread's function holds only the shared list and never `this`, so it touches no service
    // state; finished is delivered to the service's thread, where the results are applied.
    m_checkThread.reset(QThread::create([pending] {
        for (PendingCheck& c : *pending)
            c.state = c.folder.isEmpty() ? DownloadFolder::State::missing
                                         : DownloadFolder(c.folder).check(c.recordedTotal);
    }));
    connect(m_checkThread.get(), &QThread::finished, this, [this, pending] {
        m_checkingFiles = false;
        applyChecks(*pending);
    });
    // Set before start and cleared in the finished handler, so it is true exactly while the check
    // runs.
    m_checkingFiles = true;
    m_checkThread->start();
}

// Intact folders are skipped, and the list is published once at most, however many tasks change.
void VideoDownloadService::applyChecks(const QList<PendingCheck>& checks) {
    bool changed = false;
    for (const PendingCheck& c : checks) {
        if (c.state == DownloadFolder::State::intact)
            continue;
        // Only a task that is still the one checked: not started, deleted or finished again since.
        const int i = indexOf(c.id);
        // Example: a task checked with 5000 recorded bytes and downloaded again to 7000 since then
        // is left alone, as is one with a transfer running now.
        if (i < 0 || m_tasks[i].status != DownloadStatus::completed ||
            m_tasks[i].totalBytes != c.recordedTotal || m_transfers.contains(c.id))
            continue;
        markNotOnDisk(m_tasks[i], c.state == DownloadFolder::State::missing ? DiskCheck::missing
                                                                           : DiskCheck::damaged);
        changed = true;
    }
    if (changed)
        publishNow();
}

void VideoDownloadService::saveTasks() {
    m_store.saveNow();
}

// Runs on application quit and in the destructor, so a save held back by saveSoon and a publish
// held back by the timer are not lost.
void VideoDownloadService::flushPendingSave() {
    m_store.flush();
    if (m_publishPending)
        publishNow();
}

void VideoDownloadService::publishNow() {
    // Stopping the timer means an update it was holding back does not fire a second tasksChanged
    // later.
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
    // Any running transfer for the id is ended first, so it cannot report over the failed state
    // set here.
    endTransfer(id);
    const int i = indexOf(id);
    if (i >= 0) {
        m_tasks[i].status = DownloadStatus::failed;
        m_tasks[i].errorMessage = message;
    } else {
        m_tasks.append(DownloadTask(id, id, title, remoteUrl, lessonDirectory(id), 0,
                                    DownloadStatus::failed, 0, 0, message));
        m_tasks.last().ownerUids = ownersOfANewTask();
    }
    saveTasks();
    publishNow();
}

void VideoDownloadService::startDownload(const QString& id, const QString& title,
                                         const QString& remoteUrl) {
    // A fresh start forgets any earlier resume, so resumeFailure reports only failures of a
    // resume.
    m_resumed.remove(id);
    begin(id, title, remoteUrl);
}

void VideoDownloadService::begin(const QString& id, const QString& title,
                                 const QString& remoteUrl) {
    const QString link = remoteUrl.trimmed();
    info(QStringLiteral("📥"), QStringLiteral("Starting download for ID: ") + id +
                                   QStringLiteral(", Title: ") + title +
                                   QStringLiteral(", URL: ") + link);
    // Checked first, because each later step builds the lesson folder from the id.
    if (!isUsableId(id)) {
        info(QStringLiteral("❌"), QStringLiteral("Lesson id cannot name a folder: '") + id +
                                       QStringLiteral("'"));
        createOrUpdateFailedTask(id, title, remoteUrl,
                                 QStringLiteral("معرّف الدرس غير صالح، لا يمكن تنزيل هذا الدرس"));
        return;
    }
    if (joinAnotherStudentsTask(id))
        return;
    // StrictMode plus a required scheme rejects links such as "videos/lesson.mp4", which have no
    // scheme to fetch with.
    const QUrl url(link, QUrl::StrictMode);
    if (link.isEmpty() || !url.isValid() || url.scheme().isEmpty()) {
        info(QStringLiteral("❌"), QStringLiteral("Invalid or empty URL: '") + remoteUrl +
                                       QStringLiteral("'"));
        createOrUpdateFailedTask(id, title, remoteUrl,
                                 QStringLiteral("رابط الدرس غير متوفر أو غير صالح للتحميل"));
        return;
    }
    bool gumlet = false;
    // A link counts as Gumlet when any non-empty configured domain occurs anywhere in it.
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
        // A completed task is restarted only when its copy is missing or damaged; an intact copy
        // makes the start do nothing.
        if (m_tasks[i].status == DownloadStatus::completed &&
            checkFiles(m_tasks[i]) == DiskCheck::intact) {
            info(QStringLiteral("ℹ️"),
                 QStringLiteral("Task already completed and verified on disk: ") + id);
            return;
        }
        m_tasks[i].status = DownloadStatus::downloading;
        m_tasks[i].errorMessage.reset();
    } else {
        m_tasks.append(DownloadTask(id, id, title, link, lessonDirectory(id), 0,
                                    DownloadStatus::downloading, 0, 0));
        m_tasks.last().ownerUids = ownersOfANewTask();
    }
    // The old transfer ends before the new one begins, and the list is saved and published first,
    // so views show the task as downloading.
    endTransfer(id);
    saveTasks();
    publishNow();
    // The HLS choice ignores case, so a link ending in ".M3U8" also goes to downloadHLSStream.
    if (link.toLower().contains(QLatin1String(".m3u8")))
        downloadHLSStream(id, url);
    else
        downloadSingleMP4(id, url);
}

void VideoDownloadService::pauseDownload(const QString& id) {
    if (isHidden(id))
        return;
    m_resumed.remove(id);
    // With a worker, the pause waits for the worker; without one, the transfer ends at once. The
    // task is marked paused either way.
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

void VideoDownloadService::resumeDownload(const QString& id, const QString& currentUrl) {
    const int i = indexOf(id);
    if (i < 0 || isHidden(id))
        return;
    // A copy, because begin may append to m_tasks and move the element.
    const DownloadTask t = m_tasks[i];
    // An empty or blank current link falls back to the stored sourceUrl.
    const QString link = currentUrl.trimmed().isEmpty() ? t.sourceUrl() : currentUrl;
    if (link.trimmed() != t.sourceUrl().trimmed())
        info(QStringLiteral("📥"), QStringLiteral("Resuming ID: ") + id +
                                       QStringLiteral(" from the lesson's current link"));
    // A new transfer that continues what is stored; the running one, if any, ends first.
    m_resumed.insert(id);
    begin(t.id(), t.videoTitle(), link);
}

QString VideoDownloadService::resumeFailure(const QString& id) const {
    const int i = visibleIndexOf(id);
    // Gives a message only for a visible failed task whose last start came from resumeDownload;
    // otherwise it gives an empty string.
    if (i < 0 || m_tasks[i].status != DownloadStatus::failed || !m_resumed.contains(id))
        return {};
    return m_tasks[i].errorMessage.value_or(QString());
}

void VideoDownloadService::deleteDownload(const QString& id) {
    // A task shared with other owners only loses the signed-in student here; its files and
    // transfer stay.
    if (isHidden(id) || leaveSharedTask(id))
        return;
    m_resumed.remove(id);
    endTransfer(id);
    const QString folder = lessonDirectory(id);
    if (!folder.isEmpty())
        QDir(folder).removeRecursively();
    // Every task with this id is removed, duplicates included.
    m_tasks.removeIf([&id](const DownloadTask& t) { return t.id() == id; });
    saveTasks();
    publishNow();
    info(QStringLiteral("🗑️"), QStringLiteral("Deleted task and folder for ID: ") + id);
}

bool VideoDownloadService::isFileAvailableOnDisk(const QString& id) const {
    const QString folder = lessonDirectory(id);
    // Looks only at the folder, not at the task list or its owners.
    return !folder.isEmpty() && DownloadFolder(folder).hasPlayableFile();
}

bool VideoDownloadService::isDownloaded(const QString& id) const {
    for (const DownloadTask& t : m_tasks)
        if (t.id() == id && t.status == DownloadStatus::completed && isVisible(t))
            return checkFiles(t) == DiskCheck::intact;
    return false;
}

bool VideoDownloadService::isTransferRunning(const QString& id) const {
    const int i = indexOf(id);
    // A running transfer with no task counts as running; one whose task belongs to another student
    // does not.
    return m_transfers.contains(id) && (i < 0 || isVisible(m_tasks[i]));
}

// ---- owners ----

QStringList VideoDownloadService::ownersOfANewTask() const {
    // A task started while nobody is signed in has no owners.
    return m_currentUid.isEmpty() ? QStringList() : QStringList{m_currentUid};
}

bool VideoDownloadService::joinAnotherStudentsTask(const QString& id) {
    const int i = indexOf(id);
    // Applies only to an existing task that the signed-in student cannot see yet; a signed-out
    // student joins nothing.
    if (i < 0 || m_currentUid.isEmpty() || isVisible(m_tasks[i]))
        return false;
    // One copy on disk serves every student who downloads the lesson.
    m_tasks[i].ownerUids.append(m_currentUid);
    info(QStringLiteral("👥"), QStringLiteral("The download of ID: ") + id +
                                  QStringLiteral(" now also belongs to the signed-in student"));
    // True stops the start: the copy is already intact or already downloading. Otherwise the
    // student is now an owner and the start continues.
    const bool onDisk = m_tasks[i].status == DownloadStatus::completed &&
                        checkFiles(m_tasks[i]) == DiskCheck::intact;
    const bool running =
        m_tasks[i].status == DownloadStatus::downloading && m_transfers.contains(id);
    if (!onDisk && !running)
        return false; // the start goes on and continues what is stored
    saveTasks();
    publishNow();
    return true;
}

bool VideoDownloadService::leaveSharedTask(const QString& id) {
    const int i = indexOf(id);
    // Only a student who is one of at least two owners leaves; a sole owner's delete goes on to
    // remove the files.
    if (i < 0 || m_currentUid.isEmpty() || !m_tasks[i].ownerUids.contains(m_currentUid) ||
        m_tasks[i].ownerUids.size() < 2)
        return false;
    for (DownloadTask& t : m_tasks)
        if (t.id() == id)
            t.ownerUids.removeAll(m_currentUid);
    saveTasks();
    publishNow();
    info(QStringLiteral("🗑️"),
         QStringLiteral("Removed the signed-in student from the task for ID: ") + id +
             QStringLiteral("; its files stay for its other owners"));
    return true;
}

void VideoDownloadService::setStallTimeoutForTesting(int milliseconds) {
    m_stallTimeoutMs = milliseconds;
}

void VideoDownloadService::setRetryDelayForTesting(int milliseconds) {
    m_retryDelayMs = milliseconds;
}
