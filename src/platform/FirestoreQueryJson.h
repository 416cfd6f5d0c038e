#pragma once

#include "platform/Error.h"
#include "platform/FirestoreClient.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <optional>

// The JSON of the database's reads: the runQuery request and the documents of an answer.
namespace FirestoreQueryJson {

// {"structuredQuery": ...}; fails on a filter value the database cannot hold.
Result<QByteArray> runQueryBody(const FirestoreQuery& query);
// The documents of a runQuery answer (a streamed array; items without a document are the
// progress or the read time of an empty result).
Result<QList<FirestoreDocument>> readRunQueryAnswer(int httpStatus, const QByteArray& body);
// One document object {"name", "fields"}, or nothing when it is not one.
std::optional<FirestoreDocument> documentFrom(const QJsonValue& value);

} // namespace FirestoreQueryJson
