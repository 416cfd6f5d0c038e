/*
 * Turns a typed link into the page the intro video's web view shows. setUrlString stores the raw
 * text and calls rebuild, which trims it and rebuilds only when the trimmed form differs from the
 * last build. A link that mentions "youtube" or the configured short-link host gets an embed page:
 * extractYouTubeId finds an id, embedLink builds the iframe source, and embedPageHtml wraps that
 * source, escaped, in fixed markup. Any other absolute http(s) link becomes the page address
 * itself. The static helpers keep no state and read ClientConfig::current() on each call.
 */
#include "viewmodels/YouTubeWebViewModel.h"

#include "platform/ClientConfig.h"

namespace {

// The explicit ASCII tests are also covered by isSpace(), which additionally accepts Unicode
// spaces such as a no-break space, so those are trimmed too.
bool isBlankOrBreak(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
           c == QLatin1Char('\r') || c == QChar(0x0B) || c == QChar(0x0C) || c.isSpace();
}

// The part before the first occurrence of `c`, or all of it.
QString cutAt(const QString& text, QChar c) {
    const qsizetype at = text.indexOf(c);
    return at < 0 ? text : text.left(at);
}

// The text after the first marker, or empty when the marker is absent: after("x/embed/ab?t=1",
// "embed/") is "ab?t=1".
QString after(const QString& text, const QString& marker) {
    const qsizetype at = text.indexOf(marker);
    return at < 0 ? QString() : text.mid(at + marker.size());
}

} // namespace

YouTubeWebViewModel::YouTubeWebViewModel(QObject* parent) : QObject(parent) {}

// urlStringChanged fires on every raw change, but pageChanged may not: going from "a" to "a "
// changes urlString while rebuild finds the same trimmed link and returns early.
void YouTubeWebViewModel::setUrlString(const QString& urlString) {
    if (urlString == m_urlString)
        return;
    m_urlString = urlString;
    emit urlStringChanged();
    rebuild();
}

QString YouTubeWebViewModel::userAgent() {
    return QStringLiteral("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 "
                          "(KHTML, like Gecko) Version/17.4 Safari/605.1.15");
}

// Walks inward from both ends: "  ab \n" gives begin 2 and end 4, so "ab". Text made only of
// blanks ends with begin equal to end, which gives an empty string.
QString YouTubeWebViewModel::trimmedLink(const QString& link) {
    qsizetype begin = 0, end = link.size();
    while (begin < end && isBlankOrBreak(link.at(begin)))
        ++begin;
    while (end > begin && isBlankOrBreak(link.at(end - 1)))
        --end;
    return link.mid(begin, end - begin);
}

// An empty short host is skipped because contains("") is true for any text and would make every
// link look like YouTube.
bool YouTubeWebViewModel::isYouTubeLink(const QString& trimmed) {
    const QString shortHost = ClientConfig::current().youTubeShortLinkHost;
    return trimmed.contains(QLatin1String("youtube")) ||
           (!shortHost.isEmpty() && trimmed.contains(shortHost));
}

QString YouTubeWebViewModel::extractYouTubeId(const QString& trimmed) {
    if (trimmed.contains(QLatin1String("embed/")))
        return cutAt(cutAt(after(trimmed, QStringLiteral("embed/")), QLatin1Char('?')),
                     QLatin1Char('&'));
    if (trimmed.contains(QLatin1String("v=")))
        return cutAt(after(trimmed, QStringLiteral("v=")), QLatin1Char('&'));
    const QString shortHost = ClientConfig::current().youTubeShortLinkHost;
    const QString shortPrefix = shortHost + QLatin1Char('/');
    if (!shortHost.isEmpty() && trimmed.contains(shortPrefix))
        return cutAt(after(trimmed, shortPrefix), QLatin1Char('?'));
    return QString();
}

QUrl YouTubeWebViewModel::webLink(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QUrl();
    return url;
}

// The link itself is returned untrimmed of any query, so a YouTube-looking link without an id
// still embeds as long as it parses as http(s) with a host.
QString YouTubeWebViewModel::embedLink(const QString& trimmed) {
    const QString id = extractYouTubeId(trimmed);
    if (!id.isEmpty())
        return ClientConfig::current().youTubeEmbedOrigin + QStringLiteral("/embed/") + id;
    // Without an id the link itself is embedded (escaped in the page), and only a web
    // address may be.
    const QUrl url(trimmed, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    const bool web = url.isValid() && !url.host().isEmpty() &&
                     (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
    return web ? trimmed : QString();
}

// Escapes the five characters that matter in markup. The reserve is only a lower bound, since each
// escaped character grows to four to six characters.
QString YouTubeWebViewModel::escapeAttribute(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        default: out += c;
        }
    }
    return out;
}

// The escaped link fills %1, and the fixed query autoplay=0, rel=0, playsinline=1 is appended
// directly after it.
QString YouTubeWebViewModel::embedPageHtml(const QString& embedLink) {
    return QStringLiteral(
               "<!DOCTYPE html>\n<html>\n<head>\n"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0, "
               "maximum-scale=1.0\">\n"
               "<style>\n"
               "body, html { margin:0; padding:0; width:100%; height:100%; "
               "background-color:#000; overflow:hidden; }\n"
               "iframe { width:100%; height:100%; border:none; }\n"
               "</style>\n</head>\n<body>\n"
               "<iframe src=\"%1?autoplay=0&rel=0&playsinline=1\" allow=\"accelerometer; "
               "autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture; "
               "web-share\" allowfullscreen></iframe>\n"
               "</body>\n</html>\n")
        .arg(escapeAttribute(embedLink));
}

// m_built forces the first call to build and emit even when the trimmed text is empty and so
// equals the initial m_trimmed. Every field is cleared before classification, so a failed build
// leaves Kind::None with no stale page.
void YouTubeWebViewModel::rebuild() {
    const QString trimmed = trimmedLink(m_urlString);
    if (m_built && trimmed == m_trimmed)
        return;
    m_built = true;
    m_trimmed = trimmed;
    m_kind = Kind::None;
    m_html.clear();
    m_baseUrl.clear();
    m_pageUrl.clear();
    if (!trimmed.isEmpty()) {
        // A link that counts as YouTube but gives no usable embed link stays Kind::None rather
        // than falling through to the web-page branch.
        if (isYouTubeLink(trimmed)) {
            const QString link = embedLink(trimmed);
            if (!link.isEmpty()) {
                m_kind = Kind::EmbedPage;
                m_html = embedPageHtml(link);
                m_baseUrl = QUrl(ClientConfig::current().youTubeEmbedOrigin);
            }
        } else if (const QUrl url = webLink(trimmed); url.isValid()) {
            m_kind = Kind::WebPage;
            m_pageUrl = url;
        }
    }
    emit pageChanged();
}
