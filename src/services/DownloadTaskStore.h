#pragma once

#include "models/DownloadTask.h"

#include <QList>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

// The persisted task list of the offline downloads: "download_tasks.json" and its copy
// "sys_cache.json" (the same bytes) in the downloads folder of the current data location. Reading
// takes the first of the two that holds a JSON array and skips a task that breaks the record's
// form; a file that could not be used whole is kept beside it as "<name>.bad" before a save
// replaces it. Saving writes both files whole, each replaced in one step. Progress saves are
// bounded: a save asked for "soon" is written at most once a second, from the list as it is then.
// Main thread only.
class DownloadTaskStore {
public:
    // `snapshot` hands over the list to write when a save falls due.
    explicit DownloadTaskStore(std::function<QList<DownloadTask>()> snapshot);
    ~DownloadTaskStore();
    DownloadTaskStore(const DownloadTaskStore&) = delete;
    DownloadTaskStore& operator=(const DownloadTaskStore&) = delete;

    // <data>/QuorvelMac/downloads, read at every use.
    static QString folder();

    // The stored list; none when neither file exists or holds a list.
    std::optional<QList<DownloadTask>> load() const;

    // Writes the list now; a save that was due soon is then no longer due.
    void saveNow();
    // Writes the list within a second, once however often this is called meanwhile.
    void saveSoon();
    // Writes a save that is due, now.
    void flush();
    bool hasPendingSave() const { return m_pending; }

private:
    std::function<QList<DownloadTask>()> m_snapshot;
    QTimer m_timer;
    bool m_pending = false;
};
