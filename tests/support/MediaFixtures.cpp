/*
 * Builds test files under one folder: patterned binary files, text files, MP4s and HLS packages
 * rendered by an ffmpeg process, and PNG bytes in memory. Every file method takes and returns a
 * path relative to that folder, and returns an empty string on failure after storing the reason
 * through fail(). ffmpeg runs with the folder as its working directory, so the relative paths in
 * its arguments and in the written playlists resolve there. The folder is either a temporary one
 * owned and removed with the object, or a given one kept afterwards.
 */
#include "MediaFixtures.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>

namespace {
// Three decimals for ffmpeg durations, e.g. 2.5 gives "2.500".
QString seconds(double s) { return QString::number(s, 'f', 3); }
} // namespace

MediaFixtures::MediaFixtures(const QString& dir) {
    // An empty dir means a temporary folder; it is deleted, with everything written in it, when
    // m_temp is destroyed.
    if (dir.isEmpty()) {
        m_temp = std::make_unique<QTemporaryDir>();
        m_dir = m_temp->path();
    } else {
        m_dir = QDir(dir).absolutePath();
        QDir().mkpath(m_dir);
    }
}

MediaFixtures::~MediaFixtures() = default;

QString MediaFixtures::absolute(const QString& relative) const {
    return m_dir + QLatin1Char('/') + relative;
}

bool MediaFixtures::ffmpegAvailable() {
    return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
}

// Returns an empty string so a caller can end with "return fail(...)"; the empty name is the
// failure signal.
QString MediaFixtures::fail(const QString& why) {
    m_error = why;
    return {};
}

bool MediaFixtures::ffmpeg(const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(m_dir);
    // Merging stderr into stdout lets the failure message carry ffmpeg's error text.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-hide_banner"),
                                                  QStringLiteral("-loglevel"),
                                                  QStringLiteral("error"), QStringLiteral("-nostdin"),
                                                  QStringLiteral("-y")} +
                                          args);
    if (!p.waitForStarted(10000)) {
        m_error = QStringLiteral("ffmpeg did not start");
        return false;
    }
    // A render over three minutes is killed so a test cannot hang on ffmpeg.
    if (!p.waitForFinished(180000)) {
        p.kill();
        p.waitForFinished(5000);
        m_error = QStringLiteral("ffmpeg took too long");
        return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = QStringLiteral("ffmpeg failed: ") + QString::fromLocal8Bit(p.readAll());
        return false;
    }
    return true;
}

QByteArray MediaFixtures::patternBytes(qint64 size, quint32 seed) {
    QByteArray out(size, Qt::Uninitialized);
    // A xorshift generator, so the same seed always gives the same bytes; seed 0 starts from 1
    // instead of 0, a state xorshift never leaves.
    quint32 x = seed * 2654435761u + 1;
    for (qint64 i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = char(x & 0xff);
    }
    return out;
}

QString MediaFixtures::text(const QString& name, const QByteArray& content) {
    const QString path = absolute(name);
    // The name may include subfolders; they are created first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        return fail(QStringLiteral("cannot write ") + path);
    return name;
}

QString MediaFixtures::bytes(const QString& name, qint64 size, quint32 seed) {
    const QString path = absolute(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot write ") + path);
    // In 1 MiB pieces, so large files do not need their size in memory.
    const qint64 piece = 1 << 20;
    for (qint64 done = 0; done < size; done += piece) {
        // Each 1 MiB piece is seeded with seed plus its index, so the pieces differ from one
        // another.
        QByteArray chunk = patternBytes(qMin(piece, size - done), seed + quint32(done / piece));
        // For files under 8 bytes the header is cut to fit, e.g. a 5-byte file is three zeros,
        // 0x08 and 'f'.
        if (done == 0) // the head of an MP4 box, as a download checks for
            chunk.replace(0, qMin<qsizetype>(8, chunk.size()),
                          QByteArray("\0\0\0\x08" "free", 8).left(chunk.size()));
        if (f.write(chunk) != chunk.size())
            return fail(QStringLiteral("cannot write ") + path);
    }
    return name;
}

QString MediaFixtures::mp4(const QString& name, double secs, qint64 exactBytes,
                           const QString& size) {
    const QString path = absolute(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Renders to a side file and moves it into place only when complete, so a failed render or pad
    // never leaves a file under the final name.
    const QString part = path + QStringLiteral(".part.mp4");
    if (!ffmpeg({"-f", "lavfi", "-i",
                 QStringLiteral("testsrc2=size=%1:rate=24:duration=%2").arg(size, seconds(secs)),
                 "-f", "lavfi", "-i",
                 QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds(secs)),
                 "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "24",
                 "-c:a", "aac", "-b:a", "64k", "-shortest", "-movflags", "+faststart", part}))
        return {};
    if (exactBytes >= 0) {
        QFile f(part);
        if (!f.open(QIODevice::ReadWrite | QIODevice::Append))
            return fail(QStringLiteral("cannot pad ") + part);
        const qint64 pad = exactBytes - f.size();
        // A box needs at least 8 bytes, so a gap of 1 to 7 bytes cannot be filled; a negative gap
        // means the render is already too large.
        if (pad != 0 && pad < 8)
            return fail(QStringLiteral("the video is larger than %1 bytes").arg(exactBytes));
        if (pad >= 8) {
            // A top-level "free" box: players skip it. Large pads use the 64-bit size form.
            QByteArray head;
            // Example: a 150000-byte render and exactBytes 200000 give pad 50000, an 8-byte header
            // with size 50000 and "free", then 49992 zeros.
            if (pad <= 0xffffffffLL) {
                head.resize(8);
                qToBigEndian(quint32(pad), head.data());
                head.replace(4, 4, "free");
            } else {
                // Size field 1 means the real size follows as a 64-bit value, making the header 16
                // bytes; the box size counts its own header.
                head.resize(16);
                qToBigEndian(quint32(1), head.data());
                head.replace(4, 4, "free");
                qToBigEndian(quint64(pad), head.data() + 8);
            }
            f.write(head);
            const QByteArray zeros(1 << 20, '\0');
            for (qint64 left = pad - head.size(); left > 0; left -= zeros.size())
                f.write(zeros.constData(), qMin<qint64>(left, zeros.size()));
        }
        f.close();
        // Checking the final size catches short writes, which are not checked one by one.
        if (QFileInfo(part).size() != exactBytes)
            return fail(QStringLiteral("padding failed"));
    }
    // QFile::rename does not overwrite, so any earlier file under the name is removed first.
    QFile::remove(path);
    if (!QFile::rename(part, path))
        return fail(QStringLiteral("cannot move ") + part);
    return name;
}

QString MediaFixtures::hls(const QString& name, double secs, double segmentSeconds,
                           Segments kind, const QString& size) {
    QDir(m_dir).mkpath(name);
    QStringList args{"-f", "lavfi", "-i",
                     QStringLiteral("testsrc2=size=%1:rate=24:duration=%2").arg(size, seconds(secs)),
                     "-f", "lavfi", "-i",
                     QStringLiteral("sine=frequency=520:sample_rate=44100:duration=%1")
                         .arg(seconds(secs)),
                     "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "24",
                     "-keyint_min", "24", "-sc_threshold", "0", "-c:a", "aac", "-b:a", "64k",
                     "-shortest", "-f", "hls", "-hls_time", seconds(segmentSeconds),
                     "-hls_list_size", "0", "-hls_playlist_type", "vod"};
    if (kind == Segments::fmp4)
        args << "-hls_segment_type" << "fmp4" << "-hls_fmp4_init_filename" << "init.mp4"
             << "-hls_segment_filename" << name + QStringLiteral("/seg-%03d.m4s");
    else
        args << "-hls_segment_filename" << name + QStringLiteral("/seg-%03d.ts");
    args << name + QStringLiteral("/index.m3u8");
    if (!ffmpeg(args))
        return {};
    return name + QStringLiteral("/index.m3u8");
}

QString MediaFixtures::hlsByteRange(const QString& name, double secs, double segmentSeconds) {
    QDir(m_dir).mkpath(name);
    if (!ffmpeg({"-f", "lavfi", "-i",
                 QStringLiteral("testsrc2=size=160x90:rate=24:duration=%1").arg(seconds(secs)),
                 "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "24",
                 "-keyint_min", "24", "-sc_threshold", "0", "-f", "hls", "-hls_time",
                 seconds(segmentSeconds), "-hls_list_size", "0", "-hls_playlist_type", "vod",
                 "-hls_flags", "single_file", "-hls_segment_filename",
                 name + QStringLiteral("/stream.ts"), name + QStringLiteral("/index.m3u8")}))
        return {};
    return name + QStringLiteral("/index.m3u8");
}

QString MediaFixtures::hlsAes128(const QString& name, double secs, double segmentSeconds) {
    QDir(m_dir).mkpath(name);
    // The key comes from a fixed seed, so every run produces the same key.
    if (text(name + QStringLiteral("/key.bin"), patternBytes(16, 7)).isEmpty())
        return {};
    // The first line is the key address written into the playlist, relative so it resolves beside
    // the playlist; the second is the file ffmpeg reads the key from.
    const QString info = text(name + QStringLiteral("/keyinfo.txt"),
                              "key.bin\n" + absolute(name + QStringLiteral("/key.bin")).toUtf8() +
                                  "\n");
    if (info.isEmpty())
        return {};
    const bool ok = ffmpeg(
        {"-f", "lavfi", "-i",
         QStringLiteral("testsrc2=size=160x90:rate=24:duration=%1").arg(seconds(secs)), "-c:v",
         "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "24", "-keyint_min", "24",
         "-sc_threshold", "0", "-f", "hls", "-hls_time", seconds(segmentSeconds), "-hls_list_size",
         "0", "-hls_playlist_type", "vod", "-hls_key_info_file", absolute(info),
         "-hls_segment_filename", name + QStringLiteral("/seg-%03d.ts"),
         name + QStringLiteral("/index.m3u8")});
    // The key-info file goes whether or not ffmpeg succeeded; key.bin stays for the player.
    QFile::remove(absolute(info));
    return ok ? name + QStringLiteral("/index.m3u8") : QString();
}

QString MediaFixtures::hlsMaster(const QString& name, double secs, double segmentSeconds,
                                 Segments kind) {
    QDir(m_dir).mkpath(name);
    QStringList args{"-f", "lavfi", "-i",
                     QStringLiteral("testsrc2=size=160x90:rate=24:duration=%1").arg(seconds(secs)),
                     "-f", "lavfi", "-i",
                     QStringLiteral("sine=frequency=600:sample_rate=44100:duration=%1")
                         .arg(seconds(secs)),
                     "-map", "0:v", "-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-preset",
                     "ultrafast", "-pix_fmt", "yuv420p", "-g", "24", "-keyint_min", "24",
                     "-sc_threshold", "0", "-b:v:0", "400k", "-b:v:1", "120k", "-c:a", "aac",
                     "-b:a", "64k", "-f", "hls", "-hls_time", seconds(segmentSeconds),
                     "-hls_list_size", "0", "-hls_playlist_type", "vod", "-var_stream_map",
                     "v:0,agroup:aud v:1,agroup:aud a:0,agroup:aud", "-master_pl_name",
                     "master.m3u8"};
    if (kind == Segments::fmp4)
        args << "-hls_segment_type" << "fmp4" << "-hls_fmp4_init_filename" << "init.mp4"
             << "-hls_segment_filename" << name + QStringLiteral("/v%v/seg-%03d.m4s");
    else
        args << "-hls_segment_filename" << name + QStringLiteral("/v%v/seg-%03d.ts");
    args << name + QStringLiteral("/v%v/index.m3u8");
    if (!ffmpeg(args))
        return {};
    return name + QStringLiteral("/master.m3u8");
}

QStringList MediaFixtures::filesUnder(const QString& relativeFolder) const {
    QStringList out;
    // Walks subfolders too and returns paths relative to the base folder, sorted so comparisons do
    // not depend on directory order.
    QDirIterator it(absolute(relativeFolder), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(m_dir).relativeFilePath(it.next());
    out.sort();
    return out;
}

QByteArray MediaFixtures::pngBytes(const QSize& size, const QColor& color) {
    // ARGB32 keeps the color's alpha in the PNG.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
