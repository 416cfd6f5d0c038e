#include "services/VideoPlayerManager.h"

#include "platform/Log.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace {
const QString kType = QStringLiteral("VideoPlayerManager");
}

VideoPlayerManager& VideoPlayerManager::shared() {
    // Never destroyed: QML engines hold it with C++ ownership until the process ends.
    static VideoPlayerManager* instance = new VideoPlayerManager();
    return *instance;
}

VideoPlayerManager* VideoPlayerManager::create(QQmlEngine*, QJSEngine*) {
    VideoPlayerManager* instance = &shared();
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

QString VideoPlayerManager::playingTitle() const {
    return m_playingVideo ? m_playingVideo->title() : QString();
}

QString VideoPlayerManager::playingId() const {
    return m_playingVideo ? m_playingVideo->id() : QString();
}

void VideoPlayerManager::play(const VideoItem& video) {
    Log::line(QStringLiteral("🎬"), kType,
              QStringLiteral("Playing video: ") + video.title() + QStringLiteral(" (ID: ") +
                  video.id() + QStringLiteral(")"));
    m_playingVideo = video;
    emit playingVideoChanged();
}

void VideoPlayerManager::stop() {
    Log::line(QStringLiteral("🛑"), kType, QStringLiteral("Stopping video playback"));
    m_playingVideo.reset();
    emit playingVideoChanged();
}
