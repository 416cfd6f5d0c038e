#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// One lesson's folder in the downloads folder: the names of the files a download keeps there,
// how they are written and read, and whether they still make a whole copy of what the task
// records. A single file is "video.mp4" (while it arrives, "video.mp4.part"), with the link and
// validator it came with beside it; a stream is its segments, the media playlists, the entry
// playlist "local.m3u8" that names them, the size of every stored file and the link it came
// from. A download replaces what the folder held before: once one kind of copy is complete, the
// files of the other kind go. Holds only the path; safe on any thread.
class DownloadFolder {
public:
    explicit DownloadFolder(QString path) : m_path(std::move(path)) {}
    const QString& path() const { return m_path; }
    QString file(const QString& name) const { return m_path + QLatin1Char('/') + name; }

    static const QString kVideoFile;    // "video.mp4"
    static const QString kPartFile;     // "video.mp4.part", the file while it arrives
    static const QString kFreshFile;    // "video.mp4.new": a whole answer that is not yet
                                        // known to supersede the partial file
    static const QString kEntryPlaylist; // "local.m3u8"

    // The file the player is given, of the copy the folder holds: "local.m3u8" or
    // "video.mp4"; empty when neither is there. Should a folder hold both (left so by an older
    // version), the one written clearly later (a second or more) is the copy, else the stream.
    QString copyFile() const;
    // copyFile() when it is large enough to play: "local.m3u8" larger than 20 bytes,
    // "video.mp4" larger than 1024 bytes; else empty.
    QString playableFile() const;
    bool hasPlayableFile() const { return !playableFile().isEmpty(); }
    // Whether the playable file begins as its kind does: a playlist with "#EXTM3U", a video
    // with the head of a media file (startsLikeMedia).
    bool playableFileLooksRight() const;

    // The first bytes of a media file or a stream segment: an ISO base media box (MP4, fMP4),
    // an MPEG-TS packet, ADTS audio, an ID3 tag or a Matroska header. A web page or
    // any other text is none of these. An MPEG-TS head needs its second sync byte too when
    // `head` is long enough to hold it (kMediaHeadBytes).
    static bool startsLikeMedia(const QByteArray& head);
    static constexpr qint64 kMediaHeadBytes = 189; // two MPEG-TS sync bytes

    enum class State {
        intact,
        missing, // no usable "video.mp4" or "local.m3u8"
        damaged, // a file shorter than recorded, or one the playlists name missing or short
    };
    // The files against the task's recorded total (0: none recorded). A stream is checked
    // along what "local.m3u8" names: each playlist there, each file those list, none shorter
    // than when it was stored; together they hold the total.
    State check(qint64 recordedTotal) const;

    // ---- a single file ----
    // Where a file came from: the link and the validator that a continuation sends.
    // Where a file came from: the link, the validator that a continuation sends (a strong
    // ETag; an older folder may hold a date) and the size of the whole file (-1 when not
    // known). Kept bytes are continued only by an answer with that validator and that size.
    struct Origin {
        QString url;
        QByteArray validator;
        qint64 total = -1;
    };
    std::optional<Origin> partOrigin() const;
    void writePartOrigin(const Origin& origin) const;
    // A stored "video.mp4" with its origin becomes the partial file again, so that a fetch
    // continues after its bytes; true when it did.
    bool reopenStoredFile() const;
    void dropPartial() const;
    // Whether the partial file begins as media does (startsLikeMedia).
    bool partLooksLikeMedia() const;
    // The complete partial file becomes "video.mp4", its origin kept beside it, and the files
    // of a stream stored here before go; empty on success, else why it failed.
    QString storePartial() const;

    // ---- a stream ----
    // Whether the stream files here belong to the stream `identity` names (streamIdentity).
    // When not, they go and the folder is marked as that stream's; a single file kept here
    // stays until the stream is complete (dropSingleFile).
    bool holdsStreamOf(const QByteArray& identity) const;
    void restartAsStreamOf(const QByteArray& identity) const;
    // Records the identity of the stream the folder holds, keeping its files.
    void markAsStreamOf(const QByteArray& identity) const;
    // What makes two playlists the same stream: their entries in order, each with its name
    // relative to the link (without scheme, host and port), its byte range and its duration.
    // A stream whose link moved (another host or port) keeps its identity.
    struct StreamEntry {
        QString fileName;
        QUrl url;
        qint64 rangeOffset = -1;
        qint64 rangeLength = -1;
        double duration = 0;
    };
    static QByteArray streamIdentity(const QUrl& link, const QList<StreamEntry>& entries);
    // The single file and its partial file, once a stream is complete here.
    void dropSingleFile() const;
    // The recorded size of every stored file of the stream (name to bytes); empty when none.
    QHash<QString, qint64> storedSizes() const;
    // Records the present sizes of these files; empty on success, else why it failed.
    QString recordSizes(const QStringList& names) const;
    // The names a local playlist of ours gives, in order and once each: a media playlist's
    // segments and its map, the entry playlist's variants and renditions ("URI=" attributes).
    static QStringList namesIn(const QByteArray& playlist);
    // A name of a file directly in the folder: not empty, ".", "..", nor holding a separator.
    static bool isPlainName(const QString& name);

private:
    State checkStream(qint64 recordedTotal) const;
    QString m_path;
};
