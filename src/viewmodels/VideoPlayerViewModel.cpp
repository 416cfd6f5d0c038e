#include "viewmodels/VideoPlayerViewModel.h"

#include "platform/ClientConfig.h"
#include "services/LocalHTTPServer.h"
#include "platform/Log.h"
#include "platform/MediaPlayerLibrary.h"
#include "services/NetworkMonitor.h"
#include "platform/SharedSession.h"
#include "services/VideoDownloadService.h"
#include "platform/WindowFullScreen.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <cmath>
#include <limits>

namespace {

const QString kType = QStringLiteral("VideoPlayerViewModel");
const QString kViewType = QStringLiteral("VideoPlayerView");

// A stream that has not reached its first frame by then counts as not answering.
constexpr int kDefaultLoadTimeoutMs = 30000;

const char* const kUserScript =
    "(function() {\n"
    "    const injectStyle = function() {\n"
    "        if (!document.head) return;\n"
    "        let style = document.getElementById('quorvel-full-stretch');\n"
    "        if (!style) {\n"
    "            style = document.createElement('style');\n"
    "            style.id = 'quorvel-full-stretch';\n"
    "            document.head.appendChild(style);\n"
    "        }\n"
    "        style.innerHTML = `\n"
    "            * {\n"
    "                max-width: none !important;\n"
    "                max-height: none !important;\n"
    "                box-sizing: border-box !important;\n"
    "            }\n"
    "            html, body, iframe, video, .video-js, div, section, main, [class*=\"player\"], [id*=\"player\"] {\n"
    "                width: 100vw !important;\n"
    "                height: 100vh !important;\n"
    "                max-width: 100vw !important;\n"
    "                max-height: 100vh !important;\n"
    "                margin: 0 !important;\n"
    "                padding: 0 !important;\n"
    "                position: absolute !important;\n"
    "                top: 0 !important;\n"
    "                left: 0 !important;\n"
    "                right: 0 !important;\n"
    "                bottom: 0 !important;\n"
    "                object-fit: contain !important;\n"
    "                background: #000 !important;\n"
    "            }\n"
    "            ::cue { display: none !important; }\n"
    "            .vjs-text-track-display { display: none !important; }\n"
    "        `;\n"
    "        \n"
    "        const videos = document.querySelectorAll('video');\n"
    "        videos.forEach(v => {\n"
    "            v.style.width = '100vw';\n"
    "            v.style.height = '100vh';\n"
    "            v.style.objectFit = 'contain';\n"
    "            if (v.textTracks) {\n"
    "                for (let i = 0; i < v.textTracks.length; i++) {\n"
    "                    v.textTracks[i].mode = 'disabled';\n"
    "                }\n"
    "            }\n"
    "        });\n"
    "    };\n"
    "    \n"
    "    if (document.readyState === 'loading') {\n"
    "        window.addEventListener('DOMContentLoaded', injectStyle);\n"
    "    } else {\n"
    "        injectStyle();\n"
    "    }\n"
    "    window.addEventListener('resize', injectStyle);\n"
    "})();"
    ;

const char* const kPageOpening =
    "<!DOCTYPE html>\n"
    "<html>\n"
    "<head>\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0, maximum-scale=1.0, "
    "user-scalable=no\">\n"
    "<style>\n"
    "    * { margin:0; padding:0; box-sizing:border-box; max-width:none !important; "
    "max-height:none !important; }\n"
    "    html, body { width:100vw; height:100vh; background:#000; overflow:hidden; }\n"
    "    iframe { width:100vw !important; height:100vh !important; border:none; "
    "position:absolute; top:0; left:0; }\n"
    "</style>\n"
    "</head>\n"
    "<body>\n"
    "    <iframe src=\"";

const char* const kPageClosing =
    "\" allow=\"autoplay; fullscreen; encrypted-media\" allowfullscreen></iframe>\n"
    "</body>\n"
    "</html>";

// Whole seconds toward zero; values beyond the 64-bit range saturate.
qint64 wholeSeconds(double seconds) {
    if (!std::isfinite(seconds))
        return 0;
    const double t = std::trunc(seconds);
    if (t >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (t <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(t);
}

bool isLessonDownloaded(const QString& id) {
    return VideoDownloadService::shared().isDownloaded(id);
}

// The loopback server is started the first time an offline lesson needs it; its address.
QString startLocalServer() {
    LocalHTTPServer& server = LocalHTTPServer::shared();
    if (!server.isRunning())
        server.start();
    return server.baseUrl().toString(QUrl::FullyEncoded);
}

QString downloadsFolder() {
    return VideoDownloadService::shared().downloadsDirectory();
}

QString gumletEmbedMarkerSetting() { return ClientConfig::current().gumletEmbedMarker; }
QString youTubeShortLinkHostSetting() { return ClientConfig::current().youTubeShortLinkHost; }

QString offlineFolderOverride;
QString offlineBaseOverride;

} // namespace

const QString VideoPlayerViewModel::kStreamFailedText = QStringLiteral(
    "تعذر تشغيل الفيديو: لم يصل البث من خادم الفيديو. تحقق من اتصالك بالإنترنت ثم أعد فتح "
    "الدرس، وإن تكرر ذلك فتواصل مع الإدارة.");
const QString VideoPlayerViewModel::kPlayerUnavailableText = QStringLiteral(
    "تعذر تشغيل مشغل الفيديو على هذا الجهاز. أعد تثبيت البرنامج، وإن تكرر ذلك فتواصل مع "
    "الإدارة.");
const QString VideoPlayerViewModel::kDecodeFailedText = QStringLiteral(
    "تعذر تشغيل هذا الفيديو: الملف تالف أو بصيغة غير مدعومة. يرجى التواصل مع الإدارة.");
const QString VideoPlayerViewModel::kPageFailedText = QStringLiteral(
    "تعذر تحميل صفحة المشغل. تحقق من اتصالك بالإنترنت ثم أعد فتح الدرس.");
const QString VideoPlayerViewModel::kLocalFileMissingText =
    QStringLiteral("ملف الشرح المحلي غير متاح على الجهاز");
const QString VideoPlayerViewModel::kLocalUrlInvalidText =
    QStringLiteral("رابط التشغيل المحلي غير صحيح");
const QString VideoPlayerViewModel::kOfflineText = QStringLiteral(
    "أنت حالياً في وضع الأوفلاين (محاكاة انقطاع الإنترنت). يمكنك فقط تشغيل الدروس المحملة "
    "مسبقاً أوفلاين على جهازك.");
const QString VideoPlayerViewModel::kMissingLinkText = QStringLiteral(
    "رابط الشرح غير متوفر حالياً في الفايربيس. يرجى التواصل مع الإدارة لإضافة رابط الدرس.");

// ---- pure rules ------------------------------------------------------------------------------

VideoPlayerViewModel::LessonRoute VideoPlayerViewModel::routeOnline(
    const QString& videoUrl, bool isConnected, bool isSimulatedOffline,
    const QString& gumletEmbedMarker, const QString& youTubeShortLinkHost) {
    if (!isConnected || isSimulatedOffline)
        return {LessonRoute::Outcome::Offline, {}, std::nullopt, kOfflineText};
    const QString trimmed = videoUrl.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    // Only web addresses are played or embedded: any other scheme could reach local files or
    // other programs through the media pipeline or the page.
    const QString scheme = url.scheme().toLower();
    if (trimmed.isEmpty() || !url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {LessonRoute::Outcome::MissingLink, trimmed, std::nullopt, kMissingLinkText};
    const bool web = (!gumletEmbedMarker.isEmpty() && trimmed.contains(gumletEmbedMarker)) ||
                     trimmed.contains(QLatin1String("youtube")) ||
                     (!youTubeShortLinkHost.isEmpty() && trimmed.contains(youTubeShortLinkHost));
    if (web)
        return {LessonRoute::Outcome::Web, trimmed, VideoSourceType::webGumletDRM(url), {}};
    return {LessonRoute::Outcome::Native, trimmed, VideoSourceType::onlineAVPlayer(url), {}};
}

QString VideoPlayerViewModel::formatTime(double seconds) {
    if (!std::isfinite(seconds))
        return QStringLiteral("00:00");
    const qint64 s = wholeSeconds(seconds);
    return QString::asprintf("%02lld:%02lld", static_cast<long long>(s / 60),
                             static_cast<long long>(s % 60));
}

QString VideoPlayerViewModel::buildWebPageHtml(const QUrl& url) {
    // The fully encoded form has no raw quote or angle bracket; "&" and the rest are escaped
    // for the attribute so no link can add markup to the page.
    QString source = QString::fromUtf8(url.toEncoded(QUrl::FullyEncoded));
    source.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('"'), QLatin1String("&quot;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return QString::fromUtf8(kPageOpening) + source + QString::fromUtf8(kPageClosing);
}

QString VideoPlayerViewModel::userScriptSource() {
    return QString::fromUtf8(kUserScript);
}

QString VideoPlayerViewModel::pageFullScreenScript(bool enter) {
    if (enter)
        return QStringLiteral(
            "(document.querySelector('video') || document.body).webkitRequestFullscreen();");
    return QStringLiteral("if (document.fullscreenElement) document.exitFullscreen();");
}

void VideoPlayerViewModel::setOfflineRootForTesting(const QString& folder,
                                                    const QString& baseAddress) {
    offlineFolderOverride = folder;
    offlineBaseOverride = baseAddress;
}

// ---- the native player, through its properties -----------------------------------------------

namespace {

namespace Media = MediaPlayerLibrary;

qint64 milliseconds(const QObject* player, const char* property) {
    return player->property(property).toLongLong();
}

int playerEnum(const QObject* player, const char* property) {
    return player->property(property).toInt();
}

void call(QObject* player, const char* method) {
    QMetaObject::invokeMethod(player, method);
}

} // namespace

// ---- life ------------------------------------------------------------------------------------

VideoPlayerViewModel::VideoPlayerViewModel(QObject* parent) : QObject(parent) {
    m_timeObserver.setInterval(1000);
    connect(&m_timeObserver, &QTimer::timeout, this, [this] {
        onPlayerTimingChanged();
    });
    m_loadWatchdog.setSingleShot(true);
    m_loadWatchdog.setInterval(kDefaultLoadTimeoutMs);
    connect(&m_loadWatchdog, &QTimer::timeout, this, [this] {
        failStream(kStreamFailedText, QStringLiteral("no answer from the media host"));
    });
}

VideoPlayerViewModel::~VideoPlayerViewModel() {
    releaseSurfaces(false);
}

QString VideoPlayerViewModel::speedLabel() const {
    return QString::asprintf("%.2fx", static_cast<double>(m_playbackRate));
}

// ---- routing and loading ---------------------------------------------------------------------

void VideoPlayerViewModel::loadMedia(const QString& id, const QString& title,
                                     const QString& videoUrl) {
    Log::line(QStringLiteral("🎬"), kViewType,
              QStringLiteral("loadMedia called for video ID: %1, Title: '%2'").arg(id, title));
    if (isLessonDownloaded(id)) {
        Log::line(QStringLiteral("🟢"), kViewType,
                  QStringLiteral(
                      "Video is downloaded offline. Routing to local HTTP server..."));
        loadVideo(VideoSourceType::offlineLocalServer(id));
        return;
    }
    NetworkMonitor& monitor = NetworkMonitor::shared();
    const LessonRoute route =
        routeOnline(videoUrl, monitor.isConnected(), monitor.isSimulatedOffline(),
                    gumletEmbedMarkerSetting(), youTubeShortLinkHostSetting());
    if (route.outcome == LessonRoute::Outcome::Offline) {
        Log::line(QStringLiteral("🔌"), kViewType,
                  QStringLiteral("Offline mode active & video not downloaded."));
        setErrorMessage(route.errorMessage);
        return;
    }
    Log::line(QStringLiteral("🌐"), kViewType,
              QStringLiteral("Video is not downloaded offline. Attempting online streaming "
                             "from URL: '%1'")
                  .arg(route.trimmedUrl));
    if (route.outcome == LessonRoute::Outcome::MissingLink) {
        Log::line(QStringLiteral("❌"), kViewType,
                  QStringLiteral("Online stream URL is empty or invalid for video: ") + title);
        setErrorMessage(route.errorMessage);
        return;
    }
    loadVideo(*route.source);
}

void VideoPlayerViewModel::loadVideo(const VideoSourceType& source) {
    cleanupPlayer();
    m_currentSourceType = source;
    switch (source.kind()) {
    case VideoSourceType::Kind::OnlineAVPlayer:
        Log::line(QStringLiteral("🎬"), kType,
                  QStringLiteral("Loading online AVPlayer URL: ") + source.url().toString());
        setupAVPlayer(source.url());
        break;
    case VideoSourceType::Kind::WebGumletDRM:
        Log::line(QStringLiteral("🎬"), kType,
                  QStringLiteral("Loading DRM WebView URL: ") + source.url().toString());
        setupWebView(source.url());
        break;
    case VideoSourceType::Kind::OfflineLocalServer:
        loadOffline(source.taskId());
        break;
    }
}

void VideoPlayerViewModel::loadOffline(const QString& taskId) {
    Log::line(QStringLiteral("🎬"), kType,
              QStringLiteral("Initializing offline playback for taskId: ") + taskId);
    QString root = offlineFolderOverride;
    QString base = offlineBaseOverride;
    if (root.isEmpty()) {
        base = startLocalServer();
        root = downloadsFolder();
    }
    // A task id names one folder inside the downloads folder, never a path leading out of it.
    const bool plainName = !taskId.isEmpty() && !taskId.contains(QLatin1Char('/')) &&
                           !taskId.contains(QLatin1Char('\\')) && taskId != QLatin1String(".") &&
                           taskId != QLatin1String("..");
    QString suffix;
    if (plainName) {
        const QDir folder(QDir(root).filePath(taskId));
        if (QFileInfo::exists(folder.filePath(QStringLiteral("local.m3u8"))))
            suffix = QStringLiteral("/local.m3u8");
        else if (QFileInfo::exists(folder.filePath(QStringLiteral("video.mp4"))))
            suffix = QStringLiteral("/video.mp4");
    }
    if (suffix.isEmpty()) {
        Log::line(QStringLiteral("❌"), kType,
                  QStringLiteral("Local video file missing for taskId: ") + taskId);
        setErrorMessage(kLocalFileMissingText);
        return;
    }
    const QString address =
        base + QLatin1Char('/') + QString::fromUtf8(QUrl::toPercentEncoding(taskId)) + suffix;
    Log::line(QStringLiteral("🎬"), kType,
              QStringLiteral("Playing offline video via local server: ") + address);
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid()) {
        setErrorMessage(kLocalUrlInvalidText);
        return;
    }
    setupAVPlayer(url);
}

void VideoPlayerViewModel::setupAVPlayer(const QUrl& url) {
    QObject* player = MediaPlayerLibrary::createPlayer(this);
    if (!player) {
        Log::line(QStringLiteral("❌"), kType,
                  QStringLiteral("Playback failed: the media player cannot be loaded"));
        setErrorMessage(kPlayerUnavailableText);
        return;
    }
    m_player = player;
    m_mediaLoaded = false;
    if (QObject* audio = MediaPlayerLibrary::audioOutput(player))
        audio->setProperty("volume", m_volume);

    connect(player, SIGNAL(playbackStateChanged(QMediaPlayer::PlaybackState)), this,
            SLOT(onPlayerStateChanged()));
    connect(player, SIGNAL(mediaStatusChanged(QMediaPlayer::MediaStatus)), this,
            SLOT(onPlayerStateChanged()));
    connect(player, SIGNAL(mediaStatusChanged(QMediaPlayer::MediaStatus)), this,
            SLOT(onPlayerMediaStatusChanged()));
    connect(player, SIGNAL(durationChanged(qint64)), this, SLOT(onPlayerTimingChanged()));
    connect(player, SIGNAL(errorOccurred(QMediaPlayer::Error,QString)), this,
            SLOT(onPlayerErrorOccurred()));
    // Should the loaded status be skipped, time moving tells the same.
    connect(player, SIGNAL(positionChanged(qint64)), this, SLOT(onPlayerPositionChanged(qint64)));
    onPlayerStateChanged();

    m_timeObserver.start();
    m_loadWatchdog.start();
    player->setProperty("source", url);
    emit surfaceChanged();
    call(player, "play");
}

// Time-control status: delivered one step later on the main thread, the first value too.
void VideoPlayerViewModel::onPlayerStateChanged() {
    QMetaObject::invokeMethod(this, &VideoPlayerViewModel::onTimeControlStatus,
                              Qt::QueuedConnection);
}

void VideoPlayerViewModel::onPlayerMediaStatusChanged() {
    if (!m_player)
        return;
    const int status = playerEnum(m_player, "mediaStatus");
    if (status == Media::InvalidMedia)
        failStream(kDecodeFailedText, QStringLiteral("the media cannot be decoded"));
    else if (status != Media::LoadingMedia && status != Media::NoMedia)
        m_loadWatchdog.stop();
    if (status == Media::LoadedMedia)
        onMediaLoaded();
}

void VideoPlayerViewModel::onPlayerTimingChanged() {
    if (m_player)
        observeTime(milliseconds(m_player, "position") / 1000.0,
                    milliseconds(m_player, "duration") / 1000.0);
}

void VideoPlayerViewModel::onPlayerPositionChanged(qint64 position) {
    if (position > 0)
        onMediaLoaded();
}

void VideoPlayerViewModel::onPlayerErrorOccurred() {
    if (m_player)
        onPlayerError(playerEnum(m_player, "error"), m_player->property("errorString").toString());
}

// The chosen speed carries over to a new source. The player ignores a rate given before its
// media is loaded (buffering reports come earlier, over http) and then takes the same rate
// again for no change, so the rate is given only from here on.
void VideoPlayerViewModel::onMediaLoaded() {
    if (!m_player || m_mediaLoaded)
        return;
    m_mediaLoaded = true;
    if (m_player->property("playbackRate").toReal() != m_playbackRate)
        m_player->setProperty("playbackRate", qreal(m_playbackRate));
}

void VideoPlayerViewModel::setupWebView(const QUrl& url) {
    m_webPageHtml = buildWebPageHtml(url);
    m_webBaseUrl = url;
    m_hasWebView = true;
    emit surfaceChanged();
    setIsPlaying(true);
    probeWebPage(url);
}

// The page lives in a frame, whose failures the web view does not report: the frame's address
// is asked once here. Only a page that cannot be reached at all (no answer, a refused
// connection, a time-out) or that its host says is gone (404, 410) shows the error card: a host
// may answer a bare request like this one otherwise than the browser (bot protection, a
// referrer rule), and the web view may still play the page.
void VideoPlayerViewModel::probeWebPage(const QUrl& url) {
    QNetworkRequest request(url);
    request.setTransferTimeout(m_loadWatchdog.interval());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = SharedSession::shared().get(request);
    m_webProbe = reply;
    const auto settle = [this, reply] {
        if (reply->property("settled").toBool())
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A redirect that is followed is not the page's answer yet.
        if (!reply->isFinished() && status >= 300 && status < 400)
            return;
        reply->setProperty("settled", true);
        const QNetworkReply::NetworkError error = reply->error();
        // Our own abort clears m_webProbe first, so a cancelled request here ran out of time.
        const QString reason = error == QNetworkReply::OperationCanceledError
                                   ? QStringLiteral("no answer from the page's host")
                                   : reply->errorString();
        reply->abort();
        reply->deleteLater();
        if (m_webProbe != reply)
            return;
        m_webProbe = nullptr;
        // Errors below the proxy range are the network's own: nothing answered for the page.
        // A redirect to a less safe scheme is refused here but followed by the web view.
        const bool unreachable = error != QNetworkReply::NoError &&
                                 error < QNetworkReply::ProxyConnectionRefusedError &&
                                 error != QNetworkReply::InsecureRedirectError;
        if (unreachable)
            webPageLoadFailed(reason);
        else if (status == 404 || status == 410)
            webPageLoadFailed(QStringLiteral("HTTP %1").arg(status));
    };
    // The headers are enough; the body is not needed.
    connect(reply, &QNetworkReply::metaDataChanged, this, settle);
    connect(reply, &QNetworkReply::finished, this, settle);
}

void VideoPlayerViewModel::onTimeControlStatus() {
    if (!m_player)
        return;
    const int status = playerEnum(m_player, "mediaStatus");
    const bool running = playerEnum(m_player, "playbackState") == Media::PlayingState;
    const bool waiting =
        running && (status == Media::LoadingMedia || status == Media::StalledMedia);
    setIsPlaying(running && !waiting);
    setIsBuffering(waiting);
}

void VideoPlayerViewModel::onPlayerError(int error, const QString& text) {
    const bool decode = error == Media::FormatError;
    failStream(decode ? kDecodeFailedText : kStreamFailedText, text);
}

void VideoPlayerViewModel::failStream(const QString& message, const QString& reason) {
    if (!m_player || m_errorMessage)
        return;
    Log::line(QStringLiteral("❌"), kType, QStringLiteral("Playback failed: ") + reason);
    m_loadWatchdog.stop();
    call(m_player, "pause");
    setErrorMessage(message);
    setIsBuffering(false);
}

void VideoPlayerViewModel::webPageLoadFailed(const QString& reason) {
    if (!m_hasWebView || m_errorMessage)
        return;
    Log::line(QStringLiteral("❌"), kType, QStringLiteral("Web page failed to load: ") + reason);
    setErrorMessage(kPageFailedText);
    setIsPlaying(false);
}

void VideoPlayerViewModel::webPageFullScreenChanged(bool on) {
    QWindow* window = WindowFullScreen::currentWindow();
    if (on)
        WindowFullScreen::enter(window);
    else
        WindowFullScreen::leave(window);
}

// ---- clean-up --------------------------------------------------------------------------------

void VideoPlayerViewModel::releaseSurfaces(bool announce) {
    m_timeObserver.stop();
    m_loadWatchdog.stop();
    const bool had = m_player || m_hasWebView;
    if (QObject* player = m_player) {
        m_player = nullptr;
        m_mediaLoaded = false;
        player->disconnect(this);
        call(player, "pause");
        player->setProperty("videoOutput", QVariant::fromValue<QObject*>(nullptr));
        player->deleteLater();
    }
    if (QNetworkReply* probe = m_webProbe) {
        m_webProbe = nullptr;
        probe->abort();
    }
    m_hasWebView = false;
    m_webPageHtml.clear();
    m_webBaseUrl.clear();
    if (announce && had)
        emit surfaceChanged();
}

void VideoPlayerViewModel::cleanupPlayer() {
    releaseSurfaces(true);
    setIsPlaying(false);
    setCurrentTime(0);
    setDuration(0);
}

// ---- play state ------------------------------------------------------------------------------

void VideoPlayerViewModel::play() {
    setIsPlaying(true);
    setIsBuffering(false);
    if (m_player)
        call(m_player, "play");
}

void VideoPlayerViewModel::pause() {
    setIsPlaying(false);
    setIsBuffering(false);
    if (m_player)
        call(m_player, "pause");
}

void VideoPlayerViewModel::togglePlayPause() {
    const bool wasPlaying = m_isPlaying;
    setIsPlaying(!wasPlaying);
    setIsBuffering(false);
    if (!m_player)
        return;
    call(m_player, wasPlaying ? "pause" : "play");
}

void VideoPlayerViewModel::toggleVideoFullScreen() {
    QWindow* window = WindowFullScreen::currentWindow();
    WindowFullScreen::toggle(window);
    if (m_hasWebView)
        emit runWebScriptRequested(pageFullScreenScript(WindowFullScreen::isFullScreen(window)));
}

void VideoPlayerViewModel::leaveWindowFullScreen() {
    WindowFullScreen::leave(WindowFullScreen::currentWindow());
}

// ---- position, speed, volume -----------------------------------------------------------------

void VideoPlayerViewModel::seekPlayer(double seconds) {
    if (m_player)
        m_player->setProperty("position", qint64(std::llround(seconds * 1000.0)));
}

void VideoPlayerViewModel::seek(double seconds) {
    if (!m_player || !std::isfinite(seconds))
        return;
    setCurrentTime(seconds);
    seekPlayer(seconds);
}

void VideoPlayerViewModel::seekForward(double seconds) {
    if (!m_player || !std::isfinite(seconds))
        return;
    // With the length not known yet (0) a step forward is only a step, not a jump to 0.
    double target = m_currentTime + seconds;
    if (m_duration > 0)
        target = std::min(target, m_duration);
    setCurrentTime(target);
    seekPlayer(target);
}

void VideoPlayerViewModel::seekBackward(double seconds) {
    if (!m_player || !std::isfinite(seconds))
        return;
    const double target = m_currentTime - seconds >= 0 ? m_currentTime - seconds : 0;
    setCurrentTime(target);
    seekPlayer(target);
}

void VideoPlayerViewModel::setPlaybackSpeed(float rate) {
    if (!std::isfinite(rate))
        return;
    if (m_playbackRate != rate) {
        m_playbackRate = rate;
        emit playbackRateChanged();
    }
    // Still loading: the rate is given once the media is loaded.
    if (!m_player || !m_mediaLoaded)
        return;
    m_player->setProperty("playbackRate", qreal(rate));
    // A rate above zero makes a paused player play; the status observation follows.
    if (rate > 0 && playerEnum(m_player, "playbackState") != Media::PlayingState)
        call(m_player, "play");
}

void VideoPlayerViewModel::setVolume(float volume) {
    const float limited = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
    if (m_volume != limited) {
        m_volume = limited;
        emit volumeChanged();
    }
    if (QObject* audio = MediaPlayerLibrary::audioOutput(m_player))
        audio->setProperty("volume", m_volume);
}

void VideoPlayerViewModel::setErrorMessage(const QString& message) {
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

// ---- the time observer -----------------------------------------------------------------------

void VideoPlayerViewModel::observeTime(double seconds, double itemDuration) {
    if (std::isfinite(seconds) && wholeSeconds(seconds) != wholeSeconds(m_currentTime))
        setCurrentTime(seconds);
    if (std::isfinite(itemDuration) && wholeSeconds(itemDuration) != wholeSeconds(m_duration))
        setDuration(itemDuration);
}

// ---- setters ---------------------------------------------------------------------------------

void VideoPlayerViewModel::setIsPlaying(bool value) {
    if (m_isPlaying == value)
        return;
    m_isPlaying = value;
    emit isPlayingChanged();
}

void VideoPlayerViewModel::setIsBuffering(bool value) {
    if (m_isBuffering == value)
        return;
    m_isBuffering = value;
    emit isBufferingChanged();
}

void VideoPlayerViewModel::setCurrentTime(double value) {
    if (m_currentTime == value)
        return;
    m_currentTime = value;
    emit currentTimeChanged();
}

void VideoPlayerViewModel::setDuration(double value) {
    if (m_duration == value)
        return;
    m_duration = value;
    emit durationChanged();
}
