/*
 * Makes the player's test media by running ffmpeg twice. The first call encodes a synthetic moving
 * picture and a tone into clip.mp4, and the second repackages that file into an HLS stream under
 * clip/ without re-encoding. A local helper runs each call and reports success only on a normal
 * exit with code zero.
 */
#include "PlayerMedia.h"

#include <QDir>
#include <QProcess>

namespace {
// Puts quiet, non-interactive and overwrite flags before the caller's arguments, so a rerun in a
// folder that already holds the files replaces them instead of waiting on stdin.
bool ffmpeg(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("ffmpeg"),
                  QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                              QStringLiteral("error"), QStringLiteral("-nostdin"),
                              QStringLiteral("-y")} +
                      arguments);
    // Gives up after two minutes, and a timeout counts as failure.
    if (!process.waitForFinished(120000))
        return false;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}
} // namespace

namespace PlayerMedia {

bool make(const QString& folder, double seconds) {
    QDir dir(folder);
    // Makes the folder and its clip subfolder, which the second call writes the playlist and
    // segments into.
    if (!dir.mkpath(QStringLiteral("clip")))
        return false;
    // For example, 5 gives "5", so both generated sources last 5 seconds.
    const QString length = QString::number(seconds);
    const QString mp4 = dir.filePath(QStringLiteral("clip.mp4"));
    // -g 24 at 24 frames per second puts a keyframe every second, which lets the copy below cut
    // 1-second segments. -shortest ends the file at the shorter input, and +faststart moves the
    // index to the front.
    if (!ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("testsrc2=size=320x180:rate=24:duration=") + length,
                 QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("sine=frequency=440:sample_rate=44100:duration=") + length,
                 QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                 QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"),
                 QStringLiteral("yuv420p"), QStringLiteral("-g"), QStringLiteral("24"),
                 QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest"),
                 QStringLiteral("-movflags"), QStringLiteral("+faststart"), mp4}))
        return false;
    // -hls_list_size 0 keeps every segment in the playlist and the vod type marks it complete;
    // segments are numbered segment-000.ts, segment-001.ts and so on.
    return ffmpeg({QStringLiteral("-i"), mp4, QStringLiteral("-c"), QStringLiteral("copy"),
                   QStringLiteral("-f"), QStringLiteral("hls"), QStringLiteral("-hls_time"),
                   QStringLiteral("1"), QStringLiteral("-hls_list_size"), QStringLiteral("0"),
                   QStringLiteral("-hls_playlist_type"), QStringLiteral("vod"),
                   QStringLiteral("-hls_segment_filename"),
                   dir.filePath(QStringLiteral("clip/segment-%03d.ts")),
                   dir.filePath(QStringLiteral("clip/index.m3u8"))});
}

} // namespace PlayerMedia
