#include "platform/WebLink.h"

#include "platform/BrowserNotice.h"

namespace WebLink {

std::optional<QUrl> parse(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    return url;
}

bool open(const QString& text, const QString& purpose) {
    const auto url = parse(text);
    if (!url)
        return false;
    BrowserNotice::open(*url, purpose);
    return true;
}

} // namespace WebLink
