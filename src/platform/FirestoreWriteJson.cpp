/*
 * Builds the commit request that writes one document. Fields holding the server-timestamp marker,
 * at any depth of nested maps, are lifted out into REQUEST_TIME transforms, and the rest are
 * encoded as stored values. An update mask of the top-level names limits the write to those
 * fields. mustExist adds the precondition that the document already exists.
 */
#include "platform/FirestoreWriteJson.h"

#include "platform/FirestoreErrors.h"
#include "platform/FirestoreValue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace FirestoreWriteJson {

namespace {

// Splits the fields of a write into stored values and server-timestamp transforms (also in
// nested maps). Returns false when a key is empty.
bool splitTransforms(const QVariantMap& fields, const QStringList& prefix, QVariantMap& plain,
                     QJsonArray& transforms) {
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        // An empty key would make an empty field-path segment, so the whole write is refused.
        if (it.key().isEmpty())
            return false;
        // path holds the segments from the top: a marker at profile → updated gives the transform
        // path "profile.updated".
        const QStringList path = prefix + QStringList{it.key()};
        const QVariant& value = it.value();
        if (FirestoreValue::isServerTimestamp(value)) {
            transforms.append(
                QJsonObject{{QStringLiteral("fieldPath"), FirestoreValue::fieldPath(path)},
                            {QStringLiteral("setToServerValue"), QStringLiteral("REQUEST_TIME")}});
            continue;
        }
        // Only QVariantMap values are searched for nested markers; a QVariantHash is passed whole
        // to encode.
        if (value.metaType().id() == QMetaType::QVariantMap) {
            QVariantMap inner;
            if (!splitTransforms(value.toMap(), path, inner, transforms))
                return false;
            // The nested map is kept even when every field in it was a marker, so the map field
            // itself is still written.
            plain.insert(it.key(), inner);
            continue;
        }
        plain.insert(it.key(), value);
    }
    return true;
}

} // namespace

Result<QByteArray> commitBody(const FirestoreSettings& s, const QString& collection,
                              const QString& documentId, const QVariantMap& fields,
                              bool mustExist) {
    using R = Result<QByteArray>;
    QVariantMap plain;
    QJsonArray transforms;
    if (!splitTransforms(fields, {}, plain, transforms))
        return R::failure(
            FirestoreErrors::invalidArgument(QStringLiteral("اسم حقل فارغ في البيانات المرسلة.")));
    QString reason;
    const auto encoded = FirestoreValue::encodeFields(plain, &reason);
    if (!encoded)
        return R::failure(FirestoreErrors::invalidArgument(
            QStringLiteral("تعذر حفظ البيانات: قيمة من نوع غير مدعوم.")));
    QJsonArray mask;
    // The mask lists only top-level keys, so a nested map replaces that whole map field. A
    // top-level field that held a marker is absent from plain and is set by its transform instead.
    for (auto it = plain.begin(); it != plain.end(); ++it)
        mask.append(FirestoreValue::quoteFieldPathSegment(it.key()));
    QJsonObject write{
        {QStringLiteral("update"),
         QJsonObject{{QStringLiteral("name"), s.documentsRoot() + QLatin1Char('/') + collection +
                                                  QLatin1Char('/') + documentId},
                     {QStringLiteral("fields"), *encoded}}},
        // Always a mask: a write without one would replace the whole document.
        {QStringLiteral("updateMask"), QJsonObject{{QStringLiteral("fieldPaths"), mask}}}};
    if (!transforms.isEmpty())
        write.insert(QStringLiteral("updateTransforms"), transforms);
    // With this precondition the service fails the commit when the document is missing instead of
    // creating it.
    if (mustExist)
        write.insert(QStringLiteral("currentDocument"),
                     QJsonObject{{QStringLiteral("exists"), true}});
    return R::success(QJsonDocument(QJsonObject{{QStringLiteral("writes"), QJsonArray{write}}})
                          .toJson(QJsonDocument::Compact));
}

} // namespace FirestoreWriteJson
