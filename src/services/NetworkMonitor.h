#pragma once

#include "platform/RouteWatch.h"

#include <QNetworkInformation>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <memory>

class QQmlEngine;
class QJSEngine;

// Whether the computer has a usable network path, and whether the program runs in offline
// mode ("--offline" or "-offline" at launch, read once when the monitor is first used). In
// offline mode the shared session's blocker is registered.
class NetworkMonitor : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
    Q_PROPERTY(bool isSimulatedOffline READ isSimulatedOffline WRITE setIsSimulatedOffline NOTIFY
                   isSimulatedOfflineChanged)
    Q_PROPERTY(bool isEffectiveOnline READ isEffectiveOnline NOTIFY effectiveOnlineChanged)

public:
    // Created on first use (on the main thread) from QCoreApplication::arguments(); never
    // destroyed. Follows the machine (watchMachine).
    static NetworkMonitor& shared();
    static NetworkMonitor* create(QQmlEngine*, QJSEngine*);

    // A monitor built as `shared` is, from the given arguments, that follows no platform
    // reports (tests feed them through reportPath). Its offline mode registers the blocker.
    static std::unique_ptr<NetworkMonitor> createForArguments(const QStringList& arguments);

    // Where the path reports come from: NetworkManager's, where it answers, as it knows more
    // than the routes do; otherwise the kernel's routes, followed by the program itself (the
    // other backends, "glib" among them, report the state once and never again).
    enum class Source { NetworkManager, KernelRoutes };
    static Source sourceFor(const QString& loadedBackend);

    // What `shared` does after its creation: loads NetworkManager's backend if it answers and
    // follows it, else follows the kernel's routes in `mode`. Either way the state the source
    // holds at that moment is isConnected at once.
    void watchMachine(RouteWatch::Mode mode = RouteWatch::Mode::Kernel);
    Source source() const { return m_source; }
    // Follows a backend's reachability reports as path reports, with the default route of the
    // kernel's table (followed in `mode`) deciding where the backend says "Local" or
    // "Disconnected".
    void followReachability(QNetworkInformation* info,
                            RouteWatch::Mode mode = RouteWatch::Mode::Kernel);
    // Follows the default route of the kernel's table as path reports.
    void followRoutes(RouteWatch::Mode mode);

    // "Online" and "Site" are a usable path, and so is "Unknown". "Local" and "Disconnected"
    // are only what NetworkManager manages: an uplink set up outside it (ifupdown, a VPN)
    // still works, so there the kernel's default route decides, as where NetworkManager is
    // absent.
    static bool isUsablePath(QNetworkInformation::Reachability reachability, bool hasDefaultRoute);

    // The launch rule: an argument exactly "--offline", else one exactly "-offline".
    static bool offlineRequested(const QStringList& arguments);

    bool isConnected() const { return m_isConnected; }
    bool isSimulatedOffline() const { return m_isSimulatedOffline; }
    // Every assignment, also of the value already held, registers (true) or unregisters
    // (false) the blocker and announces the change.
    void setIsSimulatedOffline(bool value);
    bool isEffectiveOnline() const { return m_isConnected && !m_isSimulatedOffline; }

    // A path report from any thread: isConnected follows it on the monitor's thread, in the
    // order of the reports; a report that arrives after the monitor is gone is dropped.
    void reportPath(bool satisfied);

    // For tests, which set the network state themselves rather than read the machine's:
    // isConnected takes `satisfied` at once and from then on moves only by reportPath. The
    // platform's reports, also those already on their way, are dropped for good.
    Q_INVOKABLE void replacePlatformReports(bool satisfied);

signals:
    void isConnectedChanged();
    void isSimulatedOfflineChanged();
    void effectiveOnlineChanged();

private:
    explicit NetworkMonitor(const QStringList& arguments);
    void setConnected(bool value);
    void reportPlatformPath(bool satisfied);
    void watchRoutes(RouteWatch::Mode mode);

    bool m_isConnected = true;
    bool m_isSimulatedOffline = false;
    bool m_followsPlatform = true;
    Source m_source = Source::KernelRoutes;
    RouteWatch* m_routes = nullptr;
    QNetworkInformation::Reachability m_reachability = QNetworkInformation::Reachability::Unknown;
};
