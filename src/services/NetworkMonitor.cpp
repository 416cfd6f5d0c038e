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

bool NetworkMonitor::isUsablePath(QNetworkInformation::Reachability reachability,
                                  bool hasDefaultRoute) {
    // NetworkManager's "Site" has a default route and only its connectivity check failed
    // (blocked in many schools). "Unknown" is a backend that cannot tell, which must not lock a
    // student out.
    using R = QNetworkInformation::Reachability;
    switch (reachability) {
    case R::Online:
    case R::Site:
    case R::Unknown:
        return true;
    case R::Local:
    case R::Disconnected:
        break;
    }
    return hasDefaultRoute;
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
        followReachability(info, mode);
    else
        followRoutes(mode);
}

void NetworkMonitor::followReachability(QNetworkInformation* info, RouteWatch::Mode mode) {
    m_source = Source::NetworkManager;
    m_reachability = info->reachability();
    watchRoutes(mode);
    connect(info, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability r) {
                m_reachability = r;
                reportPlatformPath(isUsablePath(r, m_routes->hasDefaultRoute()));
            });
    // The backend has read the state while loading: it holds from the start, as the routes'
    // does, so the first sign-in of a program started without a network is refused too.
    if (m_followsPlatform)
        setConnected(isUsablePath(m_reachability, m_routes->hasDefaultRoute()));
}

void NetworkMonitor::followRoutes(RouteWatch::Mode mode) {
    m_source = Source::KernelRoutes;
    watchRoutes(mode);
    // The table has just been read: its answer holds from the start, so the first sign-in of a
    // program started without a network is refused as every later one is.
    if (m_followsPlatform)
        setConnected(m_routes->hasDefaultRoute());
}

void NetworkMonitor::watchRoutes(RouteWatch::Mode mode) {
    delete m_routes;
    m_routes = new RouteWatch(mode, this);
    connect(m_routes, &RouteWatch::changed, this, [this](bool hasDefaultRoute) {
        reportPlatformPath(m_source == Source::KernelRoutes
                               ? hasDefaultRoute
                               : isUsablePath(m_reachability, hasDefaultRoute));
    });
}
