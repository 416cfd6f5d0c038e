#pragma once

#include <QByteArray>
#include <QColor>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// Media made at test time in one folder (its own temporary folder unless one is given): byte
// files, MP4 files and HLS streams made by ffmpeg. Every maker returns the path of what it made
// relative to dir() (so it can be served under a stand-in's media folder), or an empty text
// with error() telling why. The folder of a stream holds its playlist and segments only.
class MediaFixtures {
public:
    explicit MediaFixtures(const QString& dir = QString());
    ~MediaFixtures();

    QString dir() const { return m_dir; }
    QString absolute(const QString& relative) const;
    QString error() const { return m_error; }
    static bool ffmpegAvailable();

    // `size` deterministic pseudo-random bytes, the first eight of them the head of an MP4 box,
    // so a download takes them for a video.
    QString bytes(const QString& name, qint64 size, quint32 seed = 1);
    static QByteArray patternBytes(qint64 size, quint32 seed = 1);
    QString text(const QString& name, const QByteArray& content);
    // A PNG image of one colour.
    static QByteArray pngBytes(const QSize& size, const QColor& color);

    // A playable MP4 (H.264 + AAC, fast start). With `exactBytes` >= 0 the file is padded
    // with a trailing "free" box to exactly that size (it must not be smaller than the video).
    QString mp4(const QString& name, double seconds, qint64 exactBytes = -1,
                const QString& size = QStringLiteral("160x90"));

    enum class Segments { ts, fmp4 };
    // A VOD media playlist "<name>/index.m3u8" with segments of about `segmentSeconds`.
    // fMP4 streams carry "#EXT-X-MAP" naming "init.mp4".
    QString hls(const QString& name, double seconds, double segmentSeconds,
                Segments kind = Segments::ts, const QString& size = QStringLiteral("160x90"));
    // One media file "<name>/stream.ts" addressed with "#EXT-X-BYTERANGE".
    QString hlsByteRange(const QString& name, double seconds, double segmentSeconds);
    // Segments encrypted with "#EXT-X-KEY:METHOD=AES-128" (key file "<name>/key.bin").
    QString hlsAes128(const QString& name, double seconds, double segmentSeconds);
    // "<name>/master.m3u8": two video variants (BANDWIDTH differs, the first is the higher)
    // and a separate audio rendition in group "group_aud", each in "<name>/v<N>/index.m3u8".
    QString hlsMaster(const QString& name, double seconds, double segmentSeconds,
                      Segments kind = Segments::ts);

    // Files of a stream folder in name order (playlists included), relative to dir().
    QStringList filesUnder(const QString& relativeFolder) const;

private:
    bool ffmpeg(const QStringList& args);
    QString fail(const QString& why);

    std::unique_ptr<QTemporaryDir> m_temp;
    QString m_dir;
    QString m_error;
};
