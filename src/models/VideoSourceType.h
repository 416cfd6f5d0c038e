#pragma once

#include <QMetaType>
#include <QString>
#include <QUrl>

// How one lesson is played: a media address in the native player, a finished download read
// back through the loopback server, or a hosted-player / YouTube page in a web view.
class VideoSourceType {
public:
    enum class Kind { OnlineAVPlayer, OfflineLocalServer, WebGumletDRM };

    static VideoSourceType onlineAVPlayer(const QUrl& url) { return {Kind::OnlineAVPlayer, url, {}}; }
    static VideoSourceType offlineLocalServer(const QString& taskId) {
        return {Kind::OfflineLocalServer, {}, taskId};
    }
    static VideoSourceType webGumletDRM(const QUrl& url) { return {Kind::WebGumletDRM, url, {}}; }

    Kind kind() const { return m_kind; }
    // The media or page address (online and web sources).
    const QUrl& url() const { return m_url; }
    // The download's task id (offline source).
    const QString& taskId() const { return m_taskId; }

    bool operator==(const VideoSourceType& other) const {
        return m_kind == other.m_kind && m_url == other.m_url && m_taskId == other.m_taskId;
    }

private:
    VideoSourceType(Kind kind, QUrl url, QString taskId)
        : m_kind(kind), m_url(std::move(url)), m_taskId(std::move(taskId)) {}

    Kind m_kind;
    QUrl m_url;
    QString m_taskId;
};

Q_DECLARE_METATYPE(VideoSourceType)
