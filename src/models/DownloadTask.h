#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <optional>

enum class DownloadStatus { pending, downloading, paused, completed, failed };

// Only the five lower-case texts are accepted.
std::optional<DownloadStatus> downloadStatusFromText(const QString& text);
QString downloadStatusText(DownloadStatus status);

// The state of one offline download of one lesson. The first four fields are fixed once built.
class DownloadTask {
public:
    DownloadTask(QString id, QString videoId, QString videoTitle, QString sourceUrl,
                 QString localPath, double progress, DownloadStatus status, qint64 totalBytes,
                 qint64 downloadedBytes, std::optional<QString> errorMessage = std::nullopt);

    const QString& id() const { return m_id; }
    const QString& videoId() const { return m_videoId; }
    const QString& videoTitle() const { return m_videoTitle; }
    const QString& sourceUrl() const { return m_sourceUrl; }
    const QString& title() const { return m_videoTitle; }
    const QString& remoteUrl() const { return m_sourceUrl; }

    QString localPath;
    double progress;
    DownloadStatus status;
    qint64 totalBytes;
    qint64 downloadedBytes;
    std::optional<QString> errorMessage;
    // The uids of the students the download belongs to. Empty for a task from before owners
    // were recorded: such a task belongs to every student.
    QStringList ownerUids;

    // Whether the student with `uid` (empty: nobody is signed in) may see the task.
    bool isVisibleTo(const QString& uid) const;

    qint64 bytesDownloaded() const { return downloadedBytes; }
    void setBytesDownloaded(qint64 value) { downloadedBytes = value; }

    // Fixed snake-case keys; "error_message" only when there is a message, "owner_uids" only
    // when there is an owner.
    QJsonObject toJson() const;
    // Strict: a missing required key, a value of another type or an unknown status text yields
    // no record and, when asked for, an error text.
    static std::optional<DownloadTask> fromJson(const QJsonValue& value, QString* error = nullptr);

private:
    QString m_id;
    QString m_videoId;
    QString m_videoTitle;
    QString m_sourceUrl;
};
