/*
 * Builds the JSON body of a runQuery request from a FirestoreQuery and reads the service's answer
 * back into FirestoreDocument values. runQueryBody turns at most one equality filter and one
 * ascending order into a structuredQuery, encoding the filter value through FirestoreValue.
 * readRunQueryAnswer checks the HTTP status and then walks the streamed array. It stops at the
 * first error object or malformed item and skips items that hold no document. Each document goes
 * through documentFrom, which takes the id from the last segment of the name and decodes the
 * fields.
 */
#include "platform/FirestoreQueryJson.h"

#include "platform/FirestoreErrors.h"
#include "platform/FirestoreValue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace FirestoreQueryJson {

namespace {

// Field names are quoted as field-path segments, so "score" stays bare while "first name" is sent
// as `first name`.
QJsonObject fieldReference(const QString& field) {
    return QJsonObject{{QStringLiteral("fieldPath"), FirestoreValue::quoteFieldPathSegment(field)}};
}

} // namespace

Result<QByteArray> runQueryBody(const FirestoreQuery& query) {
    QJsonObject structured{
        {QStringLiteral("from"),
         QJsonArray{QJsonObject{{QStringLiteral("collectionId"), query.collection}}}}};
    // An empty filterField means no where clause, and the filter is always a single EQUAL
    // comparison.
    if (!query.filterField.isEmpty()) {
        const auto value = FirestoreValue::encode(query.filterValue);
        // encode fails for types the database cannot store and for the server-timestamp marker;
        // the whole build then fails instead of sending a query without its filter.
        if (!value)
            return Result<QByteArray>::failure(
                FirestoreErrors::invalidArgument(QStringLiteral("قيمة التصفية غير مدعومة.")));
        structured.insert(
            QStringLiteral("where"),
            QJsonObject{{QStringLiteral("fieldFilter"),
                         QJsonObject{{QStringLiteral("field"), fieldReference(query.filterField)},
                                     {QStringLiteral("op"), QStringLiteral("EQUAL")},
                                     {QStringLiteral("value"), *value}}}});
    }
    if (!query.orderBy.isEmpty()) {
        structured.insert(
            QStringLiteral("orderBy"),
            QJsonArray{QJsonObject{{QStringLiteral("field"), fieldReference(query.orderBy)},
                                   {QStringLiteral("direction"), QStringLiteral("ASCENDING")}}});
    }
    return Result<QByteArray>::success(
        QJsonDocument(QJsonObject{{QStringLiteral("structuredQuery"), structured}})
            .toJson(QJsonDocument::Compact));
}

Result<QList<FirestoreDocument>> readRunQueryAnswer(int httpStatus, const QByteArray& body) {
    using R = Result<QList<FirestoreDocument>>;
    // Any status but 200 is read as an error answer, whatever the body holds.
    if (httpStatus != 200)
        return R::failure(FirestoreErrors::fromAnswer(httpStatus, body));
    const auto json = FirestoreErrors::parseJson(body);
    if (!json)
        return R::failure(FirestoreErrors::invalidAnswer(httpStatus));
    // A body that is not an array can still be a single {"error": ...} object; any other shape is
    // an invalid answer.
    if (!json->isArray()) {
        if (const auto e = FirestoreErrors::errorObject(json->object()))
            return R::failure(FirestoreErrors::fromErrorObject(httpStatus, *e));
        return R::failure(FirestoreErrors::invalidAnswer(httpStatus));
    }
    QList<FirestoreDocument> documents;
    for (const QJsonValue& item : json->array()) {
        if (!item.isObject())
            return R::failure(FirestoreErrors::invalidAnswer(httpStatus));
        const QJsonObject o = item.toObject();
        // An error object inside the stream fails the whole read, and the documents gathered
        // before it are dropped.
        if (const auto e = FirestoreErrors::errorObject(o))
            return R::failure(FirestoreErrors::fromErrorObject(httpStatus, *e));
        const QJsonValue d = o.value(QLatin1String("document"));
        // Items without a document, or with a null one, carry no result and are skipped, so an
        // empty result gives an empty list.
        if (d.isUndefined() || d.isNull())
            continue;
        const auto doc = documentFrom(d);
        if (!doc)
            return R::failure(FirestoreErrors::invalidAnswer(httpStatus));
        documents.append(*doc);
    }
    return R::success(documents);
}

std::optional<FirestoreDocument> documentFrom(const QJsonValue& v) {
    if (!v.isObject())
        return std::nullopt;
    const QJsonObject o = v.toObject();
    const QJsonValue name = o.value(QLatin1String("name"));
    if (!name.isString() || name.toString().isEmpty())
        return std::nullopt;
    const QJsonValue fields = o.value(QLatin1String("fields"));
    if (!fields.isUndefined() && !fields.isNull() && !fields.isObject())
        return std::nullopt;
    FirestoreDocument doc;
    doc.name = name.toString();
    // The id is the text after the last slash: ".../documents/users/abc" gives "abc", while a name
    // ending in "/" gives an empty id and is rejected.
    doc.id = doc.name.section(QLatin1Char('/'), -1);
    if (doc.id.isEmpty())
        return std::nullopt;
    doc.fields = FirestoreValue::decodeFields(fields.toObject());
    // A missing or null fields member decodes to an empty map, and hasFields stays false both then
    // and for an empty object.
    doc.hasFields = fields.isObject() && !fields.toObject().isEmpty();
    return doc;
}

} // namespace FirestoreQueryJson
