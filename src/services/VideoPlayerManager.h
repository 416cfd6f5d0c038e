#pragma once

#include "models/CourseModel.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

class QQmlEngine;
class QJSEngine;

// The one lesson being played, process-wide. The shell lays the player over the window while
// a lesson is held; the player's close action takes it out again. Main thread only.
class VideoPlayerManager : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY playingVideoChanged)
    Q_PROPERTY(QString playingTitle READ playingTitle NOTIFY playingVideoChanged)
    Q_PROPERTY(QString playingId READ playingId NOTIFY playingVideoChanged)
    Q_PROPERTY(QString playingVideoUrl READ playingVideoUrl NOTIFY playingVideoChanged)

public:
    static VideoPlayerManager& shared();
    static VideoPlayerManager* create(QQmlEngine*, QJSEngine*);

    const std::optional<VideoItem>& playingVideo() const { return m_playingVideo; }
    bool isPlaying() const { return m_playingVideo.has_value(); }
    QString playingTitle() const;
    QString playingId() const;
    QString playingVideoUrl() const;

    // Holds the lesson, replacing whatever was held.
    void play(const VideoItem& video);
    // Lets go of the lesson (also when none is held).
    Q_INVOKABLE void stop();

signals:
    // Emitted on every assignment of playingVideo.
    void playingVideoChanged();

private:
    VideoPlayerManager() = default;
    void warmUpAfterNextFrame();

    std::optional<VideoItem> m_playingVideo;
};
