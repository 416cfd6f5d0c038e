/*
 * Downloads one HLS stream into a folder on its own thread. It reads the playlist, follows master
 * and nested playlists to a media playlist, and adds a separate audio rendition when the best
 * variant names one. It then lists the init sections and segments as Items. It matches the folder
 * to the stream's identity, fetches every segment not already stored through a .part file with
 * retries, and reports progress after each one. Finally it records the stored sizes, writes the
 * local playlists and emits succeeded. Every signal carries the generation given at construction.
 * m_cancel and m_pause are read between steps, and a cancel ends the run without any signal.
 */
#include "services/HlsDownloadWorker.h"

#include "platform/Log.h"
#include "services/DownloadFolder.h"
#include "services/FileFetch.h"
#include "services/HlsPlaylist.h"
#include "services/VideoDownloadService.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTimer>
#include <functional>

namespace {

const QString kType = QStringLiteral("VideoDownloadService");
// Each segment gets up to three fetches, with a growing pause between them.
constexpr int kTries = 3;
// Playlists below the top one may be followed at most three levels deep.
constexpr int kMaxDepth = 3;

// One file of the local copy. isMap marks an init section. The audio flag decides which local
// playlist lists the file.
struct Item {
    QUrl url;
    std::optional<HlsPlaylist::ByteRange> range;
    QString fileName;
    double duration = 0;
    bool audio = false;
    bool isMap = false;
};

enum class Stop { none, paused, cancelled };

} // namespace

HlsDownloadWorker::HlsDownloadWorker(QString id, QString folder, QUrl url, quint64 generation,
                                     int stallMs, int retryDelayMs, QObject* parent)
    : QThread(parent)
    , m_id(std::move(id))
    , m_folder(std::move(folder))
    , m_url(std::move(url))
    , m_generation(generation)
    , m_stallMs(stallMs)
    , m_retryDelayMs(retryDelayMs) {}

// Asks a running download to stop and then blocks until run() has returned.
HlsDownloadWorker::~HlsDownloadWorker() {
    m_cancel = true;
    wait();
}

void HlsDownloadWorker::run() {
    QNetworkAccessManager network;
    // The generation is copied once, so every signal of this run carries the same value.
    const quint64 gen = m_generation;

    // Runs one fetch to its end; a cancel aborts it within a few milliseconds.
    auto fetch = [&](FileFetch::Options options) {
        // The worker's stall limit replaces whatever the caller set.
        options.stallMs = m_stallMs;
        FileFetch f(&network, options);
        QEventLoop loop;
        QObject::connect(&f, &FileFetch::finished, &loop, &QEventLoop::quit);
        QTimer poll;
        poll.setInterval(25);
        QObject::connect(&poll, &QTimer::timeout, &f, [&] {
            if (m_cancel)
                f.abort();
        });
        poll.start();
        f.start();
        // A fetch that already finished inside start() has emitted finished before the loop could
        // hear it. Entering the loop then would wait forever.
        if (!f.isFinished())
            loop.exec();
        return f.result();
    };
    // Sleeps in 25 ms steps so a cancel cuts the wait short. For example, 1000 ms is at most 40
    // steps.
    auto pauseFor = [&](int ms) {
        for (int waited = 0; waited < ms && !m_cancel; waited += 25)
            QThread::msleep(25);
    };

    QDir().mkpath(m_folder);

    // The playlists: follow master and nested playlists down to media playlists.
    bool notAPlaylist = false;
    // Returns false for a failed fetch, for a body that is not valid UTF-8 and for a body that is
    // not a playlist. Only the last case sets notAPlaylist.
    auto fetchPlaylist = [&](const QUrl& url, HlsPlaylist::Media* out) -> bool {
        FileFetch::Options o;
        o.url = url;
        const FileFetch::Result r = fetch(o);
        if (r.outcome != FileFetch::Outcome::ok)
            return false;
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(r.body);
        if (decoder.hasError())
            return false;
        // A playlist opens with its tag; anything else (a web page in its place) is none.
        if (!text.trimmed().startsWith(QLatin1String("#EXTM3U"))) {
            notAPlaylist = true;
            return false;
        }
        *out = HlsPlaylist::read(text, url);
        return true;
    };
    // Logs the detail line and emits failed with the message meant for the user.
    auto failWith = [&](const QString& logLine, const QString& message) {
        Log::line(QStringLiteral("❌"), kType, logLine);
        emit failed(gen, message);
    };
    const QString fetchFailedText = QStringLiteral("فشل جلب قائمة m3u8 البث");
    const QString noSegmentsText = QStringLiteral("لم يتم العثور على أجزاء الفيديو داخل ملف m3u8");
    // The notAPlaylist flag chooses between the not-media message and the fetch-failure message.
    auto failPlaylist = [&] {
        if (notAPlaylist)
            failWith(QStringLiteral("The playlist's address answers with something that is not a "
                                    "playlist (a web page?)"),
                     VideoDownloadService::kNotMediaMessage);
        else
            failWith(QStringLiteral("Could not fetch m3u8 playlist"), fetchFailedText);
    };
    const QString encryptedText =
        QStringLiteral("هذا البث مشفّر ولا يمكن تشغيله دون اتصال، لذا لا يمكن تنزيله");

    // Follows `media` (read from `url`) down to a media playlist; nesting counts as depth.
    std::function<std::optional<HlsPlaylist::Media>(const HlsPlaylist::Media&, int)> resolve;
    auto mediaAt = [&](const QUrl& url, int depth) -> std::optional<HlsPlaylist::Media> {
        Log::line(QStringLiteral("📥"), kType,
                  QStringLiteral("Downloading HLS stream from: ") + url.toString());
        HlsPlaylist::Media media;
        if (!fetchPlaylist(url, &media)) {
            // A fetch that failed because of a cancel ends quietly, without a failed signal.
            if (!m_cancel)
                failPlaylist();
            return std::nullopt;
        }
        return resolve(media, depth);
    };
    // The checks run in this order: cancel, encryption, playlist with segments, next playlist to
    // follow. An encrypted playlist fails even when it has segments.
    resolve = [&](const HlsPlaylist::Media& media, int depth) -> std::optional<HlsPlaylist::Media> {
        if (m_cancel)
            return std::nullopt;
        if (!media.encryptionMethod.isEmpty()) {
            failWith(QStringLiteral("Encrypted HLS stream (METHOD=") + media.encryptionMethod +
                         QStringLiteral(") cannot be kept for offline playback"),
                     encryptedText);
            return std::nullopt;
        }
        if (!media.segments.isEmpty())
            return media;
        std::optional<QUrl> next = media.nested;
        // A master's best variant takes precedence over a nested link.
        if (media.isMaster)
            if (const auto best = HlsPlaylist::bestVariant(media))
                next = best->url;
        if (!next) {
            failWith(QStringLiteral("No TS segments found in m3u8"), noSegmentsText);
            return std::nullopt;
        }
        // The top playlist is depth 0. At most three playlists are fetched below it, and the third
        // still holding no segments fails.
        if (depth >= kMaxDepth) {
            failWith(QStringLiteral("Playlists nested deeper than 3 levels"), noSegmentsText);
            return std::nullopt;
        }
        return mediaAt(*next, depth + 1);
    };

    HlsPlaylist::Media top;
    if (!fetchPlaylist(m_url, &top)) {
        if (!m_cancel)
            failPlaylist();
        return;
    }
    const std::optional<HlsPlaylist::Media> video = resolve(top, 0);
    if (!video)
        return;
    // A master's best variant may take its audio from a separate rendition.
    std::optional<HlsPlaylist::Media> audio;
    if (top.isMaster)
        if (const auto best = HlsPlaylist::bestVariant(top))
            if (const auto rendition = HlsPlaylist::audioFor(top, *best)) {
                // The audio rendition is read from the same best variant, starting at depth 1. A
                // failure there ends the run, and resolve has already reported it.
                audio = mediaAt(rendition->url, 1);
                if (!audio)
                    return;
            }
    if (m_cancel)
        return;

    QList<Item> items;
    // File names follow the order of the playlist. For example, a video with an init section and
    // two segments gives "init.mp4", "segment_0.mp4" and "segment_1.mp4", and an audio copy of it
    // gives the same names with "audio_" in front.
    auto addMedia = [&](const HlsPlaylist::Media& media, bool isAudio) {
        const QString prefix = isAudio ? QStringLiteral("audio_") : QString();
        if (media.map)
            items.append({media.map->url, media.map->byteRange, prefix + QStringLiteral("init.mp4"),
                          0, isAudio, true});
        for (qsizetype i = 0; i < media.segments.size(); ++i) {
            const auto& s = media.segments[i];
            items.append({s.url, s.byteRange,
                          prefix + QStringLiteral("segment_") + QString::number(i) +
                              QStringLiteral(".mp4"),
                          s.duration, isAudio, false});
        }
    };
    addMedia(*video, false);
    if (audio)
        addMedia(*audio, true);

    // Segments of another stream in this folder are not this stream's: start the folder over.
    // The same stream from a moved link (another host or port) keeps what it stored.
    const DownloadFolder folder(m_folder);
    {
        QList<DownloadFolder::StreamEntry> entries;
        for (const Item& item : std::as_const(items))
            entries.append({item.fileName, item.url, item.range ? item.range->offset : -1,
                            item.range ? item.range->length : -1, item.duration});
        const QByteArray identity = DownloadFolder::streamIdentity(m_url, entries);
        // A folder recorded under the raw link is relabelled with the identity and keeps its
        // files.
        if (folder.holdsStreamOf(m_url.toEncoded())) // recorded by its link before
            folder.markAsStreamOf(identity);
        else if (!folder.holdsStreamOf(identity))
            folder.restartAsStreamOf(identity);
    }

    // A file stored before is kept only at the size it was stored with. A finished copy that
    // recorded no sizes cannot tell a short segment: it is fetched again whole.
    const QHash<QString, qint64> recorded = folder.storedSizes();
    // Stored files are trusted when sizes were recorded, or when no entry playlist exists yet (an
    // unfinished run).
    const bool trustStored =
        !recorded.isEmpty() || !QFileInfo::exists(folder.file(DownloadFolder::kEntryPlaylist));

    const qint64 n = items.size();
    qint64 stored = 0;
    for (qint64 i = 0; i < n; ++i) {
        const Item& item = items[i];
        const QString path = m_folder + QLatin1Char('/') + item.fileName;
        const QFileInfo existing(path);
        const auto wanted = recorded.constFind(item.fileName);
        // A file is kept when it is non-empty and either has no recorded size or has exactly the
        // recorded size. Otherwise it is fetched again.
        if (trustStored && existing.exists() && existing.size() > 0 &&
            (wanted == recorded.constEnd() || existing.size() == wanted.value())) {
            stored += existing.size();
        } else {
            const QString part = path + QStringLiteral(".part");
            FileFetch::Result r;
            for (int attempt = 1; attempt <= kTries && !m_cancel; ++attempt) {
                FileFetch::Options o;
                o.url = item.url;
                o.filePath = part;
                o.range = item.range;
                o.mediaOnly = true;
                r = fetch(o);
                // Success needs at least one byte. An empty answer is retried with the error text
                // "empty segment".
                if (r.outcome == FileFetch::Outcome::ok && r.fileBytes > 0)
                    break;
                if (r.outcome == FileFetch::Outcome::notMedia)
                    break; // a page in its place: no try gives another answer
                if (r.outcome == FileFetch::Outcome::ok)
                    r.errorText = QStringLiteral("empty segment");
                // A write error or a cancel is not retried, because another try would not help.
                if (r.outcome == FileFetch::Outcome::writeError || m_cancel)
                    break;
                Log::line(QStringLiteral("⚠️"), kType,
                          QStringLiteral("Segment %1 of %2 failed (try %3 of %4): %5")
                              .arg(i + 1)
                              .arg(n)
                              .arg(attempt)
                              .arg(kTries)
                              .arg(r.errorText));
                if (attempt < kTries)
                    pauseFor(m_retryDelayMs << (attempt - 1));
            }
            // A cancel drops the partial file and ends without a signal. Files already in place
            // stay.
            if (m_cancel) {
                QFile::remove(part);
                return;
            }
            if (r.outcome == FileFetch::Outcome::notMedia) {
                QFile::remove(part);
                failWith(QStringLiteral("Segment %1 of %2 is not media (a web page?)")
                             .arg(i + 1)
                             .arg(n),
                         VideoDownloadService::kNotMediaMessage);
                return;
            }
            if (r.outcome == FileFetch::Outcome::writeError) {
                QFile::remove(part);
                failWith(QStringLiteral("Could not write segment: ") + r.errorText,
                         QStringLiteral("فشل كتابة الملف") + QStringLiteral(": ") + r.errorText);
                return;
            }
            if (r.outcome != FileFetch::Outcome::ok || r.fileBytes <= 0) {
                QFile::remove(part);
                failWith(QStringLiteral("Segment %1 of %2 could not be downloaded: %3")
                             .arg(i + 1)
                             .arg(n)
                             .arg(r.errorText),
                         QStringLiteral("تعذّر تنزيل جزء من الفيديو بعد عدة محاولات، "
                                        "يمكنك استئناف التحميل لاحقاً"));
                return;
            }
            // QFile::rename does not replace an existing file, so the old copy is removed first.
            QFile::remove(path);
            if (!QFile::rename(part, path)) {
                QFile::remove(part);
                failWith(QStringLiteral("Could not move segment into place: ") + path,
                         QStringLiteral("فشل كتابة الملف") + QStringLiteral(": ") + path);
                return;
            }
            stored += r.fileBytes;
        }
        // The estimated total scales the bytes stored so far by the item count. For example, 30 MB
        // after 3 of 10 items gives 100 MB. n is at least 1 because resolve returns only a
        // playlist with segments.
        emit progressed(gen, double(i + 1) / double(n), stored, stored * n / (i + 1));
        if (m_cancel)
            return;
        // Checked after each item except the last. A pause then emits stopped and leaves the
        // stored files for a later run to keep.
        if (m_pause && i + 1 < n) {
            emit stopped(gen);
            return;
        }
    }

    // The size of every stored file, before the playlists that make the copy usable.
    {
        QStringList names;
        for (const Item& item : std::as_const(items))
            names.append(item.fileName);
        // Sizes are written before the playlists, so the entry playlist appears only after them.
        const QString error = folder.recordSizes(names);
        if (!error.isEmpty()) {
            failWith(QStringLiteral("Could not record the segment sizes: ") + error,
                     QStringLiteral("فشل كتابة الملف") + QStringLiteral(": ") + error);
            return;
        }
    }

    // The local playlists, each written whole.
    auto entriesOf = [&](bool isAudio, QString* mapName) {
        QList<HlsPlaylist::LocalEntry> entries;
        for (const Item& item : items) {
            if (item.audio != isAudio)
                continue;
            if (item.isMap)
                *mapName = item.fileName;
            else
                entries.append({item.fileName, item.duration});
        }
        return entries;
    };
    // Without a separate rendition, audio.m3u8 repeats the video playlist, so all three files are
    // always written.
    QString videoMap, audioMap;
    const QByteArray videoText = HlsPlaylist::mediaPlaylist(entriesOf(false, &videoMap), videoMap);
    const QByteArray audioText =
        audio ? HlsPlaylist::mediaPlaylist(entriesOf(true, &audioMap), audioMap) : videoText;
    const QByteArray entryText = HlsPlaylist::entryPlaylist(audio.has_value());
    const QList<QPair<QString, QByteArray>> files{{QStringLiteral("video.m3u8"), videoText},
                                                  {QStringLiteral("audio.m3u8"), audioText},
                                                  {DownloadFolder::kEntryPlaylist, entryText}};
    for (const auto& [name, bytes] : files) {
        // QSaveFile replaces each file only on commit. A failed write leaves any earlier file as
        // it was.
        QSaveFile out(m_folder + QLatin1Char('/') + name);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
            failWith(QStringLiteral("Could not write ") + name + QStringLiteral(": ") +
                         out.errorString(),
                     QStringLiteral("فشل كتابة الملف") + QStringLiteral(": ") + out.errorString());
            return;
        }
    }
    // A cancel during the writes ends without success, and the single file is not dropped.
    if (m_cancel)
        return;
    // The stream is the copy now: a single file kept here before is not.
    folder.dropSingleFile();
    Log::line(QStringLiteral("✅"), kType, QStringLiteral("HLS Download Completed for ID: ") + m_id);
    // Reports the bytes stored, counting files kept from earlier runs and files fetched now.
    emit succeeded(gen, stored);
}
