/*
 * Keeps one folder's download on disk and judges what it holds, keeping no state beyond the path,
 * so every call reads the files afresh. A single file arrives as "video.mp4.part" with its origin
 * written by writePartOrigin; storePartial renames both into place and clears stream files, and
 * reopenStoredFile turns the stored file back into a partial one so a fetch can continue. A stream
 * is tied to a source by the identity bytes in ".stream_source", and recordSizes notes each file's
 * size. check and checkStream later compare those sizes, and the recorded total, against the files
 * that are really there.
 */
#include "services/DownloadFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The origin of the partial file as a JSON object with "url", "validator" and an optional "total";
// partOrigin reads it and writePartOrigin writes it.
const QString kPartOriginFile = QStringLiteral(".video.mp4.part.json");
// The origin of the stored "video.mp4", kept after it was completed so that a copy found short
// later continues with a range instead of starting over.
const QString kStoredOriginFile = QStringLiteral(".video.mp4.json");
// Holds the bytes of streamIdentity; holdsStreamOf compares them byte for byte.
const QString kSourceFile = QStringLiteral(".stream_source");
// A JSON object from file name to byte count, written by recordSizes and read by storedSizes.
const QString kSizesFile = QStringLiteral(".segment_sizes.json");

// An empty result means either no readable file or an empty one; only `ok` tells the two apart.
QByteArray readAll(const QString& path, bool* ok = nullptr) {
    QFile f(path);
    const bool opened = f.open(QIODevice::ReadOnly);
    if (ok)
        *ok = opened;
    return opened ? f.readAll() : QByteArray();
}

// QSaveFile writes to a temporary file and commit() renames it over `path`, so readers see the old
// or the new content whole; a short write also counts as failure, and an uncommitted QSaveFile
// discards its temporary file.
QString writeWhole(const QString& path, const QByteArray& bytes) {
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        return out.errorString();
    return {};
}

} // namespace

const QString DownloadFolder::kVideoFile = QStringLiteral("video.mp4");
const QString DownloadFolder::kPartFile = QStringLiteral("video.mp4.part");
const QString DownloadFolder::kFreshFile = QStringLiteral("video.mp4.new");
const QString DownloadFolder::kEntryPlaylist = QStringLiteral("local.m3u8");

// Rejects names that would point outside the folder or at the folder itself; a NUL would cut the
// path short at the system call.
bool DownloadFolder::isPlainName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QChar(0));
}

// Worked case: "local.m3u8" written at t and "video.mp4" at t+800 ms gives 800 < 1000, so the
// playlist wins; at t+1500 ms the video wins; an older video gives a negative difference and also
// yields the playlist.
QString DownloadFolder::copyFile() const {
    const QFileInfo mp4(file(kVideoFile));
    const QFileInfo local(file(kEntryPlaylist));
    if (mp4.isFile() && local.isFile())
        return local.lastModified().msecsTo(mp4.lastModified()) >= 1000 ? kVideoFile
                                                                         : kEntryPlaylist;
    if (local.isFile())
        return kEntryPlaylist;
    return mp4.isFile() ? kVideoFile : QString();
}

// An empty name gets size 0, which never passes either threshold; the thresholds are strict, so a
// "video.mp4" of exactly 1024 bytes is not playable.
QString DownloadFolder::playableFile() const {
    const QString name = copyFile();
    const qint64 size = name.isEmpty() ? 0 : QFileInfo(file(name)).size();
    return size > (name == kVideoFile ? 1024 : 20) ? name : QString();
}

bool DownloadFolder::startsLikeMedia(const QByteArray& head) {
    // Reads bytes as unsigned so comparisons against 0x47, 0xFF and the like hold for values above
    // 0x7F.
    const auto byte = [&head](qsizetype i) { return quint8(head.at(i)); };
    if (head.size() >= 8) {
        // An ISO base media file (MP4, an fMP4 segment or its init segment) opens with a box.
        static const QList<QByteArray> boxes{"ftyp", "styp", "moov", "moof", "mdat", "free",
                                             "skip", "wide", "pdin", "sidx", "emsg", "prft"};
        // The box size is big-endian: 00 00 00 20 followed by "ftyp" gives 32 and passes. Size 1
        // (a 64-bit size follows) and any size of 8 or more are accepted; 0 and 2 to 7 are not.
        const quint32 size = (quint32(byte(0)) << 24) | (quint32(byte(1)) << 16) |
                             (quint32(byte(2)) << 8) | quint32(byte(3));
        if ((size == 1 || size >= 8) && boxes.contains(head.mid(4, 4)))
            return true;
    }
    // With fewer than 189 bytes one sync byte is enough; with more, the byte at offset 188, where
    // the second 188-byte packet begins, must be 0x47 as well.
    if (head.size() >= 1 && byte(0) == 0x47) // MPEG-TS, packets of 188 bytes
        return head.size() < kMediaHeadBytes || byte(188) == 0x47;
    if (head.size() >= 3 && head.startsWith("ID3")) // packed audio with its timestamp tag
        return true;
    // The mask 0xF6 keeps the last four syncword bits and the two layer bits, which must be 1111
    // and 00; the version and protection bits may be anything, so 0xF1 and 0xF9 both pass.
    if (head.size() >= 2 && byte(0) == 0xFF && (byte(1) & 0xF6) == 0xF0) // ADTS (AAC)
        return true;
    return head.size() >= 4 && head.startsWith("\x1A\x45\xDF\xA3"); // Matroska, WebM
}

bool DownloadFolder::playableFileLooksRight() const {
    const QString name = playableFile();
    QFile f(file(name));
    // The empty-name test comes first, so no open is tried on the bare folder path.
    if (name.isEmpty() || !f.open(QIODevice::ReadOnly))
        return false;
    if (name == kEntryPlaylist)
        return f.read(7) == "#EXTM3U";
    return startsLikeMedia(f.read(kMediaHeadBytes));
}

// A recorded total of 0 passes any size; for "video.mp4" only its size counts, so a file of 4999
// bytes against a total of 5000 is damaged.
DownloadFolder::State DownloadFolder::check(qint64 recordedTotal) const {
    const QString playable = playableFile();
    if (playable.isEmpty())
        return State::missing;
    if (playable == kEntryPlaylist)
        return checkStream(recordedTotal);
    return QFileInfo(file(kVideoFile)).size() >= recordedTotal ? State::intact : State::damaged;
}

DownloadFolder::State DownloadFolder::checkStream(qint64 recordedTotal) const {
    // Every playlist the entry playlist names, every file those list.
    bool ok = false;
    // Checks two levels: the entry playlist names media playlists, and each of those names
    // segments and maps. A file read but naming nothing is damaged too.
    const QStringList playlists = namesIn(readAll(file(kEntryPlaylist), &ok));
    if (!ok || playlists.isEmpty())
        return State::damaged;
    QStringList names;
    for (const QString& playlist : playlists) {
        if (!isPlainName(playlist))
            return State::damaged;
        const QByteArray text = readAll(file(playlist), &ok);
        const QStringList listed = namesIn(text);
        if (!ok || listed.isEmpty())
            return State::damaged;
        // A name listed by several playlists, such as a shared init segment, is checked and
        // counted once.
        for (const QString& name : listed)
            if (!names.contains(name))
                names.append(name);
    }
    const QHash<QString, qint64> stored = storedSizes();
    qint64 total = 0;
    for (const QString& name : std::as_const(names)) {
        if (!isPlainName(name))
            return State::damaged;
        const QFileInfo f(file(name));
        // A name without a recorded size defaults to 0, so for it only presence and a non-zero
        // size are required.
        if (!f.isFile() || f.size() <= 0 || f.size() < stored.value(name, 0))
            return State::damaged;
        total += f.size();
    }
    return total >= recordedTotal ? State::intact : State::damaged;
}

// For a tag line only the first URI="..." value counts: #EXT-X-MAP:URI="init.mp4" gives
// "init.mp4", while #EXTINF:4.0, gives nothing. Any other line is taken whole, blank lines drop
// out, and names are not vetted here; callers apply isPlainName.
QStringList DownloadFolder::namesIn(const QByteArray& playlist) {
    QStringList names;
    const QString text = QString::fromUtf8(playlist);
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        QString name;
        if (line.startsWith(QLatin1Char('#'))) {
            const qsizetype at = line.indexOf(QLatin1String("URI=\""));
            if (at < 0)
                continue;
            name = line.mid(at + 5);
            const qsizetype end = name.indexOf(QLatin1Char('"'));
            if (end < 0)
                continue;
            name.truncate(end);
        } else {
            name = line;
        }
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    return names;
}

// ---- a single file ----

std::optional<DownloadFolder::Origin> DownloadFolder::partOrigin() const {
    // Only a missing or unreadable file gives none; content that is not a JSON object still yields
    // an Origin with empty url and validator and total -1.
    bool ok = false;
    const QJsonObject o = QJsonDocument::fromJson(readAll(file(kPartOriginFile), &ok)).object();
    if (!ok)
        return std::nullopt;
    // JSON numbers are doubles, which hold byte counts exactly up to 2^53.
    const QJsonValue total = o.value(QStringLiteral("total"));
    return Origin{o.value(QStringLiteral("url")).toString(),
                  o.value(QStringLiteral("validator")).toString().toLatin1(),
                  total.isDouble() ? qint64(total.toDouble()) : -1};
}

void DownloadFolder::writePartOrigin(const Origin& origin) const {
    QJsonObject o{{QStringLiteral("url"), origin.url},
                  {QStringLiteral("validator"), QString::fromLatin1(origin.validator)}};
    // Leaving "total" out is how an unknown size is stored; partOrigin reads its absence back as
    // -1.
    if (origin.total >= 0)
        o.insert(QStringLiteral("total"), double(origin.total));
    writeWhole(file(kPartOriginFile), QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Runs only when no partial file exists, "video.mp4" is non-empty and its stored origin is
// present.
bool DownloadFolder::reopenStoredFile() const {
    if (QFileInfo::exists(file(kPartFile)) || QFileInfo(file(kVideoFile)).size() <= 0 ||
        !QFileInfo::exists(file(kStoredOriginFile)))
        return false;
    // QFile::rename does not overwrite an existing target, so a leftover partial origin is removed
    // first.
    QFile::remove(file(kPartOriginFile));
    return QFile::rename(file(kStoredOriginFile), file(kPartOriginFile)) &&
           QFile::rename(file(kVideoFile), file(kPartFile));
}

// Only the in-progress files go; a stored "video.mp4" and its origin stay.
void DownloadFolder::dropPartial() const {
    QFile::remove(file(kPartFile));
    QFile::remove(file(kPartOriginFile));
    QFile::remove(file(kFreshFile));
}

bool DownloadFolder::partLooksLikeMedia() const {
    QFile f(file(kPartFile));
    return f.open(QIODevice::ReadOnly) && startsLikeMedia(f.read(kMediaHeadBytes));
}

namespace {

// The files of a single-file copy, which a stream's files never are.
bool isSingleFileName(const QString& name) {
    return name == DownloadFolder::kVideoFile || name == DownloadFolder::kPartFile ||
           name == DownloadFolder::kFreshFile || name == kPartOriginFile ||
           name == kStoredOriginFile;
}

} // namespace

// QDir::Hidden is needed because both origin files begin with a dot; this also deletes "video.mp4"
// itself.
void DownloadFolder::dropSingleFile() const {
    for (const QString& name : QDir(m_path).entryList(QDir::Files | QDir::Hidden))
        if (isSingleFileName(name))
            QFile::remove(file(name));
}

// std::rename is used because QFile::rename refuses an existing target, and errno is read right
// after the failing call, before anything can change it.
QString DownloadFolder::storePartial() const {
    // rename(2) replaces an earlier file in one step: "video.mp4" is never partial.
    if (std::rename(QFile::encodeName(file(kPartFile)).constData(),
                    QFile::encodeName(file(kVideoFile)).constData()) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    // Cleared first because the QFile::rename below will not replace it.
    QFile::remove(file(kStoredOriginFile));
    // If the origin cannot be moved, it is dropped so that no partial origin outlives its partial
    // file.
    if (!QFile::rename(file(kPartOriginFile), file(kStoredOriginFile)))
        QFile::remove(file(kPartOriginFile));
    // The file is the copy now: a stream kept here before is not.
    for (const QString& name : QDir(m_path).entryList(QDir::Files | QDir::Hidden))
        if (!isSingleFileName(name))
            QFile::remove(file(name));
    return {};
}

// ---- a stream ----

bool DownloadFolder::holdsStreamOf(const QByteArray& identity) const {
    // A missing or unreadable file never matches.
    bool ok = false;
    const QByteArray stored = readAll(file(kSourceFile), &ok);
    return ok && stored == identity;
}

void DownloadFolder::restartAsStreamOf(const QByteArray& identity) const {
    // Listing is taken before the new source is written, and the old ".stream_source" and
    // ".segment_sizes.json" fall in the sweep as well.
    const QStringList old = QDir(m_path).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : old)
        if (!isSingleFileName(name))
            QFile::remove(file(name));
    writeWhole(file(kSourceFile), identity);
}

// Unlike restartAsStreamOf, it leaves every file in place and only replaces the identity.
void DownloadFolder::markAsStreamOf(const QByteArray& identity) const {
    writeWhole(file(kSourceFile), identity);
}

QByteArray DownloadFolder::streamIdentity(const QUrl& link, const QList<StreamEntry>& entries) {
    // A name beside or below the link's folder is given relative to it; any other by its path.
    const QString linkPath = link.path(QUrl::FullyEncoded);
    // Worked case: link path "/a/b/master.m3u8" gives base "/a/b/"; an entry at "/a/b/v1/seg.ts"
    // on the same scheme, host and port becomes "v1/seg.ts", while one on another host keeps the
    // full path.
    const QString base = linkPath.left(linkPath.lastIndexOf(QLatin1Char('/')) + 1);
    const auto sameOrigin = [&link](const QUrl& url) {
        return url.scheme() == link.scheme() && url.host() == link.host() &&
               url.port() == link.port();
    };
    QJsonArray list;
    for (const StreamEntry& e : entries) {
        QString name = e.url.path(QUrl::FullyEncoded);
        if (sameOrigin(e.url) && name.startsWith(base))
            name = name.mid(base.size());
        if (e.url.hasQuery())
            name += QLatin1Char('?') + e.url.query(QUrl::FullyEncoded);
        // Each entry becomes a five-element array in a fixed order, and the compact JSON of the
        // whole list gives equal bytes for equal entries, which is what holdsStreamOf compares.
        list.append(QJsonArray{e.fileName, name, double(e.rangeOffset), double(e.rangeLength),
                               e.duration});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("stream"), list}})
        .toJson(QJsonDocument::Compact);
}

// A missing or malformed file gives an empty hash; non-numeric values are skipped.
QHash<QString, qint64> DownloadFolder::storedSizes() const {
    QHash<QString, qint64> sizes;
    bool ok = false;
    const QJsonObject o = QJsonDocument::fromJson(readAll(file(kSizesFile), &ok)).object();
    for (auto it = o.constBegin(); it != o.constEnd(); ++it)
        if (it.value().isDouble())
            sizes.insert(it.key(), qint64(it.value().toDouble()));
    return sizes;
}

// Sizes are taken as the files stand at this call; a name with no file is recorded as 0.
QString DownloadFolder::recordSizes(const QStringList& names) const {
    QJsonObject sizes;
    for (const QString& name : names)
        sizes.insert(name, double(QFileInfo(file(name)).size()));
    return writeWhole(file(kSizesFile), QJsonDocument(sizes).toJson(QJsonDocument::Compact));
}
