/*
 * Races a token provider against a timer so that the caller gets exactly one answer. The shared
 * `answered` flag is read and set only on the context's thread. Whichever of the timer or the
 * queued token delivery runs there first wins, and the other does nothing.
 */
#include "platform/FirestoreTokenWait.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <memory>

namespace FirestoreTokenWait {

void request(QObject* context, const FirestoreClient::TokenProvider& provider, int timeoutMs,
             std::function<void(std::optional<QString>)> then) {
    auto answered = std::make_shared<bool>(false);
    auto finish = std::make_shared<std::function<void(std::optional<QString>)>>(std::move(then));
    QTimer::singleShot(timeoutMs, context, [answered, finish]() {
        if (*answered)
            return;
        *answered = true;
        (*finish)(std::nullopt);
    });
    QPointer<QObject> guard(context);
    provider([guard, answered, finish](const QString& token) {
        if (!guard)
            return;
        // The token is posted to the context's thread rather than handled on the provider's
        // thread.
        QMetaObject::invokeMethod(
            guard.data(),
            [answered, finish, token]() {
                if (*answered)
                    return;
                *answered = true;
                (*finish)(token);
            },
            Qt::QueuedConnection);
    });
}

} // namespace FirestoreTokenWait
