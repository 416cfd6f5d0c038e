#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

// Reading remote HLS playlists and writing the local ones a download keeps. Pure functions.
namespace HlsPlaylist {

struct ByteRange {
    qint64 offset = 0;
    qint64 length = 0;
};

struct Segment {
    QUrl url;                           // absolute
    double duration = 5.0;              // seconds
    std::optional<ByteRange> byteRange; // "#EXT-X-BYTERANGE"
};

struct Map {
    QUrl url;
    std::optional<ByteRange> byteRange;
};

struct Variant {
    QUrl url;
    qint64 bandwidth = 0;
    QString audioGroup;
};

struct AudioRendition {
    QString groupId;
    QUrl url; // empty when the audio is muxed into the variant
    bool isDefault = false;
};

struct Media {
    // A master playlist names variants; a media playlist lists segments.
    bool isMaster = false;
    QList<Variant> variants;
    QList<AudioRendition> audio;
    QList<Segment> segments;
    std::optional<Map> map; // the first "#EXT-X-MAP"
    // The method of the first "#EXT-X-KEY" whose method is not NONE; empty when there is none.
    QString encryptionMethod;
    // Neither segments nor variants: the first address line, for a nested playlist.
    std::optional<QUrl> nested;
};

// Lines split at LF, CR and the other Unicode line separators (a CR LF pair gives an empty
// line between, which is skipped).
QStringList splitLines(const QString& text);
// A duration text: a plain decimal number, finite and not negative, nothing around it.
std::optional<double> readDuration(const QString& text);
Media read(const QString& text, const QUrl& playlistUrl);

// The highest BANDWIDTH (the first of equals); none when there are no variants.
std::optional<Variant> bestVariant(const Media& master);
// The rendition of the variant's audio group with a URI (the default one first).
std::optional<AudioRendition> audioFor(const Media& master, const Variant& variant);

// The shortest decimal text that reads back as the same double, always with a fraction.
QString formatDuration(double seconds);

struct LocalEntry {
    QString fileName;
    double duration = 0;
};
// "video.m3u8" / "audio.m3u8": LF line ends; the target duration is the ceiling of the longest
// entry; a map file, when there is one, is named with "#EXT-X-MAP".
QByteArray mediaPlaylist(const QList<LocalEntry>& entries, const QString& mapFileName = {});
// "local.m3u8": the one fixed variant "video.m3u8"; with a separate audio playlist, an audio
// rendition "audio.m3u8" joins it.
QByteArray entryPlaylist(bool separateAudio);

} // namespace HlsPlaylist
