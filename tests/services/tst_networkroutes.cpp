// The network monitor against the kernel's own routes. The test runs in a network namespace of
// its own (entered before anything else starts) in which a veth pair, both ends inside,
// carries a default route that the cases withdraw and give back. Nothing is sent anywhere.
#include "OwnNetwork.h"
#include "services/NetworkMonitor.h"
#include "platform/RouteWatch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkInformation>
#include <QProcess>
#include <QTest>

Q_DECLARE_METATYPE(RouteWatch::Mode)
Q_DECLARE_METATYPE(QNetworkInformation::Reachability)

namespace {

// The monitor notices a change within a few seconds, polling or not.
constexpr int kBoundMs = 5000;

const char* const kRouteV4 = "ip route add default via 10.213.0.2 dev q0";
const char* const kRouteV6 = "ip -6 route add default dev q0";

using OwnNetwork::run;

} // namespace

class TestNetworkRoutes : public QObject {
    Q_OBJECT

    // Every case starts from the pair up and one IPv4 default route.
    static bool baseState() {
        return run(QStringLiteral("ip link set q0 up && ip link set q1 up")) &&
               OwnNetwork::removeDefaultRoutes() && OwnNetwork::addDefaultRoute();
    }

private slots:
    void init() {
        if (!OwnNetwork::ready())
            QSKIP(qPrintable(OwnNetwork::whyNone() + QStringLiteral(": the route cases need one")));
        QVERIFY(baseState());
    }

    void followsTheDefaultRoute_data() {
        QTest::addColumn<RouteWatch::Mode>("mode");
        QTest::addColumn<QString>("setup"); // from the base state to the row's first state
        QTest::addColumn<bool>("startsConnected");
        QTest::addColumn<QString>("take");  // the network goes
        QTest::addColumn<QString>("give");  // and comes back
        using M = RouteWatch::Mode;
        const QString v4 = QString::fromLatin1(kRouteV4);
        const QString v6 = QString::fromLatin1(kRouteV6);
        const QString del4 = QStringLiteral("ip route del default");
        const QString del6 = QStringLiteral("ip -6 route del default");
        for (M mode : {M::Kernel, M::Proc}) {
            const char* m = mode == M::Kernel ? "kernel" : "proc";
            QTest::addRow("%s: IPv4 route withdrawn and given back", m)
                << mode << QString() << true << del4 << v4;
            QTest::addRow("%s: IPv6 route alone, withdrawn and given back", m)
                << mode << del4 + QStringLiteral(" && ") + v6 << true << del6 << v6;
            QTest::addRow("%s: started without a route", m)
                << mode << del4 << false << QString() << v4;
            QTest::addRow("%s: link down, then up with its route", m)
                << mode << QString() << true << QStringLiteral("ip link set q0 down")
                << QStringLiteral("ip link set q0 up && ") + v4;
            QTest::addRow("%s: an unreachable default is no path", m)
                << mode << QString() << true
                << del4 + QStringLiteral(" && ip route add unreachable default") << del4 + " && " + v4;
            QTest::addRow("%s: a blackhole default is no path", m)
                << mode << QString() << true
                << del4 + QStringLiteral(" && ip route add blackhole default") << del4 + " && " + v4;
            QTest::addRow("%s: the other end goes, the route stays without carrier", m)
                << mode << QString() << true << QStringLiteral("ip link set q1 down")
                << QStringLiteral("ip link set q1 up");
            QTest::addRow("%s: IPv6 route alone, the other end goes", m)
                << mode << del4 + QStringLiteral(" && ") + v6 << true
                << QStringLiteral("ip link set q1 down") << QStringLiteral("ip link set q1 up");
        }
    }
    void followsTheDefaultRoute() {
        QFETCH(RouteWatch::Mode, mode);
        QFETCH(QString, setup);
        QFETCH(bool, startsConnected);
        QFETCH(QString, take);
        QFETCH(QString, give);
        QVERIFY(run(setup));
        auto monitor = NetworkMonitor::createForArguments({});
        monitor->followRoutes(mode);
        QTRY_COMPARE_WITH_TIMEOUT(monitor->isConnected(), startsConnected, kBoundMs);
        QCOMPARE(monitor->isEffectiveOnline(), startsConnected);
        if (!take.isEmpty()) {
            QVERIFY(run(take));
            QTRY_VERIFY_WITH_TIMEOUT(!monitor->isConnected(), kBoundMs);
            QVERIFY(!monitor->isEffectiveOnline());
        }
        QVERIFY(run(give));
        QTRY_VERIFY_WITH_TIMEOUT(monitor->isConnected(), kBoundMs);
        QVERIFY(monitor->isEffectiveOnline());
    }

    // Where NetworkManager manages only some links (a bridge) and the uplink is set up outside
    // it, it says "Local" or "Disconnected" while the default route works: then the route
    // decides, both ways. Where it sees a path, the route's going changes nothing.
    void networkManagerWithoutAPathLeavesItToTheRoute_data() {
        using R = QNetworkInformation::Reachability;
        QTest::addColumn<RouteWatch::Mode>("mode");
        QTest::addColumn<R>("reachability");
        QTest::addColumn<bool>("routeDecides");
        using M = RouteWatch::Mode;
        for (M mode : {M::Kernel, M::Proc}) {
            const char* m = mode == M::Kernel ? "kernel" : "proc";
            QTest::addRow("%s: local", m) << mode << R::Local << true;
            QTest::addRow("%s: disconnected", m) << mode << R::Disconnected << true;
            QTest::addRow("%s: online", m) << mode << R::Online << false;
            QTest::addRow("%s: site", m) << mode << R::Site << false;
        }
    }
    void networkManagerWithoutAPathLeavesItToTheRoute() {
        QFETCH(RouteWatch::Mode, mode);
        QFETCH(QNetworkInformation::Reachability, reachability);
        QFETCH(bool, routeDecides);
        // A backend whose report the test raises as NetworkManager's would arrive.
        if (!QNetworkInformation::instance())
            QNetworkInformation::loadBackendByName(QStringLiteral("glib"));
        QNetworkInformation* platform = QNetworkInformation::instance();
        QVERIFY2(platform, "no network backend to report");
        auto monitor = NetworkMonitor::createForArguments({});
        monitor->followReachability(platform, mode);
        emit platform->reachabilityChanged(reachability);
        QTRY_VERIFY_WITH_TIMEOUT(monitor->isConnected(), kBoundMs);
        QVERIFY(monitor->isEffectiveOnline());

        // A monitor of the routes alone shows when the table's change has been read.
        auto routes = NetworkMonitor::createForArguments({});
        routes->followRoutes(mode);
        QVERIFY(run(QStringLiteral("ip route del default")));
        QTRY_VERIFY_WITH_TIMEOUT(!routes->isConnected(), kBoundMs);
        emit platform->reachabilityChanged(reachability);
        if (routeDecides) {
            QTRY_VERIFY_WITH_TIMEOUT(!monitor->isConnected(), kBoundMs);
            QVERIFY(!monitor->isEffectiveOnline());
        } else {
            QTest::qWait(RouteWatch::kPollMs + 500);
            QVERIFY(monitor->isConnected());
        }
        QVERIFY(run(QString::fromLatin1(kRouteV4)));
        QTRY_VERIFY_WITH_TIMEOUT(monitor->isConnected(), kBoundMs);
        QVERIFY(monitor->isEffectiveOnline());
    }

    // The program's own monitor: NetworkManager does not answer here, so it follows the routes,
    // and it notices both ways, however often.
    void theProgramsMonitorFollowsTheRoutes() {
        NetworkMonitor& monitor = NetworkMonitor::shared();
        QCOMPARE(monitor.source(), NetworkMonitor::Source::KernelRoutes);
        QTRY_VERIFY_WITH_TIMEOUT(monitor.isConnected(), kBoundMs);
        for (int i = 0; i < 2; ++i) {
            QVERIFY(run(QStringLiteral("ip route del default")));
            QTRY_VERIFY_WITH_TIMEOUT(!monitor.isConnected(), kBoundMs);
            QVERIFY(run(QString::fromLatin1(kRouteV4)));
            QTRY_VERIFY_WITH_TIMEOUT(monitor.isConnected(), kBoundMs);
        }
    }

    // Offline mode stays whatever the routes do.
    void offlineModeStaysWhateverTheRoutesDo() {
        auto monitor = NetworkMonitor::createForArguments({QStringLiteral("--offline")});
        monitor->followRoutes(RouteWatch::Mode::Kernel);
        QTRY_VERIFY_WITH_TIMEOUT(monitor->isConnected(), kBoundMs);
        QVERIFY(!monitor->isEffectiveOnline());
        QVERIFY(run(QStringLiteral("ip route del default")));
        QTRY_VERIFY_WITH_TIMEOUT(!monitor->isConnected(), kBoundMs);
        QVERIFY(run(QString::fromLatin1(kRouteV4)));
        QTRY_VERIFY_WITH_TIMEOUT(monitor->isConnected(), kBoundMs);
        QVERIFY(monitor->isSimulatedOffline());
        QVERIFY(!monitor->isEffectiveOnline());
    }

    // A test's own network state holds against the routes: every report after it is dropped.
    void heldStateIgnoresTheRoutes_data() {
        QTest::addColumn<bool>("held");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("change");
        QTest::newRow("held usable while the route is gone")
            << true << QStringLiteral("ip route del default") << QString::fromLatin1(kRouteV4);
        QTest::newRow("held without network while the route is there")
            << false << QString() << QStringLiteral("ip route del default");
    }
    void heldStateIgnoresTheRoutes() {
        QFETCH(bool, held);
        QFETCH(QString, setup);
        QFETCH(QString, change);
        QVERIFY(run(setup));
        auto monitor = NetworkMonitor::createForArguments({});
        monitor->followRoutes(RouteWatch::Mode::Kernel);
        monitor->replacePlatformReports(held);
        QCoreApplication::processEvents();
        QCOMPARE(monitor->isConnected(), held);
        QVERIFY(run(change));
        QTest::qWait(1000);
        QCOMPARE(monitor->isConnected(), held);
        monitor->reportPath(!held);
        QTRY_COMPARE(monitor->isConnected(), !held);
    }
};

int main(int argc, char** argv) {
    OwnNetwork::enter();
    QCoreApplication app(argc, argv);
    TestNetworkRoutes test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_networkroutes.moc"
