// The media library's entry point (built into libquorvel_media.so, with the audio sinks).
#include "platform/AudioTempo.h"
#include "platform/DecoderThreads.h"
#include "platform/MediaPlayerLibrary.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QMediaPlayer>
#include <QPointer>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

static_assert(int(QMediaPlayer::PausedState) == MediaPlayerLibrary::PausedState);
static_assert(int(QMediaPlayer::PlayingState) == MediaPlayerLibrary::PlayingState);
static_assert(int(QMediaPlayer::InvalidMedia) == MediaPlayerLibrary::InvalidMedia);
static_assert(int(QMediaPlayer::StalledMedia) == MediaPlayerLibrary::StalledMedia);
static_assert(int(QMediaPlayer::LoadedMedia) == MediaPlayerLibrary::LoadedMedia);
static_assert(int(QMediaPlayer::FormatError) == MediaPlayerLibrary::FormatError);

namespace {

#if defined(__GLIBC__)
// The pipeline's streaming and decoding threads allocate their buffers (whole decoded pictures)
// from arenas of their own, which glibc keeps after the threads end: without handing the free
// pages back, every lesson played left several MiB resident for good. They are handed back a
// moment after a lesson closes rather than at once: a lesson opened meanwhile (another picked
// straight away) reuses those pages, where one that has to fault its buffers in anew waits
// about twice as long for its first picture. Never while a player is open: the trim's page
// unmapping stalls every thread of the program.
QTimer* trimTimer(bool make) {
    static QPointer<QTimer> timer;
    if (!timer && make && QCoreApplication::instance()) {
        timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        timer->setInterval(MediaPlayerLibrary::kIdleTrimDelayMs);
        QObject::connect(timer, &QTimer::timeout, [] { malloc_trim(0); });
    }
    return timer;
}
#endif

} // namespace

extern "C" Q_DECL_EXPORT QObject* quorvelMediaCreatePlayer(QObject* parent,
                                                           MediaPlayerLibrary::LogFunction log) {
    AudioTempo::setLog(log);
#if defined(__GLIBC__)
    if (QTimer* trim = trimTimer(false))
        trim->stop();
#endif
    // Before the first player: its audio sink is then one that keeps the pitch at any speed,
    // and its video decoder starts with few threads.
    AudioTempo::install();
    DecoderThreads::install();
    auto* player = new QMediaPlayer(parent);
    player->setAudioOutput(new QAudioOutput(player));
    // Captions off, also when the tracks become known later.
    player->setActiveSubtitleTrack(-1);
    QObject::connect(player, &QMediaPlayer::tracksChanged, player,
                     [player] { player->setActiveSubtitleTrack(-1); });
    return player;
}

extern "C" Q_DECL_EXPORT void quorvelMediaReleasePlayer(QObject* object) {
    auto* player = qobject_cast<QMediaPlayer*>(object);
    if (!player) {
        delete object;
        return;
    }
    // Its owner may be on its way out too: from here on the player goes by itself.
    player->setParent(nullptr);
    // Without a source the player takes its whole pipeline to NULL at once, which stops the
    // streaming threads (the http source's, the HLS demuxer's downloads) and waits for them.
    player->setSource(QUrl());
#if defined(__GLIBC__)
    if (QTimer* trim = trimTimer(true))
        trim->start();
#endif
    // The picture sink stays in the stopped pipeline until the surface lets it go (the surface
    // gone, or showing another player): a surface that leaves its window makes its sink anew,
    // and only a sink still in a pipeline is taken back to NULL when it is let go; one made
    // after the player was gone would be disposed half-started.
    auto destroyWhenDetached = [player] {
        if (!player->videoSink())
            player->deleteLater();
    };
    QObject::connect(player, &QMediaPlayer::videoOutputChanged, player, destroyWhenDetached);
    destroyWhenDetached();
}
