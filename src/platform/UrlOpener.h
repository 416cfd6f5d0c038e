#pragma once

#include <QUrl>
#include <functional>

class QObject;

// Hands addresses to the desktop's default browser, behind a handler that tests can replace.
namespace UrlOpener {

// Opens the address without waiting. The desktop's opener ("xdg-open") is run and its exit
// status taken: one that starts and then fails (no browser behind it) is a failure, not a
// hand-off. A failure is logged. `done`, when given, learns on `context`'s thread whether the
// address was handed off (never after `context` is gone).
void open(const QUrl& url, QObject* context = nullptr, std::function<void(bool opened)> done = {});

// Replaces the opener (tests): it returns whether the address was handed off. An empty
// function restores the desktop's.
using Handler = std::function<bool(const QUrl&)>;
void setHandler(Handler handler);

} // namespace UrlOpener
