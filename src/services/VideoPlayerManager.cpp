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
// screen the media stack is warmed on a thread of its own. A kept session makes the shell while
// the window is still hidden: the warm-up then waits for the window's first frame, which would
// otherwise share the machine with loading the whole media stack.
void VideoPlayerManager::warmUpAfterNextFrame() {
    QQuickWindow* target = nullptr;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (!quick)
            continue;
        if (quick->isVisible()) {
            target = quick;
            break;
        }
        if (!target)
            target = quick;
    }
    if (!target) {
        MediaWarmUp::start();
        return;
    }
    connect(target, &QQuickWindow::frameSwapped, this, &MediaWarmUp::start,
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    if (target->isVisible())
        target->update();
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
