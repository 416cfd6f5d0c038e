#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <functional>
#include <utility>

// Runs fn on context's thread, later, and only if context still exists then. Every
// asynchronous answer a view model awaits goes through this, so a destroyed view model never
// receives a late answer.
template <typename Fn> void deliverTo(QObject* context, Fn&& fn) {
    if (!context)
        return;
    QPointer<QObject> guard(context);
    QMetaObject::invokeMethod(
        context,
        [guard, f = std::forward<Fn>(fn)]() mutable {
            if (guard)
                f();
        },
        Qt::QueuedConnection);
}

// Wraps a callback so that calling it (from any thread) delivers to context as above.
template <typename... Args>
std::function<void(Args...)> boundTo(QObject* context, std::function<void(Args...)> fn) {
    QPointer<QObject> guard(context);
    return [guard, fn = std::move(fn)](Args... args) {
        if (!guard)
            return;
        deliverTo(guard.data(), [fn, args...]() { fn(args...); });
    };
}
