#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

// One lesson's folder in the downloads folder: the names of the files a download keeps there,
// how they are written and read, and whether they still make a whole copy of what the task
// records. A single file is "video.mp4" (while it arrives, "video.mp4.part"), with the link and
// validator it came with beside it; a stream is its segments, the media playlists, the entry
// playlist "local.m3u8" that names them, the size of every stored file and the link it came
// from. Holds only the path; safe on any thread.
class DownloadFolder {
public:
    explicit DownloadFolder(QString path) : m_path(std::move(path)) {}
    const QString& path() const { return m_path; }
    QString file(const QString& name) const { return m_path + QLatin1Char('/') + name; }

    static const QString kVideoFile;    // "video.mp4"
    static const QString kPartFile;     // "video.mp4.part", the file while it arrives
    static const QString kEntryPlaylist; // "local.m3u8"

    // "video.mp4" larger than 1024 bytes, else "local.m3u8" larger than 20 bytes.
    bool hasPlayableFile() const;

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
    struct Origin {
        QString url;
        QByteArray validator;
    };
    std::optional<Origin> partOrigin() const;
    void writePartOrigin(const Origin& origin) const;
    // A stored "video.mp4" with its origin becomes the partial file again, so that a fetch
    // continues after its bytes; true when it did.
    bool reopenStoredFile() const;
    void dropPartial() const;
    // The complete partial file becomes "video.mp4", its origin kept beside it; empty on
    // success, else why it failed.
    QString storePartial() const;

    // ---- a stream ----
    // Whether the stream files here came from `source`. When not, every file goes and the
    // folder is marked as that stream's.
    bool holdsStreamOf(const QByteArray& source) const;
    void restartAsStreamOf(const QByteArray& source) const;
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
