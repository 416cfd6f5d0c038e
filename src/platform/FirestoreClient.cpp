/*
 * Sends document reads, queries and commits to the database's REST interface through one
 * process-wide client. A public operation checks its input against a snapshot of the shared
 * settings and builds a Call, and perform() wires that Call's interpret and fail hooks to the
 * caller's callback. submit() then queues start() on the client's thread, start() waits for a
 * token when a provider is set, and send() issues the HTTP request. Good cacheable answers are
 * written to the disk cache, and a transport failure on a cacheable call is answered from that
 * cache when a copy still reads.
 */
#include "platform/FirestoreClient.h"

#include "platform/Async.h"
#include "platform/FirestoreDiskCache.h"
#include "platform/FirestoreErrors.h"
#include "platform/FirestoreQueryJson.h"
#include "platform/FirestoreSettings.h"
#include "platform/FirestoreTokenWait.h"
#include "platform/FirestoreWriteJson.h"
#include "platform/Log.h"
#include "platform/NetworkError.h"

#include <QCoreApplication>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <atomic>

namespace {

const QString kType = QStringLiteral("FirestoreClient");
constexpr int kDefaultTimeoutMs = 15000;

// One mutex guards both the settings and the token provider, so configure() and setTokenProvider()
// may run on any thread while requests read them.
QMutex& settingsMutex() {
    static QMutex m;
    return m;
}

FirestoreSettings& settingsSlot() {
    static FirestoreSettings s;
    return s;
}

FirestoreClient::TokenProvider& providerSlot() {
    static FirestoreClient::TokenProvider p;
    return p;
}

// Atomic, so any thread may read or set it without the mutex. It holds 15000 ms until setTimeout()
// gets a positive value.
std::atomic<int>& timeoutSlot() {
    static std::atomic<int> t{kDefaultTimeoutMs};
    return t;
}

// Copies the settings under the lock, so each operation works on one consistent configuration even
// if configure() runs meanwhile.
FirestoreSettings snapshot() {
    QMutexLocker lock(&settingsMutex());
    return settingsSlot();
}

// The same method, path and body always give the same entry, so a document GET and a runQuery POST
// never share one.
FirestoreDiskCache::Key cacheKey(const QByteArray& method, const QString& path,
                                 const QByteArray& body) {
    return FirestoreDiskCache::Key{method, path, body};
}

} // namespace

FirestoreClient& FirestoreClient::shared() {
    // Created on first use and never deleted, so the reference stays valid for the rest of the
    // process.
    static FirestoreClient* const instance = new FirestoreClient;
    return *instance;
}

FirestoreClient::FirestoreClient() {
    // shared() may first run on a worker thread. Moving to the application's thread makes the
    // network manager, the replies and the queued start() calls all live there. With no
    // application object yet, the client stays on the thread that created it.
    if (auto* app = QCoreApplication::instance(); app && thread() != app->thread())
        moveToThread(app->thread());
}

void FirestoreClient::configure(const ClientConfig& config) {
    const FirestoreSettings s = FirestoreSettings::from(config);
    // A bad configuration is logged but still stored, so later requests fail in send() with its
    // error instead of using the earlier settings.
    if (!s.problem.isEmpty())
        Log::line(QStringLiteral("❌"), kType, s.problem);
    QMutexLocker lock(&settingsMutex());
    settingsSlot() = s;
}

bool FirestoreClient::isConfigured() {
    return snapshot().configured;
}

QString FirestoreClient::configurationProblem() {
    const FirestoreSettings s = snapshot();
    return s.usable() ? QString() : s.notConfiguredError().description;
}

void FirestoreClient::setTokenProvider(TokenProvider provider) {
    QMutexLocker lock(&settingsMutex());
    providerSlot() = std::move(provider);
}

void FirestoreClient::setTimeout(int milliseconds) {
    // Zero or a negative value restores the 15000 ms default; it never disables the time-out.
    timeoutSlot() = milliseconds > 0 ? milliseconds : kDefaultTimeoutMs;
}

int FirestoreClient::timeout() {
    return timeoutSlot();
}

QString FirestoreClient::cacheDirectory() {
    return FirestoreDiskCache::directory();
}

void FirestoreClient::forgetCachedDocument(const QString& collection, const QString& documentId) {
    const FirestoreSettings s = snapshot();
    // getDocument refuses the same invalid pair before any request, so no copy can exist for it.
    if (s.checkDocument(collection, documentId))
        return;
    // Rebuilds exactly the key getDocument caches under: GET, the document path and an empty body.
    FirestoreDiskCache::remove(cacheKey("GET", s.documentPath(collection, documentId), {}));
}

Error FirestoreClient::serviceError(int httpStatus, const QByteArray& body) {
    return FirestoreErrors::fromAnswer(httpStatus, body);
}

// ---- requests ----

template <typename T>
void FirestoreClient::perform(Call call, QObject* context,
                              std::function<Result<T>(const Answer&)> parse, Callback<T> done) {
    // slot holds the single result. deliver runs from either interpret or fail, and `finished`
    // makes the callback fire at most once, even when a rejected cached copy is followed by
    // fail().
    auto slot = std::make_shared<std::optional<Result<T>>>();
    QPointer<QObject> guard(context);
    auto finished = std::make_shared<bool>(false);
    auto deliver = [slot, guard, done, finished]() {
        // Nothing to deliver yet, or already delivered: a second call is ignored.
        if (*finished || !slot->has_value())
            return;
        *finished = true;
        // The context is gone: the result is dropped, and `finished` is already set, so no later
        // path delivers it.
        if (!guard)
            return;
        // The result is captured by value so that it outlives this call.
        deliverTo(guard.data(), [result = **slot, done]() { done(result); });
    };
    call.interpret = [slot, parse, deliver](const Answer& answer) {
        auto result = parse(answer);
        const bool good = result.ok();
        // A live answer is delivered even when it parses to an error, since the service's own
        // error is the answer.
        if (answer.fromCache && !good)
            return false; // a stored answer that no longer reads: the caller falls back
        *slot = std::move(result);
        deliver();
        return good;
    };
    // Records the error and delivers it; if a result has already gone out, `finished` stops this
    // one.
    call.fail = [slot, deliver](const Error& error) {
        *slot = Result<T>::failure(error);
        deliver();
    };
    submit(std::move(call));
}

void FirestoreClient::submit(Call call) {
    // Shared ownership lets the token wait and the reply handler each keep the Call alive after
    // this returns.
    auto shared = std::make_shared<Call>(std::move(call));
    // Always asynchronous, always on the client's thread.
    QMetaObject::invokeMethod(
        this, [this, shared]() { start(shared); }, Qt::QueuedConnection);
}

void FirestoreClient::start(std::shared_ptr<Call> call) {
    TokenProvider provider;
    {
        QMutexLocker lock(&settingsMutex());
        // The provider is copied under the lock and used after the lock is released.
        provider = providerSlot();
    }
    // With no provider, the request goes out without an Authorization header.
    if (!provider) {
        send(call, QString());
        return;
    }
    FirestoreTokenWait::request(this, provider, timeout(),
                                [this, call](std::optional<QString> token) {
                                    // No token within the time-out counts as a transport time-out,
                                    // so a cacheable read can still fall back to its disk copy.
                                    if (token)
                                        send(call, *token);
                                    else
                                        finishTransportFailure(call, NetworkError::timedOut());
                                });
}

void FirestoreClient::send(std::shared_ptr<Call> call, const QString& token) {
    const FirestoreSettings s = snapshot();
    // Checked again at send time, since configure() may have changed the settings after the
    // operation was queued. This error bypasses the disk cache.
    if (!s.usable()) {
        call->fail(s.notConfiguredError());
        return;
    }
    // Created lazily on the first send, which runs on the client's thread, so the manager lives
    // there with its parent.
    if (!m_manager)
        m_manager = new QNetworkAccessManager(this);

    QUrl url = ClientConfig::join(s.baseUrl, call->path);
    // The API key goes in the query string, percent-encoded; setQuery replaces the whole query of
    // the joined URL.
    url.setQuery(QStringLiteral("key=") + QString::fromLatin1(QUrl::toPercentEncoding(s.apiKey)));
    QNetworkRequest request(url);
    // A redirect would carry the key and the token to another address.
    NetworkError::prepareCredentialRequest(request, timeout());
    request.setRawHeader("Accept", "application/json");
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());

    QNetworkReply* reply = nullptr;
    // Only POST carries a body; any other method is sent as GET.
    if (call->method == "POST") {
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/json"));
        reply = m_manager->post(request, call->body);
    } else {
        reply = m_manager->get(request);
    }
    NetworkError::guardReply(reply, timeout());
    // Runs on the client's thread and schedules the reply's deletion first, so every return path
    // below frees it.
    connect(reply, &QNetworkReply::finished, this, [this, reply, call]() {
        reply->deleteLater();
        // Only a transport failure may be answered from the disk copy. An unexpected answer fails
        // at once with invalidAnswer.
        switch (NetworkError::outcome(reply)) {
        case NetworkError::Outcome::transportFailure:
            finishTransportFailure(call, NetworkError::fromReply(reply));
            return;
        case NetworkError::Outcome::unexpectedAnswer:
            call->fail(FirestoreErrors::invalidAnswer(NetworkError::httpStatus(reply)));
            return;
        case NetworkError::Outcome::answer:
            break;
        }
        Answer answer;
        answer.status = NetworkError::httpStatus(reply);
        answer.body = reply->readAll();
        const bool good = call->interpret(answer);
        // Writes are not cacheable, so their handling ends here.
        if (!call->cacheable)
            return;
        const auto key = cacheKey(call->method, call->path, call->body);
        // For example, a 200 document read is stored, and a later 404 for it removes the copy. A
        // 500 leaves the older copy in place for the next outage.
        if (good)
            FirestoreDiskCache::store(key, answer.status, answer.body);
        else if (answer.status == 401 || answer.status == 403 || answer.status == 404)
            // Refused or gone: the copy on disk must not come back when the service is away.
            FirestoreDiskCache::remove(key);
    });
}

void FirestoreClient::finishTransportFailure(const std::shared_ptr<Call>& call,
                                             const Error& error) {
    // The stored copy goes through the same interpret hook as a live answer, marked fromCache.
    if (call->cacheable) {
        const auto key = cacheKey(call->method, call->path, call->body);
        if (const auto stored = FirestoreDiskCache::load(key)) {
            Answer answer;
            answer.status = stored->status;
            answer.body = stored->answer;
            answer.fromCache = true;
            // A copy that no longer parses is removed so it is not tried again, and the original
            // transport error is delivered instead.
            if (call->interpret(answer)) {
                Log::line(QStringLiteral("ℹ️"), kType,
                          QStringLiteral("تعذر الوصول إلى قاعدة البيانات، عُرضت آخر نسخة محفوظة"));
                return;
            }
            FirestoreDiskCache::remove(key);
        }
    }
    call->fail(error);
}

// ---- operations ----

void FirestoreClient::getDocument(const QString& collection, const QString& documentId,
                                  QObject* context,
                                  Callback<std::optional<FirestoreDocument>> done) {
    using R = Result<std::optional<FirestoreDocument>>;
    const FirestoreSettings s = snapshot();
    // An invalid collection or id is reported through deliverTo, and no request is made.
    if (const auto problem = s.checkDocument(collection, documentId)) {
        deliverTo(context, [done, e = *problem]() { done(R::failure(e)); });
        return;
    }
    Call call;
    call.method = "GET";
    call.path = s.documentPath(collection, documentId);
    call.cacheable = true;
    perform<std::optional<FirestoreDocument>>(std::move(call), context, &documentAnswer,
                                              std::move(done));
}

Result<std::optional<FirestoreDocument>> FirestoreClient::documentAnswer(const Answer& a) {
    using R = Result<std::optional<FirestoreDocument>>;
    // Only a 200 carries a document; its JSON must be an object that documentFrom can read.
    if (a.status == 200) {
        const auto json = FirestoreErrors::parseJson(a.body);
        if (!json || !json->isObject())
            return R::failure(FirestoreErrors::invalidAnswer(a.status));
        const auto doc = FirestoreQueryJson::documentFrom(json->object());
        if (!doc)
            return R::failure(FirestoreErrors::invalidAnswer(a.status));
        return R::success(*doc);
    }
    const Error e = serviceError(a.status, a.body);
    // A 404 becomes an empty optional only when the service named it NOT_FOUND; a 404 without that
    // status stays an error.
    if (a.status == 404 && e.status == QLatin1String("NOT_FOUND"))
        return R::success(std::nullopt);
    return R::failure(e);
}

Result<QList<FirestoreDocument>> FirestoreClient::queryAnswer(const Answer& a) {
    return FirestoreQueryJson::readRunQueryAnswer(a.status, a.body);
}

std::optional<Result<std::optional<FirestoreDocument>>>
FirestoreClient::storedDocument(const QString& collection, const QString& documentId) {
    const FirestoreSettings s = snapshot();
    // Same checks as the live read, but here a failure just means there is no stored copy. The
    // service is never asked.
    if (!s.usable() || s.checkDocument(collection, documentId))
        return std::nullopt;
    const auto stored =
        FirestoreDiskCache::load(cacheKey("GET", s.documentPath(collection, documentId), {}));
    if (!stored)
        return std::nullopt;
    // A stored copy that does not parse gives nothing; unlike the transport fallback, it is not
    // removed here.
    auto result = documentAnswer(Answer{stored->status, stored->answer, true});
    if (!result.ok())
        return std::nullopt;
    return result;
}

std::optional<Result<QList<FirestoreDocument>>>
FirestoreClient::storedQuery(const FirestoreQuery& query) {
    const FirestoreSettings s = snapshot();
    if (!s.usable() || FirestoreSettings::checkCollection(query.collection))
        return std::nullopt;
    // The body is rebuilt from the query so that the key matches the one runQuery cached under.
    const auto body = FirestoreQueryJson::runQueryBody(query);
    if (!body.ok())
        return std::nullopt;
    const auto stored = FirestoreDiskCache::load(
        cacheKey("POST", s.documentsPath() + QStringLiteral(":runQuery"), body.value()));
    if (!stored)
        return std::nullopt;
    auto result = queryAnswer(Answer{stored->status, stored->answer, true});
    if (!result.ok())
        return std::nullopt;
    return result;
}

void FirestoreClient::runQuery(const FirestoreQuery& query, QObject* context,
                               Callback<QList<FirestoreDocument>> done) {
    using R = Result<QList<FirestoreDocument>>;
    const FirestoreSettings s = snapshot();
    std::optional<Error> problem;
    // Unlike getDocument, runQuery checks usable() up front, so an unconfigured client fails
    // before a body is built.
    if (!s.usable())
        problem = s.notConfiguredError();
    else
        problem = FirestoreSettings::checkCollection(query.collection);
    const auto body =
        problem ? Result<QByteArray>::failure(*problem) : FirestoreQueryJson::runQueryBody(query);
    if (!body.ok()) {
        deliverTo(context, [done, e = body.error()]() { done(R::failure(e)); });
        return;
    }
    Call call;
    call.method = "POST";
    call.path = s.documentsPath() + QStringLiteral(":runQuery");
    call.body = body.value();
    call.cacheable = true;
    perform<QList<FirestoreDocument>>(std::move(call), context, &queryAnswer, std::move(done));
}

void FirestoreClient::mergeWrite(const QString& collection, const QString& documentId,
                                 const QVariantMap& fields, QObject* context,
                                 Callback<std::monostate> done) {
    // mustExist false: a missing document is created.
    commit(collection, documentId, fields, false, context, std::move(done));
}

void FirestoreClient::updateFields(const QString& collection, const QString& documentId,
                                   const QVariantMap& fields, QObject* context,
                                   Callback<std::monostate> done) {
    // mustExist true: the commit fails when the document is missing.
    commit(collection, documentId, fields, true, context, std::move(done));
}

void FirestoreClient::commit(const QString& collection, const QString& documentId,
                             const QVariantMap& fields, bool mustExist, QObject* context,
                             Callback<std::monostate> done) {
    const FirestoreSettings s = snapshot();
    const auto problem = s.checkDocument(collection, documentId);
    const auto body =
        problem ? Result<QByteArray>::failure(*problem)
                : FirestoreWriteJson::commitBody(s, collection, documentId, fields, mustExist);
    if (!body.ok()) {
        deliverTo(context, [done, e = body.error()]() { done(VoidResult::failure(e)); });
        return;
    }
    Call call;
    call.method = "POST";
    call.path = s.documentsPath() + QStringLiteral(":commit");
    call.body = body.value();
    call.cacheable = false; // a write is never answered from the disk
    perform<std::monostate>(
        std::move(call), context,
        [](const Answer& a) -> VoidResult {
            // A 200 answer may still carry an error object, and errorObject also finds one inside
            // an array.
            if (a.status != 200)
                return VoidResult::failure(serviceError(a.status, a.body));
            const auto json = FirestoreErrors::parseJson(a.body);
            if (!json || !json->isObject())
                return VoidResult::failure(FirestoreErrors::invalidAnswer(a.status));
            if (const auto e = FirestoreErrors::errorObject(json->object()))
                return VoidResult::failure(FirestoreErrors::fromErrorObject(a.status, *e));
            return voidSuccess();
        },
        std::move(done));
}
