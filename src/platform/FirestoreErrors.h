#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

// The errors of the document-database client and the Arabic texts of the service's statuses.
namespace FirestoreErrors {

Error make(int code, const QString& status, const QString& text,
           const QString& domain = QStringLiteral("database"));
Error invalidAnswer(int httpStatus);
Error invalidArgument(const QString& text);
// The text of a service status ("NOT_FOUND", ...), else of the HTTP status.
QString statusText(const QString& status, int httpStatus);
// The object {"error": {...}} of a service answer, also inside the array of a streamed answer.
std::optional<QJsonObject> errorObject(const QJsonValue& value);
Error fromErrorObject(int httpStatus, const QJsonObject& error);
// The error of a service answer (status and body).
Error fromAnswer(int httpStatus, const QByteArray& body);

std::optional<QJsonDocument> parseJson(const QByteArray& body);

} // namespace FirestoreErrors
