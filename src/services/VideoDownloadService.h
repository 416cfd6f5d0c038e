#pragma once

#include "models/DownloadTask.h"
#include "services/DownloadFolder.h"
#include "services/DownloadTaskStore.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThread>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QQmlEngine;
class QJSEngine;
class QUrl;
class AuthService;
class FileFetch;
class HlsDownloadWorker;

// The offline downloads of lessons: the task list, held here and persisted by DownloadTaskStore
// ("download_tasks.json" and its copy "sys_cache.json" in the downloads folder), one folder per
// lesson id, and the commands that start, pause, resume and delete a download. MP4 files stream to
// a partial file on the service's own network manager; HLS streams download on a worker thread. At
// most one transfer runs per lesson; every report carries the generation of its transfer, so a
// report of an ended transfer changes nothing. Main thread only.
//
// A download belongs to the students who started it (the task's owners). Everything published
// or answered covers only the tasks the current student may see: his own and those without
// owners (kept from before owners were recorded); a command for another student's task does
// nothing, and a start of it makes him one more owner of the same files.
class VideoDownloadService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Every visible task as a map: id, videoId, videoTitle, sourceUrl, localPath, progress, status
    // (its text), totalBytes, downloadedBytes and errorMessage (absent when there is none).
    Q_PROPERTY(QVariantList tasks READ taskMaps NOTIFY tasksChanged)
    Q_PROPERTY(QString downloadsDirectory READ downloadsDirectory CONSTANT)

public:
    static VideoDownloadService& shared();
    static VideoDownloadService* create(QQmlEngine*, QJSEngine*);
    // Tests and the bench: a fresh instance that is not `shared`; it reads the task list of the
    // current data location at once, as the shared one does on first use.
    static std::unique_ptr<VideoDownloadService> createForTesting();
    ~VideoDownloadService() override;

    // The student whose downloads are shown (his uid; empty when nobody is signed in). When it
    // changes, the running transfers of the one before are paused.
    const QString& currentUid() const { return m_currentUid; }
    void setCurrentUid(const QString& uid);
    // Follows the signed-in student of `auth` from now on, starting with the present one.
    void followAuthService(AuthService& auth);

    // Every download the current student may see, in the order the tasks were added.
    QList<DownloadTask> tasks() const;
    QVariantList taskMaps() const;
    // The first visible task with the id.
    std::optional<DownloadTask> task(const QString& id) const;
    Q_INVOKABLE QVariantMap taskMap(const QString& id) const;

    // <data>/QuorvelMac/downloads, without a trailing separator.
    QString downloadsDirectory() const;
    // The folder of one lesson; empty for an id that cannot name a folder.
    QString lessonDirectory(const QString& id) const;
    // An id names a folder unless it is empty, "." or "..", or holds "/", "\" or a NUL.
    static bool isUsableId(const QString& id);

    Q_INVOKABLE void startDownload(const QString& id, const QString& title,
                                   const QString& remoteUrl);
    Q_INVOKABLE void pauseDownload(const QString& id);
    // Continues the task's download from `currentUrl`, the lesson's link as it is now (it may
    // differ from the link the task was started with: another host, a renewed address), or from
    // the task's own link when none is given. The bytes already stored are kept while their
    // validator says they are the same file's.
    Q_INVOKABLE void resumeDownload(const QString& id, const QString& currentUrl = QString());
    Q_INVOKABLE void deleteDownload(const QString& id);
    // The message of a task whose resume failed (its last command was a resume), so the row can
    // say why; empty otherwise. Kept until the next command for the lesson.
    QString resumeFailure(const QString& id) const;

    // A visible completed task whose files are on disk, none of them shorter than recorded.
    Q_INVOKABLE bool isDownloaded(const QString& id) const;

    // How a download's files compare with what its task records.
    enum class DiskCheck {
        notCompleted, // no visible task, or it is not completed
        intact,
        missing, // no usable "video.mp4" or "local.m3u8"
        damaged, // a file shorter than recorded, or a segment of a stream missing or short
    };
    // How the files of the visible completed task of the id compare with it; changes nothing.
    DiskCheck downloadState(const QString& id) const;
    // As downloadState, and a task that is missing or damaged becomes failed (so it is offered
    // again, and a download of it continues what is still there) and is saved and published.
    DiskCheck verifyDownload(const QString& id);
    // The same with what downloadState gave just before, so the files are not looked at again.
    void recordCheck(const QString& id, DiskCheck found);
    // The message of a completed task whose files are shorter than recorded.
    static const QString kDamagedCopyMessage;
    // The message of a download whose link answers with something that is not a video (a web
    // page): nothing is stored, and bytes kept from before stay.
    static const QString kNotMediaMessage;
    // "video.mp4" larger than 1024 bytes, else "local.m3u8" larger than 20 bytes.
    Q_INVOKABLE bool isFileAvailableOnDisk(const QString& id) const;
    // Whether a transfer of the lesson is running now, for a visible task.
    Q_INVOKABLE bool isTransferRunning(const QString& id) const;

    // Whether the check of the finished downloads' files, made on a thread of its own after
    // the list was read, is still under way; a copy it finds missing or damaged turns failed
    // when it ends.
    bool isCheckingFiles() const { return m_checkingFiles; }

    // Writes any progress not yet saved (also done when the application quits).
    void flushPendingSave();

    // Tests: no bytes for this long fails a transfer (30 s by default); the pause between
    // tries of a stream segment (500 ms by default, doubled per try).
    void setStallTimeoutForTesting(int milliseconds);
    void setRetryDelayForTesting(int milliseconds);

signals:
    // After every change of the list; progress alone at most ten times a second.
    void tasksChanged();

private:
    VideoDownloadService();

    // The lesson's running transfer: one of the two is set.
    struct Transfer {
        quint64 generation = 0;
        FileFetch* fetch = nullptr;          // a single file
        HlsDownloadWorker* worker = nullptr; // a stream
    };

    // The files of a task's folder against the task (its status is not looked at).
    DiskCheck checkFiles(const DownloadTask& task) const;
    // A completed task whose files are not all there: failed, with the reason's message.
    void markNotOnDisk(DownloadTask& task, DiskCheck state) const;

    // A start, or the start of a resume.
    void begin(const QString& id, const QString& title, const QString& remoteUrl);
    void createDownloadsDirectoryIfNeeded();
    // The answer of the files' check made after the list was read.
    struct PendingCheck {
        QString id;
        QString folder;
        qint64 recordedTotal = 0;
        DownloadFolder::State state = DownloadFolder::State::missing;
    };
    void applyChecks(const QList<PendingCheck>& checks);
    void loadTasks();
    void saveTasks();
    void createOrUpdateFailedTask(const QString& id, const QString& title,
                                  const QString& remoteUrl, const QString& message);
    // The first task with the id, whoever owns it; the first one the student may see.
    int indexOf(const QString& id) const;
    int visibleIndexOf(const QString& id) const;
    bool isVisible(const DownloadTask& task) const;
    // True, with a line, when the id's task is another student's.
    bool isHidden(const QString& id) const;
    QStringList ownersOfANewTask() const;
    // A start of another student's task: the current student becomes one more owner. True when
    // that is all there is to do (the files are there, or its transfer runs).
    bool joinAnotherStudentsTask(const QString& id);
    // A delete by one of several owners: only his ownership goes. True when it did.
    bool leaveSharedTask(const QString& id);

    // Task updates; each acts only while `generation` is the lesson's running transfer.
    void updateProgress(const QString& id, quint64 generation, double progress,
                        qint64 bytesDownloaded, qint64 totalBytes);
    void updateTaskSuccess(const QString& id, quint64 generation, qint64 totalBytes);
    void updateTaskError(const QString& id, quint64 generation, const QString& message);
    void transferStopped(const QString& id, quint64 generation);

    void downloadSingleMP4(const QString& id, const QUrl& fileURL);
    void downloadHLSStream(const QString& id, const QUrl& masterURL);
    // One fetch of the lesson's file for the transfer `generation`; `continueKept`: the kept
    // bytes are continued when their origin allows it.
    void fetchMp4(const QString& id, const QUrl& fileURL, quint64 generation, bool continueKept);
    void onMp4Finished(const QString& id, quint64 generation, const QUrl& fileURL);
    // Ends the lesson's running transfer, if any; its later reports change nothing.
    void endTransfer(const QString& id);
    bool isCurrent(const QString& id, quint64 generation) const;
    // The end of a transfer's own report: forgets the transfer and gives its task's index; -1
    // when the report is of an ended transfer or the task is gone.
    int finishTransfer(const QString& id, quint64 generation);

    void publishNow();
    void scheduleProgressSaveAndPublish();

    QList<DownloadTask> m_tasks;
    DownloadTaskStore m_store;
    QString m_currentUid;
    QNetworkAccessManager* m_network = nullptr;
    QHash<QString, std::shared_ptr<Transfer>> m_transfers;
    quint64 m_nextGeneration = 1;
    QSet<QString> m_resumed; // lessons whose last command was a resume
    int m_stallTimeoutMs = 30000;
    int m_retryDelayMs = 500;

    std::unique_ptr<QThread> m_checkThread;
    bool m_checkingFiles = false;
    QTimer m_publishTimer;
    bool m_publishPending = false;
};
