#pragma once

#include "platform/Error.h"

#include <QUrl>
#include <functional>

class QObject;

// Hands addresses to the desktop's default browser, behind a handler that tests can replace.
namespace UrlOpener {

// An opener still running this long after its start has handed the address on: on a desktop
// that xdg-open does not know it runs the browser in the foreground and ends only with it.
constexpr int kHandOffMs = 3000;

// Opens the address without waiting. The desktop's opener ("xdg-open") is run and its exit
// status taken: one that starts and then fails (no browser behind it) is a failure, not a
// hand-off; one still running after kHandOffMs is a hand-off, whatever it ends with later.
// A failure is logged. `done`, when given, learns on `context`'s thread whether the
// address was handed off (never after `context` is gone).
void open(const QUrl& url, QObject* context = nullptr, std::function<void(bool opened)> done = {});

// Replaces the opener (tests): it returns whether the address was handed off. An empty
// function restores the desktop's.
using Handler = std::function<bool(const QUrl&)>;
void setHandler(Handler handler);

// The failure a caller passes on when the browser did not take its address (domain "browser").
// It carries no text of its own: the screen that shows it words it.
Error notOpenedError();
bool isNotOpenedError(const Error& error);

} // namespace UrlOpener
