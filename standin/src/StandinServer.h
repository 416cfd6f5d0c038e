#pragma once

#include "StandinAccounts.h"
#include "StandinMedia.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// A small HTTP/1.1 server on 127.0.0.1 that answers like the hosted services the client uses:
// the document database (REST v1), the accounts service, token refresh, the OAuth endpoints of
// an installed application, and media files. It runs on the thread of the object.
struct StandinFault {
    int delayMs = 0; // wait before answering
    int status = 0;  // when non-zero: answer with this status and `body`
    QByteArray body;
    QByteArray contentType = "application/json";
    bool drop = false;  // close the connection without an answer
    int remaining = -1; // how many requests it applies to; -1: all
    // Extra headers of the answer given by `status`, e.g. {"Location", "http://…"}.
    QList<QPair<QByteArray, QByteArray>> headers;
};

struct StandinRequest {
    QByteArray method;
    QString path;  // without the query, percent-decoded
    QString query; // raw query text
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const; // case-insensitive; empty when absent
};

class StandinServer : public QObject {
    Q_OBJECT
public:
    explicit StandinServer(QObject* parent = nullptr);
    ~StandinServer() override;

    // Seed: {"apiKey", "projectId", "collections", "indexes", "accounts", "oauth"}. Replaces
    // all data. "{{BASE}}" inside string values becomes baseUrl() once the server listens.
    bool loadSeed(const QJsonObject& seed, QString* error = nullptr);
    bool loadSeedFile(const QString& path, QString* error = nullptr);

    bool listen(quint16 port = 0);
    void close();
    quint16 port() const;
    QString baseUrl() const; // "http://127.0.0.1:PORT"

    // Faults apply to requests whose path contains `pathContains`; setting a fault for the
    // same text again replaces it. The first matching fault (in the order set) applies.
    void setFault(const QString& pathContains, const StandinFault& fault);
    void clearFaults();

    QList<StandinRequest> requests() const;
    void clearRequests();

    QString apiKey() const;
    QString projectId() const;
    // A client configuration that points every service at this server (the JSON form the
    // program's configuration file uses).
    QJsonObject clientConfig() const;

    // Documents; `path` is "collection/docId". Typed fields are the REST form
    // ({"name": {"stringValue": "x"}}); plain fields use the seed's JSON form with escapes.
    std::optional<QJsonObject> documentFields(const QString& path) const;
    std::optional<QJsonObject> documentPlain(const QString& path) const;
    bool putDocument(const QString& path, const QJsonObject& plainFields, QString* error = nullptr);
    bool putTypedDocument(const QString& path, const QJsonObject& typedFields);
    bool removeDocument(const QString& path);
    QStringList documentIds(const QString& collection) const;

    // Accounts and tokens.
    void setTokenLifetimeSeconds(int seconds);
    void expireIdTokens(); // every ID token issued so far stops being accepted
    QList<StandinAccount> accounts() const;
    std::optional<StandinAccount> account(const QString& email) const;
    void addAccount(const StandinAccount& account); // empty localId: one is made
    std::optional<QString> userForIdToken(const QString& idToken) const;
    QList<StandinMail> sentMails() const;
    void clearSentMails();

    // OAuth.
    QString oauthClientId() const;
    QList<StandinOAuthAccount> oauthAccounts() const;
    QString issueAuthorizationCode(const QString& clientId, const QString& redirectUri,
                                   const QString& codeChallenge, int accountIndex);
    QString issueGoogleIdToken(int accountIndex); // as the token endpoint would hand it out

    // Media under "/media/".
    void setMediaDir(const QString& dir);
    QString mediaDir() const;
    // Faults of media answers for paths that contain a given text (see StandinMediaFault).
    void setMediaFault(const QString& pathContains, const StandinMediaFault& fault);
    void clearMediaFaults();

    // One line per answered request on standard error (method, path without query, status).
    void setVerbose(bool verbose);

signals:
    void requestReceived(const StandinRequest& request);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
