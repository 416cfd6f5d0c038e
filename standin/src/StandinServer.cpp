#include "StandinServer.h"

#include "StandinDocuments.h"
#include "StandinHttp.h"
#include "StandinMedia.h"
#include "StandinValues.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <cstdio>

namespace {

const QString basePlaceholder = QStringLiteral("{{BASE}}");

// A file body being sent in pieces, so a large file is never read whole.
struct FileBody {
    QFile file;
    qint64 left = 0;
    qint64 sent = 0;
    qint64 dropAfter = -1;
    qint64 stallAfter = -1;
    qint64 bytesPerSecond = 0;
    bool waiting = false; // a slow body waits for its next piece
    bool close = false;
    QMetaObject::Connection pump;
};

struct Connection {
    std::shared_ptr<FileBody> fileBody;
    QByteArray buffer;
    StandinHttpParser parser;
    bool busy = false;    // an answer is pending (delayed)
    bool closing = false; // no further requests on this connection
};

StandinHttpReply keyError(bool missing) {
    if (missing) {
        const QString message = QStringLiteral(
            "Method doesn't allow unregistered callers (callers without established identity). "
            "Please use API Key or other form of API consumer identity to call this API.");
        return StandinHttpReply::json(
            403,
            QJsonObject{
                {"error", QJsonObject{{"code", 403},
                                      {"message", message},
                                      {"errors", QJsonArray{QJsonObject{{"message", message},
                                                                        {"domain", "global"},
                                                                        {"reason", "forbidden"}}}},
                                      {"status", "PERMISSION_DENIED"}}}});
    }
    const QString message = QStringLiteral("API key not valid. Please pass a valid API key.");
    return StandinHttpReply::json(
        400, QJsonObject{{"error",
                          QJsonObject{{"code", 400},
                                      {"message", message},
                                      {"errors", QJsonArray{QJsonObject{{"message", message},
                                                                        {"domain", "global"},
                                                                        {"reason", "badRequest"}}}},
                                      {"status", "INVALID_ARGUMENT"}}}});
}

QByteArray httpDate() {
    return QLocale::c()
               .toString(QDateTime::currentDateTimeUtc(),
                         QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"))
               .toLatin1() +
           " GMT";
}

} // namespace

QByteArray StandinRequest::header(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

struct StandinServer::Impl {
    StandinServer* q = nullptr;
    QTcpServer server;
    QHash<QTcpSocket*, std::shared_ptr<Connection>> connections;
    QList<StandinRequest> requests;
    QList<QPair<QString, StandinFault>> faults;
    QString apiKey;
    StandinDocuments documents;
    StandinAccounts accounts;
    StandinMedia media;
    bool verbose = false;

    void accept();
    void readFrom(QTcpSocket* socket);
    void process(QTcpSocket* socket);
    void send(QTcpSocket* socket, const StandinHttpRequest& request, StandinHttpReply reply,
              bool close);
    void pumpFile(QTcpSocket* socket);
    std::optional<StandinFault> takeFault(const QString& path);
    StandinHttpReply route(const StandinHttpRequest& request);
    std::optional<StandinHttpReply> checkKey(const StandinHttpRequest& request,
                                             bool required) const;
};

StandinServer::StandinServer(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Impl>()) {
    d->q = this;
    connect(&d->server, &QTcpServer::newConnection, this, [this] { d->accept(); });
}

StandinServer::~StandinServer() {
    close();
}

void StandinServer::Impl::accept() {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
        connections.insert(socket, std::make_shared<Connection>());
        QObject::connect(socket, &QTcpSocket::readyRead, q, [this, socket] { readFrom(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QObject::destroyed, q,
                         [this, socket] { connections.remove(socket); });
    }
}

void StandinServer::Impl::readFrom(QTcpSocket* socket) {
    const auto conn = connections.value(socket);
    if (!conn)
        return;
    conn->buffer += socket->readAll();
    process(socket);
}

void StandinServer::Impl::process(QTcpSocket* socket) {
    const auto conn = connections.value(socket);
    while (conn && !conn->busy && !conn->closing) {
        const StandinHttpParser::State state = conn->parser.feed(conn->buffer);
        if (state == StandinHttpParser::State::needMore)
            return;
        if (state == StandinHttpParser::State::failed) {
            conn->closing = true;
            StandinHttpRequest bad;
            bad.method = "?";
            send(socket, bad,
                 StandinHttpReply::text(conn->parser.errorStatus(), "text/plain; charset=utf-8",
                                        conn->parser.errorText() + '\n'),
                 true);
            return;
        }
        const StandinHttpRequest request = conn->parser.request();
        conn->parser.reset();
        const bool close = request.wantsClose();
        if (close)
            conn->closing = true;

        StandinRequest record;
        record.method = request.method;
        record.path = QUrl::fromPercentEncoding(request.path);
        record.query = QString::fromUtf8(request.query);
        record.headers = request.headers;
        record.body = request.body;
        requests.append(record);
        emit q->requestReceived(record);

        const std::optional<StandinFault> fault = takeFault(record.path);
        auto answer = [this, socket, conn, request, close, fault] {
            if (fault && fault->drop) {
                conn->closing = true;
                if (verbose)
                    std::fprintf(stderr, "%s %s dropped\n", request.method.constData(),
                                 request.path.constData());
                socket->disconnectFromHost();
                return;
            }
            if (fault && fault->status != 0) {
                StandinHttpReply reply =
                    StandinHttpReply::text(fault->status, fault->contentType, fault->body);
                for (const auto& header : fault->headers)
                    reply.headers.append(header);
                send(socket, request, reply, close);
                return;
            }
            send(socket, request, route(request), close);
        };
        if (fault && fault->delayMs > 0) {
            conn->busy = true;
            QPointer<QTcpSocket> guard(socket);
            QTimer::singleShot(fault->delayMs, socket, [this, guard, conn, answer] {
                if (!guard)
                    return;
                conn->busy = false;
                answer();
                if (guard && guard->state() == QAbstractSocket::ConnectedState)
                    process(guard);
            });
            return;
        }
        answer();
    }
}

void StandinServer::Impl::send(QTcpSocket* socket, const StandinHttpRequest& request,
                               StandinHttpReply reply, bool close) {
    if (verbose)
        std::fprintf(stderr, "%s %s %d\n", request.method.constData(), request.path.constData(),
                     reply.status);
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' +
                     StandinHttpReply::reasonPhrase(reply.status) + "\r\n";
    out += "Date: " + httpDate() + "\r\n";
    out += "Server: quorvel-standin\r\n";
    if (!reply.contentType.isEmpty())
        out += "Content-Type: " + reply.contentType + "\r\n";
    for (const auto& h : reply.headers)
        out += h.first + ": " + h.second + "\r\n";
    const bool streamed = !reply.bodyFile.isEmpty();
    out += "Content-Length: " +
           QByteArray::number(streamed ? reply.bodyLength : reply.body.size()) + "\r\n";
    out += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    out += "\r\n";
    if (streamed && request.method != "HEAD") {
        const auto conn = connections.value(socket);
        auto body = std::make_shared<FileBody>();
        body->file.setFileName(reply.bodyFile);
        if (!conn || !body->file.open(QIODevice::ReadOnly) || !body->file.seek(reply.bodyOffset)) {
            socket->write(out);
            socket->disconnectFromHost();
            return;
        }
        body->left = reply.bodyLength;
        body->dropAfter = reply.dropAfterBytes;
        body->stallAfter = reply.stallAfterBytes;
        body->bytesPerSecond = reply.bytesPerSecond;
        body->close = close;
        conn->fileBody = body;
        conn->busy = true;
        socket->write(out);
        body->pump = QObject::connect(socket, &QTcpSocket::bytesWritten, q,
                                      [this, socket] { pumpFile(socket); });
        pumpFile(socket);
        return;
    }
    if (request.method != "HEAD")
        out += reply.body;
    socket->write(out);
    if (close)
        socket->disconnectFromHost();
}

void StandinServer::Impl::pumpFile(QTcpSocket* socket) {
    const auto conn = connections.value(socket);
    if (!conn || !conn->fileBody)
        return;
    const std::shared_ptr<FileBody> body = conn->fileBody;
    if (body->waiting)
        return;
    const qint64 piece = body->bytesPerSecond > 0 ? qMax<qint64>(1, body->bytesPerSecond / 20)
                                                   : qint64(1) << 20;
    bool slowPieceSent = false;
    while (body->left > 0 && socket->bytesToWrite() < 2 * piece && !slowPieceSent) {
        qint64 want = qMin(piece, body->left);
        if (body->dropAfter >= 0)
            want = qMin(want, body->dropAfter - body->sent);
        if (body->stallAfter >= 0)
            want = qMin(want, body->stallAfter - body->sent);
        if (want <= 0)
            break;
        const QByteArray chunk = body->file.read(want);
        if (chunk.isEmpty())
            break;
        socket->write(chunk);
        body->sent += chunk.size();
        body->left -= chunk.size();
        slowPieceSent = body->bytesPerSecond > 0;
    }
    if (slowPieceSent && body->left > 0) {
        body->waiting = true;
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(50, q, [this, guard, body] {
            body->waiting = false;
            if (guard)
                pumpFile(guard);
        });
    }
    if (body->left > 0 && body->dropAfter >= 0 && body->sent >= body->dropAfter) {
        QObject::disconnect(body->pump);
        conn->fileBody.reset();
        conn->closing = true;
        socket->disconnectFromHost();
        return;
    }
    if (body->left > 0)
        return; // more after the next write, or never (a stall)
    QObject::disconnect(body->pump);
    conn->fileBody.reset();
    conn->busy = false;
    if (body->close) {
        socket->disconnectFromHost();
        return;
    }
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(0, q, [this, guard] {
        if (guard && guard->state() == QAbstractSocket::ConnectedState)
            process(guard);
    });
}

std::optional<StandinFault> StandinServer::Impl::takeFault(const QString& path) {
    for (auto& f : faults) {
        if (!path.contains(f.first) || f.second.remaining == 0)
            continue;
        if (f.second.remaining > 0)
            --f.second.remaining;
        return f.second;
    }
    return std::nullopt;
}

std::optional<StandinHttpReply> StandinServer::Impl::checkKey(const StandinHttpRequest& request,
                                                              bool required) const {
    if (apiKey.isEmpty())
        return std::nullopt;
    if (!request.hasQueryItem(QStringLiteral("key")))
        return required ? std::optional(keyError(true)) : std::nullopt;
    if (request.queryValue(QStringLiteral("key")) != apiKey)
        return keyError(false);
    return std::nullopt;
}

StandinHttpReply StandinServer::Impl::route(const StandinHttpRequest& request) {
    const QString path = QUrl::fromPercentEncoding(request.path);

    qsizetype at = path.indexOf(QLatin1String("/v1/projects/"));
    if (at >= 0) {
        if (auto bad = checkKey(request, false))
            return *bad;
        if (request.hasHeader("Authorization")) {
            const QByteArray auth = request.header("Authorization");
            const bool bearer = auth.startsWith("Bearer ");
            if (!bearer || !accounts.userForIdToken(QString::fromUtf8(auth.mid(7).trimmed())))
                return standinGoogleError(
                    401, QStringLiteral("UNAUTHENTICATED"),
                    QStringLiteral("Request had invalid authentication credentials. Expected "
                                   "OAuth 2 access token, login cookie or other valid "
                                   "authentication credential."));
        }
        return documents.handle(request, path.mid(at + 4));
    }
    at = path.indexOf(QLatin1String("/v1/accounts:"));
    if (at >= 0) {
        if (auto bad = checkKey(request, true))
            return *bad;
        return accounts.handleAccounts(request, path.mid(at + 13));
    }
    if (path.endsWith(QLatin1String("/v1/token"))) {
        if (auto bad = checkKey(request, true))
            return *bad;
        return accounts.handleRefresh(request);
    }
    const QByteArray authMarker = "/o/oauth2/v2/auth";
    at = request.path.indexOf(authMarker);
    if (at >= 0) {
        const QByteArray authPath = request.path.left(at + authMarker.size());
        const QByteArray action = request.path.mid(at + authMarker.size());
        if (action.isEmpty())
            return accounts.handleAuthorize(request, QString(), authPath);
        if (action == "/approve" || action == "/deny")
            return accounts.handleAuthorize(request, QString::fromLatin1(action.mid(1)), authPath);
    } else if (path.endsWith(QLatin1String("/token"))) {
        return accounts.handleToken(request);
    }
    at = request.path.indexOf("/media/");
    if (at >= 0)
        return media.handle(request, request.path.mid(at + 7));
    if (path == QLatin1String("/"))
        return StandinHttpReply::text(200, "text/plain; charset=utf-8", "quorvel-standin\n");
    return standinGoogleError(404, QStringLiteral("NOT_FOUND"),
                              QStringLiteral("No such endpoint: %1").arg(path));
}

bool StandinServer::loadSeed(const QJsonObject& seed, QString* error) {
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    const QJsonValue apiKey = seed.value(QLatin1String("apiKey"));
    const QJsonValue projectId = seed.value(QLatin1String("projectId"));
    if ((!apiKey.isUndefined() && !apiKey.isString()) ||
        (!projectId.isUndefined() && !projectId.isString()))
        return fail(QStringLiteral("\"apiKey\" and \"projectId\" must be texts"));
    const QJsonValue collections = seed.value(QLatin1String("collections"));
    if (!collections.isUndefined() && !collections.isObject())
        return fail(QStringLiteral("\"collections\" must be an object"));
    QList<StandinDocuments::Index> indexes;
    const QJsonValue indexList = seed.value(QLatin1String("indexes"));
    if (!indexList.isUndefined() && !indexList.isArray())
        return fail(QStringLiteral("\"indexes\" must be a list"));
    for (const QJsonValue& v : indexList.toArray()) {
        const QJsonArray a = v.toArray();
        if (a.size() != 3 || !a[0].isString() || !a[1].isString() || !a[2].isString())
            return fail(QStringLiteral("an index is [collection, filterField, orderField]"));
        indexes.append({a[0].toString(), a[1].toString(), a[2].toString()});
    }

    StandinDocuments documents;
    documents.setProjectId(projectId.toString(QStringLiteral("quorvel-demo")));
    QString why;
    if (!documents.loadCollections(collections.toObject(), &why))
        return fail(why);
    documents.setIndexes(indexes);
    StandinAccounts accounts;
    if (!accounts.loadSeed(seed.value(QLatin1String("accounts")),
                           seed.value(QLatin1String("oauth")), &why))
        return fail(why);

    // Everything checked: replace the current data at once.
    accounts.setProjectId(documents.projectId());
    accounts.setTokenLifetimeSeconds(d->accounts.tokenLifetimeSeconds());
    d->apiKey = apiKey.toString();
    d->documents = documents;
    d->accounts = accounts;
    if (d->server.isListening())
        d->documents.replaceInStrings(basePlaceholder, baseUrl());
    return true;
}

bool StandinServer::loadSeedFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    QJsonParseError perr;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &perr);
    if (perr.error != QJsonParseError::NoError || !doc.isObject()) {
        if (error)
            *error = QStringLiteral("%1 is not a JSON object: %2")
                         .arg(path, perr.error != QJsonParseError::NoError ? perr.errorString()
                                                                           : QString());
        return false;
    }
    return loadSeed(doc.object(), error);
}

bool StandinServer::listen(quint16 port) {
    if (d->server.isListening())
        return true;
    if (!d->server.listen(QHostAddress::LocalHost, port))
        return false;
    d->documents.replaceInStrings(basePlaceholder, baseUrl());
    return true;
}

void StandinServer::close() {
    d->server.close();
    const auto sockets = d->connections.keys();
    for (QTcpSocket* socket : sockets) {
        socket->abort();
        delete socket;
    }
    d->connections.clear();
}

quint16 StandinServer::port() const {
    return d->server.serverPort();
}

QString StandinServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void StandinServer::setFault(const QString& pathContains, const StandinFault& fault) {
    for (auto& f : d->faults) {
        if (f.first == pathContains) {
            f.second = fault;
            return;
        }
    }
    d->faults.append({pathContains, fault});
}

void StandinServer::clearFaults() {
    d->faults.clear();
}

QList<StandinRequest> StandinServer::requests() const {
    return d->requests;
}
void StandinServer::clearRequests() {
    d->requests.clear();
}

QString StandinServer::apiKey() const {
    return d->apiKey;
}
QString StandinServer::projectId() const {
    return d->documents.projectId();
}

QJsonObject StandinServer::clientConfig() const {
    const QString base = baseUrl();
    return QJsonObject{{"apiKey", d->apiKey},
                       {"projectId", projectId()},
                       {"databaseId", "(default)"},
                       {"authBaseUrl", base},
                       {"secureTokenBaseUrl", base},
                       {"firestoreBaseUrl", base},
                       {"googleAuthBaseUrl", base},
                       {"googleTokenBaseUrl", base},
                       {"googleClientId", oauthClientId()},
                       {"googleProviderId", "google.com"}};
}

std::optional<QJsonObject> StandinServer::documentFields(const QString& path) const {
    const auto doc = d->documents.document(path);
    if (!doc)
        return std::nullopt;
    return doc->fields;
}

std::optional<QJsonObject> StandinServer::documentPlain(const QString& path) const {
    const auto fields = documentFields(path);
    if (!fields)
        return std::nullopt;
    return StandinValues::fieldsToPlain(*fields);
}

bool StandinServer::putDocument(const QString& path, const QJsonObject& plainFields,
                                QString* error) {
    const auto fields = StandinValues::fieldsFromPlain(plainFields, error);
    if (!fields)
        return false;
    QJsonObject typed = *fields;
    if (d->server.isListening())
        typed = StandinValues::replaceInStrings(typed, basePlaceholder, baseUrl());
    if (!d->documents.setDocument(path, typed)) {
        if (error)
            *error = QStringLiteral("invalid document path %1").arg(path);
        return false;
    }
    return true;
}

bool StandinServer::putTypedDocument(const QString& path, const QJsonObject& typedFields) {
    return d->documents.setDocument(path, typedFields);
}

bool StandinServer::removeDocument(const QString& path) {
    return d->documents.removeDocument(path);
}

QStringList StandinServer::documentIds(const QString& collection) const {
    return d->documents.documentIds(collection);
}

void StandinServer::setTokenLifetimeSeconds(int seconds) {
    d->accounts.setTokenLifetimeSeconds(seconds);
}
void StandinServer::expireIdTokens() {
    d->accounts.expireIdTokens();
}
QList<StandinAccount> StandinServer::accounts() const {
    return d->accounts.accounts();
}
std::optional<StandinAccount> StandinServer::account(const QString& email) const {
    return d->accounts.accountByEmail(email);
}
void StandinServer::addAccount(const StandinAccount& account) {
    d->accounts.addAccount(account);
}
std::optional<QString> StandinServer::userForIdToken(const QString& idToken) const {
    return d->accounts.userForIdToken(idToken);
}
QList<StandinMail> StandinServer::sentMails() const {
    return d->accounts.sentMails();
}
void StandinServer::clearSentMails() {
    d->accounts.clearSentMails();
}

QString StandinServer::oauthClientId() const {
    return d->accounts.oauthClientId();
}
QList<StandinOAuthAccount> StandinServer::oauthAccounts() const {
    return d->accounts.oauthAccounts();
}
QString StandinServer::issueAuthorizationCode(const QString& clientId, const QString& redirectUri,
                                              const QString& codeChallenge, int accountIndex) {
    return d->accounts.issueAuthorizationCode(clientId, redirectUri, codeChallenge, accountIndex);
}
QString StandinServer::issueGoogleIdToken(int accountIndex) {
    return d->accounts.issueGoogleIdToken(accountIndex);
}

void StandinServer::setMediaFault(const QString& pathContains, const StandinMediaFault& fault) {
    d->media.setFault(pathContains, fault);
}
void StandinServer::clearMediaFaults() {
    d->media.clearFaults();
}

void StandinServer::setMediaDir(const QString& dir) {
    d->media.setDirectory(dir);
}
QString StandinServer::mediaDir() const {
    return d->media.directory();
}
void StandinServer::setVerbose(bool verbose) {
    d->verbose = verbose;
}
