#pragma once

#include "models/VideoSourceType.h"
#include "viewmodels/LessonRouting.h"
#include "viewmodels/WebLessonPage.h"
#include "viewmodels/WebPageCheck.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <optional>

// Plays one lesson and publishes the playback state for the player overlay. A lesson plays in
// the native media player (an online address, or a download read back through the loopback
// server) or in a web page holding one iframe (hosted player, YouTube). The web view itself is
// a QML item made by the overlay only while `hasWebView` is true; this model gives it the page,
// the base address and the user script, and hears about its failures. Main thread only.
class VideoPlayerViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(double currentTime READ currentTime NOTIFY currentTimeChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(float playbackRate READ playbackRate NOTIFY playbackRateChanged)
    Q_PROPERTY(float volume READ volume NOTIFY volumeChanged)
    Q_PROPERTY(bool isBuffering READ isBuffering NOTIFY isBufferingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorMessageChanged)
    Q_PROPERTY(QObject* avPlayer READ avPlayer NOTIFY surfaceChanged)
    Q_PROPERTY(bool hasWebView READ hasWebView NOTIFY surfaceChanged)
    Q_PROPERTY(QString webPageHtml READ webPageHtml NOTIFY surfaceChanged)
    Q_PROPERTY(QUrl webBaseUrl READ webBaseUrl NOTIFY surfaceChanged)
    Q_PROPERTY(QString webUserScript READ webUserScript CONSTANT)
    Q_PROPERTY(QString speedLabel READ speedLabel NOTIFY playbackRateChanged)

public:
    // Texts shown when playback fails after routing (the media player's own errors, a host
    // that never answers, a page that does not load).
    static const QString kStreamFailedText;
    static const QString kPlayerUnavailableText; // the media library cannot be loaded
    static const QString kDecodeFailedText;
    static const QString kPageFailedText;
    // Texts of the routing (see LessonRouting).
    static inline const QString& kLocalFileMissingText = LessonRouting::kLocalFileMissingText;
    static inline const QString& kLocalUrlInvalidText = LessonRouting::kLocalUrlInvalidText;
    static inline const QString& kOfflineText = LessonRouting::kOfflineText;
    static inline const QString& kMissingLinkText = LessonRouting::kMissingLinkText;

    // How the overlay's routing decided, before anything is loaded (see LessonRouting).
    using LessonRoute = LessonRouting::Route;
    static LessonRoute routeOnline(const QString& videoUrl, bool isConnected,
                                   bool isSimulatedOffline, const QString& gumletEmbedMarker,
                                   const QString& youTubeShortLinkHost) {
        return LessonRouting::routeOnline(videoUrl, isConnected, isSimulatedOffline,
                                          gumletEmbedMarker, youTubeShortLinkHost);
    }

    // Seconds as "MM:SS" (minutes may pass 59); "00:00" for a value that is not finite.
    Q_INVOKABLE static QString formatTime(double seconds);

    // The web page's pieces (see WebLessonPage).
    static QString buildWebPageHtml(const QUrl& url) { return WebLessonPage::html(url); }
    static QString userScriptSource() { return WebLessonPage::userScript(); }
    static QString pageFullScreenScript(bool enter) {
        return WebLessonPage::fullScreenScript(enter);
    }

    explicit VideoPlayerViewModel(QObject* parent = nullptr);
    ~VideoPlayerViewModel() override;

    bool isPlaying() const { return m_isPlaying; }
    double currentTime() const { return m_currentTime; }
    double duration() const { return m_duration; }
    float playbackRate() const { return m_playbackRate; }
    float volume() const { return m_volume; }
    bool isBuffering() const { return m_isBuffering; }
    QString errorMessage() const { return m_errorMessage.value_or(QString()); }
    bool hasError() const { return m_errorMessage.has_value(); }
    // The native player (a QMediaPlayer made by the media library), or null.
    QObject* avPlayer() const { return m_player; }
    bool hasWebView() const { return m_hasWebView; }
    QString webPageHtml() const { return m_webPageHtml; }
    QUrl webBaseUrl() const { return m_webBaseUrl; }
    QString webUserScript() const { return userScriptSource(); }
    // The web page's pre-check has not settled yet.
    bool isCheckingWebPage() const { return m_webPageCheck.isPending(); }
    QString speedLabel() const;
    const std::optional<VideoSourceType>& currentSourceType() const { return m_currentSourceType; }

    // The overlay's routing of a lesson (downloaded, offline, link), with its log lines.
    Q_INVOKABLE void loadMedia(const QString& id, const QString& title, const QString& videoUrl);
    void loadVideo(const VideoSourceType& source);
    Q_INVOKABLE void cleanupPlayer();
    Q_INVOKABLE void toggleVideoFullScreen();
    // Closing: a window in full screen goes back to its former state; otherwise nothing.
    Q_INVOKABLE void leaveWindowFullScreen();
    Q_INVOKABLE void play();
    Q_INVOKABLE void pause();
    Q_INVOKABLE void togglePlayPause();
    Q_INVOKABLE void seek(double seconds);
    Q_INVOKABLE void seekForward(double seconds);
    Q_INVOKABLE void seekBackward(double seconds);
    Q_INVOKABLE void setPlaybackSpeed(float rate);
    Q_INVOKABLE void setVolume(float volume);
    // The overlay's own failures (routing) and those of its web view.
    Q_INVOKABLE void setErrorMessage(const QString& message);
    Q_INVOKABLE void webPageLoadFailed(const QString& reason);
    // The page asked to enter or leave full screen: the window follows.
    Q_INVOKABLE void webPageFullScreenChanged(bool on);

    // The periodic time observer's step with a position and the item's duration (seconds).
    void observeTime(double seconds, double itemDuration);
    // How long a stream may stay without an answer before it counts as failed (ms).
    void setLoadTimeout(int milliseconds) { m_loadWatchdog.setInterval(milliseconds); }
    // Where offline lessons are looked for and the address that serves them (see
    // LessonRouting); tests replace both. An empty folder restores them.
    static void setOfflineRootForTesting(const QString& folder, const QString& baseAddress) {
        LessonRouting::setOfflineRootForTesting(folder, baseAddress);
    }

signals:
    void isPlayingChanged();
    void currentTimeChanged();
    void durationChanged();
    void playbackRateChanged();
    void volumeChanged();
    void isBufferingChanged();
    void errorMessageChanged();
    void surfaceChanged();
    // The web surface runs this script in its main page.
    void runWebScriptRequested(const QString& script);

private slots:
    // The player's signals, connected by name (see MediaPlayerLibrary).
    void onPlayerStateChanged();
    void onPlayerMediaStatusChanged();
    void onPlayerTimingChanged();
    void onPlayerPositionChanged(qint64 position);
    void onPlayerErrorOccurred();

private:
    void setupAVPlayer(const QUrl& url);
    void setupWebView(const QUrl& url);
    void loadOffline(const QString& taskId);
    void onTimeControlStatus();
    void onMediaLoaded();
    void applyPlaybackRate();
    void onPlayerError(int error, const QString& text);
    void failStream(const QString& message, const QString& reason);
    void setIsPlaying(bool value);
    void setIsBuffering(bool value);
    void setCurrentTime(double value);
    void setDuration(double value);
    void seekPlayer(double seconds);
    void releaseSurfaces(bool announce);

    bool m_isPlaying = false;
    double m_currentTime = 0;
    double m_duration = 0;
    float m_playbackRate = 1;
    float m_volume = 1;
    bool m_isBuffering = false;
    std::optional<QString> m_errorMessage;
    QPointer<QObject> m_player;
    bool m_mediaLoaded = false; // the player has loaded its media and takes a playback rate
    bool m_hasWebView = false;
    QString m_webPageHtml;
    QUrl m_webBaseUrl;
    std::optional<VideoSourceType> m_currentSourceType;
    WebPageCheck m_webPageCheck;
    QTimer m_timeObserver;  // the periodic time observer (1 s)
    QTimer m_loadWatchdog;  // a stream that never answers
};
