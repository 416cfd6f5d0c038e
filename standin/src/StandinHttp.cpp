/*
 * Parses HTTP/1.0 and 1.1 requests from a connection's byte buffer, offers header and query
 * lookups on the parsed request, builds status, JSON and text replies, and parses and encodes form
 * bodies. The caller passes the same buffer to feed repeatedly; feed consumes the head, then
 * exactly Content-Length body bytes, and leaves any following bytes in place. After a complete or
 * failed request, reset must run before the next one, because m_haveHead and the stored error
 * survive between feed calls. Header and query lookups scan linearly, return the first match and
 * reparse the query on every call.
 */
#include "StandinHttp.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QUrl>

namespace {

// Accepts the token characters of HTTP field names and methods: letters, digits and the listed
// symbols.
bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

// An empty name is not a token, so "GET" passes but "" and "GE T" fail.
bool isToken(const QByteArray& s) {
    if (s.isEmpty())
        return false;
    for (char c : s)
        if (!isTokenChar(c))
            return false;
    return true;
}

// Query items with query-component decoding ('+' stays '+').
QList<QPair<QString, QString>> queryItems(const QByteArray& query) {
    QList<QPair<QString, QString>> items;
    // Empty parts from "a&&b" or a trailing '&' are skipped; a part without '=' gets an empty
    // value, so "flag" becomes ("flag", "").
    for (const QByteArray& part : query.split('&')) {
        if (part.isEmpty())
            continue;
        // Splits on the first '=' only, so "a=b=c" becomes ("a", "b=c").
        const qsizetype eq = part.indexOf('=');
        const QByteArray name = eq < 0 ? part : part.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : part.mid(eq + 1);
        items.append({QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
                      QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
    return items;
}

} // namespace

// Names compare case-insensitively; an absent header and an empty value both give an empty array,
// so use hasHeader to tell them apart.
QByteArray StandinHttpRequest::header(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

bool StandinHttpRequest::hasHeader(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// HTTP/1.0 closes unless keep-alive is asked for, and HTTP/1.1 stays open unless close is asked
// for; both are lowercase substring checks on the header.
bool StandinHttpRequest::wantsClose() const {
    const QByteArray connection = header("Connection").toLower();
    if (version == "HTTP/1.0")
        return !connection.contains("keep-alive");
    return connection.contains("close");
}

// Returns an empty string both when the item is absent and when its value is empty; hasQueryItem
// separates the two.
QString StandinHttpRequest::queryValue(const QString& name) const {
    for (const auto& item : queryItems(query))
        if (item.first == name)
            return item.second;
    return {};
}

bool StandinHttpRequest::hasQueryItem(const QString& name) const {
    for (const auto& item : queryItems(query))
        if (item.first == name)
            return true;
    return false;
}

// Keeps repeats in order, so "a=1&a=2" gives ["1", "2"].
QStringList StandinHttpRequest::queryValues(const QString& name) const {
    QStringList values;
    for (const auto& item : queryItems(query))
        if (item.first == name)
            values.append(item.second);
    return values;
}

// Arrays are written as arrays; any value that is not an array goes through toObject, so a string
// or number becomes "{}". contentType keeps its default.
StandinHttpReply StandinHttpReply::json(int status, const QJsonValue& value) {
    StandinHttpReply reply;
    reply.status = status;
    if (value.isArray())
        reply.body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented);
    else
        reply.body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented);
    return reply;
}

StandinHttpReply StandinHttpReply::text(int status, const QByteArray& contentType,
                                        const QByteArray& body) {
    StandinHttpReply reply;
    reply.status = status;
    reply.contentType = contentType;
    reply.body = body;
    return reply;
}

// Unlisted codes get the generic phrase "Status", so a status line always has some phrase.
QByteArray StandinHttpReply::reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 416:
        return "Range Not Satisfiable";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Status";
    }
}

void StandinHttpParser::reset() {
    m_request = StandinHttpRequest();
    m_haveHead = false;
    m_contentLength = 0;
    m_errorStatus = 0;
    m_errorText.clear();
}

StandinHttpParser::State StandinHttpParser::fail(int status, const QByteArray& text) {
    m_errorStatus = status;
    m_errorText = text;
    return State::failed;
}

// Once a failure is stored, every call returns failed until reset clears it.
StandinHttpParser::State StandinHttpParser::feed(QByteArray& buffer) {
    if (m_errorStatus != 0)
        return State::failed;
    if (!m_haveHead) {
        // Blank lines before a request line are tolerated (RFC 9112 2.2).
        while (buffer.startsWith("\r\n"))
            buffer.remove(0, 2);
        // Takes whichever terminator comes first, so a head ending in "\n\n" before any "\r\n\r\n"
        // gets sepLen 2.
        qsizetype end = buffer.indexOf("\r\n\r\n");
        qsizetype sepLen = 4;
        const qsizetype bare = buffer.indexOf("\n\n");
        if (bare >= 0 && (end < 0 || bare < end)) {
            end = bare;
            sepLen = 2;
        }
        // Without a terminator the client may keep sending, up to maxHeaderBytes of buffered data.
        if (end < 0) {
            if (buffer.size() > maxHeaderBytes)
                return fail(431, "request head too large");
            return State::needMore;
        }
        if (end > maxHeaderBytes)
            return fail(431, "request head too large");
        const QByteArray head = buffer.left(end);
        // Head and separator are removed before parsing, so the buffer then starts at the body.
        buffer.remove(0, end + sepLen);
        if (!parseHead(head))
            return State::failed;
        m_haveHead = true;
    }
    // Nothing is taken until the whole body has arrived; with no Content-Length the length is 0
    // and the request completes at once.
    if (buffer.size() < m_contentLength)
        return State::needMore;
    m_request.body = buffer.left(m_contentLength);
    buffer.remove(0, m_contentLength);
    return State::complete;
}

bool StandinHttpParser::parseHead(const QByteArray& head) {
    // Splitting on LF and chopping CR accepts both CRLF and bare LF line endings.
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    // Exactly one space between the parts: "GET  / HTTP/1.1" splits into four parts and fails.
    const QList<QByteArray> parts = lines.first().split(' ');
    if (parts.size() != 3) {
        fail(400, "malformed request line");
        return false;
    }
    m_request.method = parts[0];
    m_request.target = parts[1];
    m_request.version = parts[2];
    if (!isToken(m_request.method)) {
        fail(400, "malformed method");
        return false;
    }
    // A well-formed but other version such as "HTTP/2.0" passes this shape check and gets 505
    // below instead of 400.
    if (!m_request.version.startsWith("HTTP/") || m_request.version.size() != 8 ||
        m_request.version[6] != '.') {
        fail(400, "malformed protocol version");
        return false;
    }
    if (m_request.version != "HTTP/1.1" && m_request.version != "HTTP/1.0") {
        fail(505, "unsupported protocol version");
        return false;
    }
    QByteArray target = m_request.target;
    if (target.startsWith("http://") || target.startsWith("https://")) {
        // Absolute form: keep path and query only.
        const qsizetype slash = target.indexOf('/', target.indexOf("//") + 2);
        target = slash < 0 ? QByteArray("/") : target.mid(slash);
    }
    if (!target.startsWith('/')) {
        fail(400, "malformed request target");
        return false;
    }
    // Control characters, space and DEL are refused anywhere in the target.
    for (char c : target) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) {
            fail(400, "malformed request target");
            return false;
        }
    }
    // The fragment is dropped before the query split, so "/p?x#y" has query "x".
    const qsizetype fragment = target.indexOf('#');
    if (fragment >= 0)
        target.truncate(fragment);
    const qsizetype q = target.indexOf('?');
    m_request.path = q < 0 ? target : target.left(q);
    m_request.query = q < 0 ? QByteArray() : target.mid(q + 1);

    bool haveLength = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (line.isEmpty())
            continue;
        // A leading space or tab marks an obsolete continuation line, which is refused.
        if (line.startsWith(' ') || line.startsWith('\t')) {
            fail(400, "obsolete header folding");
            return false;
        }
        const qsizetype colon = line.indexOf(':');
        // An empty name or a space before the colon fails, e.g. "Host :x", since space is not a
        // token character.
        if (colon <= 0 || !isToken(line.left(colon))) {
            fail(400, "malformed header line");
            return false;
        }
        const QByteArray name = line.left(colon);
        const QByteArray value = line.mid(colon + 1).trimmed();
        m_request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            bool ok = !value.isEmpty();
            for (char c : value)
                ok = ok && c >= '0' && c <= '9';
            // Digits only, at most 15 of them, so toLongLong cannot overflow; "+5" and "-1" are
            // refused.
            const qint64 length = ok && value.size() <= 15 ? value.toLongLong(&ok) : -1;
            if (!ok || length < 0) {
                fail(400, "malformed Content-Length");
                return false;
            }
            // Repeated Content-Length headers are allowed only when they agree.
            if (haveLength && length != m_contentLength) {
                fail(400, "conflicting Content-Length");
                return false;
            }
            // The size limit is checked while parsing the head, so an oversized body is never
            // buffered.
            if (length > maxBodyBytes) {
                fail(413, "request body too large");
                return false;
            }
            haveLength = true;
            m_contentLength = length;
        } else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            fail(501, "transfer codings are not supported; send Content-Length");
            return false;
        }
    }
    // Only HTTP/1.1 requires Host; an HTTP/1.0 request without it is accepted.
    if (m_request.version == "HTTP/1.1" && !m_request.hasHeader("Host")) {
        fail(400, "missing Host header");
        return false;
    }
    return true;
}

namespace StandinForm {

// Unlike queryItems, '+' becomes a space before percent decoding, so "a+b=c%2Bd" gives ("a b",
// "c+d").
QList<QPair<QString, QString>> parse(const QByteArray& body) {
    QList<QPair<QString, QString>> items;
    for (QByteArray part : body.split('&')) {
        if (part.isEmpty())
            continue;
        part.replace('+', ' ');
        const qsizetype eq = part.indexOf('=');
        const QByteArray name = eq < 0 ? part : part.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : part.mid(eq + 1);
        items.append({QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
                      QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
    return items;
}

// First match wins; absent and empty give the same empty string, which has distinguishes.
QString value(const QList<QPair<QString, QString>>& items, const QString& name) {
    for (const auto& item : items)
        if (item.first == name)
            return item.second;
    return {};
}

bool has(const QList<QPair<QString, QString>>& items, const QString& name) {
    for (const auto& item : items)
        if (item.first == name)
            return true;
    return false;
}

// Spaces are written as "%20", never '+', and every pair gets '=' even with an empty value, so
// parse reads the output back unchanged.
QByteArray encode(const QList<QPair<QString, QString>>& items) {
    QByteArray out;
    for (const auto& item : items) {
        if (!out.isEmpty())
            out += '&';
        out += QUrl::toPercentEncoding(item.first) + '=' + QUrl::toPercentEncoding(item.second);
    }
    return out;
}

} // namespace StandinForm
