/*
 * A process-wide network manager that offers each outgoing request to an optional filter first,
 * and sends it to the network only when the filter returns nullptr.
 */
#include "platform/SharedSession.h"


SharedSession& SharedSession::shared() {
    static SharedSession* instance = new SharedSession();
    return *instance;
}

SharedSession::SharedSession() = default;

QNetworkReply* SharedSession::createRequest(Operation op, const QNetworkRequest& request,
                                            QIODevice* outgoingData) {
    if (m_filter) {
        if (QNetworkReply* reply = m_filter(op, request, this))
            return reply;
    }
    return QNetworkAccessManager::createRequest(op, request, outgoingData);
}
