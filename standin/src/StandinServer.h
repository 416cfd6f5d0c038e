#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>

// A small HTTP/1.1 server on 127.0.0.1 that answers like the hosted services the client uses.
struct StandinFault {
    int delayMs = 0;           // wait before answering
    int status = 0;            // when non-zero: answer with this status and `body`
    QByteArray body;
    QByteArray contentType = "application/json";
    bool drop = false;         // close the connection without an answer
    int remaining = -1;        // how many requests it applies to; -1: all
};

struct StandinRequest {
    QByteArray method;
    QString path;              // without the query
    QString query;             // raw query text
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

class StandinServer : public QObject {
    Q_OBJECT
public:
    explicit StandinServer(QObject* parent = nullptr);
    ~StandinServer() override;

    bool loadSeed(const QJsonObject& seed, QString* error = nullptr);
    bool loadSeedFile(const QString& path, QString* error = nullptr);

    bool listen(quint16 port = 0);
    void close();
    quint16 port() const;
    QString baseUrl() const; // "http://127.0.0.1:PORT"

    // Faults apply to requests whose path contains `pathContains`.
    void setFault(const QString& pathContains, const StandinFault& fault);
    void clearFaults();

    QList<StandinRequest> requests() const;
    void clearRequests();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
