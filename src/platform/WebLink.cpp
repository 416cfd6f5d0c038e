/*
 * Turns stored text into a browser address, accepting only a strictly parsed http or https URL
 * that names a host.
 */
#include "platform/WebLink.h"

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

} // namespace WebLink
