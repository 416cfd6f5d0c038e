#pragma once

#include "models/VideoSourceType.h"
#include "services/VideoDownloadService.h"

#include <QString>
#include <QUrl>
#include <optional>

// How the player overlay routes a lesson to its source: a finished download plays through the
// loopback server, whatever the network and the link; otherwise, with a network, the trimmed
// link goes to the web page or to the native player; else the error card shows why. Each step
// writes the overlay's log lines. Main thread only.
namespace LessonRouting {

// The error card's texts for a lesson that cannot be routed.
extern const QString kOfflineText;
extern const QString kMissingLinkText;
extern const QString kLocalFileMissingText;
extern const QString kLocalUrlInvalidText;
// A download whose files are shorter than recorded (it is offered for download again), one
// that the media player could not decode, and one that failed for any other reason.
extern const QString kDamagedCopyText;
extern const QString kOfflinePlaybackFailedText;
extern const QString kOfflinePlaybackUnavailableText;

// How the routing of a lesson that is not downloaded decided, before anything is loaded.
struct Route {
    enum class Outcome { Offline, MissingLink, Web, Native };
    Outcome outcome;
    QString trimmedUrl;                   // the link as tested (Web, Native, MissingLink)
    std::optional<VideoSourceType> source; // Web and Native
    QString errorMessage;                  // Offline and MissingLink
};
// Offline (no network, or offline mode) first, then the trimmed link; only http and https
// links play; the embed marker, the word "youtube" and the short-link host (case-sensitive, in
// that order) go to the web page.
Route routeOnline(const QString& videoUrl, bool isConnected, bool isSimulatedOffline,
                  const QString& gumletEmbedMarker, const QString& youTubeShortLinkHost);

// Whether a trimmed link plays as a web page: it contains the embed marker, the word "youtube"
// or the short-link host (case-sensitive).
bool playsAsWebPage(const QString& trimmedUrl, const QString& gumletEmbedMarker,
                    const QString& youTubeShortLinkHost);
// Whether a lesson whose download link is this one can be downloaded: a web page holds no video
// file to store, so such a lesson offers no download. Reads the settings.
bool canDownload(const QString& downloadLink);
// Whether there is a link to download at all: not empty once trimmed, and a URL. A lesson
// without one offers no download either (a start of it would only be refused).
bool hasDownloadLink(const QString& downloadLink);

// A lesson's source, or the card's text instead, and what the check of its download found.
struct Decision {
    std::optional<VideoSourceType> source;
    QString errorMessage;
    VideoDownloadService::DiskCheck download = VideoDownloadService::DiskCheck::notCompleted;
};
// The overlay's routing of a lesson: asks the download service whether it is downloaded (a
// download whose files are short gives kDamagedCopyText), then the network monitor and the
// settings. It changes nothing: the caller has the download service record what the check
// found (VideoDownloadService::recordCheck), so the files are looked at once.
Decision route(const QString& id, const QString& title, const QString& videoUrl);

// The loopback address of a finished download (the loopback server is started the first time
// one is needed), or the card's text when its files are not there or the server cannot run.
struct OfflineAddress {
    QUrl url; // empty when the lesson cannot play
    QString errorMessage;
};
OfflineAddress offlineAddress(const QString& taskId);

// The card's text when the media player could not play a download: the copy is checked again,
// and one found short is offered for download again. Otherwise only a copy that could not be
// decoded (undecodable, or one whose first bytes are not those of its format) is said to be
// perhaps damaged.
QString offlinePlaybackFailedText(const QString& taskId, bool undecodable);

// Where offline lessons are looked for (the downloads folder) and the address that serves
// that folder (the loopback server); tests replace both. An empty folder restores them.
void setOfflineRootForTesting(const QString& folder, const QString& baseAddress);

} // namespace LessonRouting
