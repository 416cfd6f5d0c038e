#include "SharedSession.h"

#include "OfflineBlockURLProtocol.h"

SharedSession& SharedSession::shared() {
    static SharedSession* instance = new SharedSession();
    return *instance;
}

SharedSession::SharedSession() = default;

QNetworkReply* SharedSession::createRequest(Operation op, const QNetworkRequest& request,
                                            QIODevice* outgoingData) {
    // In offline mode the blocker answers instead of the network.
    if (OfflineBlockURLProtocol::canInit(request))
        return OfflineBlockURLProtocol::startLoading(
            op, OfflineBlockURLProtocol::canonicalRequest(request), this);
    return QNetworkAccessManager::createRequest(op, request, outgoingData);
}
