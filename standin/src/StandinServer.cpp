/*
 * Implements the public StandinServer object over its Impl: the constructor binds the listening
 * socket to Impl::accept, and route hands each parsed request to the documents, accounts or media
 * handler after checking the API key and any bearer token. Seeding checks a whole new data set in
 * local objects before swapping it in. The "{{BASE}}" placeholder in document strings becomes the
 * live address, either when a seed arrives while listening or when listen first binds. The
 * remaining methods pass straight through to the documents, accounts and media members, whose
 * state lives in Impl and is kept across close().
 */
#include "StandinServer.h"

#include "StandinServerImpl.h"
#include "StandinValues.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace {

// Text in seeded and plain-put strings that is replaced by baseUrl(); the port is only known after
// binding, so the swap waits until the server listens.
const QString basePlaceholder = QStringLiteral("{{BASE}}");

// Builds the body for a refused API key: `missing` true gives a 403 PERMISSION_DENIED for a call
// without any key, false gives a 400 INVALID_ARGUMENT for a key that does not match. Both carry
// the message twice, at the top and in the single "errors" entry.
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

} // namespace

// Returns the value of the first header whose name matches ignoring case, so a repeated header
// yields only its first value; an absent header and one with an empty value both give an empty
// array.
QByteArray StandinRequest::header(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

// Impl keeps `q` as a back pointer to this object. The new-connection signal is bound with this
// object as context, so the lambda stops being called once the server is destroyed.
StandinServer::StandinServer(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Impl>()) {
    d->q = this;
    connect(&d->server, &QTcpServer::newConnection, this, [this] { d->accept(); });
}

// Closing first aborts and deletes every open socket before Impl and its server are destroyed.
StandinServer::~StandinServer() {
    close();
}

// An empty configured key switches checking off entirely. Otherwise a present but wrong `key`
// query item is refused with 400 whether or not it is required, while an absent one is refused
// with 403 only when `required`; the document routes pass false, so they accept calls without a
// key.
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

// Markers are matched anywhere in the path, so a prefix before "/v1/projects/" is allowed, and the
// first match in this order wins: documents, accounts, token refresh, OAuth authorize, token
// exchange, media, the root probe; anything else is a 404.
StandinHttpReply StandinServer::Impl::route(const StandinHttpRequest& request) {
    const QString path = QUrl::fromPercentEncoding(request.path);

    qsizetype at = path.indexOf(QLatin1String("/v1/projects/"));
    if (at >= 0) {
        if (auto bad = checkKey(request, false))
            return *bad;
        // A bearer token is checked only when an Authorization header is sent; without one the
        // request reaches the documents unauthenticated. "Bearer " is seven characters, so mid(7)
        // leaves the ID token, which the accounts must recognise.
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
        // Adding 4 skips "/v1/", so the handler sees "projects/…".
        return documents.handle(request, path.mid(at + 4));
    }
    at = path.indexOf(QLatin1String("/v1/accounts:"));
    if (at >= 0) {
        if (auto bad = checkKey(request, true))
            return *bad;
        // "/v1/accounts:" is 13 characters, so the handler gets only the method name after the
        // colon.
        return accounts.handleAccounts(request, path.mid(at + 13));
    }
    if (path.endsWith(QLatin1String("/v1/token"))) {
        if (auto bad = checkKey(request, true))
            return *bad;
        return accounts.handleRefresh(request);
    }
    // The OAuth paths are matched on the raw, undecoded path; authPath is everything up to the
    // marker's end, and only an empty suffix, "/approve" or "/deny" is an authorize action. Any
    // other suffix falls through to the media check and then the 404.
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
    // Seven characters skip "/media/", leaving the raw path relative to the media directory.
    at = request.path.indexOf("/media/");
    if (at >= 0)
        return media.handle(request, request.path.mid(at + 7));
    if (path == QLatin1String("/"))
        return StandinHttpReply::text(200, "text/plain; charset=utf-8", "quorvel-standin\n");
    return standinGoogleError(404, QStringLiteral("NOT_FOUND"),
                              QStringLiteral("No such endpoint: %1").arg(path));
}

// Seed loading is all or nothing: types are checked, and indexes, collections and accounts are
// built in local objects. Only when every step succeeds do they replace Impl's data, so a failed
// seed leaves the current state unchanged.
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
    // Each index entry must be an array of three texts; a non-array entry reads as an empty array
    // and fails the size check.
    for (const QJsonValue& v : indexList.toArray()) {
        const QJsonArray a = v.toArray();
        if (a.size() != 3 || !a[0].isString() || !a[1].isString() || !a[2].isString())
            return fail(QStringLiteral("an index is [collection, filterField, orderField]"));
        indexes.append({a[0].toString(), a[1].toString(), a[2].toString()});
    }

    StandinDocuments documents;
    // A seed without "projectId" gets the default project id.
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
    // The token lifetime set earlier is carried over instead of taking the fresh object's default.
    accounts.setTokenLifetimeSeconds(d->accounts.tokenLifetimeSeconds());
    d->apiKey = apiKey.toString();
    d->documents = documents;
    d->accounts = accounts;
    // When not yet listening, listen() performs this replacement once it binds.
    if (d->server.isListening())
        d->documents.replaceInStrings(basePlaceholder, baseUrl());
    return true;
}

// Read and parse failures fill `error` and return false; this includes valid JSON whose top level
// is not an object, for which the appended detail is empty.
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

// Calling again while listening returns true without rebinding, even if a different port is asked.
// Only the loopback address is bound; port 0 lets the system pick one, which port() and baseUrl()
// then report.
bool StandinServer::listen(quint16 port) {
    if (d->server.isListening())
        return true;
    if (!d->server.listen(QHostAddress::LocalHost, port))
        return false;
    d->documents.replaceInStrings(basePlaceholder, baseUrl());
    return true;
}

// The socket list is copied first because each socket is deleted inside the loop; the map is
// cleared afterwards so no dangling pointers remain. Loaded data, faults and recorded requests are
// kept.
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

// Uses the bound port, so before listen() this gives port 0.
QString StandinServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

// Replacing keeps the fault's original position, so the first-match order among faults does not
// change; a new text is appended at the end.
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

// Every service base URL is the same local address, so a client using this configuration sends all
// its traffic here.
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

// Plain fields are converted to typed form first. Placeholders are replaced now only when
// listening, since otherwise listen() rewrites the stored documents later. A conversion error
// keeps the text from fieldsFromPlain, and a refused path gets its own message.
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

// Typed fields are stored as given, with no conversion and no placeholder replacement.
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
