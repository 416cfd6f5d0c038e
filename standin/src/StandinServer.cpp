#include "StandinServer.h"

#include <QTcpServer>

struct StandinServer::Impl {
    QTcpServer server;
    QList<StandinRequest> requests;
};

StandinServer::StandinServer(QObject* parent) : QObject(parent), d(std::make_unique<Impl>()) {}
StandinServer::~StandinServer() = default;

bool StandinServer::loadSeed(const QJsonObject&, QString*) { return true; }
bool StandinServer::loadSeedFile(const QString&, QString*) { return true; }
bool StandinServer::listen(quint16 port) { return d->server.listen(QHostAddress::LocalHost, port); }
void StandinServer::close() { d->server.close(); }
quint16 StandinServer::port() const { return d->server.serverPort(); }
QString StandinServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}
void StandinServer::setFault(const QString&, const StandinFault&) {}
void StandinServer::clearFaults() {}
QList<StandinRequest> StandinServer::requests() const { return d->requests; }
void StandinServer::clearRequests() { d->requests.clear(); }
