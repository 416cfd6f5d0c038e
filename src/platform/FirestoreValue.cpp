/*
 * Converts between the database's typed JSON values and QVariant, in both directions. decode looks
 * at the single key of a typed object. It never fails: any shape it cannot read becomes a
 * FirestoreOtherValue of kind "invalid". Arrays and maps recurse through decode and decodeFields.
 * encode goes by the QVariant's meta type and recurses through lists and maps; on failure it gives
 * no result and an optional reason text. Timestamps are parsed and formatted by hand to fixed RFC
 * 3339 shapes, and field-path segments are quoted for masks, filters and transforms.
 */
#include "platform/FirestoreValue.h"

#include <QDateTime>
#include <QJsonArray>
#include <cmath>
#include <limits>

namespace FirestoreValue {

namespace {

QVariant invalid(const QJsonValue& raw) {
    // The raw JSON is kept with the value, but encode refuses to write kind "invalid" back.
    return QVariant::fromValue(FirestoreOtherValue{QStringLiteral("invalid"), raw});
}

bool allDigits(QStringView text) {
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        // Only ASCII 0-9 count, so digits of other scripts are rejected.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

std::optional<qint64> parseInteger(const QJsonValue& v) {
    if (v.isString()) {
        const QString text = v.toString();
        QStringView digits(text);
        // A single leading minus is allowed, and a plus sign is not. "-" alone or "--5" leave text
        // that fails allDigits.
        if (digits.startsWith(QLatin1Char('-')))
            digits = digits.mid(1);
        if (!allDigits(digits))
            return std::nullopt;
        // toLongLong still catches overflow: "9223372036854775808" passes the digit check but
        // fails here.
        bool ok = false;
        const qint64 n = text.toLongLong(&ok, 10);
        if (!ok)
            return std::nullopt;
        return n;
    }
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Only whole, finite doubles in qint64's range are accepted. The upper bound is exclusive
        // because it equals 2^63, one past qint64's maximum, while -2^63 itself fits.
        if (!std::isfinite(d) || std::trunc(d) != d || d < -9.2233720368547758e18 ||
            d >= 9.2233720368547758e18)
            return std::nullopt;
        return v.toInteger(static_cast<qint64>(d));
    }
    return std::nullopt;
}

std::optional<double> parseDouble(const QJsonValue& v) {
    if (v.isDouble())
        return v.toDouble();
    if (!v.isString())
        return std::nullopt;
    const QString text = v.toString();
    // The service writes non-finite doubles as these three strings. Any other string must parse to
    // a finite number, so "1e999" is rejected.
    if (text == QLatin1String("NaN"))
        return std::numeric_limits<double>::quiet_NaN();
    if (text == QLatin1String("Infinity"))
        return std::numeric_limits<double>::infinity();
    if (text == QLatin1String("-Infinity"))
        return -std::numeric_limits<double>::infinity();
    bool ok = false;
    const double d = text.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

int twoDigits(QStringView s, qsizetype at, bool& ok) {
    // This sets ok to false but never back to true, so several calls can share one flag and a
    // single failure fails them all.
    if (at + 2 > s.size() || !allDigits(s.mid(at, 2))) {
        ok = false;
        return 0;
    }
    return s.mid(at, 2).toInt();
}

bool isSimpleName(const QString& name) {
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        const bool letter = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                            (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                            c == QLatin1Char('_');
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        // Letters and underscore are allowed anywhere and digits only after the first character:
        // "score2" is simple, while "2score" or "full-name" are not.
        if (!letter && !(digit && i > 0))
            return false;
    }
    return true;
}

QJsonObject typed(const char* kind, const QJsonValue& value) {
    return QJsonObject{{QLatin1String(kind), value}};
}

QJsonValue doubleJson(double d) {
    // Mirrors parseDouble: JSON numbers cannot hold non-finite values, so they travel as the
    // strings "NaN", "Infinity" and "-Infinity".
    if (std::isnan(d))
        return QStringLiteral("NaN");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    return d;
}

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

} // namespace

QVariant serverTimestamp() {
    return QVariant::fromValue(FirestoreServerTimestamp{});
}

bool isServerTimestamp(const QVariant& value) {
    return value.metaType() == QMetaType::fromType<FirestoreServerTimestamp>();
}

std::optional<QDateTime> parseTimestamp(const QString& text) {
    // yyyy-MM-ddTHH:mm:ss[.f{1,9}](Z|±HH:MM)
    const QStringView s(text);
    // The shortest accepted text, yyyy-MM-ddTHH:mm:ssZ, has 20 characters, so every fixed index
    // read below exists.
    if (s.size() < 20)
        return std::nullopt;
    bool ok = true;
    // Only separators and the year are checked here. Month, day and time digits are checked by
    // twoDigits through the shared ok flag.
    if (!allDigits(s.mid(0, 4)) || s.at(4) != QLatin1Char('-') || s.at(7) != QLatin1Char('-') ||
        (s.at(10) != QLatin1Char('T') && s.at(10) != QLatin1Char('t')) ||
        s.at(13) != QLatin1Char(':') || s.at(16) != QLatin1Char(':'))
        return std::nullopt;
    const int year = s.mid(0, 4).toInt();
    const int month = twoDigits(s, 5, ok);
    const int day = twoDigits(s, 8, ok);
    const int hour = twoDigits(s, 11, ok);
    const int minute = twoDigits(s, 14, ok);
    const int second = twoDigits(s, 17, ok);
    if (!ok)
        return std::nullopt;
    qsizetype pos = 19;
    int millis = 0;
    if (pos < s.size() && s.at(pos) == QLatin1Char('.')) {
        qsizetype end = pos + 1;
        // The fraction may have 1 to 9 ASCII digits; any other count rejects the whole text.
        while (end < s.size() && s.at(end).isDigit() && s.at(end).unicode() < 128)
            ++end;
        const qsizetype count = end - pos - 1;
        if (count < 1 || count > 9)
            return std::nullopt;
        // Short fractions are padded and extra digits cut off without rounding: ".5" gives 500 ms,
        // ".12" gives 120 ms and ".123456789" gives 123 ms.
        const QString fraction = (s.mid(pos + 1, count).toString() + QStringLiteral("00")).left(3);
        millis = fraction.toInt();
        pos = end;
    }
    int offsetSeconds = 0;
    const QStringView zone = s.mid(pos);
    if (zone == QLatin1String("Z") || zone == QLatin1String("z")) {
        offsetSeconds = 0;
    } else if (zone.size() == 6 &&
               (zone.at(0) == QLatin1Char('+') || zone.at(0) == QLatin1Char('-')) &&
               zone.at(3) == QLatin1Char(':')) {
        // An offset of "+03:00" gives offsetSeconds 10800, and "-01:30" gives -5400.
        const int oh = twoDigits(zone, 1, ok);
        const int om = twoDigits(zone, 4, ok);
        if (!ok || oh > 23 || om > 59)
            return std::nullopt;
        offsetSeconds = (oh * 3600 + om * 60) * (zone.at(0) == QLatin1Char('-') ? -1 : 1);
    } else {
        return std::nullopt;
    }
    // QDate and QTime reject impossible fields such as month 13, hour 24 or second 60.
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, millis);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // The clock reading is first taken as UTC and then shifted back by the offset, so 10:00+03:00
    // becomes 07:00 UTC.
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

QString formatTimestamp(const QDateTime& time) {
    const QDateTime utc = time.toUTC();
    // Whole seconds are written without a fraction and others with exactly three digits, which is
    // the millisecond precision parseTimestamp keeps.
    if (utc.time().msec() == 0)
        return utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
    return utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz'Z'"));
}

QVariant decode(const QJsonValue& value) {
    if (!value.isObject())
        return invalid(value);
    const QJsonObject o = value.toObject();
    // A typed value has exactly one key, so {} or an object naming two kinds is invalid.
    if (o.size() != 1)
        return invalid(value);
    const QString kind = o.begin().key();
    const QJsonValue v = o.begin().value();

    if (kind == QLatin1String("nullValue")) {
        // A JSON null and the text "NULL_VALUE" both decode to an invalid QVariant, which encode
        // writes back as nullValue.
        if (v.isNull() || v.toString() == QLatin1String("NULL_VALUE"))
            return QVariant();
    } else if (kind == QLatin1String("booleanValue")) {
        if (v.isBool())
            return v.toBool();
    } else if (kind == QLatin1String("integerValue")) {
        // The QVariant always holds a qint64, whatever the size of the number.
        if (const auto n = parseInteger(v))
            return QVariant::fromValue<qint64>(*n);
    } else if (kind == QLatin1String("doubleValue")) {
        if (const auto d = parseDouble(v))
            return *d;
    } else if (kind == QLatin1String("timestampValue")) {
        if (v.isString()) {
            if (const auto t = parseTimestamp(v.toString()))
                return *t;
        }
    } else if (kind == QLatin1String("stringValue")) {
        if (v.isString())
            return v.toString();
    } else if (kind == QLatin1String("bytesValue")) {
        if (v.isString()) {
            // Decoding aborts on any character outside base64, so a damaged string becomes an
            // invalid value and not partial bytes.
            const auto bytes = QByteArray::fromBase64Encoding(
                v.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (bytes)
                return *bytes;
        }
    } else if (kind == QLatin1String("referenceValue")) {
        // References and points keep their raw JSON so that encode can write them back unchanged.
        if (v.isString())
            return QVariant::fromValue(FirestoreOtherValue{kind, v});
    } else if (kind == QLatin1String("geoPointValue")) {
        if (v.isObject())
            return QVariant::fromValue(FirestoreOtherValue{kind, v});
    } else if (kind == QLatin1String("arrayValue")) {
        if (v.isObject()) {
            const QJsonObject a = v.toObject();
            const QJsonValue values = a.value(QLatin1String("values"));
            // A missing or null "values" member means an empty list, the same shape encode writes
            // for one.
            if (values.isUndefined() || values.isNull())
                return QVariantList();
            if (values.isArray()) {
                QVariantList list;
                const QJsonArray array = values.toArray();
                list.reserve(array.size());
                // Each item decodes on its own, so an unreadable item becomes an invalid value in
                // its place without failing the list.
                for (const QJsonValue& item : array)
                    list.append(decode(item));
                return list;
            }
        }
    } else if (kind == QLatin1String("mapValue")) {
        if (v.isObject()) {
            const QJsonValue fields = v.toObject().value(QLatin1String("fields"));
            // A missing or null "fields" member means an empty map, the same shape encode writes
            // for one.
            if (fields.isUndefined() || fields.isNull())
                return QVariantMap();
            if (fields.isObject())
                return decodeFields(fields.toObject());
        }
    }
    // An unknown kind, and any known kind whose payload has the wrong shape, ends here.
    return invalid(value);
}

QVariantMap decodeFields(const QJsonObject& fields) {
    QVariantMap map;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        map.insert(it.key(), decode(it.value()));
    return map;
}

std::optional<QJsonObject> encode(const QVariant& value, QString* error) {
    const QMetaType type = value.metaType();
    // An empty QVariant and a std::nullptr_t value both become nullValue.
    if (!value.isValid() || type.id() == QMetaType::Nullptr)
        return typed("nullValue", QJsonValue::Null);
    // The marker is no value, so it must be lifted out as a transform before encoding, as
    // splitTransforms in the write builder does.
    if (type == QMetaType::fromType<FirestoreServerTimestamp>()) {
        setError(error, QStringLiteral("server timestamp is only allowed as a field of a map"));
        return std::nullopt;
    }
    if (type == QMetaType::fromType<FirestoreOtherValue>()) {
        const auto other = value.value<FirestoreOtherValue>();
        if (other.kind == QLatin1String("referenceValue") ||
            other.kind == QLatin1String("geoPointValue"))
            return QJsonObject{{other.kind, other.raw}};
        setError(error, QStringLiteral("an unreadable stored value cannot be written back"));
        return std::nullopt;
    }
    switch (type.id()) {
    case QMetaType::Bool:
        return typed("booleanValue", value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        // Unsigned 64-bit values above qint64's maximum are refused rather than turned negative.
        // Every integer is written as decimal text, so 42 gives {"integerValue": "42"}.
        if (type.id() == QMetaType::ULongLong || type.id() == QMetaType::ULong) {
            const quint64 u = value.toULongLong();
            if (u > static_cast<quint64>(std::numeric_limits<qint64>::max())) {
                setError(error, QStringLiteral("integer out of the 64-bit signed range"));
                return std::nullopt;
            }
        }
        return typed("integerValue", QString::number(value.toLongLong()));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return typed("doubleValue", doubleJson(value.toDouble()));
    case QMetaType::QString:
        return typed("stringValue", value.toString());
    case QMetaType::QByteArray:
        // Base64 output is plain ASCII, so fromLatin1 loses nothing.
        return typed("bytesValue", QString::fromLatin1(value.toByteArray().toBase64()));
    case QMetaType::QDateTime: {
        const QDateTime t = value.toDateTime();
        if (!t.isValid()) {
            setError(error, QStringLiteral("invalid date"));
            return std::nullopt;
        }
        return typed("timestampValue", formatTimestamp(t));
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QJsonArray values;
        const QVariantList list = value.toList();
        for (const QVariant& item : list) {
            // A marker inside a list cannot become a field transform, so it is refused with its
            // own reason before recursing.
            if (isServerTimestamp(item)) {
                setError(error, QStringLiteral("server timestamp inside a list"));
                return std::nullopt;
            }
            const auto encoded = encode(item, error);
            if (!encoded)
                return std::nullopt;
            values.append(*encoded);
        }
        QJsonObject array;
        // An empty list is written as {"arrayValue": {}} without a values member, which decode
        // reads back as an empty list.
        if (!values.isEmpty())
            array.insert(QLatin1String("values"), values);
        return typed("arrayValue", array);
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        const auto fields = encodeFields(value.toMap(), error);
        if (!fields)
            return std::nullopt;
        QJsonObject map;
        if (!fields->isEmpty())
            map.insert(QLatin1String("fields"), *fields);
        return typed("mapValue", map);
    }
    case QMetaType::QJsonValue:
    case QMetaType::QJsonObject:
    case QMetaType::QJsonArray:
        // JSON types are turned into their QVariant equivalents and encoded again, so a JSON
        // object becomes a mapValue and a JSON array becomes an arrayValue.
        return encode(value.toJsonValue().toVariant(), error);
    default:
        // The reason names the meta type, for example "type QUrl cannot be stored". type.name()
        // may be null, hence the "?".
        setError(error, QStringLiteral("type %1 cannot be stored")
                            .arg(QString::fromLatin1(type.name() ? type.name() : "?")));
        return std::nullopt;
    }
}

std::optional<QJsonObject> encodeFields(const QVariantMap& fields, QString* error) {
    QJsonObject out;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        // The first value that fails stops the whole map, and error holds that value's reason.
        const auto encoded = encode(it.value(), error);
        if (!encoded)
            return std::nullopt;
        out.insert(it.key(), *encoded);
    }
    return out;
}

QString quoteFieldPathSegment(const QString& name) {
    // Simple names are returned unquoted, and all others go in backticks.
    if (isSimpleName(name))
        return name;
    QString quoted = name;
    // Backslashes are escaped before backticks, since otherwise the backslash added before each
    // backtick would be doubled: a`b becomes `a\`b`.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('`'), QStringLiteral("\\`"));
    return QLatin1Char('`') + quoted + QLatin1Char('`');
}

QString fieldPath(const QStringList& segments) {
    QStringList quoted;
    quoted.reserve(segments.size());
    for (const QString& s : segments)
        quoted.append(quoteFieldPathSegment(s));
    // Segments join with dots, so {"profile", "first name"} gives profile.`first name`.
    return quoted.join(QLatin1Char('.'));
}

} // namespace FirestoreValue
