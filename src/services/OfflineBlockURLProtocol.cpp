#include "services/OfflineBlockURLProtocol.h"

#include "platform/Log.h"
#include "platform/NetworkError.h"
#include "platform/SharedSession.h"

#include <QMetaObject>
#include <QNetworkReply>
#include <atomic>

namespace {

std::atomic<bool> g_registered{false};

// A reply that never touches the network: it fails with a refused connection, marked as
// blocked so that NetworkError::fromReply gives the offline error, and reports it exactly once,
// queued, so the caller has connected its handlers before anything arrives.
class OfflineBlockedReply : public QNetworkReply {
public:
    OfflineBlockedReply(QNetworkAccessManager::Operation operation, const QNetworkRequest& request,
                        QObject* parent)
        : QNetworkReply(parent) {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        setProperty(::NetworkError::kBlockedProperty, true);
        setError(QNetworkReply::ConnectionRefusedError, ::NetworkError::offlineDescription());
        open(QIODevice::ReadOnly);
        QMetaObject::invokeMethod(
            this, [this]() { deliver(); }, Qt::QueuedConnection);
    }

    void abort() override { close(); }
    qint64 bytesAvailable() const override { return 0; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }

private:
    void deliver() {
        if (m_delivered)
            return;
        m_delivered = true;
        setFinished(true);
        emit errorOccurred(QNetworkReply::ConnectionRefusedError);
        emit finished();
    }

    bool m_delivered = false;
};

} // namespace

void OfflineBlockURLProtocol::registerProtocol() {
    // The shared session asks the blocker about every request from now on; canInit() still
    // reads the flag, so unregistering lets requests out again.
    static const bool installed = [] {
        SharedSession::shared().setRequestFilter(
            [](QNetworkAccessManager::Operation op, const QNetworkRequest& request,
               QNetworkAccessManager* session) -> QNetworkReply* {
                if (!canInit(request))
                    return nullptr;
                return startLoading(op, canonicalRequest(request), session);
            });
        return true;
    }();
    (void)installed;
    g_registered = true;
}
void OfflineBlockURLProtocol::unregisterProtocol() {
    g_registered = false;
}
bool OfflineBlockURLProtocol::isRegistered() {
    return g_registered;
}

bool OfflineBlockURLProtocol::canInit(const QNetworkRequest& request) {
    return isRegistered() && takesUrl(request.url());
}

bool OfflineBlockURLProtocol::takesUrl(const QUrl& url) {
    if (url.isEmpty())
        return false;
    // QUrl gives the host lower-cased and without port or brackets.
    const QString host = url.host();
    if (host == QLatin1String("127.0.0.1"))
        return false;
    if (host.isEmpty())
        return true;
    if (host == QLatin1String("localhost"))
        return false;
    return true;
}

QNetworkReply* OfflineBlockURLProtocol::startLoading(QNetworkAccessManager::Operation operation,
                                                     const QNetworkRequest& request,
                                                     QObject* parent) {
    const QUrl shown =
        request.url().adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    Log::line(QStringLiteral("🔌"), QStringLiteral("OfflineBlockURLProtocol"),
              QStringLiteral("Blocked outgoing request to: ") + shown.toString(QUrl::FullyEncoded));
    return new OfflineBlockedReply(operation, request, parent);
}
