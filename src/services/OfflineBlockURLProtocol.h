#pragma once

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>

class QNetworkReply;

// The offline-mode request blocker of the shared session. While registered, every request the
// session is asked to send, except those to 127.0.0.1 and localhost, gets a reply that fails at
// once with the project's "no internet" error instead of going out. Registration is one
// process-wide flag; the network monitor sets it when offline mode is switched on.
class OfflineBlockURLProtocol {
public:
    static void registerProtocol();
    static void unregisterProtocol();
    static bool isRegistered();

    // True when the blocker takes the request: it is registered and takesUrl() holds.
    static bool canInit(const QNetworkRequest& request);
    // The host rule alone: no address is not taken; hosts "127.0.0.1" and "localhost" pass;
    // an address without host, and every other host (also ::1 or 127.0.0.2), is taken.
    static bool takesUrl(const QUrl& url);
    static QNetworkRequest canonicalRequest(const QNetworkRequest& request) { return request; }

    // Logs the blocked address (without its query and fragment, which may carry a key) and
    // returns a reply that reports NetworkError::offline() once, from the event loop.
    static QNetworkReply* startLoading(QNetworkAccessManager::Operation operation,
                                       const QNetworkRequest& request, QObject* parent);
    // Nothing to stop: a blocked reply never starts a transfer.
    static void stopLoading() {}

    OfflineBlockURLProtocol() = delete;
};
