/*
 * Turns a ClientConfig into FirestoreSettings and builds request paths and document names from the
 * project and database ids. While doing so, it records in `problem` the first reason the
 * configuration cannot be used. Collection names and document ids share one rule set, so an
 * outside name can only ever fill one path segment. checkDocument runs the settings check and both
 * name checks before each document operation.
 */
#include "platform/FirestoreSettings.h"

#include "platform/FirestoreErrors.h"

namespace {

QString segment(const QString& text) {
    // QUrl::toPercentEncoding leaves unreserved characters alone, and the exclude list adds the
    // parentheses, so "(default)" stays readable while "/" becomes "%2F" and cannot split the
    // path.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("()")));
}

} // namespace

FirestoreSettings FirestoreSettings::from(const ClientConfig& config) {
    FirestoreSettings s;
    s.configured = true;
    s.apiKey = config.apiKey;
    s.projectId = config.projectId;
    // An empty databaseId falls back to the name "(default)".
    s.databaseId = config.databaseId.isEmpty() ? QStringLiteral("(default)") : config.databaseId;
    s.baseUrl = config.firestoreBaseUrl;
    // Only the first failing check sets `problem`. configured stays true even then, which is how
    // notConfiguredError tells a bad configuration from one never made.
    if (!config.isValid())
        s.problem = QStringLiteral("ملف إعدادات التطبيق غير صالح، تعذر الاتصال بقاعدة البيانات.");
    else if (s.projectId.isEmpty() || checkDocumentId(s.projectId) || checkDocumentId(s.databaseId))
        s.problem = QStringLiteral(
            "إعدادات قاعدة البيانات غير مكتملة: معرّف المشروع غير موجود أو غير صالح.");
    else if (s.apiKey.isEmpty())
        s.problem = QStringLiteral("إعدادات قاعدة البيانات غير مكتملة: مفتاح الوصول غير موجود.");
    else if (!s.baseUrl.isValid() || s.baseUrl.host().isEmpty() ||
             (s.baseUrl.scheme() != QLatin1String("https") &&
              s.baseUrl.scheme() != QLatin1String("http")))
        s.problem = QStringLiteral("إعدادات قاعدة البيانات غير مكتملة: عنوان الخدمة غير صالح.");
    return s;
}

Error FirestoreSettings::notConfiguredError() const {
    if (!configured)
        return FirestoreErrors::make(0, QString(),
                                     QStringLiteral("لم تتم تهيئة الاتصال بقاعدة البيانات."),
                                     QStringLiteral("config"));
    return FirestoreErrors::make(0, QString(), problem, QStringLiteral("config"));
}

QString FirestoreSettings::documentsPath() const {
    return QStringLiteral("/v1/projects/") + segment(projectId) + QStringLiteral("/databases/") +
           segment(databaseId) + QStringLiteral("/documents");
}

QString FirestoreSettings::documentPath(const QString& collection,
                                        const QString& documentId) const {
    return documentsPath() + QLatin1Char('/') + segment(collection) + QLatin1Char('/') +
           segment(documentId);
}

QString FirestoreSettings::documentsRoot() const {
    // Nothing is percent-encoded here, unlike documentsPath: these names go inside request bodies,
    // not URLs.
    return QStringLiteral("projects/") + projectId + QStringLiteral("/databases/") + databaseId +
           QStringLiteral("/documents");
}

std::optional<Error> FirestoreSettings::checkDocumentId(const QString& id) {
    // Only names longer than four characters count as reserved, so "____" itself passes this test.
    const bool reserved =
        id.size() > 4 && id.startsWith(QLatin1String("__")) && id.endsWith(QLatin1String("__"));
    bool control = false;
    for (QChar c : id)
        control = control || c.unicode() < 0x20 || c.unicode() == 0x7f;
    // The 1500 limit counts UTF-8 bytes. 600 Arabic letters take 1200 bytes and pass, while 800
    // take 1600 and fail.
    if (id.isEmpty() || id.contains(QLatin1Char('/')) || id == QLatin1String(".") ||
        id == QLatin1String("..") || reserved || control || id.toUtf8().size() > 1500)
        return FirestoreErrors::invalidArgument(QStringLiteral("معرّف المستند غير صالح."));
    return std::nullopt;
}

std::optional<Error> FirestoreSettings::checkCollection(const QString& name) {
    // A bad collection name gets its own message, but the rule is the same as for ids.
    if (checkDocumentId(name))
        return FirestoreErrors::invalidArgument(QStringLiteral("اسم المجموعة غير صالح."));
    return std::nullopt;
}

std::optional<Error> FirestoreSettings::checkDocument(const QString& collection,
                                                      const QString& documentId) const {
    // The settings are checked first, so an unusable configuration is reported even when the names
    // are bad too.
    if (!usable())
        return notConfiguredError();
    if (auto e = checkCollection(collection))
        return e;
    return checkDocumentId(documentId);
}
