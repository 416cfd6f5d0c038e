#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <optional>

// Typed values of the document database's REST form ({"stringValue": "x"}, ...), their
// checking, ordering and conversion from and to plain JSON.
namespace StandinValues {

// Plain JSON to a typed value. Whole numbers become integers, others doubles; the escapes
// {"$double": 2.0}, {"$integer": "12345678901"} and {"$timestamp": "...Z"} give exact types.
std::optional<QJsonObject> fromPlain(const QJsonValue& plain, QString* error = nullptr);
std::optional<QJsonObject> fieldsFromPlain(const QJsonObject& plain, QString* error = nullptr);
// The reverse; types that plain JSON cannot tell apart come back as the same escapes.
QJsonValue toPlain(const QJsonObject& typed);
QJsonObject fieldsToPlain(const QJsonObject& fields);

// Checks a typed value from a request and gives its canonical form (integers as decimal text,
// timestamps in UTC, empty arrays and maps as {}).
std::optional<QJsonObject> normalize(const QJsonValue& typed, QString* error);
std::optional<QJsonObject> normalizeFields(const QJsonValue& fields, QString* error);

// Orders two typed values the way the database orders mixed types: null, booleans, numbers
// (integers and doubles together), timestamps, strings, bytes, references, geo points, arrays,
// maps. Returns <0, 0 or >0.
int compare(const QJsonObject& a, const QJsonObject& b);

// RFC 3339 timestamps.
QString timestampText(const QDateTime& utc, bool micros = true); // "...T...(.ssssss)Z"
std::optional<QString> normalizeTimestamp(const QString& text);

// Field paths: "a.b", with back-quoted segments ("`a.b`.c").
std::optional<QStringList> parseFieldPath(const QString& path);
std::optional<QJsonObject> getField(const QJsonObject& fields, const QStringList& path);
void setField(QJsonObject& fields, const QStringList& path, const QJsonObject& value);
void removeField(QJsonObject& fields, const QStringList& path);

// Replaces text inside every string value (nested ones too).
QJsonObject replaceInStrings(const QJsonObject& typedOrFields, const QString& from,
                             const QString& to);

// A random id of `length` letters and digits, as the hosted services make them.
QString randomId(int length);

} // namespace StandinValues
