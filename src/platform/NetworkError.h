#pragma once

#include "platform/Error.h"

#include <QNetworkReply>
#include <QNetworkRequest>

// Transport failures of the HTTP client turned into the project's own errors. The texts are
// ours: Qt's errorString() names the address with its query (which may carry a key), so it is
// never shown or logged.
namespace NetworkError {

constexpr int kNotConnectedToInternet = -1009;
constexpr int kTimedOut = -1001;
constexpr int kCannotConnect = -1004;
constexpr int kConnectionLost = -1005;
constexpr int kSecureConnectionFailed = -1200;
constexpr int kCancelled = -999;
constexpr int kUnknown = -1;

QString offlineDescription(); // "تعذر الاتصال بالشبكة (لا يوجد اتصال بالإنترنت)"

Error offline();
Error timedOut();

// True when the reply carries an HTTP status, i.e. the server answered (also with 4xx/5xx).
bool hasHttpStatus(const QNetworkReply* reply);
int httpStatus(const QNetworkReply* reply);

// The error of a reply that failed without an HTTP answer (no connection, time-out, refused,
// blocked in offline mode, aborted).
Error fromReply(const QNetworkReply* reply);

// Request defaults shared by every call: a transfer time-out in milliseconds.
void applyTimeout(QNetworkRequest& request, int milliseconds);

// The largest JSON answer the program reads, and the most of a service's own message that is
// shown or logged.
constexpr qint64 kMaxAnswerBytes = 16 * 1024 * 1024;
constexpr qsizetype kMaxMessageChars = 300;

// A request that carries a key, password, code or token: the idle time-out, and no redirect is
// followed (a 3xx comes back as the answer, which callers refuse).
void prepareCredentialRequest(QNetworkRequest& request, int idleMilliseconds);

// Ends the reply with the time-out error once `overallMilliseconds` have passed, whatever
// trickles in, and aborts it as soon as its body would exceed `maxBytes`.
void guardReply(QNetworkReply* reply, int overallMilliseconds, qint64 maxBytes = kMaxAnswerBytes);

enum class Outcome {
    transportFailure, // no answer, or an answer cut off: fromReply() tells which
    unexpectedAnswer, // a redirect, or a body over the limit
    answer,           // a status and a whole body (also 4xx/5xx)
};
// The one rule for what a finished reply is.
Outcome outcome(const QNetworkReply* reply);

// `text` cut to `maxChars` characters, with an ellipsis when something was cut.
QString shortened(const QString& text, qsizetype maxChars = kMaxMessageChars);

// The property the offline blocker sets on its replies.
inline const char* kBlockedProperty = "quorvelOfflineBlocked";
// The properties guardReply() sets on a reply it ended.
inline const char* kDeadlineProperty = "quorvelDeadlinePassed";
inline const char* kTooLargeProperty = "quorvelAnswerTooLarge";
inline const char* kMaxBytesProperty = "quorvelMaxAnswerBytes";

} // namespace NetworkError
