/*
 * Turns a failed QNetworkReply into the project's Error, with domain "network", a negative code
 * and a fixed text; make builds every one, and offline and timedOut are shared with fromReply. The
 * HTTP-status helpers let a caller tell a server answer from a transport failure before asking
 * fromReply. fromReply checks the offline blocker's property before Qt's error code.
 */
#include "platform/NetworkError.h"

namespace NetworkError {

QString offlineDescription() {
    return QStringLiteral("تعذر الاتصال بالشبكة (لا يوجد اتصال بالإنترنت)");
}

static Error make(int code, const QString& text) {
    Error e;
    e.domain = QStringLiteral("network");
    e.code = code;
    e.description = text;
    return e;
}

Error offline() { return make(kNotConnectedToInternet, offlineDescription()); }

Error timedOut() {
    return make(kTimedOut, QStringLiteral("انتهت مهلة الاتصال بالسيرفر. يرجى المحاولة مرة أخرى."));
}

bool hasHttpStatus(const QNetworkReply* reply) {
    return reply && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

int httpStatus(const QNetworkReply* reply) {
    // A reply without a status attribute gives 0 here, the same as a null reply, so hasHttpStatus
    // tells the two apart.
    return reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
}

Error fromReply(const QNetworkReply* reply) {
    if (!reply)
        return make(kUnknown, QStringLiteral("حدث خطأ في الشبكة أثناء الاتصال بالسيرفر."));
    // The blocker's mark wins, so a blocked reply reports offline whatever error Qt gave it.
    if (reply->property(kBlockedProperty).toBool())
        return offline();
    switch (reply->error()) {
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // Qt aborts a request whose transfer timed out
        return timedOut();
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return make(kCannotConnect,
                    QStringLiteral("تعذر الاتصال بالسيرفر. يرجى التحقق من اتصالك بالإنترنت."));
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
        return make(kConnectionLost, QStringLiteral("انقطع الاتصال بالسيرفر قبل اكتمال الطلب."));
    case QNetworkReply::SslHandshakeFailedError:
        return make(kSecureConnectionFailed, QStringLiteral("تعذر إنشاء اتصال آمن بالسيرفر."));
    // Every other error, HTTP status errors among them, ends here as kUnknown with the generic
    // text.
    default:
        return make(kUnknown, QStringLiteral("حدث خطأ في الشبكة أثناء الاتصال بالسيرفر."));
    }
}

void applyTimeout(QNetworkRequest& request, int milliseconds) {
    // A transfer that stalls this long is aborted by Qt as OperationCanceledError, which fromReply
    // reports as timedOut; 0 turns the limit off.
    request.setTransferTimeout(milliseconds);
}

} // namespace NetworkError
