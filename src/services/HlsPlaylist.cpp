/*
 * Turns the text of a remote HLS playlist into a Media value and writes the text of the local
 * playlists a download keeps. read() makes one pass over the lines and carries state from a tag to
 * the address line that follows it: the last #EXTINF duration, a pending #EXT-X-BYTERANGE and a
 * pending #EXT-X-STREAM-INF variant. bestVariant() and audioFor() choose from a master playlist's
 * result. mediaPlaylist() and entryPlaylist() build the local text, and formatDuration() lets a
 * duration read back as the same double. The only state shared between calls is the function-local
 * regular expressions.
 */
#include "services/HlsPlaylist.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace HlsPlaylist {

namespace {

// Only spaces and tabs count as blanks here, so other characters at either end stay part of the
// line.
QString trimBlanks(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == QLatin1Char(' ') || s[b] == QLatin1Char('\t')))
        ++b;
    while (e > b && (s[e - 1] == QLatin1Char(' ') || s[e - 1] == QLatin1Char('\t')))
        --e;
    return s.mid(b, e - b);
}

// Attribute lists: NAME=value pairs, values quoted or not; quoted values may hold commas.
QString attribute(const QString& list, const QString& name) {
    // Each pass reads a key up to the next "=" and then its value. For example, with
    // BANDWIDTH=800000,CODECS="avc1,mp4a",AUDIO="aud" and the name AUDIO, it skips 800000, then
    // skips the quoted "avc1,mp4a" whole, comma included, and returns aud. A missing key and an
    // empty value both give an empty string.
    qsizetype i = 0;
    while (i < list.size()) {
        const qsizetype eq = list.indexOf(QLatin1Char('='), i);
        if (eq < 0)
            return {};
        const QString key = list.mid(i, eq - i).trimmed();
        qsizetype j = eq + 1;
        QString value;
        // The quotes are dropped from the value. An unclosed quote runs to the end of the list,
        // and any text between a closing quote and the next comma is skipped.
        if (j < list.size() && list[j] == QLatin1Char('"')) {
            const qsizetype close = list.indexOf(QLatin1Char('"'), j + 1);
            value = list.mid(j + 1, (close < 0 ? list.size() : close) - j - 1);
            j = close < 0 ? list.size() : close + 1;
            const qsizetype comma = list.indexOf(QLatin1Char(','), j);
            j = comma < 0 ? list.size() : comma + 1;
        } else {
            const qsizetype comma = list.indexOf(QLatin1Char(','), j);
            value = list.mid(j, (comma < 0 ? list.size() : comma) - j).trimmed();
            j = comma < 0 ? list.size() : comma + 1;
        }
        if (key == name)
            return value;
        i = j;
    }
    return {};
}

// "<n>[@<o>]"; without an offset the range follows the previous one of the same resource.
std::optional<ByteRange> readByteRange(const QString& text, qint64 defaultOffset) {
    // At most 15 digits keeps both numbers far inside qint64. "1000@200" gives length 1000 at
    // offset 200, and "1000" takes defaultOffset. The -1 passed for #EXT-X-BYTERANGE marks an
    // offset that read() settles later.
    static const QRegularExpression re(QStringLiteral("^(\\d{1,15})(?:@(\\d{1,15}))?$"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    ByteRange r;
    r.length = m.captured(1).toLongLong();
    r.offset = m.captured(2).isEmpty() ? defaultOffset : m.captured(2).toLongLong();
    if (r.length <= 0)
        return std::nullopt;
    return r;
}

// Malformed references fail under StrictMode. A result with no scheme is rejected too, which
// happens for instance when the base itself is relative.
std::optional<QUrl> resolve(const QUrl& base, const QString& ref) {
    const QUrl relative(ref, QUrl::StrictMode);
    if (!relative.isValid())
        return std::nullopt;
    const QUrl url = base.resolved(relative);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace

// A CR LF pair yields an empty string between the two breaks. Callers skip empty lines, so nothing
// is lost.
QStringList splitLines(const QString& text) {
    static const QRegularExpression breaks(
        QStringLiteral("[\\n\\r\\x{000B}\\x{000C}\\x{0085}\\x{2028}\\x{2029}]"));
    return text.split(breaks);
}

std::optional<double> readDuration(const QString& text) {
    static const QRegularExpression number(
        QStringLiteral("^[+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?$"));
    if (!number.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

// A duration stays in force for every following segment until the next readable #EXTINF, and it is
// 5 seconds before the first one. An #EXTINF that cannot be read keeps the previous value.
Media read(const QString& text, const QUrl& playlistUrl) {
    Media media;
    double current = 5.0;
    // A flag and a value rather than an optional: GCC 12 at -O2 warns, wrongly, that the
    // optional's payload may be read uninitialised.
    bool hasPendingRange = false;
    ByteRange pendingRange;
    QUrl lastRangeUrl;
    qint64 nextRangeOffset = 0;
    bool expectVariant = false;
    Variant pendingVariant;
    const QStringList lines = splitLines(text);
    for (const QString& raw : lines) {
        const QString line = trimBlanks(raw);
        if (line.isEmpty())
            continue;
        // The title after the comma is ignored, so "#EXTINF:9.5,Intro" sets 9.5.
        if (line.startsWith(QLatin1String("#EXTINF:"))) {
            QString value = line;
            value.remove(QStringLiteral("#EXTINF:"));
            const qsizetype comma = value.indexOf(QLatin1Char(','));
            if (const auto d = readDuration(comma < 0 ? value : value.left(comma)))
                current = *d;
            continue;
        }
        if (line.startsWith(QLatin1String("#EXT-X-STREAM-INF:"))) {
            // 18 is the length of "#EXT-X-STREAM-INF:". A missing or non-numeric BANDWIDTH reads
            // as 0. A second tag before an address line replaces the pending variant.
            const QString attrs = line.mid(18);
            media.isMaster = true;
            expectVariant = true;
            pendingVariant = Variant();
            pendingVariant.bandwidth = attribute(attrs, QStringLiteral("BANDWIDTH")).toLongLong();
            pendingVariant.audioGroup = attribute(attrs, QStringLiteral("AUDIO"));
            continue;
        }
        if (line.startsWith(QLatin1String("#EXT-X-MEDIA:"))) {
            const QString attrs = line.mid(13);
            // Only audio renditions are kept. One without a URI keeps an empty url, and audioFor()
            // passes over it.
            if (attribute(attrs, QStringLiteral("TYPE")) == QLatin1String("AUDIO")) {
                AudioRendition a;
                a.groupId = attribute(attrs, QStringLiteral("GROUP-ID"));
                const QString uri = attribute(attrs, QStringLiteral("URI"));
                if (!uri.isEmpty())
                    if (const auto u = resolve(playlistUrl, uri))
                        a.url = *u;
                a.isDefault = attribute(attrs, QStringLiteral("DEFAULT")) == QLatin1String("YES");
                media.audio.append(a);
            }
            continue;
        }
        if (line.startsWith(QLatin1String("#EXT-X-KEY:"))) {
            const QString method = attribute(line.mid(11), QStringLiteral("METHOD"));
            // "?" keeps the field non-empty when a key's METHOD cannot be read.
            if (method != QLatin1String("NONE") && media.encryptionMethod.isEmpty())
                media.encryptionMethod = method.isEmpty() ? QStringLiteral("?") : method;
            continue;
        }
        if (line.startsWith(QLatin1String("#EXT-X-MAP:"))) {
            // A map whose URI does not resolve is not recorded, so a later #EXT-X-MAP may still
            // become the map. A map range without an offset starts at 0.
            if (!media.map) {
                const QString attrs = line.mid(11);
                if (const auto u = resolve(playlistUrl, attribute(attrs, QStringLiteral("URI")))) {
                    Map m;
                    m.url = *u;
                    const QString range = attribute(attrs, QStringLiteral("BYTERANGE"));
                    if (!range.isEmpty())
                        m.byteRange = readByteRange(range, 0);
                    media.map = m;
                }
            }
            continue;
        }
        if (line.startsWith(QLatin1String("#EXT-X-BYTERANGE:"))) {
            // An unreadable range clears any pending one rather than leaving an older range for
            // the next segment.
            if (const auto range = readByteRange(line.mid(17), -1)) {
                pendingRange = *range;
                hasPendingRange = true;
            } else {
                hasPendingRange = false;
            }
            continue;
        }
        if (line.startsWith(QLatin1Char('#')))
            continue;
        // An address line that does not resolve is dropped, and all pending state waits for the
        // next line that does.
        const auto url = resolve(playlistUrl, line);
        if (!url)
            continue;
        if (expectVariant) {
            pendingVariant.url = *url;
            media.variants.append(pendingVariant);
            expectVariant = false;
            continue;
        }
        // Once any variant tag has been seen, plain address lines are no longer taken as segments.
        if (media.isMaster)
            continue;
        Segment s;
        s.url = *url;
        s.duration = current;
        // For example, "#EXT-X-BYTERANGE:1000@0" then a.ts, followed by "#EXT-X-BYTERANGE:500"
        // then a.ts, gives the second segment offset 1000 and leaves nextRangeOffset at 1500. Had
        // the second line named b.ts, its offset would be 0.
        if (hasPendingRange) {
            ByteRange r = pendingRange;
            if (r.offset < 0)
                r.offset = (lastRangeUrl == *url) ? nextRangeOffset : 0;
            s.byteRange = r;
            lastRangeUrl = *url;
            nextRangeOffset = r.offset + r.length;
            hasPendingRange = false;
        }
        media.segments.append(s);
    }
    // Address lines that name playlists rather than media: a playlist nested in this one.
    if (!media.isMaster && !media.segments.isEmpty() &&
        media.segments.first().url.path().endsWith(QLatin1String(".m3u8"), Qt::CaseInsensitive)) {
        // The playlist is treated as nested only when its first segment ends in .m3u8. The
        // segments already read are then discarded.
        media.nested = media.segments.first().url;
        media.segments.clear();
        return media;
    }
    // This is reached when no address line became a segment. nested stays empty if the first such
    // line does not resolve.
    if (!media.isMaster && media.segments.isEmpty()) {
        for (const QString& raw : lines) {
            if (raw.startsWith(QLatin1Char('#')) || trimBlanks(raw).isEmpty())
                continue;
            media.nested = resolve(playlistUrl, raw);
            break;
        }
    }
    return media;
}

// The strict ">" keeps the earliest of equal bandwidths.
std::optional<Variant> bestVariant(const Media& master) {
    std::optional<Variant> best;
    for (const Variant& v : master.variants)
        if (!best || v.bandwidth > best->bandwidth)
            best = v;
    return best;
}

// The first default rendition of the group wins. Without a default, the first rendition with a URI
// wins.
std::optional<AudioRendition> audioFor(const Media& master, const Variant& variant) {
    if (variant.audioGroup.isEmpty())
        return std::nullopt;
    std::optional<AudioRendition> chosen;
    for (const AudioRendition& a : master.audio) {
        if (a.groupId != variant.audioGroup || a.url.isEmpty())
            continue;
        if (!chosen || (a.isDefault && !chosen->isDefault))
            chosen = a;
    }
    // A rendition that is the variant itself carries nothing separate.
    if (chosen && chosen->url == variant.url)
        return std::nullopt;
    return chosen;
}

QString formatDuration(double seconds) {
    // For example, 6.006 gives "6.006" and 4 gives "4", which becomes "4.0".
    QString text = QString::number(seconds, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

QByteArray mediaPlaylist(const QList<LocalEntry>& entries, const QString& mapFileName) {
    double longest = 0;
    for (const LocalEntry& e : entries)
        longest = qMax(longest, e.duration);
    // The longest entry 6.006 gives a target of 7, and an empty list gives 1.
    const qint64 target = qMax<qint64>(1, qint64(std::ceil(longest)));
    QByteArray out = "#EXTM3U\n";
    // "#EXT-X-MAP" outside I-frame playlists needs version 6.
    out += mapFileName.isEmpty() ? "#EXT-X-VERSION:3\n" : "#EXT-X-VERSION:6\n";
    out += "#EXT-X-TARGETDURATION:" + QByteArray::number(target) + '\n';
    out += "#EXT-X-MEDIA-SEQUENCE:0\n";
    if (!mapFileName.isEmpty())
        out += "#EXT-X-MAP:URI=\"" + mapFileName.toUtf8() + "\"\n";
    // Entries are written in the order given, numbered from media sequence 0.
    for (const LocalEntry& e : entries)
        out += "#EXTINF:" + formatDuration(e.duration).toUtf8() + ",\n" + e.fileName.toUtf8() + '\n';
    out += "#EXT-X-ENDLIST\n";
    return out;
}

QByteArray entryPlaylist(bool separateAudio) {
    // Both forms name their playlists relatively, so those files must sit beside "local.m3u8". The
    // last line has no line end.
    if (!separateAudio)
        return "#EXTM3U\n#EXT-X-VERSION:3\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=1280000,RESOLUTION=1280x720\nvideo.m3u8";
    return "#EXTM3U\n#EXT-X-VERSION:3\n"
           "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"audio\",NAME=\"audio\",DEFAULT=YES,AUTOSELECT=YES,"
           "URI=\"audio.m3u8\"\n"
           "#EXT-X-STREAM-INF:BANDWIDTH=1280000,RESOLUTION=1280x720,AUDIO=\"audio\"\nvideo.m3u8";
}

} // namespace HlsPlaylist
