#include "SharedSession.h"

SharedSession& SharedSession::shared() {
    static SharedSession* instance = new SharedSession();
    return *instance;
}

SharedSession::SharedSession() = default;

QNetworkReply* SharedSession::createRequest(Operation op, const QNetworkRequest& request,
                                            QIODevice* outgoingData) {
    return QNetworkAccessManager::createRequest(op, request, outgoingData);
}
