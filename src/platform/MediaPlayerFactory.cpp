// The media library's entry point (built into libquorvel_media.so, with the audio sinks).
#include "platform/AudioTempo.h"
#include "platform/MediaPlayerLibrary.h"

#include <QAudioOutput>
#include <QMediaPlayer>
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

extern "C" Q_DECL_EXPORT QObject* quorvelMediaCreatePlayer(QObject* parent,
                                                           MediaPlayerLibrary::LogFunction log) {
    AudioTempo::setLog(log);
    // Before the first player: its audio sink is then one that keeps the pitch at any speed.
    AudioTempo::install();
    auto* player = new QMediaPlayer(parent);
    player->setAudioOutput(new QAudioOutput(player));
    // Captions off, also when the tracks become known later.
    player->setActiveSubtitleTrack(-1);
    QObject::connect(player, &QMediaPlayer::tracksChanged, player,
                     [player] { player->setActiveSubtitleTrack(-1); });
#if defined(__GLIBC__)
    // The pipeline's streaming and decoding threads allocate their buffers (whole decoded
    // pictures) from arenas of their own, which glibc keeps after the threads end: without
    // handing the free pages back, every lesson played left several MiB resident for good.
    // The player disconnects its own signals as it goes, so a child of its own tells when it
    // is gone, pipeline and all.
    QObject::connect(new QObject(player), &QObject::destroyed, [] {
        QTimer::singleShot(0, [] { malloc_trim(0); });
    });
#endif
    return player;
}
