#pragma once

// The parts behind StandinServer, shared by its façade and routing (StandinServer.cpp) and
// its connections (StandinConnections.cpp).

#include "StandinAccounts.h"
#include "StandinDocuments.h"
#include "StandinHttp.h"
#include "StandinMedia.h"
#include "StandinServer.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QPair>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>
#include <optional>

struct StandinServer::Impl {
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

    // The connections (StandinConnections.cpp).
    void accept();
    void readFrom(QTcpSocket* socket);
    void process(QTcpSocket* socket);
    void send(QTcpSocket* socket, const StandinHttpRequest& request, StandinHttpReply reply,
              bool close);
    void pumpFile(QTcpSocket* socket);
    std::optional<StandinFault> takeFault(const QString& path);
    // Which service answers a request (StandinServer.cpp).
    StandinHttpReply route(const StandinHttpRequest& request);
    std::optional<StandinHttpReply> checkKey(const StandinHttpRequest& request,
                                             bool required) const;
};
