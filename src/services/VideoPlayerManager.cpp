#include "services/VideoPlayerManager.h"

#include "platform/Log.h"
#include "platform/MediaWarmUp.h"

#include <QGuiApplication>
#include <QJSEngine>
#include <QQmlEngine>
#include <QQuickWindow>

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
    instance->warmUpAfterNextFrame();
    return instance;
}

// The shell is what asks for the manager, so the student is signed in and lessons are near;
// the sign-in screen never pays for the media stack. Once the window's next frame is on the
// screen the media stack is warmed on a thread of its own.
void VideoPlayerManager::warmUpAfterNextFrame() {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (auto* quick = qobject_cast<QQuickWindow*>(window); quick && quick->isVisible()) {
            connect(quick, &QQuickWindow::frameSwapped, this, &MediaWarmUp::start,
                    static_cast<Qt::ConnectionType>(Qt::QueuedConnection |
                                                    Qt::SingleShotConnection));
            quick->update();
            return;
        }
    }
    MediaWarmUp::start();
}

QString VideoPlayerManager::playingTitle() const {
    return m_playingVideo ? m_playingVideo->title() : QString();
}

QString VideoPlayerManager::playingVideoUrl() const {
    return m_playingVideo ? m_playingVideo->videoUrl() : QString();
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
