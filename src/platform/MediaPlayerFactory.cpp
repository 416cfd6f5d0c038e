// The media library's entry point (built into libquorvel_media.so, with the audio sinks).
#include "platform/AudioTempo.h"
#include "platform/DecoderThreads.h"
#include "platform/MediaPlayerLibrary.h"
#include "platform/SoupStreamGuard.h"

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
    // Before the first player: its audio sink is then one that keeps the pitch at any speed,
    // and its video decoder starts with few threads.
    AudioTempo::install();
    DecoderThreads::install();
    SoupStreamGuard::install();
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
    // Requests still in flight are cancelled now: libsoup's streams must be guarded by then.
    SoupStreamGuard::install();
    // Without a source the player takes its whole pipeline to NULL at once, which stops the
    // streaming threads (the http source's, the HLS demuxer's downloads) and waits for them.
    player->setSource(QUrl());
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
