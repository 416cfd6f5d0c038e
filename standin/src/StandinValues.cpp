/*
 * Converts document values between the typed REST form, where each value is a one-key object such
 * as {"integerValue": "5"}, and a plain JSON form that uses one-key "$" escapes for kinds JSON
 * cannot hold. normalize and normalizeFields check incoming typed values and rewrite them into one
 * canonical shape, while compare orders any two typed values, first by kind and then within it.
 * Timestamps pass through parseTimestamp and formatTimestamp, so every stored time is UTC with a
 * "Z" suffix. The field path helpers read, write and delete nested map entries addressed by
 * dotted, optionally backquoted names.
 */
#include "StandinValues.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cmath>

namespace StandinValues {

namespace {

// Beyond 2^53 a double no longer holds every whole number, so larger integers are kept as text or
// escaped instead of being written as JSON numbers.
constexpr double maxExactInteger = 9007199254740992.0; // 2^53

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

QJsonObject typed(const char* kind, const QJsonValue& v) {
    return QJsonObject{{kind, v}};
}

// The pattern limits length and form, and toLongLong then refuses values past the 64-bit range, so
// "9999999999999999999" passes the pattern but gives nullopt. Leading zeros and "-0" are accepted.
std::optional<qint64> integerFromText(const QString& text) {
    static const QRegularExpression re(QStringLiteral("^-?[0-9]{1,19}$"));
    if (!re.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

struct Timestamp {
    qint64 seconds = 0;
    int nanos = 0;
};

// Accepts a date, a T, a time, up to nine fraction digits and either Z or a ±hh:mm offset; QDate
// and QTime reject impossible parts such as February 30 or second 60. The fraction is padded on
// the right, so ".5" gives 500000000 nanos. The wall time is first read as UTC and then the offset
// is undone: "12:00:00+02:00" gives 12:00 UTC, and subtracting 7200 seconds yields 10:00 UTC.
std::optional<Timestamp> parseTimestamp(const QString& text) {
    static const QRegularExpression re(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})[Tt](\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d{1,9}))?"
                       "(?:([Zz])|([+-])(\\d{2}):(\\d{2}))$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    Timestamp ts;
    ts.seconds = QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
    QString frac = m.captured(7);
    if (!frac.isEmpty())
        ts.nanos = frac.leftJustified(9, QLatin1Char('0')).toInt();
    // captured(8) is the Z; when it is empty, the ±hh:mm branch matched.
    if (m.captured(8).isEmpty()) {
        const int hours = m.captured(10).toInt();
        const int minutes = m.captured(11).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        const qint64 offset = hours * 3600 + minutes * 60;
        ts.seconds += m.captured(9) == QLatin1String("+") ? -offset : offset;
    }
    return ts;
}

// Nine fraction digits are printed and trailing groups of three zeros dropped, so 500000000
// becomes ".500" and 1000 becomes ".000001"; zero nanos print no fraction.
QString formatTimestamp(const Timestamp& ts) {
    const QDateTime dt = QDateTime::fromSecsSinceEpoch(ts.seconds, Qt::UTC);
    QString text = dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (ts.nanos != 0) {
        QString frac = QStringLiteral("%1").arg(ts.nanos, 9, 10, QLatin1Char('0'));
        while (frac.endsWith(QLatin1String("000")))
            frac.chop(3);
        text += QLatin1Char('.') + frac;
    }
    return text + QLatin1Char('Z');
}

// Kind order used first by compare: null, boolean, number, timestamp, string, bytes, reference,
// geo point, array, then map and any unrecognised object. Integers and doubles share a rank, so
// they compare by numeric value.
int rank(const QJsonObject& v) {
    if (v.contains(QLatin1String("nullValue")))
        return 0;
    if (v.contains(QLatin1String("booleanValue")))
        return 1;
    if (v.contains(QLatin1String("integerValue")) || v.contains(QLatin1String("doubleValue")))
        return 2;
    if (v.contains(QLatin1String("timestampValue")))
        return 3;
    if (v.contains(QLatin1String("stringValue")))
        return 4;
    if (v.contains(QLatin1String("bytesValue")))
        return 5;
    if (v.contains(QLatin1String("referenceValue")))
        return 6;
    if (v.contains(QLatin1String("geoPointValue")))
        return 7;
    if (v.contains(QLatin1String("arrayValue")))
        return 8;
    return 9;
}

// Special doubles arrive as text; "Infinity" and "-Infinity" map to the infinities and any other
// text, such as "NaN", to NaN.
double doubleOf(const QJsonObject& v) {
    const QJsonValue d = v.value(QLatin1String("doubleValue"));
    if (d.isString()) {
        const QString s = d.toString();
        if (s == QLatin1String("Infinity"))
            return INFINITY;
        if (s == QLatin1String("-Infinity"))
            return -INFINITY;
        return NAN;
    }
    return d.toDouble();
}

template <typename T> int cmp(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Two integers compare exactly as 64-bit values; a mix converts the integer to double first, so 3
// and 3.0 compare equal.
int compareNumbers(const QJsonObject& a, const QJsonObject& b) {
    const bool ai = a.contains(QLatin1String("integerValue"));
    const bool bi = b.contains(QLatin1String("integerValue"));
    if (ai && bi)
        return cmp(a.value(QLatin1String("integerValue")).toString().toLongLong(),
                   b.value(QLatin1String("integerValue")).toString().toLongLong());
    const double x =
        ai ? double(a.value(QLatin1String("integerValue")).toString().toLongLong()) : doubleOf(a);
    const double y =
        bi ? double(b.value(QLatin1String("integerValue")).toString().toLongLong()) : doubleOf(b);
    // NaN sorts before every other number.
    if (std::isnan(x) || std::isnan(y))
        return std::isnan(x) && std::isnan(y) ? 0 : (std::isnan(x) ? -1 : 1);
    return cmp(x, y);
}

// Both accessors give an empty result when the value has no map or no fields, which is also how an
// empty map or array is stored.
QJsonObject mapFields(const QJsonObject& v) {
    return v.value(QLatin1String("mapValue")).toObject().value(QLatin1String("fields")).toObject();
}

QJsonArray arrayValues(const QJsonObject& v) {
    return v.value(QLatin1String("arrayValue")).toObject().value(QLatin1String("values")).toArray();
}

// Rewrites `from` to `to` in strings at any depth of arrays and maps; other kinds come back
// untouched, and an empty array or map is returned as the original object so its shape is kept.
QJsonObject replaceValue(const QJsonObject& v, const QString& from, const QString& to) {
    if (v.contains(QLatin1String("stringValue"))) {
        QString s = v.value(QLatin1String("stringValue")).toString();
        return typed("stringValue", s.replace(from, to));
    }
    if (v.contains(QLatin1String("arrayValue"))) {
        QJsonArray out;
        for (const QJsonValue& e : arrayValues(v))
            out.append(replaceValue(e.toObject(), from, to));
        return out.isEmpty() ? v : typed("arrayValue", QJsonObject{{"values", out}});
    }
    if (v.contains(QLatin1String("mapValue"))) {
        const QJsonObject fields = replaceInStrings(mapFields(v), from, to);
        return fields.isEmpty() ? v : typed("mapValue", QJsonObject{{"fields", fields}});
    }
    return v;
}

} // namespace

// Numbers become integers when whole and within ±2^53, so 3.0 gives {"integerValue": "3"} while
// 2.5 and 1e20 stay doubles. A plain object of exactly one key starting with '$' is an escape,
// never a map. On failure the message is left in `error` and nullopt is returned.
std::optional<QJsonObject> fromPlain(const QJsonValue& plain, QString* error) {
    switch (plain.type()) {
    case QJsonValue::Null:
        return typed("nullValue", QJsonValue::Null);
    case QJsonValue::Bool:
        return typed("booleanValue", plain.toBool());
    case QJsonValue::Double: {
        const double d = plain.toDouble();
        if (std::floor(d) == d && std::fabs(d) <= maxExactInteger)
            return typed("integerValue", QString::number(qint64(d)));
        return typed("doubleValue", d);
    }
    case QJsonValue::String:
        return typed("stringValue", plain.toString());
    case QJsonValue::Array: {
        QJsonArray values;
        for (const QJsonValue& e : plain.toArray()) {
            auto v = fromPlain(e, error);
            if (!v)
                return std::nullopt;
            values.append(*v);
        }
        // An empty array is written with no "values" key.
        return typed("arrayValue",
                     values.isEmpty() ? QJsonObject() : QJsonObject{{"values", values}});
    }
    case QJsonValue::Object: {
        const QJsonObject o = plain.toObject();
        // Only $double, $integer and $timestamp are read; any other one-key object whose key
        // starts with '$' is refused rather than taken as a map.
        if (o.size() == 1 && o.begin().key().startsWith(QLatin1Char('$'))) {
            const QString key = o.begin().key();
            const QJsonValue v = o.begin().value();
            if (key == QLatin1String("$double")) {
                if (!v.isDouble()) {
                    setError(error, QStringLiteral("$double needs a number"));
                    return std::nullopt;
                }
                return typed("doubleValue", v.toDouble());
            }
            if (key == QLatin1String("$integer")) {
                // $integer takes a number or text; either is checked against the 64-bit pattern
                // and rewritten as canonical text, so "007" becomes "7".
                const QString text =
                    v.isDouble() ? QString::number(qint64(v.toDouble())) : v.toString();
                if (!integerFromText(text)) {
                    setError(error, QStringLiteral("$integer needs a whole number"));
                    return std::nullopt;
                }
                return typed("integerValue", QString::number(*integerFromText(text)));
            }
            if (key == QLatin1String("$timestamp")) {
                const auto ts = normalizeTimestamp(v.toString());
                if (!ts) {
                    setError(error, QStringLiteral("$timestamp needs an RFC 3339 time"));
                    return std::nullopt;
                }
                return typed("timestampValue", *ts);
            }
            setError(error, QStringLiteral("unknown escape %1").arg(key));
            return std::nullopt;
        }
        auto fields = fieldsFromPlain(o, error);
        if (!fields)
            return std::nullopt;
        return typed("mapValue",
                     fields->isEmpty() ? QJsonObject() : QJsonObject{{"fields", *fields}});
    }
    default:
        setError(error, QStringLiteral("unsupported JSON value"));
        return std::nullopt;
    }
}

// Each failure gets its key prepended to the message, so a nested fault reads like "a: b: $double
// needs a number".
std::optional<QJsonObject> fieldsFromPlain(const QJsonObject& plain, QString* error) {
    QJsonObject fields;
    for (auto it = plain.begin(); it != plain.end(); ++it) {
        auto v = fromPlain(it.value(), error);
        if (!v) {
            if (error)
                *error = it.key() + QStringLiteral(": ") + *error;
            return std::nullopt;
        }
        fields.insert(it.key(), *v);
    }
    return fields;
}

// The inverse of fromPlain. Integers beyond ±2^53 are escaped, and so are doubles that are whole
// or non-finite, so 2.0 becomes {"$double": 2} and does not read back as an integer; 2.5 stays a
// plain number. Any object with no known kind is treated as a map.
QJsonValue toPlain(const QJsonObject& v) {
    if (v.contains(QLatin1String("nullValue")))
        return QJsonValue::Null;
    if (v.contains(QLatin1String("booleanValue")))
        return v.value(QLatin1String("booleanValue")).toBool();
    if (v.contains(QLatin1String("integerValue"))) {
        const qint64 i = v.value(QLatin1String("integerValue")).toString().toLongLong();
        if (std::fabs(double(i)) <= maxExactInteger)
            return double(i);
        return QJsonObject{{"$integer", QString::number(i)}};
    }
    if (v.contains(QLatin1String("doubleValue"))) {
        const double d = doubleOf(v);
        if (std::isfinite(d) && std::floor(d) != d)
            return d;
        return QJsonObject{{"$double", v.value(QLatin1String("doubleValue"))}};
    }
    if (v.contains(QLatin1String("timestampValue")))
        return QJsonObject{{"$timestamp", v.value(QLatin1String("timestampValue"))}};
    if (v.contains(QLatin1String("stringValue")))
        return v.value(QLatin1String("stringValue"));
    if (v.contains(QLatin1String("bytesValue")))
        return QJsonObject{{"$bytes", v.value(QLatin1String("bytesValue"))}};
    if (v.contains(QLatin1String("referenceValue")))
        return QJsonObject{{"$reference", v.value(QLatin1String("referenceValue"))}};
    if (v.contains(QLatin1String("geoPointValue")))
        return QJsonObject{{"$geoPoint", v.value(QLatin1String("geoPointValue"))}};
    if (v.contains(QLatin1String("arrayValue"))) {
        QJsonArray out;
        for (const QJsonValue& e : arrayValues(v))
            out.append(toPlain(e.toObject()));
        return out;
    }
    return fieldsToPlain(mapFields(v));
}

QJsonObject fieldsToPlain(const QJsonObject& fields) {
    QJsonObject out;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        out.insert(it.key(), toPlain(it.value().toObject()));
    return out;
}

// Checks one typed value and returns it in canonical form, recursing into arrays and maps; the
// first failure sets an error text in the REST style and returns nullopt.
std::optional<QJsonObject> normalize(const QJsonValue& value, QString* error) {
    if (!value.isObject() || value.toObject().size() != 1) {
        setError(error, QStringLiteral("a value must be an object with exactly one value kind"));
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    const QString kind = o.begin().key();
    const QJsonValue v = o.begin().value();
    if (kind == QLatin1String("nullValue")) {
        // Accepts JSON null or the text "NULL_VALUE"; both are stored as null.
        if (!v.isNull() && v.toString() != QLatin1String("NULL_VALUE")) {
            setError(error, QStringLiteral("Invalid value at 'nullValue'"));
            return std::nullopt;
        }
        return typed("nullValue", QJsonValue::Null);
    }
    if (kind == QLatin1String("booleanValue")) {
        if (!v.isBool()) {
            setError(error, QStringLiteral("Invalid value at 'booleanValue' (TYPE_BOOL)"));
            return std::nullopt;
        }
        return o;
    }
    // Integers may arrive as text or as a whole JSON number within ±2^53 and are always stored as
    // text, so 42 and "042" both become "42".
    if (kind == QLatin1String("integerValue")) {
        std::optional<qint64> i;
        if (v.isString())
            i = integerFromText(v.toString());
        else if (v.isDouble() && std::floor(v.toDouble()) == v.toDouble() &&
                 std::fabs(v.toDouble()) <= maxExactInteger)
            i = qint64(v.toDouble());
        if (!i) {
            setError(error, QStringLiteral("Invalid value at 'integerValue' (TYPE_INT64)"));
            return std::nullopt;
        }
        return typed("integerValue", QString::number(*i));
    }
    if (kind == QLatin1String("doubleValue")) {
        if (v.isDouble())
            return o;
        // A double that is not a JSON number must be one of the three special texts, which are
        // kept as sent.
        static const QStringList specials{QStringLiteral("NaN"), QStringLiteral("Infinity"),
                                          QStringLiteral("-Infinity")};
        if (v.isString() && specials.contains(v.toString()))
            return o;
        setError(error, QStringLiteral("Invalid value at 'doubleValue' (TYPE_DOUBLE)"));
        return std::nullopt;
    }
    // Stored timestamps are rewritten to UTC with a Z and the trimmed fraction of formatTimestamp,
    // so "12:00:00.500+02:00" is stored as "10:00:00.500Z" on its date.
    if (kind == QLatin1String("timestampValue")) {
        const auto ts = v.isString() ? normalizeTimestamp(v.toString()) : std::nullopt;
        if (!ts) {
            setError(error, QStringLiteral("Invalid value at 'timestampValue' (type.googleapis.com/"
                                           "google.protobuf.Timestamp)"));
            return std::nullopt;
        }
        return typed("timestampValue", *ts);
    }
    if (kind == QLatin1String("stringValue") || kind == QLatin1String("bytesValue") ||
        kind == QLatin1String("referenceValue")) {
        if (!v.isString()) {
            setError(error, QStringLiteral("Invalid value at '%1' (TYPE_STRING)").arg(kind));
            return std::nullopt;
        }
        return o;
    }
    // A geo point must be an object; latitude and longitude are optional but must be numbers when
    // present.
    if (kind == QLatin1String("geoPointValue")) {
        const QJsonObject g = v.toObject();
        if (!v.isObject() ||
            (g.contains(QLatin1String("latitude")) &&
             !g.value(QLatin1String("latitude")).isDouble()) ||
            (g.contains(QLatin1String("longitude")) &&
             !g.value(QLatin1String("longitude")).isDouble())) {
            setError(error, QStringLiteral("Invalid value at 'geoPointValue'"));
            return std::nullopt;
        }
        return o;
    }
    // Elements are normalized in order and may not themselves be arrays; an empty or missing list
    // is stored as {"arrayValue": {}}.
    if (kind == QLatin1String("arrayValue")) {
        const QJsonObject a = v.toObject();
        const QJsonValue values = a.value(QLatin1String("values"));
        if (!v.isObject() || (!values.isUndefined() && !values.isArray())) {
            setError(error, QStringLiteral("Invalid value at 'arrayValue'"));
            return std::nullopt;
        }
        QJsonArray out;
        for (const QJsonValue& e : values.toArray()) {
            auto n = normalize(e, error);
            if (!n)
                return std::nullopt;
            if (n->contains(QLatin1String("arrayValue"))) {
                setError(error, QStringLiteral("Cannot have an array value inside an array value"));
                return std::nullopt;
            }
            out.append(*n);
        }
        return typed("arrayValue", out.isEmpty() ? QJsonObject() : QJsonObject{{"values", out}});
    }
    // A missing "fields" is treated as an empty map, and an empty result is stored without a
    // "fields" key.
    if (kind == QLatin1String("mapValue")) {
        if (!v.isObject()) {
            setError(error, QStringLiteral("Invalid value at 'mapValue'"));
            return std::nullopt;
        }
        const QJsonValue fields = v.toObject().value(QLatin1String("fields"));
        auto n = normalizeFields(fields.isUndefined() ? QJsonValue(QJsonObject()) : fields, error);
        if (!n)
            return std::nullopt;
        return typed("mapValue", n->isEmpty() ? QJsonObject() : QJsonObject{{"fields", *n}});
    }
    setError(error, QStringLiteral("Unknown value kind '%1'").arg(kind));
    return std::nullopt;
}

std::optional<QJsonObject> normalizeFields(const QJsonValue& fields, QString* error) {
    if (!fields.isObject()) {
        setError(error, QStringLiteral("Invalid value at 'fields'"));
        return std::nullopt;
    }
    QJsonObject out;
    const QJsonObject o = fields.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        // Empty field names are refused at every level, since normalize recurses back here for
        // maps.
        if (it.key().isEmpty()) {
            setError(error, QStringLiteral("Field names must not be empty"));
            return std::nullopt;
        }
        auto n = normalize(it.value(), error);
        if (!n)
            return std::nullopt;
        out.insert(it.key(), *n);
    }
    return out;
}

// Returns -1, 0 or 1: values of different kinds order by rank, and values of one kind by the rules
// below.
int compare(const QJsonObject& a, const QJsonObject& b) {
    const int ra = rank(a), rb = rank(b);
    if (ra != rb)
        return cmp(ra, rb);
    switch (ra) {
    case 0:
        return 0;
    case 1:
        return cmp(a.value(QLatin1String("booleanValue")).toBool(),
                   b.value(QLatin1String("booleanValue")).toBool());
    case 2:
        return compareNumbers(a, b);
    case 3: {
        const auto x = parseTimestamp(a.value(QLatin1String("timestampValue")).toString());
        const auto y = parseTimestamp(b.value(QLatin1String("timestampValue")).toString());
        // An unparsable timestamp compares equal to any other timestamp.
        if (!x || !y)
            return 0;
        return x->seconds != y->seconds ? cmp(x->seconds, y->seconds) : cmp(x->nanos, y->nanos);
    }
    case 4:
        // Strings compare by their UTF-8 bytes, which orders them by code point.
        return cmp(a.value(QLatin1String("stringValue")).toString().toUtf8(),
                   b.value(QLatin1String("stringValue")).toString().toUtf8());
    case 5:
        // Bytes compare after base64 decoding, so the order follows the raw bytes rather than the
        // encoded text.
        return cmp(
            QByteArray::fromBase64(a.value(QLatin1String("bytesValue")).toString().toLatin1()),
            QByteArray::fromBase64(b.value(QLatin1String("bytesValue")).toString().toLatin1()));
    case 6:
        return cmp(a.value(QLatin1String("referenceValue")).toString(),
                   b.value(QLatin1String("referenceValue")).toString());
    case 7: {
        const QJsonObject x = a.value(QLatin1String("geoPointValue")).toObject();
        const QJsonObject y = b.value(QLatin1String("geoPointValue")).toObject();
        const int c = cmp(x.value(QLatin1String("latitude")).toDouble(),
                          y.value(QLatin1String("latitude")).toDouble());
        return c != 0 ? c
                      : cmp(x.value(QLatin1String("longitude")).toDouble(),
                            y.value(QLatin1String("longitude")).toDouble());
    }
    // Arrays compare element by element and then by length, so [1, 2] sorts before [1, 2, 0].
    case 8: {
        const QJsonArray x = arrayValues(a), y = arrayValues(b);
        for (qsizetype i = 0; i < x.size() && i < y.size(); ++i) {
            const int c = compare(x[i].toObject(), y[i].toObject());
            if (c != 0)
                return c;
        }
        return cmp(x.size(), y.size());
    }
    default: {
        // QJsonObject iterates its keys in sorted order, so maps compare pairwise by key and then
        // by value, and a map whose entries are a prefix of another's sorts first.
        const QJsonObject x = mapFields(a), y = mapFields(b);
        auto ix = x.begin(), iy = y.begin();
        for (; ix != x.end() && iy != y.end(); ++ix, ++iy) {
            const int k = cmp(ix.key().toUtf8(), iy.key().toUtf8());
            if (k != 0)
                return k;
            const int c = compare(ix.value().toObject(), iy.value().toObject());
            if (c != 0)
                return c;
        }
        return cmp(x.size(), y.size());
    }
    }
}

// Always written in UTC; with `micros` the millisecond part is padded with three zeros, so 45 ms
// gives ".045000Z".
QString timestampText(const QDateTime& utc, bool micros) {
    const QDateTime t = utc.toUTC();
    QString text = t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (micros)
        text += QLatin1Char('.') +
                QStringLiteral("%1").arg(t.time().msec(), 3, 10, QLatin1Char('0')) +
                QStringLiteral("000");
    return text + QLatin1Char('Z');
}

std::optional<QString> normalizeTimestamp(const QString& text) {
    const auto ts = parseTimestamp(text);
    if (!ts)
        return std::nullopt;
    return formatTimestamp(*ts);
}

// Splits a dotted path into segments. A segment may be wrapped in backquotes, inside which '.' is
// literal and a backslash escapes the next character, so "a.`b.c`.d" gives ["a", "b.c", "d"]. An
// empty path or segment, an unclosed quote and text after a closing quote ("`a`b") give nullopt; a
// backquote inside an unquoted segment is kept literally.
std::optional<QStringList> parseFieldPath(const QString& path) {
    QStringList segments;
    QString current;
    bool quoted = false, wasQuoted = false;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path[i];
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < path.size()) {
                current += path[++i];
            } else if (c == QLatin1Char('`')) {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == QLatin1Char('`') && current.isEmpty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else if (c == QLatin1Char('.')) {
            if (current.isEmpty())
                return std::nullopt;
            segments.append(current);
            current.clear();
            wasQuoted = false;
        } else {
            if (wasQuoted)
                return std::nullopt; // text after a closing quote
            current += c;
        }
    }
    if (quoted || current.isEmpty())
        return std::nullopt;
    segments.append(current);
    return segments;
}

// Walks maps one segment at a time; a missing segment or a non-map in the middle gives nullopt, as
// does an empty path.
std::optional<QJsonObject> getField(const QJsonObject& fields, const QStringList& path) {
    QJsonObject level = fields;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QJsonValue v = level.value(path[i]);
        if (!v.isObject())
            return std::nullopt;
        if (i + 1 == path.size())
            return v.toObject();
        if (!v.toObject().contains(QLatin1String("mapValue")))
            return std::nullopt;
        level = mapFields(v.toObject());
    }
    return std::nullopt;
}

// Creates missing maps along the path and replaces any non-map value in the way with a new map
// holding only the rest of the path.
void setField(QJsonObject& fields, const QStringList& path, const QJsonObject& value) {
    if (path.isEmpty())
        return;
    if (path.size() == 1) {
        fields.insert(path.first(), value);
        return;
    }
    const QJsonObject current = fields.value(path.first()).toObject();
    QJsonObject inner =
        current.contains(QLatin1String("mapValue")) ? mapFields(current) : QJsonObject();
    setField(inner, path.mid(1), value);
    fields.insert(path.first(), typed("mapValue", QJsonObject{{"fields", inner}}));
}

// Removing under a missing or non-map parent does nothing. A parent map left empty stays as an
// empty map rather than being deleted, so removing a.b from {a: {b: 1}} leaves a as {}.
void removeField(QJsonObject& fields, const QStringList& path) {
    if (path.isEmpty())
        return;
    if (path.size() == 1) {
        fields.remove(path.first());
        return;
    }
    const QJsonObject current = fields.value(path.first()).toObject();
    if (!current.contains(QLatin1String("mapValue")))
        return;
    QJsonObject inner = mapFields(current);
    removeField(inner, path.mid(1));
    fields.insert(
        path.first(),
        typed("mapValue", inner.isEmpty() ? QJsonObject() : QJsonObject{{"fields", inner}}));
}

// Applies replaceValue to each top-level field and keeps the keys.
QJsonObject replaceInStrings(const QJsonObject& fields, const QString& from, const QString& to) {
    QJsonObject out;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        out.insert(it.key(), replaceValue(it.value().toObject(), from, to));
    return out;
}

// Draws each character uniformly from the 62 letters and digits using the system generator;
// bounded(62) never reaches the string's terminator.
QString randomId(int length) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString id;
    for (int i = 0; i < length; ++i)
        id += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(62)]);
    return id;
}

} // namespace StandinValues
