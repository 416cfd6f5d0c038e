#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

// Strict readers for the JSON forms the program keeps on disk. Each returns false and sets
// the error text (when one is asked for) if the key is missing, null where no null is allowed,
// or holds a value of another type; the out value is then left untouched.
namespace JsonRead {

bool string(const QJsonObject& o, const char* key, QString& out, QString* error);
bool boolean(const QJsonObject& o, const char* key, bool& out, QString* error);
bool number(const QJsonObject& o, const char* key, double& out, QString* error);
// A whole number within the 64-bit signed range (a fraction or an overflow is refused).
bool integer(const QJsonObject& o, const char* key, qint64& out, QString* error);
bool stringList(const QJsonObject& o, const char* key, QStringList& out, QString* error);
// Missing or null gives an absent value; anything else must be a string.
bool optionalString(const QJsonObject& o, const char* key, std::optional<QString>& out,
                    QString* error);
// Missing or null gives an empty list; anything else must be an array of strings.
bool optionalStringList(const QJsonObject& o, const char* key, QStringList& out, QString* error);
// Missing or null gives an absent value; anything else must be a date in DateCodec's form.
bool optionalDate(const QJsonObject& o, const char* key, std::optional<QDateTime>& out,
                  QString* error);
// The value must be an object.
bool object(const QJsonValue& value, QJsonObject& out, QString* error);

} // namespace JsonRead
