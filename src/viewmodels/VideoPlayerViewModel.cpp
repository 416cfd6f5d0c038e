#include "viewmodels/VideoPlayerViewModel.h"

#include "platform/Log.h"
#include "platform/MediaPlayerLibrary.h"
#include "platform/PageTrim.h"
#include "platform/WindowFullScreen.h"
#include "services/VideoDownloadService.h"

#include <QMetaObject>
#include <cmath>
#include <limits>

namespace {

const QString kType = QStringLiteral("VideoPlayerViewModel");

// A stream that has not reached its first frame by then counts as not answering.
constexpr int kDefaultLoadTimeoutMs = 30000;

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

// ---- pure rules ------------------------------------------------------------------------------

QString VideoPlayerViewModel::formatTime(double seconds) {
    if (!std::isfinite(seconds))
        return QStringLiteral("00:00");
    const qint64 s = wholeSeconds(seconds);
    return QString::asprintf("%02lld:%02lld", static_cast<long long>(s / 60),
                             static_cast<long long>(s % 60));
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
    connect(&m_webPageCheck, &WebPageCheck::pageLost, this,
            &VideoPlayerViewModel::webPageLoadFailed);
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
    const LessonRouting::Decision decision = LessonRouting::route(id, title, videoUrl);
    // The routing only asks; a download it found damaged is recorded here, so it is no longer
    // offered as downloaded from now on.
    VideoDownloadService::shared().recordCheck(id, decision.download);
    if (decision.source)
        loadVideo(*decision.source);
    else
        setErrorMessage(decision.errorMessage);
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
    const LessonRouting::OfflineAddress address = LessonRouting::offlineAddress(taskId);
    if (address.url.isEmpty()) {
        setErrorMessage(address.errorMessage);
        return;
    }
    setupAVPlayer(address.url);
}

void VideoPlayerViewModel::setupAVPlayer(const QUrl& url) {
    PageTrim::lessonOpened();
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
    // The overlay attaches its video output as soon as it hears of the player. With that done
    // before the source is given, the pipeline is built with the real video sink from the
    // start; given after, the sink was swapped while the first picture was on its way.
    emit surfaceChanged();
    player->setProperty("source", url);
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
    else
        applyPlaybackRate(); // back at the start: a rate held back at the end is given now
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
    applyPlaybackRate();
}

// The chosen rate, when the player can take it now; else it waits for the next seek.
void VideoPlayerViewModel::applyPlaybackRate() {
    if (!m_player || !m_mediaLoaded || !MediaPlayerLibrary::canChangeRate(m_player))
        return;
    if (m_player->property("playbackRate").toReal() != m_playbackRate)
        m_player->setProperty("playbackRate", qreal(m_playbackRate));
}

void VideoPlayerViewModel::setupWebView(const QUrl& url) {
    PageTrim::lessonOpened();
    m_webPageHtml = WebLessonPage::html(url);
    m_webBaseUrl = url;
    m_hasWebView = true;
    emit surfaceChanged();
    setIsPlaying(true);
    m_webPageCheck.start(url, m_loadWatchdog.interval());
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
    // A download plays from this computer: the network is not at fault, and the copy only
    // perhaps, when it could not be decoded.
    const bool download = m_currentSourceType &&
                          m_currentSourceType->kind() == VideoSourceType::Kind::OfflineLocalServer;
    setErrorMessage(download ? LessonRouting::offlinePlaybackFailedText(
                                   m_currentSourceType->taskId(), message == kDecodeFailedText)
                             : message);
    // A copy found short is recorded once its text is chosen, so its row offers the download
    // again.
    if (download)
        VideoDownloadService::shared().verifyDownload(m_currentSourceType->taskId());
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
    const bool hadPlayer = !m_player.isNull();
    if (QObject* player = m_player) {
        m_player = nullptr;
        m_mediaLoaded = false;
        player->disconnect(this);
        MediaPlayerLibrary::releasePlayer(player);
    }
    m_webPageCheck.cancel();
    m_hasWebView = false;
    m_webPageHtml.clear();
    m_webBaseUrl.clear();
    if (had)
        PageTrim::lessonClosed(/*keepPages=*/hadPlayer);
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
    if (!m_player)
        return;
    MediaPlayerLibrary::seek(m_player, qint64(std::llround(seconds * 1000.0)));
    applyPlaybackRate();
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
    applyPlaybackRate();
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
