#include "services/DownloadTaskStore.h"

#include "platform/AppPaths.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

namespace {

// The lines keep the service's name: the list is the download service's.
const QString kType = QStringLiteral("VideoDownloadService");
const QString kListFile = QStringLiteral("download_tasks.json");
const QString kCopyFile = QStringLiteral("sys_cache.json");

void warn(const QString& message) {
    Log::line(QStringLiteral("⚠️"), kType, message);
}

enum class ReadOutcome { missing, unreadable, read };

// A list file: unreadable as a whole when it is no JSON array; a task that breaks the format
// is skipped with a line (and `skipped` set), the others load.
ReadOutcome readList(const QString& path, QList<DownloadTask>* out, bool* skipped) {
    QFile file(path);
    if (!file.exists())
        return ReadOutcome::missing;
    const QString name = QFileInfo(path).fileName();
    if (!file.open(QIODevice::ReadOnly)) {
        warn(QStringLiteral("Task list ") + name + QStringLiteral(" cannot be read: ") +
             file.errorString());
        return ReadOutcome::unreadable;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        warn(QStringLiteral("Task list ") + name + QStringLiteral(" cannot be read: ") +
             (error.error != QJsonParseError::NoError ? error.errorString()
                                                      : QStringLiteral("not a JSON array")));
        return ReadOutcome::unreadable;
    }
    const QJsonArray array = doc.array();
    for (int i = 0; i < array.size(); ++i) {
        QString why;
        if (auto t = DownloadTask::fromJson(array[i], &why)) {
            out->append(*t);
        } else {
            *skipped = true;
            warn(QStringLiteral("Skipping task %1 of %2: %3").arg(i).arg(name, why));
        }
    }
    return ReadOutcome::read;
}

// Keeps the bytes of a list file that could not be used whole beside it, before a save
// replaces the file.
void keepBeside(const QString& path) {
    const QString bad = path + QStringLiteral(".bad");
    QFile::remove(bad);
    QFile::copy(path, bad);
}

} // namespace

DownloadTaskStore::DownloadTaskStore(std::function<QList<DownloadTask>()> snapshot)
    : m_snapshot(std::move(snapshot)) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(1000);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { flush(); });
}

DownloadTaskStore::~DownloadTaskStore() = default;

QString DownloadTaskStore::folder() {
    return AppPaths::downloadsDir();
}

std::optional<QList<DownloadTask>> DownloadTaskStore::load() const {
    for (const QString& name : {kListFile, kCopyFile}) {
        const QString path = folder() + QLatin1Char('/') + name;
        QList<DownloadTask> list;
        bool skipped = false;
        const ReadOutcome outcome = readList(path, &list, &skipped);
        if (outcome == ReadOutcome::missing)
            continue;
        if (outcome == ReadOutcome::unreadable || skipped)
            keepBeside(path);
        if (outcome == ReadOutcome::read)
            return list;
    }
    return std::nullopt;
}

void DownloadTaskStore::saveNow() {
    m_pending = false;
    m_timer.stop();
    QJsonArray array;
    for (const DownloadTask& t : m_snapshot())
        array.append(t.toJson());
    const QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Indented);
    const QString dir = folder();
    if (!QFileInfo::exists(dir))
        QDir().mkpath(dir); // a failure shows as failed writes, which are ignored
    // A failed first write does not keep the copy from being written.
    for (const QString& name : {kListFile, kCopyFile}) {
        QSaveFile file(dir + QLatin1Char('/') + name);
        if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
            file.commit();
        else
            file.cancelWriting();
    }
}

void DownloadTaskStore::saveSoon() {
    m_pending = true;
    if (!m_timer.isActive())
        m_timer.start();
}

void DownloadTaskStore::flush() {
    if (m_pending)
        saveNow();
}
