/*
 * Serves files from one configured folder for GET and HEAD. handle percent-decodes each path
 * segment, refuses bad segments, resolves the canonical path and answers 404 unless it names a
 * readable file under the canonical folder. It then applies the first matching fault from
 * m_faults, which can replace the answer with a status or limit how the body is sent. Otherwise it
 * builds a reply whose body streams from the file. ETag, Last-Modified and If-Range decide whether
 * a single Range header gives 206, 416 or the whole file with 200.
 */
#include "StandinMedia.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <optional>

namespace {

StandinHttpReply plain(int status, const QByteArray& text) {
    return StandinHttpReply::text(status, "text/plain; charset=utf-8", text + '\n');
}

// Inclusive byte offsets into the file, so the length is last - first + 1.
struct Range {
    qint64 first = 0, last = 0;
};

enum class RangeKind { none, ok, unsatisfiable };

// One "bytes=" range; anything else (several ranges, bad syntax) is ignored as RFC 9110 allows.
RangeKind parseRange(const QByteArray& header, qint64 size, Range* out) {
    // Only one 'first-last' pair with optional blanks matches; a comma list or another unit falls
    // to none. For a 1000-byte file: 'bytes=-200' gives 800..999, 'bytes=500-' gives 500..999,
    // 'bytes=900-2000' is cut to 900..999, 'bytes=1000-' is unsatisfiable, and 'bytes=5-3' is
    // ignored.
    static const QRegularExpression re(
        QStringLiteral("^\\s*bytes\\s*=\\s*(\\d*)\\s*-\\s*(\\d*)\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    if (header.isEmpty())
        return RangeKind::none;
    const auto m = re.match(QString::fromLatin1(header));
    if (!m.hasMatch())
        return RangeKind::none;
    const QString a = m.captured(1), b = m.captured(2);
    if (a.isEmpty() && b.isEmpty())
        return RangeKind::none;
    // More than 18 digits could overflow qint64 in toLongLong, so such numbers are treated as
    // beyond the file.
    if (a.size() > 18 || b.size() > 18)
        return RangeKind::unsatisfiable;
    // Suffix form asks for the last n bytes. An n larger than the file starts at 0; an n of 0, or
    // an empty file, cannot be served.
    if (a.isEmpty()) {
        const qint64 n = b.toLongLong();
        if (n == 0 || size == 0)
            return RangeKind::unsatisfiable;
        out->first = qMax<qint64>(0, size - n);
        out->last = size - 1;
        return RangeKind::ok;
    }
    const qint64 first = a.toLongLong();
    // A last below first makes the header invalid, so it is ignored rather than refused.
    if (!b.isEmpty() && b.toLongLong() < first)
        return RangeKind::none;
    if (first >= size)
        return RangeKind::unsatisfiable;
    out->first = first;
    out->last = b.isEmpty() ? size - 1 : qMin(b.toLongLong(), size - 1);
    return RangeKind::ok;
}

} // namespace

QByteArray StandinMedia::contentTypeFor(const QString& fileName) {
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == QLatin1String("mp4") || ext == QLatin1String("m4v"))
        return "video/mp4";
    if (ext == QLatin1String("m3u8"))
        return "application/vnd.apple.mpegurl";
    if (ext == QLatin1String("ts"))
        return "video/mp2t";
    if (ext == QLatin1String("png"))
        return "image/png";
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        return "image/jpeg";
    if (ext == QLatin1String("webp"))
        return "image/webp";
    if (ext == QLatin1String("svg"))
        return "image/svg+xml";
    if (ext == QLatin1String("pdf"))
        return "application/pdf";
    if (ext == QLatin1String("html") || ext == QLatin1String("htm"))
        return "text/html; charset=utf-8";
    if (ext == QLatin1String("json"))
        return "application/json";
    if (ext == QLatin1String("txt"))
        return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

// Matching is by exact pathContains text. A replaced fault keeps its place, which matters because
// handle takes the first match in list order.
void StandinMedia::setFault(const QString& pathContains, const StandinMediaFault& fault) {
    for (auto& f : m_faults) {
        if (f.first == pathContains) {
            f.second = fault;
            return;
        }
    }
    m_faults.append({pathContains, fault});
}

StandinHttpReply StandinMedia::handle(const StandinHttpRequest& request,
                                      const QByteArray& rawRelative) {
    if (request.method != "GET" && request.method != "HEAD")
        return plain(405, "method not allowed");
    if (m_dir.isEmpty())
        return plain(404, "no media folder");
    QStringList segments;
    // Each segment is decoded on its own, so an encoded %2F or %5C shows up inside one segment and
    // is refused with 400 instead of adding a level.
    for (const QByteArray& raw : rawRelative.split('/')) {
        const QString segment = QString::fromUtf8(QByteArray::fromPercentEncoding(raw));
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..") ||
            segment.contains(QLatin1Char('/')) || segment.contains(QLatin1Char('\\')) ||
            segment.contains(QChar(0)))
            return plain(400, "invalid media path");
        segments.append(segment);
    }
    // Both paths are canonical, so the prefix test compares resolved paths. The added '/' stops a
    // sibling folder whose name starts with the root's name from passing.
    const QString root = QFileInfo(m_dir).canonicalFilePath();
    const QFileInfo info(QDir(root).filePath(segments.join(QLatin1Char('/'))));
    const QString canonical = info.canonicalFilePath();
    // The canonical path resolves links: whatever it names must stay inside the folder.
    if (root.isEmpty() || canonical.isEmpty() || !info.isFile() ||
        !canonical.startsWith(root + QLatin1Char('/')))
        return plain(404, "not found");
    if (!info.isReadable())
        return plain(404, "not found");
    const qint64 size = info.size();
    const QString relative = segments.join(QLatin1Char('/'));

    // A remaining of 0 is used up and skipped, a positive count drops by one on each use, and -1
    // never runs out. A fault set with remaining 2 applies to the next two matching requests only.
    std::optional<StandinMediaFault> fault;
    for (auto& f : m_faults) {
        if (!relative.contains(f.first) || f.second.remaining == 0)
            continue;
        if (f.second.remaining > 0)
            --f.second.remaining;
        fault = f.second;
        break;
    }
    if (fault && fault->status != 0)
        return plain(fault->status, "injected fault");

    // Size and modification time in milliseconds, both in hex: a 255-byte file gives an ETag that
    // begins with "ff-.
    const QByteArray etag = '"' + QByteArray::number(size, 16) + '-' +
                            QByteArray::number(info.lastModified().toMSecsSinceEpoch(), 16) + '"';
    // The C locale keeps English day and month names in the HTTP date whatever the system language
    // is.
    const QByteArray lastModified =
        QLocale::c()
            .toString(info.lastModified().toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"))
            .toLatin1() +
        " GMT";

    StandinHttpReply reply;
    reply.contentType = contentTypeFor(canonical);
    // Preview addresses of shared documents end without a suffix; a PDF there is still a PDF.
    if (QFileInfo(canonical).suffix().isEmpty()) {
        QFile head(canonical);
        if (head.open(QIODevice::ReadOnly) && head.read(5) == "%PDF-")
            reply.contentType = "application/pdf";
    }
    reply.headers.append({QByteArray("Accept-Ranges"), QByteArray("bytes")});
    reply.headers.append({QByteArray("ETag"), etag});
    reply.headers.append({QByteArray("Last-Modified"), lastModified});
    reply.bodyFile = canonical;
    if (fault) {
        reply.dropAfterBytes = fault->dropAfterBytes;
        reply.stallAfterBytes = fault->stallAfterBytes;
        reply.bytesPerSecond = fault->bytesPerSecond;
    }
    // A range applies only while If-Range (when sent) still names this version of the file.
    const QByteArray ifRange = request.header("If-Range");
    // If-Range is compared as exact bytes with the ETag or date this reply sends. Any other value
    // gets the whole file with 200.
    const bool rangeApplies = ifRange.isEmpty() || ifRange == etag || ifRange == lastModified;
    Range range;
    switch (rangeApplies ? parseRange(request.header("Range"), size, &range) : RangeKind::none) {
    case RangeKind::unsatisfiable:
        reply = plain(416, "range not satisfiable");
        reply.headers.append({QByteArray("Content-Range"), "bytes */" + QByteArray::number(size)});
        return reply;
    case RangeKind::ok:
        reply.status = 206;
        reply.headers.append({QByteArray("Content-Range"),
                              "bytes " + QByteArray::number(range.first) + '-' +
                                  QByteArray::number(range.last) + '/' + QByteArray::number(size)});
        reply.bodyOffset = range.first;
        reply.bodyLength = range.last - range.first + 1;
        return reply;
    case RangeKind::none:
        reply.status = 200;
        reply.bodyOffset = 0;
        reply.bodyLength = size;
        return reply;
    }
    return reply;
}
