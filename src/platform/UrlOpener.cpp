#include "platform/UrlOpener.h"

#include <QDesktopServices>

namespace {
UrlOpener::Handler& handler() {
    static UrlOpener::Handler h;
    return h;
}
} // namespace

namespace UrlOpener {

bool open(const QUrl& url) {
    if (handler())
        return handler()(url);
    return QDesktopServices::openUrl(url);
}

void setHandler(Handler h) { handler() = std::move(h); }

} // namespace UrlOpener
