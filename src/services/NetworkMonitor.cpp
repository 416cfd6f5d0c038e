#include "services/NetworkMonitor.h"

#include "platform/Log.h"
#include "services/OfflineBlockURLProtocol.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QMetaObject>
#include <QNetworkInformation>

NetworkMonitor& NetworkMonitor::shared() {
    static NetworkMonitor* instance = [] {
        auto* monitor = new NetworkMonitor(QCoreApplication::arguments());
        monitor->watchMachine();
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

void NetworkMonitor::replacePlatformReports(bool satisfied) {
    m_followsPlatform = false;
    setConnected(satisfied);
}

void NetworkMonitor::reportPlatformPath(bool satisfied) {
    // Checked when the report lands, so that one posted before a replacement is dropped too.
    QMetaObject::invokeMethod(
        this,
        [this, satisfied]() {
            if (m_followsPlatform)
                setConnected(satisfied);
        },
        Qt::QueuedConnection);
}

bool NetworkMonitor::isUsablePath(QNetworkInformation::Reachability reachability) {
    // The rule of the routes: a path is usable when it has a default route. NetworkManager's
    // "Site" has one and only its connectivity check failed (blocked in many schools), "Local"
    // has none. "Unknown" is a backend that cannot tell, which must not lock a student out.
    using R = QNetworkInformation::Reachability;
    return reachability == R::Online || reachability == R::Site || reachability == R::Unknown;
}

NetworkMonitor::Source NetworkMonitor::sourceFor(const QString& loadedBackend) {
    return loadedBackend == QLatin1String("networkmanager") ? Source::NetworkManager
                                                            : Source::KernelRoutes;
}

void NetworkMonitor::watchMachine(RouteWatch::Mode mode) {
    // The NetworkManager backend loads only when NetworkManager answers on the system bus.
    QNetworkInformation* info =
        QNetworkInformation::loadBackendByName(QStringLiteral("networkmanager"))
            ? QNetworkInformation::instance()
            : nullptr;
    if (info && sourceFor(info->backendName()) == Source::NetworkManager)
        followReachability(info);
    else
        followRoutes(mode);
}

void NetworkMonitor::followReachability(QNetworkInformation* info) {
    m_source = Source::NetworkManager;
    connect(info, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability r) { reportPlatformPath(isUsablePath(r)); });
    // The backend has read the state while loading: it holds from the start, as the routes'
    // does, so the first sign-in of a program started without a network is refused too.
    if (m_followsPlatform)
        setConnected(isUsablePath(info->reachability()));
}

void NetworkMonitor::followRoutes(RouteWatch::Mode mode) {
    m_source = Source::KernelRoutes;
    delete m_routes;
    m_routes = new RouteWatch(mode, this);
    connect(m_routes, &RouteWatch::changed, this, &NetworkMonitor::reportPlatformPath);
    // The table has just been read: its answer holds from the start, so the first sign-in of a
    // program started without a network is refused as every later one is.
    if (m_followsPlatform)
        setConnected(m_routes->hasDefaultRoute());
}
