#include "platform/NetworkError.h"

#include <QPointer>
#include <QTimer>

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
    return reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
}

Error fromReply(const QNetworkReply* reply) {
    if (!reply)
        return make(kUnknown, QStringLiteral("حدث خطأ في الشبكة أثناء الاتصال بالسيرفر."));
    if (reply->property(kBlockedProperty).toBool())
        return offline();
    if (reply->property(kDeadlineProperty).toBool())
        return timedOut();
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
    default:
        return make(kUnknown, QStringLiteral("حدث خطأ في الشبكة أثناء الاتصال بالسيرفر."));
    }
}

void applyTimeout(QNetworkRequest& request, int milliseconds) {
    request.setTransferTimeout(milliseconds);
}

} // namespace NetworkError

namespace NetworkError {

void prepareCredentialRequest(QNetworkRequest& request, int idleMilliseconds) {
    applyTimeout(request, idleMilliseconds);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
}

void guardReply(QNetworkReply* reply, int overallMilliseconds, qint64 maxBytes) {
    if (!reply)
        return;
    QPointer<QNetworkReply> guard(reply);
    reply->setProperty(kMaxBytesProperty, maxBytes);
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, [guard]() {
        if (!guard || guard->isFinished())
            return;
        guard->setProperty(kDeadlineProperty, true);
        guard->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, deadline, &QTimer::stop);
    deadline->start(overallMilliseconds);

    auto tooLarge = [guard]() {
        if (!guard || guard->isFinished())
            return;
        guard->setProperty(kTooLargeProperty, true);
        guard->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [guard, maxBytes, tooLarge]() {
        if (guard && guard->header(QNetworkRequest::ContentLengthHeader).toLongLong() > maxBytes)
            tooLarge();
    });
    // The body is read only once it is whole, so what is buffered is all that came so far
    // (progress signals are throttled and may come only at the end).
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [guard, maxBytes, tooLarge]() {
        if (guard && guard->bytesAvailable() > maxBytes)
            tooLarge();
    });
}

Outcome outcome(const QNetworkReply* reply) {
    if (!reply)
        return Outcome::transportFailure;
    // Also when the last piece came with the end of the answer, before anything could stop it.
    const QVariant maxBytes = reply->property(kMaxBytesProperty);
    if (reply->property(kTooLargeProperty).toBool() ||
        (maxBytes.isValid() && reply->bytesAvailable() > maxBytes.toLongLong()))
        return Outcome::unexpectedAnswer;
    if (reply->property(kBlockedProperty).toBool() ||
        reply->property(kDeadlineProperty).toBool() || !hasHttpStatus(reply))
        return Outcome::transportFailure;
    // An answer cut off after its head (time-out, dropped connection) is no answer either;
    // codes from 200 on are Qt's names for 4xx/5xx answers.
    const int code = static_cast<int>(reply->error());
    if (code >= 1 && code <= 199)
        return Outcome::transportFailure;
    const int status = httpStatus(reply);
    if (status >= 300 && status < 400)
        return Outcome::unexpectedAnswer;
    return Outcome::answer;
}

QString shortened(const QString& text, qsizetype maxChars) {
    if (text.size() <= maxChars)
        return text;
    qsizetype cut = maxChars;
    // Never split a surrogate pair.
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QStringLiteral("…");
}

} // namespace NetworkError
