#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <optional>

// The placeholder that the service replaces by its own time of the write. It never travels as
// a value: the write builder turns it into a field transform.
struct FirestoreServerTimestamp {
    bool operator==(const FirestoreServerTimestamp&) const { return true; }
};
Q_DECLARE_METATYPE(FirestoreServerTimestamp)

// A stored value the program has no record type for (a reference, a geographic point) or a
// value whose typed form could not be read. It matches no field type on reading, so a field
// holding it falls to its next key or default; references and points are written back as they
// came.
struct FirestoreOtherValue {
    QString kind; // "referenceValue", "geoPointValue", or "invalid"
    QJsonValue raw;
    bool operator==(const FirestoreOtherValue& o) const { return kind == o.kind && raw == o.raw; }
};
Q_DECLARE_METATYPE(FirestoreOtherValue)

// The typed JSON values of the document database's REST interface, in both directions:
//   stringValue <-> QString, booleanValue <-> bool, integerValue (decimal text) <-> qint64,
//   doubleValue <-> double, timestampValue <-> QDateTime (UTC), nullValue <-> null QVariant,
//   arrayValue <-> QVariantList, mapValue <-> QVariantMap, bytesValue <-> QByteArray.
namespace FirestoreValue {

QVariant serverTimestamp();
bool isServerTimestamp(const QVariant& value);

// Reading never fails: a value that is not a well-formed typed value becomes a
// FirestoreOtherValue of kind "invalid".
QVariant decode(const QJsonValue& typed);
QVariantMap decodeFields(const QJsonObject& fields);

// Writing fails (with a reason, for the log of the programmer, not the student) for types the
// database cannot store and for the server-timestamp marker, which is no value.
std::optional<QJsonObject> encode(const QVariant& value, QString* error = nullptr);
std::optional<QJsonObject> encodeFields(const QVariantMap& fields, QString* error = nullptr);

// RFC 3339 as the service writes it ("Z" or an offset, up to nine fractional digits), to UTC
// with millisecond precision.
std::optional<QDateTime> parseTimestamp(const QString& text);
QString formatTimestamp(const QDateTime& time);

// One segment of a field path: simple names stay as they are, others are quoted in backticks.
QString quoteFieldPathSegment(const QString& name);
QString fieldPath(const QStringList& segments);

} // namespace FirestoreValue
