#include "services/NetworkMonitor.h"

#include "platform/Log.h"
#include "services/OfflineBlockURLProtocol.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QMetaObject>
#include <QNetworkInformation>

namespace {

// Unknown means the backend cannot tell; it must not lock a student out.
bool usable(QNetworkInformation::Reachability reachability) {
    return reachability == QNetworkInformation::Reachability::Online ||
           reachability == QNetworkInformation::Reachability::Unknown;
}

} // namespace

NetworkMonitor& NetworkMonitor::shared() {
    static NetworkMonitor* instance = [] {
        auto* monitor = new NetworkMonitor(QCoreApplication::arguments());
        monitor->watchPlatform();
        return monitor;
    }();
    return *instance;
}

NetworkMonitor* NetworkMonitor::create(QQmlEngine*, QJSEngine*) {
    NetworkMonitor* instance = &shared();
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

std::unique_ptr<NetworkMonitor> NetworkMonitor::createForArguments(const QStringList& arguments) {
    return std::unique_ptr<NetworkMonitor>(new NetworkMonitor(arguments));
}

bool NetworkMonitor::offlineRequested(const QStringList& arguments) {
    return arguments.contains(QStringLiteral("--offline")) ||
           arguments.contains(QStringLiteral("-offline"));
}

NetworkMonitor::NetworkMonitor(const QStringList& arguments) {
    if (offlineRequested(arguments)) {
        setIsSimulatedOffline(true);
        Log::line(QStringLiteral("🔌"), QStringLiteral("NetworkMonitor"),
                  QStringLiteral("App launched with '--offline' argument! Offline network "
                                 "protocol registered."));
    }
}

void NetworkMonitor::setIsSimulatedOffline(bool value) {
    m_isSimulatedOffline = value;
    if (value)
        OfflineBlockURLProtocol::registerProtocol();
    else
        OfflineBlockURLProtocol::unregisterProtocol();
    emit isSimulatedOfflineChanged();
    emit effectiveOnlineChanged();
}

void NetworkMonitor::setConnected(bool value) {
    m_isConnected = value;
    emit isConnectedChanged();
    emit effectiveOnlineChanged();
}

void NetworkMonitor::reportPath(bool satisfied) {
    QMetaObject::invokeMethod(
        this, [this, satisfied]() { setConnected(satisfied); }, Qt::QueuedConnection);
}

void NetworkMonitor::watchPlatform() {
    // With no backend there are no reports and the path counts as usable.
    if (!QNetworkInformation::loadDefaultBackend() &&
        !QNetworkInformation::loadBackendByName(QStringLiteral("glib")))
        return;
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info)
        return;
    connect(info, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability r) { reportPath(usable(r)); });
    // The first report: the state at the moment watching starts.
    reportPath(usable(info->reachability()));
}
