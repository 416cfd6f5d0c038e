#include "platform/FirestoreClient.h"
#include "platform/AppPaths.h"

#include "platform/Async.h"
#include "platform/FirestoreValue.h"
#include "platform/Log.h"
#include "platform/NetworkError.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <atomic>

namespace {

const QString kType = QStringLiteral("FirestoreClient");
constexpr int kDefaultTimeoutMs = 15000;
constexpr int kCacheVersion = 1;

struct Settings {
    bool configured = false;
    QString problem; // non-empty: every operation fails with this text
    QString apiKey;
    QString projectId;
    QString databaseId;
    QUrl baseUrl;
};

QMutex& settingsMutex() {
    static QMutex m;
    return m;
}

Settings& settingsSlot() {
    static Settings s;
    return s;
}

FirestoreClient::TokenProvider& providerSlot() {
    static FirestoreClient::TokenProvider p;
    return p;
}

std::atomic<int>& timeoutSlot() {
    static std::atomic<int> t{kDefaultTimeoutMs};
    return t;
}

Settings snapshot() {
    QMutexLocker lock(&settingsMutex());
    return settingsSlot();
}

Error makeError(int code, const QString& status, const QString& text,
                const QString& domain = QStringLiteral("database")) {
    Error e;
    e.domain = domain;
    e.code = code;
    e.status = status;
    e.description = text;
    return e;
}

Error notConfiguredError(const Settings& s) {
    if (!s.configured)
        return makeError(0, QString(), QStringLiteral("لم تتم تهيئة الاتصال بقاعدة البيانات."),
                         QStringLiteral("config"));
    return makeError(0, QString(), s.problem, QStringLiteral("config"));
}

Error invalidAnswer(int httpStatus) {
    return makeError(httpStatus, QString(),
                     QStringLiteral("وصلت استجابة غير صالحة من قاعدة البيانات. يرجى المحاولة "
                                    "مرة أخرى لاحقاً."));
}

Error invalidArgument(const QString& text) {
    return makeError(0, QStringLiteral("INVALID_ARGUMENT"), text);
}

QString statusText(const QString& status, int httpStatus) {
    if (status == QLatin1String("NOT_FOUND"))
        return QStringLiteral("المستند المطلوب غير موجود في قاعدة البيانات.");
    if (status == QLatin1String("PERMISSION_DENIED"))
        return QStringLiteral("ليس لديك صلاحية للوصول إلى هذه البيانات.");
    if (status == QLatin1String("UNAUTHENTICATED"))
        return QStringLiteral("انتهت صلاحية الجلسة، يرجى تسجيل الدخول مرة أخرى.");
    if (status == QLatin1String("FAILED_PRECONDITION"))
        return QStringLiteral("تعذر تنفيذ الطلب على قاعدة البيانات في الوقت الحالي.");
    if (status == QLatin1String("INVALID_ARGUMENT") || status == QLatin1String("OUT_OF_RANGE"))
        return QStringLiteral("طلب غير صالح إلى قاعدة البيانات.");
    if (status == QLatin1String("ALREADY_EXISTS"))
        return QStringLiteral("المستند موجود مسبقاً في قاعدة البيانات.");
    if (status == QLatin1String("ABORTED"))
        return QStringLiteral(
            "تعارض الطلب مع عملية أخرى على قاعدة البيانات، يرجى المحاولة مرة أخرى.");
    if (status == QLatin1String("RESOURCE_EXHAUSTED"))
        return QStringLiteral("تم تجاوز الحد المسموح من الطلبات، يرجى المحاولة لاحقاً.");
    if (status == QLatin1String("UNAVAILABLE"))
        return QStringLiteral("خدمة قاعدة البيانات غير متاحة حالياً، يرجى المحاولة لاحقاً.");
    if (status == QLatin1String("DEADLINE_EXCEEDED"))
        return QStringLiteral("انتهت مهلة الطلب في قاعدة البيانات، يرجى المحاولة مرة أخرى.");
    if (status == QLatin1String("CANCELLED"))
        return QStringLiteral("أُلغي الطلب إلى قاعدة البيانات.");
    if (httpStatus == 401)
        return statusText(QStringLiteral("UNAUTHENTICATED"), 0);
    if (httpStatus == 403)
        return statusText(QStringLiteral("PERMISSION_DENIED"), 0);
    if (httpStatus == 404)
        return statusText(QStringLiteral("NOT_FOUND"), 0);
    if (httpStatus == 429)
        return statusText(QStringLiteral("RESOURCE_EXHAUSTED"), 0);
    if (httpStatus == 503)
        return statusText(QStringLiteral("UNAVAILABLE"), 0);
    return QStringLiteral("حدث خطأ في قاعدة البيانات (رمز %1). يرجى المحاولة مرة أخرى لاحقاً.")
        .arg(httpStatus);
}

// The object {"error": {...}} of a service answer, also inside the array of a streamed answer.
std::optional<QJsonObject> errorObject(const QJsonValue& v) {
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

Error errorFrom(int httpStatus, const QJsonObject& e) {
    const QString status = e.value(QLatin1String("status")).toString();
    return makeError(httpStatus, status, statusText(status, httpStatus));
}

std::optional<QJsonDocument> parseJson(const QByteArray& body) {
    QJsonParseError perr;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &perr);
    if (perr.error != QJsonParseError::NoError || doc.isNull())
        return std::nullopt;
    return doc;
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
    doc.id = doc.name.section(QLatin1Char('/'), -1);
    if (doc.id.isEmpty())
        return std::nullopt;
    doc.fields = FirestoreValue::decodeFields(fields.toObject());
    return doc;
}

QString segment(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("()")));
}

QString documentsPath(const Settings& s) {
    return QStringLiteral("/v1/projects/") + segment(s.projectId) + QStringLiteral("/databases/") +
           segment(s.databaseId) + QStringLiteral("/documents");
}

QString documentsRoot(const Settings& s) {
    return QStringLiteral("projects/") + s.projectId + QStringLiteral("/databases/") +
           s.databaseId + QStringLiteral("/documents");
}

// Ids come from other services and the student's account: they must name exactly one
// document, never a path of their own.
std::optional<Error> checkDocumentId(const QString& id) {
    const bool reserved =
        id.size() > 4 && id.startsWith(QLatin1String("__")) && id.endsWith(QLatin1String("__"));
    bool control = false;
    for (QChar c : id)
        control = control || c.unicode() < 0x20 || c.unicode() == 0x7f;
    if (id.isEmpty() || id.contains(QLatin1Char('/')) || id == QLatin1String(".") ||
        id == QLatin1String("..") || reserved || control || id.toUtf8().size() > 1500)
        return invalidArgument(QStringLiteral("معرّف المستند غير صالح."));
    return std::nullopt;
}

std::optional<Error> checkCollection(const QString& name) {
    if (checkDocumentId(name))
        return invalidArgument(QStringLiteral("اسم المجموعة غير صالح."));
    return std::nullopt;
}

// Splits the fields of a write into stored values and server-timestamp transforms (also in
// nested maps). Returns false when a key is empty.
bool splitTransforms(const QVariantMap& fields, const QStringList& prefix, QVariantMap& plain,
                     QJsonArray& transforms) {
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (it.key().isEmpty())
            return false;
        const QStringList path = prefix + QStringList{it.key()};
        const QVariant& value = it.value();
        if (FirestoreValue::isServerTimestamp(value)) {
            transforms.append(
                QJsonObject{{QStringLiteral("fieldPath"), FirestoreValue::fieldPath(path)},
                            {QStringLiteral("setToServerValue"), QStringLiteral("REQUEST_TIME")}});
            continue;
        }
        if (value.metaType().id() == QMetaType::QVariantMap) {
            QVariantMap inner;
            if (!splitTransforms(value.toMap(), path, inner, transforms))
                return false;
            plain.insert(it.key(), inner);
            continue;
        }
        plain.insert(it.key(), value);
    }
    return true;
}

QString hex(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

QString cacheFile(const QByteArray& method, const QString& path, const QByteArray& body) {
    const QByteArray key = method + '\n' + path.toUtf8() + '\n' + hex(body).toLatin1();
    return FirestoreClient::cacheDirectory() + QLatin1Char('/') + hex(key) +
           QStringLiteral(".json");
}

void storeCache(const QByteArray& method, const QString& path, const QByteArray& body, int status,
                const QByteArray& answer) {
    const QString file = cacheFile(method, path, body);
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return;
    const QJsonObject entry{{QStringLiteral("version"), kCacheVersion},
                            {QStringLiteral("method"), QString::fromLatin1(method)},
                            {QStringLiteral("path"), path},
                            {QStringLiteral("bodyHash"), hex(body)},
                            {QStringLiteral("status"), status},
                            {QStringLiteral("savedAt"),
                             FirestoreValue::formatTimestamp(QDateTime::currentDateTimeUtc())},
                            {QStringLiteral("answer"), QString::fromUtf8(answer)}};
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return;
    out.write(QJsonDocument(entry).toJson(QJsonDocument::Compact));
    out.commit();
}

// The stored answer, or nothing; an entry that cannot be read is removed.
std::optional<std::pair<int, QByteArray>> loadCache(const QByteArray& method, const QString& path,
                                                    const QByteArray& body) {
    const QString file = cacheFile(method, path, body);
    QFile in(file);
    if (!in.exists() || !in.open(QIODevice::ReadOnly))
        return std::nullopt;
    const auto doc = parseJson(in.readAll());
    in.close();
    const QJsonObject o = doc && doc->isObject() ? doc->object() : QJsonObject();
    const QJsonValue status = o.value(QLatin1String("status"));
    const QJsonValue answer = o.value(QLatin1String("answer"));
    if (o.value(QLatin1String("version")).toInt() != kCacheVersion ||
        o.value(QLatin1String("method")).toString() != QString::fromLatin1(method) ||
        o.value(QLatin1String("path")).toString() != path ||
        o.value(QLatin1String("bodyHash")).toString() != hex(body) || !status.isDouble() ||
        !answer.isString()) {
        QFile::remove(file);
        return std::nullopt;
    }
    return std::make_pair(status.toInt(), answer.toString().toUtf8());
}

void removeCache(const QByteArray& method, const QString& path, const QByteArray& body) {
    QFile::remove(cacheFile(method, path, body));
}

bool isTransportFailure(const QNetworkReply* reply) {
    if (!NetworkError::hasHttpStatus(reply))
        return true;
    // An answer cut off after its head (time-out, dropped connection) is no answer either.
    const int code = static_cast<int>(reply->error());
    return code >= 1 && code <= 199;
}

Result<QByteArray> buildCommit(const Settings& s, const QString& collection,
                               const QString& documentId, const QVariantMap& fields,
                               bool mustExist) {
    using R = Result<QByteArray>;
    QVariantMap plain;
    QJsonArray transforms;
    if (!splitTransforms(fields, {}, plain, transforms))
        return R::failure(invalidArgument(QStringLiteral("اسم حقل فارغ في البيانات المرسلة.")));
    QString reason;
    const auto encoded = FirestoreValue::encodeFields(plain, &reason);
    if (!encoded)
        return R::failure(
            invalidArgument(QStringLiteral("تعذر حفظ البيانات: قيمة من نوع غير مدعوم.")));
    QJsonArray mask;
    for (auto it = plain.begin(); it != plain.end(); ++it)
        mask.append(FirestoreValue::quoteFieldPathSegment(it.key()));
    QJsonObject write{
        {QStringLiteral("update"),
         QJsonObject{{QStringLiteral("name"), documentsRoot(s) + QLatin1Char('/') + collection +
                                                  QLatin1Char('/') + documentId},
                     {QStringLiteral("fields"), *encoded}}},
        // Always a mask: a write without one would replace the whole document.
        {QStringLiteral("updateMask"), QJsonObject{{QStringLiteral("fieldPaths"), mask}}}};
    if (!transforms.isEmpty())
        write.insert(QStringLiteral("updateTransforms"), transforms);
    if (mustExist)
        write.insert(QStringLiteral("currentDocument"),
                     QJsonObject{{QStringLiteral("exists"), true}});
    return R::success(QJsonDocument(QJsonObject{{QStringLiteral("writes"), QJsonArray{write}}})
                          .toJson(QJsonDocument::Compact));
}

} // namespace

FirestoreClient& FirestoreClient::shared() {
    static FirestoreClient* const instance = new FirestoreClient;
    return *instance;
}

FirestoreClient::FirestoreClient() {
    if (auto* app = QCoreApplication::instance(); app && thread() != app->thread())
        moveToThread(app->thread());
}

void FirestoreClient::configure(const ClientConfig& config) {
    Settings s;
    s.configured = true;
    s.apiKey = config.apiKey;
    s.projectId = config.projectId;
    s.databaseId = config.databaseId.isEmpty() ? QStringLiteral("(default)") : config.databaseId;
    s.baseUrl = config.firestoreBaseUrl;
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
    if (!s.problem.isEmpty())
        Log::line(QStringLiteral("❌"), kType, s.problem);
    QMutexLocker lock(&settingsMutex());
    settingsSlot() = s;
}

bool FirestoreClient::isConfigured() {
    return snapshot().configured;
}

QString FirestoreClient::configurationProblem() {
    const Settings s = snapshot();
    return s.configured && s.problem.isEmpty() ? QString() : notConfiguredError(s).description;
}

void FirestoreClient::setTokenProvider(TokenProvider provider) {
    QMutexLocker lock(&settingsMutex());
    providerSlot() = std::move(provider);
}

void FirestoreClient::setTimeout(int milliseconds) {
    timeoutSlot() = milliseconds > 0 ? milliseconds : kDefaultTimeoutMs;
}

int FirestoreClient::timeout() {
    return timeoutSlot();
}

QString FirestoreClient::cacheDirectory() {
    return AppPaths::dataDir() + QStringLiteral("/firestore-cache");
}

Error FirestoreClient::serviceError(int httpStatus, const QByteArray& body) {
    const auto doc = parseJson(body);
    if (doc) {
        const QJsonValue root =
            doc->isArray() ? QJsonValue(doc->array()) : QJsonValue(doc->object());
        if (const auto e = errorObject(root))
            return errorFrom(httpStatus, *e);
    }
    return makeError(httpStatus, QString(), statusText(QString(), httpStatus));
}

// ---- requests ----

template <typename T>
void FirestoreClient::perform(Call call, QObject* context,
                              std::function<Result<T>(const Answer&)> parse, Callback<T> done) {
    auto slot = std::make_shared<std::optional<Result<T>>>();
    QPointer<QObject> guard(context);
    auto finished = std::make_shared<bool>(false);
    auto deliver = [slot, guard, done, finished]() {
        if (*finished || !slot->has_value())
            return;
        *finished = true;
        if (!guard)
            return;
        deliverTo(guard.data(), [result = **slot, done]() { done(result); });
    };
    call.interpret = [slot, parse, deliver](const Answer& answer) {
        auto result = parse(answer);
        const bool good = result.ok();
        if (answer.fromCache && !good)
            return false; // a stored answer that no longer reads: the caller falls back
        *slot = std::move(result);
        deliver();
        return good;
    };
    call.fail = [slot, deliver](const Error& error) {
        *slot = Result<T>::failure(error);
        deliver();
    };
    submit(std::move(call));
}

void FirestoreClient::submit(Call call) {
    auto shared = std::make_shared<Call>(std::move(call));
    // Always asynchronous, always on the client's thread.
    QMetaObject::invokeMethod(
        this, [this, shared]() { start(shared); }, Qt::QueuedConnection);
}

void FirestoreClient::start(std::shared_ptr<Call> call) {
    TokenProvider provider;
    {
        QMutexLocker lock(&settingsMutex());
        provider = providerSlot();
    }
    if (!provider) {
        send(call, QString());
        return;
    }
    auto answered = std::make_shared<bool>(false);
    QPointer<FirestoreClient> self(this);
    QTimer::singleShot(timeout(), this, [this, call, answered]() {
        if (*answered)
            return;
        *answered = true;
        finishTransportFailure(call, NetworkError::timedOut());
    });
    provider([self, call, answered](const QString& token) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, call, answered, token]() {
                if (*answered)
                    return;
                *answered = true;
                self->send(call, token);
            },
            Qt::QueuedConnection);
    });
}

void FirestoreClient::send(std::shared_ptr<Call> call, const QString& token) {
    const Settings s = snapshot();
    if (!s.configured || !s.problem.isEmpty()) {
        call->fail(notConfiguredError(s));
        return;
    }
    if (!m_manager)
        m_manager = new QNetworkAccessManager(this);

    QUrl url = ClientConfig::join(s.baseUrl, call->path);
    url.setQuery(QStringLiteral("key=") + QString::fromLatin1(QUrl::toPercentEncoding(s.apiKey)));
    QNetworkRequest request(url);
    NetworkError::applyTimeout(request, timeout());
    // A redirect would carry the key and the token to another address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Accept", "application/json");
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());

    QNetworkReply* reply = nullptr;
    if (call->method == "POST") {
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/json"));
        reply = m_manager->post(request, call->body);
    } else {
        reply = m_manager->get(request);
    }
    connect(reply, &QNetworkReply::finished, this, [this, reply, call]() {
        reply->deleteLater();
        if (isTransportFailure(reply)) {
            finishTransportFailure(call, NetworkError::fromReply(reply));
            return;
        }
        Answer answer;
        answer.status = NetworkError::httpStatus(reply);
        answer.body = reply->readAll();
        if (call->interpret(answer) && call->cacheable)
            storeCache(call->method, call->path, call->body, answer.status, answer.body);
    });
}

void FirestoreClient::finishTransportFailure(const std::shared_ptr<Call>& call,
                                             const Error& error) {
    if (call->cacheable) {
        if (const auto stored = loadCache(call->method, call->path, call->body)) {
            Answer answer;
            answer.status = stored->first;
            answer.body = stored->second;
            answer.fromCache = true;
            if (call->interpret(answer)) {
                Log::line(QStringLiteral("ℹ️"), kType,
                          QStringLiteral("تعذر الوصول إلى قاعدة البيانات، عُرضت آخر نسخة محفوظة"));
                return;
            }
            removeCache(call->method, call->path, call->body);
        }
    }
    call->fail(error);
}

// ---- operations ----

void FirestoreClient::getDocument(const QString& collection, const QString& documentId,
                                  QObject* context,
                                  Callback<std::optional<FirestoreDocument>> done) {
    using R = Result<std::optional<FirestoreDocument>>;
    const Settings s = snapshot();
    std::optional<Error> problem;
    if (!s.configured || !s.problem.isEmpty())
        problem = notConfiguredError(s);
    else if (auto e = checkCollection(collection))
        problem = e;
    else if (auto e2 = checkDocumentId(documentId))
        problem = e2;
    if (problem) {
        deliverTo(context, [done, e = *problem]() { done(R::failure(e)); });
        return;
    }
    Call call;
    call.method = "GET";
    call.path = documentsPath(s) + QLatin1Char('/') + segment(collection) + QLatin1Char('/') +
                segment(documentId);
    call.cacheable = true;
    perform<std::optional<FirestoreDocument>>(
        std::move(call), context,
        [](const Answer& a) -> R {
            if (a.status == 200) {
                const auto json = parseJson(a.body);
                if (!json || !json->isObject())
                    return R::failure(invalidAnswer(a.status));
                const auto doc = documentFrom(json->object());
                if (!doc)
                    return R::failure(invalidAnswer(a.status));
                return R::success(*doc);
            }
            const Error e = serviceError(a.status, a.body);
            if (a.status == 404 && e.status == QLatin1String("NOT_FOUND"))
                return R::success(std::nullopt);
            return R::failure(e);
        },
        std::move(done));
}

void FirestoreClient::runQuery(const FirestoreQuery& query, QObject* context,
                               Callback<QList<FirestoreDocument>> done) {
    using R = Result<QList<FirestoreDocument>>;
    const Settings s = snapshot();
    std::optional<Error> problem;
    if (!s.configured || !s.problem.isEmpty())
        problem = notConfiguredError(s);
    else if (auto e = checkCollection(query.collection))
        problem = e;

    QJsonObject structured{
        {QStringLiteral("from"),
         QJsonArray{QJsonObject{{QStringLiteral("collectionId"), query.collection}}}}};
    if (!problem && !query.filterField.isEmpty()) {
        const auto value = FirestoreValue::encode(query.filterValue);
        if (!value) {
            problem = invalidArgument(QStringLiteral("قيمة التصفية غير مدعومة."));
        } else {
            structured.insert(
                QStringLiteral("where"),
                QJsonObject{{QStringLiteral("fieldFilter"),
                             QJsonObject{{QStringLiteral("field"),
                                          QJsonObject{{QStringLiteral("fieldPath"),
                                                       FirestoreValue::quoteFieldPathSegment(
                                                           query.filterField)}}},
                                         {QStringLiteral("op"), QStringLiteral("EQUAL")},
                                         {QStringLiteral("value"), *value}}}});
        }
    }
    if (!query.orderBy.isEmpty()) {
        structured.insert(QStringLiteral("orderBy"),
                          QJsonArray{QJsonObject{
                              {QStringLiteral("field"),
                               QJsonObject{{QStringLiteral("fieldPath"),
                                            FirestoreValue::quoteFieldPathSegment(query.orderBy)}}},
                              {QStringLiteral("direction"), QStringLiteral("ASCENDING")}}});
    }
    if (problem) {
        deliverTo(context, [done, e = *problem]() { done(R::failure(e)); });
        return;
    }
    Call call;
    call.method = "POST";
    call.path = documentsPath(s) + QStringLiteral(":runQuery");
    call.body = QJsonDocument(QJsonObject{{QStringLiteral("structuredQuery"), structured}})
                    .toJson(QJsonDocument::Compact);
    call.cacheable = true;
    perform<QList<FirestoreDocument>>(
        std::move(call), context,
        [](const Answer& a) -> R {
            if (a.status != 200)
                return R::failure(serviceError(a.status, a.body));
            const auto json = parseJson(a.body);
            if (!json)
                return R::failure(invalidAnswer(a.status));
            if (!json->isArray()) {
                if (const auto e = errorObject(json->object()))
                    return R::failure(errorFrom(a.status, *e));
                return R::failure(invalidAnswer(a.status));
            }
            QList<FirestoreDocument> documents;
            for (const QJsonValue& item : json->array()) {
                if (!item.isObject())
                    return R::failure(invalidAnswer(a.status));
                const QJsonObject o = item.toObject();
                if (const auto e = errorObject(o))
                    return R::failure(errorFrom(a.status, *e));
                const QJsonValue d = o.value(QLatin1String("document"));
                if (d.isUndefined() || d.isNull())
                    continue; // progress or the read time of an empty result
                const auto doc = documentFrom(d);
                if (!doc)
                    return R::failure(invalidAnswer(a.status));
                documents.append(*doc);
            }
            return R::success(documents);
        },
        std::move(done));
}

void FirestoreClient::mergeWrite(const QString& collection, const QString& documentId,
                                 const QVariantMap& fields, QObject* context,
                                 Callback<std::monostate> done) {
    commit(collection, documentId, fields, false, context, std::move(done));
}

void FirestoreClient::updateFields(const QString& collection, const QString& documentId,
                                   const QVariantMap& fields, QObject* context,
                                   Callback<std::monostate> done) {
    commit(collection, documentId, fields, true, context, std::move(done));
}

void FirestoreClient::commit(const QString& collection, const QString& documentId,
                             const QVariantMap& fields, bool mustExist, QObject* context,
                             Callback<std::monostate> done) {
    const Settings s = snapshot();
    std::optional<Error> problem;
    if (!s.configured || !s.problem.isEmpty())
        problem = notConfiguredError(s);
    else if (auto e = checkCollection(collection))
        problem = e;
    else if (auto e2 = checkDocumentId(documentId))
        problem = e2;
    const auto body = problem ? Result<QByteArray>::failure(*problem)
                              : buildCommit(s, collection, documentId, fields, mustExist);
    if (!body.ok()) {
        deliverTo(context, [done, e = body.error()]() { done(VoidResult::failure(e)); });
        return;
    }
    Call call;
    call.method = "POST";
    call.path = documentsPath(s) + QStringLiteral(":commit");
    call.body = body.value();
    call.cacheable = false; // a write is never answered from the disk
    perform<std::monostate>(
        std::move(call), context,
        [](const Answer& a) -> VoidResult {
            if (a.status != 200)
                return VoidResult::failure(serviceError(a.status, a.body));
            const auto json = parseJson(a.body);
            if (!json || !json->isObject())
                return VoidResult::failure(invalidAnswer(a.status));
            if (const auto e = errorObject(json->object()))
                return VoidResult::failure(errorFrom(a.status, *e));
            return voidSuccess();
        },
        std::move(done));
}
