#pragma once

#include <QString>

class QObject;

// Qt Multimedia and GStreamer live in a library of their own (libquorvel_media.so), loaded the
// first time a lesson plays in the native player, so that the program starts without them.
// The player it makes is a QMediaPlayer, used from here through its properties, slots and
// signals only, so that nothing on this side links Qt Multimedia.
namespace MediaPlayerLibrary {

// QMediaPlayer's values, as its properties report them.
enum PlaybackState { StoppedState = 0, PlayingState = 1, PausedState = 2 };
enum MediaStatus {
    NoMedia = 0,
    LoadingMedia,
    LoadedMedia,
    StalledMedia,
    BufferingMedia,
    BufferedMedia,
    EndOfMedia,
    InvalidMedia
};
enum Error { NoError = 0, ResourceError, FormatError, NetworkError, AccessDeniedError };

// The library's entry point, found by name: a new player owned by `parent`, with its audio
// output set, captions off and the pitch-keeping audio sinks installed. `log` writes the
// library's log lines.
using LogFunction = void (*)(const QString& emoji, const QString& type, const QString& message);
using CreatePlayerFunction = QObject* (*)(QObject* parent, LogFunction log);
inline constexpr char kCreatePlayerSymbol[] = "quorvelMediaCreatePlayer";
using ReleasePlayerFunction = void (*)(QObject* player);
inline constexpr char kReleasePlayerSymbol[] = "quorvelMediaReleasePlayer";

// The library's file: in lib/quorvel beside the program's bin folder (the build tree has the
// same layout); $QUORVEL_MEDIA_LIBRARY names another.
QString libraryPath();

// A new player from the library, loaded on the first call; null after one log line when the
// library cannot be loaded.
QObject* createPlayer(QObject* parent);

// Takes a player made by createPlayer out of use and destroys it: its pipeline is brought down
// to NULL first, so that the source's and the demuxer's threads have ended before any element
// is freed. Null is ignored.
void releasePlayer(QObject* player);

// GStreamer refuses a seek whose start lies past its stop, and the player's seeks, a change of
// rate included, stop at the media's length; an HLS demuxer that refused one may stall for
// good. So a target past the length is taken to the length, and the rate can be changed only
// while the position lies within the length (an HLS stream's time runs on past the length its
// playlist gives in its last moments).
void seek(QObject* player, qint64 milliseconds);
bool canChangeRate(const QObject* player);

// The player's audio output (a QAudioOutput), or null.
QObject* audioOutput(const QObject* player);

} // namespace MediaPlayerLibrary
