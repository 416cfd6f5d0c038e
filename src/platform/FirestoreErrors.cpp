/*
 * Turns database answers into Error values whose description is a fixed text meant for display.
 * fromAnswer parses the body and finds the first object under an "error" key, searching inside a
 * top-level array too. That object's status name picks the text. With no known name, the HTTP
 * status picks it, and otherwise a generic text quotes the HTTP code.
 */
#include "platform/FirestoreErrors.h"

#include <QJsonArray>

namespace FirestoreErrors {

Error make(int code, const QString& status, const QString& text, const QString& domain) {
    Error e;
    e.domain = domain;
    e.code = code;
    e.status = status;
    e.description = text;
    return e;
}

Error invalidAnswer(int httpStatus) {
    return make(httpStatus, QString(),
                QStringLiteral("وصلت استجابة غير صالحة من قاعدة البيانات. يرجى المحاولة "
                               "مرة أخرى لاحقاً."));
}

// Code 0, since no HTTP answer belongs to this error.
Error invalidArgument(const QString& text) {
    return make(0, QStringLiteral("INVALID_ARGUMENT"), text);
}

QString statusText(const QString& status, int httpStatus) {
    static const QList<std::pair<QString, QString>> texts = {
        {QStringLiteral("NOT_FOUND"),
         QStringLiteral("المستند المطلوب غير موجود في قاعدة البيانات.")},
        {QStringLiteral("PERMISSION_DENIED"),
         QStringLiteral("ليس لديك صلاحية للوصول إلى هذه البيانات.")},
        {QStringLiteral("UNAUTHENTICATED"),
         QStringLiteral("انتهت صلاحية الجلسة، يرجى تسجيل الدخول مرة أخرى.")},
        {QStringLiteral("FAILED_PRECONDITION"),
         QStringLiteral("تعذر تنفيذ الطلب على قاعدة البيانات في الوقت الحالي.")},
        {QStringLiteral("INVALID_ARGUMENT"), QStringLiteral("طلب غير صالح إلى قاعدة البيانات.")},
        {QStringLiteral("OUT_OF_RANGE"), QStringLiteral("طلب غير صالح إلى قاعدة البيانات.")},
        {QStringLiteral("ALREADY_EXISTS"),
         QStringLiteral("المستند موجود مسبقاً في قاعدة البيانات.")},
        {QStringLiteral("ABORTED"),
         QStringLiteral("تعارض الطلب مع عملية أخرى على قاعدة البيانات، يرجى المحاولة مرة أخرى.")},
        {QStringLiteral("RESOURCE_EXHAUSTED"),
         QStringLiteral("تم تجاوز الحد المسموح من الطلبات، يرجى المحاولة لاحقاً.")},
        {QStringLiteral("UNAVAILABLE"),
         QStringLiteral("خدمة قاعدة البيانات غير متاحة حالياً، يرجى المحاولة لاحقاً.")},
        {QStringLiteral("DEADLINE_EXCEEDED"),
         QStringLiteral("انتهت مهلة الطلب في قاعدة البيانات، يرجى المحاولة مرة أخرى.")},
        {QStringLiteral("CANCELLED"), QStringLiteral("أُلغي الطلب إلى قاعدة البيانات.")},
    };
    // An answer without a status of its own is read by its HTTP status.
    static const QList<std::pair<int, QString>> byHttpStatus = {
        {401, QStringLiteral("UNAUTHENTICATED")}, {403, QStringLiteral("PERMISSION_DENIED")},
        {404, QStringLiteral("NOT_FOUND")},       {429, QStringLiteral("RESOURCE_EXHAUSTED")},
        {503, QStringLiteral("UNAVAILABLE")},
    };
    // The service's status name is tried first, then the HTTP status. For example, an empty name
    // with HTTP 429 maps to RESOURCE_EXHAUSTED and its text, and an unknown name with HTTP 500
    // gives the generic text quoting 500.
    for (const auto& [name, text] : texts)
        if (status == name)
            return text;
    for (const auto& [code, name] : byHttpStatus)
        if (httpStatus == code)
            return statusText(name, 0);
    return QStringLiteral("حدث خطأ في قاعدة البيانات (رمز %1). يرجى المحاولة مرة أخرى لاحقاً.")
        .arg(httpStatus);
}

std::optional<QJsonObject> errorObject(const QJsonValue& v) {
    // Array items are searched in order, nested arrays included, and the first error found is
    // returned.
    if (v.isArray()) {
        for (const QJsonValue& item : v.toArray()) {
            if (auto e = errorObject(item))
                return e;
        }
        return std::nullopt;
    }
    if (!v.isObject())
        return std::nullopt;
    const QJsonValue e = v.toObject().value(QLatin1String("error"));
    if (!e.isObject())
        return std::nullopt;
    return e.toObject();
}

Error fromErrorObject(int httpStatus, const QJsonObject& e) {
    const QString status = e.value(QLatin1String("status")).toString();
    return make(httpStatus, status, statusText(status, httpStatus));
}

Error fromAnswer(int httpStatus, const QByteArray& body) {
    const auto doc = parseJson(body);
    if (doc) {
        // Wrapping either root kind in a QJsonValue lets errorObject handle an array or an object
        // alike.
        const QJsonValue root =
            doc->isArray() ? QJsonValue(doc->array()) : QJsonValue(doc->object());
        if (const auto e = errorObject(root))
            return fromErrorObject(httpStatus, *e);
    }
    return make(httpStatus, QString(), statusText(QString(), httpStatus));
}

std::optional<QJsonDocument> parseJson(const QByteArray& body) {
    QJsonParseError perr;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &perr);
    // Any parse error, or a null document, gives nothing.
    if (perr.error != QJsonParseError::NoError || doc.isNull())
        return std::nullopt;
    return doc;
}

} // namespace FirestoreErrors
