/*
 * Decides where a lesson plays from. route first asks the download service about the lesson's
 * files: an intact copy goes to the loopback server and a damaged one to the card. Only otherwise
 * does routeOnline weigh the network and the trimmed link. offlineAddress turns a downloaded task
 * into a loopback URL, starting the server when it is first needed, and offlinePlaybackFailedText
 * picks the card's text after the player fails. The settings and the download service are read on
 * every call, and the two overrides set by the test hook replace both the folder and the server.
 */
#include "viewmodels/LessonRouting.h"

#include "platform/ClientConfig.h"
#include "platform/Log.h"
#include "services/LocalHTTPServer.h"
#include "services/DownloadFolder.h"
#include "services/NetworkMonitor.h"
#include "services/VideoDownloadService.h"

#include <QDir>

namespace {

// Log tags: kType marks the offline playback lines, kViewType the routing lines.
const QString kType = QStringLiteral("VideoPlayerViewModel");
const QString kViewType = QStringLiteral("VideoPlayerView");

// How the download's files compare with its task; a question only, the list is not changed.
VideoDownloadService::DiskCheck checkDownload(const QString& id) {
    return VideoDownloadService::shared().downloadState(id);
}

// A task id names one folder inside the downloads folder, never a path leading out of it.
QString lessonFolder(const QString& root, const QString& taskId) {
    // For example, root /d and id abc give /d/abc. An id that is not a plain name gives an empty
    // string, which callers treat as a lesson with no files.
    return DownloadFolder::isPlainName(taskId) ? QDir(root).filePath(taskId) : QString();
}

// The loopback server is started the first time an offline lesson needs it.
struct ServerAddress {
    QString base;    // with the server's secret; empty when the server could not start
    QString logBase; // the same without the secret, for the log
};
ServerAddress startLocalServer() {
    LocalHTTPServer& server = LocalHTTPServer::shared();
    if (!server.isRunning())
        server.start();
    return {server.baseUrl().toString(QUrl::FullyEncoded),
            server.origin().toString(QUrl::FullyEncoded)};
}

QString downloadsFolder() {
    return VideoDownloadService::shared().downloadsDirectory();
}

QString gumletEmbedMarkerSetting() { return ClientConfig::current().gumletEmbedMarker; }
QString youTubeShortLinkHostSetting() { return ClientConfig::current().youTubeShortLinkHost; }

// Empty unless the test hook set them; an empty folder means the real downloads folder and server.
QString offlineFolderOverride;
QString offlineBaseOverride;

} // namespace

namespace LessonRouting {

const QString kLocalFileMissingText =
    QStringLiteral("ملف الشرح المحلي غير متاح على الجهاز");
const QString kLocalUrlInvalidText =
    QStringLiteral("رابط التشغيل المحلي غير صحيح");
const QString kOfflineText = QStringLiteral(
    "أنت حالياً في وضع الأوفلاين (محاكاة انقطاع الإنترنت). يمكنك فقط تشغيل الدروس المحملة "
    "مسبقاً أوفلاين على جهازك.");
const QString kDamagedCopyText = QStringLiteral(
    "النسخة المحملة من هذا الدرس تالفة أو ناقصة. يمكنك تحميلها مرة أخرى من زر «تحميل» في "
    "قائمة الدروس.");
const QString kOfflinePlaybackFailedText = QStringLiteral(
    "تعذر تشغيل النسخة المحملة من هذا الدرس، فقد تكون تالفة. احذفها ثم حمّلها مرة أخرى.");
const QString kOfflinePlaybackUnavailableText = QStringLiteral(
    "تعذر تشغيل النسخة المحملة من هذا الدرس الآن. أغلق المشغل ثم حاول مرة أخرى.");
const QString kMissingLinkText = QStringLiteral(
    "رابط الشرح غير متوفر حالياً في الفايربيس. يرجى التواصل مع الإدارة لإضافة رابط الدرس.");

Route routeOnline(const QString& videoUrl, bool isConnected, bool isSimulatedOffline,
                  const QString& gumletEmbedMarker, const QString& youTubeShortLinkHost) {
    // The network is tested before the link, so an offline student sees the offline text even for
    // a lesson with no link.
    if (!isConnected || isSimulatedOffline)
        return {Route::Outcome::Offline, {}, std::nullopt, kOfflineText};
    const QString trimmed = videoUrl.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    // Only web addresses are played or embedded: any other scheme could reach local files or
    // other programs through the media pipeline or the page.
    const QString scheme = url.scheme().toLower();
    if (trimmed.isEmpty() || !url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {Route::Outcome::MissingLink, trimmed, std::nullopt, kMissingLinkText};
    // Web is tested before Native, so a link that matches a web marker never reaches the native
    // player.
    if (playsAsWebPage(trimmed, gumletEmbedMarker, youTubeShortLinkHost))
        return {Route::Outcome::Web, trimmed, VideoSourceType::webGumletDRM(url), {}};
    return {Route::Outcome::Native, trimmed, VideoSourceType::onlineAVPlayer(url), {}};
}

bool playsAsWebPage(const QString& trimmedUrl, const QString& gumletEmbedMarker,
                    const QString& youTubeShortLinkHost) {
    // The empty checks matter because QString::contains of an empty string is true for any text,
    // so a blank setting would send every link to the web page.
    return (!gumletEmbedMarker.isEmpty() && trimmedUrl.contains(gumletEmbedMarker)) ||
           trimmedUrl.contains(QLatin1String("youtube")) ||
           (!youTubeShortLinkHost.isEmpty() && trimmedUrl.contains(youTubeShortLinkHost));
}

bool canDownload(const QString& downloadLink) {
    return !playsAsWebPage(downloadLink.trimmed(), gumletEmbedMarkerSetting(),
                           youTubeShortLinkHostSetting());
}

bool hasDownloadLink(const QString& downloadLink) {
    // The download service's own test of a link, which it would refuse at once.
    const QString trimmed = downloadLink.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    // Example: video.mp4 parses as a valid URL but has no scheme, so it counts as no link.
    return !trimmed.isEmpty() && url.isValid() && !url.scheme().isEmpty();
}

Decision route(const QString& id, const QString& title, const QString& videoUrl) {
    Log::line(QStringLiteral("🎬"), kViewType,
              QStringLiteral("loadMedia called for video ID: %1, Title: '%2'").arg(id, title));
    // The disk is checked before the network, so an intact copy plays even offline and whatever
    // the link says.
    const VideoDownloadService::DiskCheck download = checkDownload(id);
    if (download == VideoDownloadService::DiskCheck::intact) {
        Log::line(QStringLiteral("🟢"), kViewType,
                  QStringLiteral(
                      "Video is downloaded offline. Routing to local HTTP server..."));
        return {VideoSourceType::offlineLocalServer(id), {}, download};
    }
    if (download == VideoDownloadService::DiskCheck::damaged) {
        Log::line(QStringLiteral("❌"), kViewType,
                  QStringLiteral("The downloaded copy is damaged; it is offered for download "
                                 "again: ") + id);
        // A damaged copy never falls back to streaming, even with a network; the card asks for a
        // new download.
        return {std::nullopt, kDamagedCopyText, download};
    }
    NetworkMonitor& monitor = NetworkMonitor::shared();
    const Route route =
        routeOnline(videoUrl, monitor.isConnected(), monitor.isSimulatedOffline(),
                    gumletEmbedMarkerSetting(), youTubeShortLinkHostSetting());
    if (route.outcome == Route::Outcome::Offline) {
        Log::line(QStringLiteral("🔌"), kViewType,
                  QStringLiteral("Offline mode active & video not downloaded."));
        return {std::nullopt, route.errorMessage, download};
    }
    Log::line(QStringLiteral("🌐"), kViewType,
              QStringLiteral("Video is not downloaded offline. Attempting online streaming "
                             "from URL: '%1'")
                  .arg(route.trimmedUrl));
    if (route.outcome == Route::Outcome::MissingLink) {
        Log::line(QStringLiteral("❌"), kViewType,
                  QStringLiteral("Online stream URL is empty or invalid for video: ") + title);
        return {std::nullopt, route.errorMessage, download};
    }
    // Web or Native: the source is set and the card text is empty. The disk check goes back to the
    // caller in every branch.
    return {route.source, {}, download};
}

QString offlinePlaybackFailedText(const QString& taskId, bool undecodable) {
    // The copy is checked again here, so a copy that became short since routing gets the
    // re-download text.
    if (checkDownload(taskId) == VideoDownloadService::DiskCheck::damaged)
        return kDamagedCopyText;
    // A copy of the right size that could not be decoded may be damaged; any other failure (no
    // answer in time, the sound output, the loopback server) says nothing of the copy, and
    // offline the student could not download it again.
    const QString root = offlineFolderOverride.isEmpty() ? downloadsFolder() : offlineFolderOverride;
    const QString folder = lessonFolder(root, taskId);
    // An id that names no plain folder counts as a failed copy, like a file that does not look
    // right.
    if (undecodable || folder.isEmpty() || !DownloadFolder(folder).playableFileLooksRight())
        return kOfflinePlaybackFailedText;
    return kOfflinePlaybackUnavailableText;
}

OfflineAddress offlineAddress(const QString& taskId) {
    Log::line(QStringLiteral("🎬"), kType,
              QStringLiteral("Initializing offline playback for taskId: ") + taskId);
    QString root = offlineFolderOverride;
    ServerAddress server{offlineBaseOverride, offlineBaseOverride};
    // With a test folder set, the loopback server is not started, and the test address serves as
    // both the real and the logged base.
    if (root.isEmpty()) {
        server = startLocalServer();
        root = downloadsFolder();
    }
    // An empty base means either that the server could not start or that a test folder was set
    // without an address.
    if (server.base.isEmpty())
        return {{}, kOfflinePlaybackUnavailableText};
    // The folder knows which of its files is the copy.
    const QString folder = lessonFolder(root, taskId);
    const QString playable = folder.isEmpty() ? QString() : DownloadFolder(folder).copyFile();
    if (playable.isEmpty()) {
        Log::line(QStringLiteral("❌"), kType,
                  QStringLiteral("Local video file missing for taskId: ") + taskId);
        return {{}, kLocalFileMissingText};
    }
    // Only the task id is percent-encoded. The id a b with file v.mp4 gives /a%20b/v.mp4, while
    // the file name the folder returns is appended as it is.
    const QString path = QLatin1Char('/') + QString::fromUtf8(QUrl::toPercentEncoding(taskId)) +
                         QLatin1Char('/') + playable;
    const QString address = server.base + path;
    // The log gets the origin without the secret, and the full address is never logged.
    Log::line(QStringLiteral("🎬"), kType,
              QStringLiteral("Playing offline video via local server: ") + server.logBase + path);
    const QUrl url(address, QUrl::StrictMode);
    // Strict parsing rejects an address holding characters that must be encoded, rather than
    // repairing it.
    if (!url.isValid())
        return {{}, kLocalUrlInvalidText};
    return {url, {}};
}

void setOfflineRootForTesting(const QString& folder, const QString& baseAddress) {
    // Both stay in force until the next call; an empty folder restores the real folder and server.
    offlineFolderOverride = folder;
    offlineBaseOverride = baseAddress;
}

} // namespace LessonRouting
