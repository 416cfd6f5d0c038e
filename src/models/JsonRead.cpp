/*
 * Reads typed members out of a QJsonObject strictly: each reader returns a bool and writes its out
 * value only on success. The required readers first go through present, which refuses a missing or
 * null key, and then check the JSON type. The optional readers treat a missing key and null alike
 * as absent and otherwise apply the same type check. Every failure passes through fail, so the
 * message is set only when the caller passes a non-null pointer. Callers can chain readers with ||
 * and stop at the first failure, keeping that reader's message.
 */
#include "models/JsonRead.h"

#include "models/DateCodec.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QVariant>
#include <cmath>

namespace JsonRead {

namespace {

// Writes the message only when the caller asked for one and returns false, so each failure path is
// a single return statement.
bool fail(QString* error, const QString& text) {
    if (error)
        *error = text;
    return false;
}

// Uses constFind rather than value() so that a missing key and a key holding null each get their
// own message.
bool present(const QJsonObject& o, const char* key, QJsonValue& out, QString* error) {
    const auto it = o.constFind(QLatin1String(key));
    if (it == o.constEnd())
        return fail(error, QStringLiteral("key \"%1\" is missing").arg(QLatin1String(key)));
    if (it.value().isNull())
        return fail(error, QStringLiteral("key \"%1\" is null").arg(QLatin1String(key)));
    out = it.value();
    return true;
}

bool wrongType(QString* error, const char* key, const char* expected) {
    return fail(
        error,
        QStringLiteral("key \"%1\" is not %2").arg(QLatin1String(key), QLatin1String(expected)));
}

} // namespace

bool string(const QJsonObject& o, const char* key, QString& out, QString* error) {
    QJsonValue v;
    if (!present(o, key, v, error))
        return false;
    if (!v.isString())
        return wrongType(error, key, "a string");
    out = v.toString();
    return true;
}

bool boolean(const QJsonObject& o, const char* key, bool& out, QString* error) {
    QJsonValue v;
    if (!present(o, key, v, error))
        return false;
    if (!v.isBool())
        return wrongType(error, key, "true or false");
    out = v.toBool();
    return true;
}

bool number(const QJsonObject& o, const char* key, double& out, QString* error) {
    QJsonValue v;
    if (!present(o, key, v, error))
        return false;
    if (!v.isDouble())
        return wrongType(error, key, "a number");
    out = v.toDouble();
    return true;
}

bool integer(const QJsonObject& o, const char* key, qint64& out, QString* error) {
    QJsonValue v;
    if (!present(o, key, v, error))
        return false;
    // Every JSON number passes isDouble, whole or not, so the whole-number check has to follow
    // separately.
    if (!v.isDouble())
        return wrongType(error, key, "a whole number");
    // The parser keeps whole numbers that fit 64 bits exactly; others arrive as doubles.
    const QVariant exact = v.toVariant();
    if (exact.typeId() == QMetaType::LongLong) {
        out = exact.toLongLong();
        return true;
    }
    const double d = v.toDouble();
    // 2^63 is exactly representable as a double and is the first value out of range.
    constexpr double limit = 9223372036854775808.0;
    // Refuses NaN and infinities, fractions (trunc(2.5) is 2, which differs from 2.5), and
    // anything outside [-2^63, 2^63). -2^63 itself passes because it is exact as a double and fits
    // qint64.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -limit || d >= limit)
        return wrongType(error, key, "a whole number in the 64-bit range");
    // The range check above keeps this conversion defined.
    out = static_cast<qint64>(d);
    return true;
}

bool stringList(const QJsonObject& o, const char* key, QStringList& out, QString* error) {
    QJsonValue v;
    if (!present(o, key, v, error))
        return false;
    if (!v.isArray())
        return wrongType(error, key, "an array");
    // Builds into a local list so out stays unchanged when a later element fails; for ["a", 3] the
    // read fails at the second item and out is untouched.
    QStringList list;
    const QJsonArray array = v.toArray();
    list.reserve(array.size());
    for (const QJsonValue& item : array) {
        if (!item.isString())
            return wrongType(error, key, "an array of strings");
        list << item.toString();
    }
    out = list;
    return true;
}

bool optionalString(const QJsonObject& o, const char* key, std::optional<QString>& out,
                    QString* error) {
    // value() gives an undefined QJsonValue for a missing key, so a missing key and an explicit
    // null reach the same branch.
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        // Unlike the required readers, an absent value still writes out, clearing anything it held
        // before.
        out.reset();
        return true;
    }
    if (!v.isString())
        return wrongType(error, key, "a string");
    out = v.toString();
    return true;
}

bool optionalStringList(const QJsonObject& o, const char* key, QStringList& out, QString* error) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        out.clear();
        return true;
    }
    // Delegates to stringList, which looks the key up again and reports a non-array or a mixed
    // array with its own message.
    return stringList(o, key, out, error);
}

bool optionalDate(const QJsonObject& o, const char* key, std::optional<QDateTime>& out,
                  QString* error) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        out.reset();
        return true;
    }
    if (!v.isString())
        return wrongType(error, key, "a date text");
    // DateCodec decides which text is accepted; an empty optional from it means the text did not
    // parse.
    const auto date = DateCodec::fromIso8601(v.toString());
    if (!date)
        return wrongType(error, key, "a date of the form yyyy-MM-ddTHH:mm:ssZ");
    out = date;
    return true;
}

// fromJson calls this first, turning a raw value into the object the key readers take.
bool object(const QJsonValue& value, QJsonObject& out, QString* error) {
    if (!value.isObject())
        return fail(error, QStringLiteral("the value is not a JSON object"));
    out = value.toObject();
    return true;
}

} // namespace JsonRead
