#include "viewmodels/WebPageCheck.h"

#include "platform/SharedSession.h"

#include <QNetworkRequest>

WebPageCheck::WebPageCheck(QObject* parent) : QObject(parent) {}

WebPageCheck::~WebPageCheck() {
    cancel();
}

void WebPageCheck::start(const QUrl& url, int timeoutMs) {
    cancel();
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = SharedSession::shared().get(request);
    m_reply = reply;
    // The headers are enough; the body is not needed.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] { settle(reply); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { settle(reply); });
}

void WebPageCheck::cancel() {
    if (QNetworkReply* reply = m_reply) {
        m_reply = nullptr;
        reply->abort();
    }
}

void WebPageCheck::settle(QNetworkReply* reply) {
    if (reply->property("settled").toBool())
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A redirect that is followed is not the page's answer yet.
    if (!reply->isFinished() && status >= 300 && status < 400)
        return;
    reply->setProperty("settled", true);
    const QNetworkReply::NetworkError error = reply->error();
    // Our own abort clears m_reply first, so a cancelled request here ran out of time.
    const QString reason = error == QNetworkReply::OperationCanceledError
                               ? QStringLiteral("no answer from the page's host")
                               : reply->errorString();
    reply->abort();
    reply->deleteLater();
    if (m_reply != reply)
        return;
    m_reply = nullptr;
    // Errors below the proxy range are the network's own: nothing answered for the page.
    // A redirect to a less safe scheme is refused here but followed by the web view.
    const bool unreachable = error != QNetworkReply::NoError &&
                             error < QNetworkReply::ProxyConnectionRefusedError &&
                             error != QNetworkReply::InsecureRedirectError;
    if (unreachable)
        emit pageLost(reason);
    else if (status == 404 || status == 410)
        emit pageLost(QStringLiteral("HTTP %1").arg(status));
}
