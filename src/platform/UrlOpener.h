#pragma once

#include <QUrl>
#include <functional>

// Front of QDesktopServices::openUrl, so tests can capture what the program opens.
namespace UrlOpener {

// Opens the address in the desktop's default handler. Returns what the handler reported.
bool open(const QUrl& url);

// Replaces the handler (tests); an empty function restores the desktop's.
using Handler = std::function<bool(const QUrl&)>;
void setHandler(Handler handler);

} // namespace UrlOpener
