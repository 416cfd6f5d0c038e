// The media library's entry point (built into libquorvel_media.so, with the audio sinks).
#include "platform/AudioTempo.h"
#include "platform/MediaPlayerLibrary.h"

#include <QAudioOutput>
#include <QMediaPlayer>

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
    return player;
}
