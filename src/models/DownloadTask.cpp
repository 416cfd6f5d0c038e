/*
 * Converts download states to and from their on-disk JSON and decides which student may see a
 * task. Status names come from one table that both directions walk, so a text and its status
 * always pair the same way. fromJson reads every key through JsonRead before it builds the task,
 * and only then sets the owners, which the constructor does not take.
 */
#include "models/DownloadTask.h"

#include "models/JsonRead.h"

#include <QJsonArray>

namespace {

struct StatusText {
    DownloadStatus status;
    const char* text;
};

// Adding a DownloadStatus needs a row here; otherwise downloadStatusText gives an empty text,
// which fromJson then refuses.
constexpr StatusText kStatusTexts[] = {
    {DownloadStatus::pending, "pending"}, {DownloadStatus::downloading, "downloading"},
    {DownloadStatus::paused, "paused"},   {DownloadStatus::completed, "completed"},
    {DownloadStatus::failed, "failed"},
};

} // namespace

std::optional<DownloadStatus> downloadStatusFromText(const QString& text) {
    for (const StatusText& s : kStatusTexts)
        if (text == QLatin1String(s.text))
            return s.status;
    return std::nullopt;
}

QString downloadStatusText(DownloadStatus status) {
    for (const StatusText& s : kStatusTexts)
        if (s.status == status)
            return QLatin1String(s.text);
    return {};
}

DownloadTask::DownloadTask(QString id, QString videoId, QString videoTitle, QString sourceUrl,
                           QString localPath, double progress, DownloadStatus status,
                           qint64 totalBytes, qint64 downloadedBytes,
                           std::optional<QString> errorMessage)
    : localPath(std::move(localPath))
    , progress(progress)
    , status(status)
    , totalBytes(totalBytes)
    , downloadedBytes(downloadedBytes)
    , errorMessage(std::move(errorMessage))
    , m_id(std::move(id))
    , m_videoId(std::move(videoId))
    , m_videoTitle(std::move(videoTitle))
    , m_sourceUrl(std::move(sourceUrl)) {}

bool DownloadTask::isVisibleTo(const QString& uid) const {
    // Example: a task owned by ["a"] is visible to "a", but not to "b" and not when nobody is
    // signed in (empty uid). A task with no owners is visible in all three cases.
    return ownerUids.isEmpty() || (!uid.isEmpty() && ownerUids.contains(uid));
}

QJsonObject DownloadTask::toJson() const {
    QJsonObject o{
        {QStringLiteral("id"), m_id},
        {QStringLiteral("video_id"), m_videoId},
        {QStringLiteral("video_title"), m_videoTitle},
        {QStringLiteral("source_url"), m_sourceUrl},
        {QStringLiteral("local_path"), localPath},
        {QStringLiteral("progress"), progress},
        {QStringLiteral("status"), downloadStatusText(status)},
        {QStringLiteral("total_bytes"), totalBytes},
        {QStringLiteral("downloaded_bytes"), downloadedBytes},
    };
    // An absent message or an empty owner list leaves its key out, rather than writing null or an
    // empty array.
    if (errorMessage)
        o.insert(QStringLiteral("error_message"), *errorMessage);
    if (!ownerUids.isEmpty())
        o.insert(QStringLiteral("owner_uids"), QJsonArray::fromStringList(ownerUids));
    return o;
}

std::optional<DownloadTask> DownloadTask::fromJson(const QJsonValue& value, QString* error) {
    QJsonObject o;
    QString id, videoId, videoTitle, sourceUrl, localPath, statusText;
    double progress = 0;
    qint64 total = 0, downloaded = 0;
    std::optional<QString> message;
    QStringList owners;
    using namespace JsonRead;
    // The || chain stops at the first failing read, so any error text comes from that first
    // failing read.
    if (!object(value, o, error) || !string(o, "id", id, error) ||
        !string(o, "video_id", videoId, error) || !string(o, "video_title", videoTitle, error) ||
        !string(o, "source_url", sourceUrl, error) || !string(o, "local_path", localPath, error) ||
        !number(o, "progress", progress, error) || !string(o, "status", statusText, error) ||
        !integer(o, "total_bytes", total, error) ||
        !integer(o, "downloaded_bytes", downloaded, error) ||
        !optionalString(o, "error_message", message, error) ||
        !optionalStringList(o, "owner_uids", owners, error))
        return std::nullopt;
    // Checked after the key reads, so a well-typed but unknown status is reported here with its
    // own text.
    const auto status = downloadStatusFromText(statusText);
    if (!status) {
        if (error)
            *error = QStringLiteral("key \"status\" holds an unknown status");
        return std::nullopt;
    }
    DownloadTask task(id, videoId, videoTitle, sourceUrl, localPath, progress, *status, total,
                      downloaded, message);
    // Owners are set after construction because the constructor has no parameter for them.
    task.ownerUids = owners;
    return task;
}
