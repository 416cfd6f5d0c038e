#pragma once

#include "platform/ClientConfig.h"
#include "platform/Error.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

// One document as a read delivers it.
struct FirestoreDocument {
    QString id;   // the last segment of the name
    QString name; // "projects/<p>/databases/<d>/documents/<collection>/<id>"
    QVariantMap fields;
    bool hasFields = false; // the stored document has at least one field
};

// A query over one collection: at most one equality filter, at most one ascending order.
struct FirestoreQuery {
    QString collection;
    QString filterField; // empty: no filter
    QVariant filterValue;
    QString orderBy; // empty: the database's own order
};

// The project's own small client of the document database's REST interface (v1).
//
// Configured once per process from the client configuration; a missing or bad configuration
// makes every operation fail with a clear error. The client and its network manager live on the
// main thread; operations may be called from any thread and answer through deliverTo(context),
// exactly once unless the context is destroyed first. Reads keep their last good answer on disk
// and give it back when the service cannot be reached. The manager is not the shared session, so
// the offline blocker does not stop it.
class FirestoreClient : public QObject {
    Q_OBJECT
public:
    using TokenProvider = std::function<void(std::function<void(const QString& idToken)>)>;
    template <typename T> using Callback = std::function<void(Result<T>)>;

    static FirestoreClient& shared();

    // The client's "default instance": configuring replaces the settings of every later request.
    static void configure(const ClientConfig& config);
    static bool isConfigured();
    // The text of the configuration problem, or empty when the configuration is usable.
    static QString configurationProblem();

    // Asked before each request for the current ID token; it may answer later and from any
    // thread. A non-empty token is sent as "Authorization: Bearer <token>".
    static void setTokenProvider(TokenProvider provider);

    // Time-out of each request in milliseconds (transfer idle time, and the wait for the token).
    static void setTimeout(int milliseconds);
    static int timeout();

    // The folder of the read cache: <GenericDataLocation>/QuorvelMac/firestore-cache.
    static QString cacheDirectory();
    // Deletes the stored answer of a read of that one document (sign-out removes the
    // student's own record from the disk).
    static void forgetCachedDocument(const QString& collection, const QString& documentId);

    // A missing document is no error: the answer is an empty optional.
    void getDocument(const QString& collection, const QString& documentId, QObject* context,
                     Callback<std::optional<FirestoreDocument>> done);
    void runQuery(const FirestoreQuery& query, QObject* context,
                  Callback<QList<FirestoreDocument>> done);
    // What the last good answer kept on disk for the same read says, read now without asking
    // the service: for showing the last known state while the read itself goes on. Nothing
    // when no usable copy is kept.
    static std::optional<Result<std::optional<FirestoreDocument>>>
    storedDocument(const QString& collection, const QString& documentId);
    static std::optional<Result<QList<FirestoreDocument>>> storedQuery(const FirestoreQuery& query);
    // Replaces the named fields, keeps the others, creates a missing document.
    void mergeWrite(const QString& collection, const QString& documentId, const QVariantMap& fields,
                    QObject* context, Callback<std::monostate> done);
    // Sets the named fields of an existing document; a missing one fails with NOT_FOUND.
    void updateFields(const QString& collection, const QString& documentId,
                      const QVariantMap& fields, QObject* context, Callback<std::monostate> done);

    // The error of a service answer (status and body), for the texts and the tests.
    static Error serviceError(int httpStatus, const QByteArray& body);

private:
    FirestoreClient();

    struct Answer {
        int status = 0;
        QByteArray body;
        bool fromCache = false;
    };
    // Reads an answer; returns true when it is a good answer (which a read then caches).
    using Interpreter = std::function<bool(const Answer&)>;
    using Failure = std::function<void(const Error&)>;

    struct Call {
        QByteArray method; // "GET" or "POST"
        QString path;      // after the base address, e.g. "/v1/projects/.../documents:runQuery"
        QByteArray body;
        bool cacheable = false;
        Interpreter interpret; // delivers the answer's result; false: not a good answer
        Failure fail;          // delivers an error
    };

    static Result<std::optional<FirestoreDocument>> documentAnswer(const Answer& answer);
    static Result<QList<FirestoreDocument>> queryAnswer(const Answer& answer);

    template <typename T>
    void perform(Call call, QObject* context, std::function<Result<T>(const Answer&)> parse,
                 Callback<T> done);
    void submit(Call call);
    void start(std::shared_ptr<Call> call);
    void send(std::shared_ptr<Call> call, const QString& token);
    void finishTransportFailure(const std::shared_ptr<Call>& call, const Error& error);

    void commit(const QString& collection, const QString& documentId, const QVariantMap& fields,
                bool mustExist, QObject* context, Callback<std::monostate> done);

    QNetworkAccessManager* m_manager = nullptr;
};
