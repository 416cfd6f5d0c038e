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

// The property the offline blocker sets on its replies.
inline const char* kBlockedProperty = "quorvelOfflineBlocked";

} // namespace NetworkError
