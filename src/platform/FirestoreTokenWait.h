#pragma once

#include "platform/FirestoreClient.h"

#include <QString>
#include <functional>
#include <optional>

class QObject;

namespace FirestoreTokenWait {

// Asks `provider` for the current ID token, which may answer later and from any thread, and
// waits at most `timeoutMs`. `then` runs once, on `context`'s thread and only while it exists:
// with the token, or with nothing when the wait ran out first.
void request(QObject* context, const FirestoreClient::TokenProvider& provider, int timeoutMs,
             std::function<void(std::optional<QString>)> then);

} // namespace FirestoreTokenWait
