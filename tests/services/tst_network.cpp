/*
 * Checks the network monitor's offline switch, its rules for reachability, backends and routes,
 * and the blocking protocol that fails outgoing requests while offline. Most tests build private
 * monitors with createForArguments and compare three states: simulated offline, connected, and
 * effective online. cleanup unregisters the block protocol after every test so one test's
 * registration never reaches the next. The process-wide shared monitor reads the real command
 * line, so it is tested by relaunching this binary as a child with an environment variable set;
 * the child prints its state and any request error to stdout for the parent to match.
 */
#include "platform/NetworkError.h"
#include "services/NetworkMonitor.h"
#include "services/OfflineBlockURLProtocol.h"
#include "QmlTestSupport.h"
#include "platform/SharedSession.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <memory>

// Makes Source known to Qt's meta-type system so it can be held in a QVariant.
Q_DECLARE_METATYPE(NetworkMonitor::Source)

namespace {

// main runs childMain instead of the test suite whenever this variable is set at all; runChild
// sets it to "1", but its value is never read.
const char* kChildVariable = "QUORVEL_NETWORK_MONITOR_CHILD";
// Compared verbatim against LogCapture and the child's stdout, so any change to the monitor's
// wording must be made here too.
const QString kLaunchLine = QStringLiteral("🔌 [NetworkMonitor] App launched with '--offline' "
                                           "argument! Offline network protocol registered.");
// Each blocked request logs this prefix followed by its URL, with credentials, query and fragment
// removed.
const QString kBlockedLine =
    QStringLiteral("🔌 [OfflineBlockURLProtocol] Blocked outgoing request to: ");
// A documentation address: never reachable, so nothing leaves the machine even unblocked.
const QString kInternetUrl = QStringLiteral("http://user:pw@203.0.113.5:81/x/y?key=SECRET#frag");

// The child process: the shared monitor under the arguments the parent chose.
int childMain(int argc, char** argv) {
    // The event loop is needed for the reply below, and the arguments the parent passed are in
    // place before shared() is first called.
    QCoreApplication app(argc, argv);
    // The first call creates the monitor; the parent expects the launch line exactly once even
    // with the repeated call below.
    NetworkMonitor& monitor = NetworkMonitor::shared();
    NetworkMonitor::shared(); // a second use reads nothing again
    // Booleans print as 0 or 1, so the parent can match substrings such as "state offline=1
    // effective=0".
    const QByteArray state = "state offline=" + QByteArray::number(monitor.isSimulatedOffline()) +
                             " effective=" + QByteArray::number(monitor.isEffectiveOnline()) +
                             " connected=" + QByteArray::number(monitor.isConnected()) + "\n";
    fputs(state.constData(), stdout);
    // Online case: only reports whether the block protocol would take the internet URL; the parent
    // expects "not taken" because nothing registered it.
    if (!monitor.isSimulatedOffline()) {
        fputs(OfflineBlockURLProtocol::canInit(QNetworkRequest(QUrl(kInternetUrl))) ? "taken\n"
                                                                                    : "not taken\n",
              stdout);
        fflush(stdout);
        return 0;
    }
    // Offline case: the request goes through the shared session, and the process exits only when
    // finished is emitted, or when the parent kills it after 60 s.
    QNetworkReply* reply = SharedSession::shared().get(QNetworkRequest(QUrl(kInternetUrl)));
    QObject::connect(reply, &QNetworkReply::finished, &app, [reply] {
        // The parent looks for the code followed by NetworkError::offlineDescription() in this
        // line.
        const Error e = NetworkError::fromReply(reply);
        const QByteArray line =
            "error " + QByteArray::number(e.code) + " " + e.description.toUtf8() + "\n";
        fputs(line.constData(), stdout);
        fflush(stdout);
        QCoreApplication::quit();
    });
    // Returns once the finished handler calls quit.
    return app.exec();
}

// Answers every connection with a small HTTP 200 and counts them.
class LocalHttp : public QTcpServer {
public:
    // Replies to the first data on each socket without parsing the request, then closes it; the
    // Content-Length of 2 matches the two-byte body. Sockets delete themselves once disconnected.
    LocalHttp() {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several queued sockets, so all of them are
            // drained.
            while (QTcpSocket* s = nextPendingConnection()) {
                // Counts accepted sockets, not requests; the loopback test expects exactly one,
                // which proves the request really reached this server.
                ++connections;
                connect(s, &QTcpSocket::readyRead, s, [s] {
                    s->readAll();
                    s->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    int connections = 0;
};

} // namespace

// Each private slot is one test; a slot ending in _data supplies the rows for the slot of the same
// name.
class TestNetwork : public QObject {
    Q_OBJECT

    QByteArray runChild(const QStringList& arguments) {
        // Runs this same executable with the child variable set and returns its stdout. QProcess
        // supplies the program path itself, so the arguments given here hold no program name.
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), arguments);
        // On timeout the child is killed and its partial output returned, so the test fails on
        // missing lines instead of hanging.
        if (!child.waitForFinished(60000))
            child.kill();
        return child.readAllStandardOutput();
    }

private slots:
    // Runs after every test function, so hostRule, for example, can expect an unregistered
    // protocol at its start.
    void cleanup() { OfflineBlockURLProtocol::unregisterProtocol(); }

    // Rows start with the program name, as a full argument list does; only the exact words
    // "--offline" and "-offline" count.
    void argumentRule_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("offline");
        QTest::newRow("none") << QStringList{"quorvel"} << false;
        QTest::newRow("double dash") << QStringList{"quorvel", "--offline"} << true;
        QTest::newRow("single dash") << QStringList{"quorvel", "-offline"} << true;
        QTest::newRow("both") << QStringList{"quorvel", "-offline", "--offline"} << true;
        QTest::newRow("among others") << QStringList{"quorvel", "x", "--offline", "y"} << true;
        // Matching is exact and case-sensitive: each near miss below leaves the monitor online.
        QTest::newRow("upper case") << QStringList{"quorvel", "--OFFLINE"} << false;
        QTest::newRow("with value") << QStringList{"quorvel", "--offline=1"} << false;
        QTest::newRow("inside another") << QStringList{"quorvel", "x--offline"} << false;
        QTest::newRow("bare word") << QStringList{"quorvel", "offline"} << false;
        QTest::newRow("trailing blank") << QStringList{"quorvel", "--offline "} << false;
    }
    // Checks that the pure rule and a monitor built from the same list agree. An offline monitor
    // registers the block protocol and logs the launch line once, yet still reports connected:
    // offline mode hides the path only through isEffectiveOnline.
    void argumentRule() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, offline);
        QCOMPARE(NetworkMonitor::offlineRequested(arguments), offline);
        // Created before the monitor so the launch line logged during creation is captured.
        LogCapture log;
        auto monitor = NetworkMonitor::createForArguments(arguments);
        QCOMPARE(monitor->isSimulatedOffline(), offline);
        QCOMPARE(OfflineBlockURLProtocol::isRegistered(), offline);
        // A fresh monitor starts connected whether or not it is offline.
        QVERIFY(monitor->isConnected());
        QCOMPARE(monitor->isEffectiveOnline(), !offline);
        QCOMPARE(log.lines(), offline ? QStringList{kLaunchLine} : QStringList{});
    }

    // NetworkManager's word holds where it sees a path; where it sees none of its own
    // ("local", "disconnected"), the kernel's default route decides, as an uplink set up
    // outside it still carries the traffic.
    void reachabilityRule_data() {
        using R = QNetworkInformation::Reachability;
        QTest::addColumn<R>("reachability");
        QTest::addColumn<bool>("defaultRoute");
        QTest::addColumn<bool>("usable");
        QTest::newRow("online") << R::Online << true << true;
        QTest::newRow("online, no route") << R::Online << false << true;
        QTest::newRow("site") << R::Site << true << true;
        QTest::newRow("site, no route") << R::Site << false << true;
        // Unknown counts as usable even without a route; only Local and Disconnected defer to the
        // route.
        QTest::newRow("unknown, no route") << R::Unknown << false << true;
        QTest::newRow("local, with a route") << R::Local << true << true;
        QTest::newRow("local, no route") << R::Local << false << false;
        QTest::newRow("disconnected, with a route") << R::Disconnected << true << true;
        QTest::newRow("disconnected, no route") << R::Disconnected << false << false;
    }
    void reachabilityRule() {
        QFETCH(QNetworkInformation::Reachability, reachability);
        QFETCH(bool, defaultRoute);
        QFETCH(bool, usable);
        QCOMPARE(NetworkMonitor::isUsablePath(reachability, defaultRoute), usable);
    }

    // No program name here, because runChild passes these straight to QProcess.
    void sharedReadsTheProcessArguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("offline");
        QTest::newRow("none") << QStringList{} << false;
        QTest::newRow("single dash") << QStringList{"-offline"} << true;
        QTest::newRow("both forms") << QStringList{"--offline", "-offline"} << true;
        QTest::newRow("capitalised") << QStringList{"-Offline"} << false;
    }
    void sharedReadsTheProcessArguments() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, offline);
        const QString out = QString::fromUtf8(runChild(arguments));
        // In the online rows only offline=0 is checked, because connected and effective follow the
        // real network of the machine running the test.
        QVERIFY2(out.contains(offline ? QStringLiteral("state offline=1 effective=0")
                                      : QStringLiteral("state offline=0")),
                 qPrintable(out));
        // Exactly once, although childMain calls shared() twice.
        QCOMPARE(out.count(kLaunchLine), offline ? 1 : 0);
        if (!offline) {
            // Whatever the host's path is, effective must equal connected when offline mode is
            // off.
            QVERIFY(out.contains(QStringLiteral("effective=%1")
                                     .arg(out.contains(QStringLiteral("connected=1")) ? 1 : 0)));
            QVERIFY(out.contains(QStringLiteral("not taken\n")));
            QVERIFY(!out.contains(kBlockedLine));
            return;
        }
        // The launch line comes before anything is blocked, and the blocked line names the
        // address without credentials, query or fragment.
        QVERIFY2(out.contains(kBlockedLine + QStringLiteral("http://203.0.113.5:81/x/y\n")),
                 qPrintable(out));
        QVERIFY(out.indexOf(kLaunchLine) < out.indexOf(kBlockedLine));
        // Neither the query value nor the password may appear anywhere in the child's output, the
        // error line included.
        QVERIFY(!out.contains(QStringLiteral("SECRET")));
        QVERIFY(!out.contains(QStringLiteral("pw")));
        QVERIFY2(out.contains(QStringLiteral("error -1009 ") + NetworkError::offlineDescription()),
                 qPrintable(out));
    }

    void hostRule_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("taken");
        QTest::newRow("loopback v4") << "http://127.0.0.1/x" << false;
        QTest::newRow("loopback v4 with port") << "http://127.0.0.1:8765/a/local.m3u8" << false;
        QTest::newRow("localhost") << "http://localhost:8765/a/video.mp4" << false;
        QTest::newRow("localhost capitalised (QUrl lower-cases)") << "http://LocalHost/x" << false;
        QTest::newRow("ipv6 loopback") << "http://[::1]:8765/x" << true;
        QTest::newRow("other loopback v4") << "http://127.0.0.2/x" << true;
        QTest::newRow("internet host") << "https://example.org/x" << true;
        QTest::newRow("lookalike host") << "http://127.0.0.1.example.org/" << true;
        QTest::newRow("localhost subdomain") << "http://localhost.example.org/" << true;
        QTest::newRow("no host") << "file:///tmp/x" << true;
        QTest::newRow("no host, data") << "data:text/plain,hi" << true;
        // An empty URL is never taken.
        QTest::newRow("no address") << "" << false;
    }
    // The first comparison tests takesUrl alone; canInit stays false until the protocol is
    // registered and then agrees with takesUrl. cleanup undoes the registration.
    void hostRule() {
        QFETCH(QString, url);
        QFETCH(bool, taken);
        const QNetworkRequest request{QUrl(url)};
        QCOMPARE(OfflineBlockURLProtocol::takesUrl(request.url()), taken);
        QVERIFY(!OfflineBlockURLProtocol::canInit(request)); // not registered
        OfflineBlockURLProtocol::registerProtocol();
        QCOMPARE(OfflineBlockURLProtocol::canInit(request), taken);
    }

    // The logged column holds the URL the log should show: the query is removed, while ports and
    // IPv6 brackets are kept.
    void blockedRequestFailsOnceWithTheOfflineError_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("logged");
        QTest::newRow("other loopback") << "http://127.0.0.2:9/p"
                                        << "http://127.0.0.2:9/p";
        QTest::newRow("internet, key in query")
            << "https://accounts.example.org/v1/accounts:signUp?key=SECRET"
            << "https://accounts.example.org/v1/accounts:signUp";
        QTest::newRow("ipv6 loopback") << "http://[::1]:8765/a/video.mp4"
                                       << "http://[::1]:8765/a/video.mp4";
    }
    void blockedRequestFailsOnceWithTheOfflineError() {
        QFETCH(QString, url);
        QFETCH(QString, logged);
        auto monitor = NetworkMonitor::createForArguments({QStringLiteral("--offline")});
        LogCapture log;
        // Counts the manager's own finished signal to show that a blocked reply reports through
        // the session once, like a real one.
        QSignalSpy managerFinished(&SharedSession::shared(), &QNetworkAccessManager::finished);
        QNetworkRequest request{QUrl(url)};
        // The body carries a password field; the log must still hold nothing but the URL line.
        std::unique_ptr<QNetworkReply> reply(
            SharedSession::shared().post(request, QByteArray("{\"password\":\"p\"}")));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QSignalSpy errors(reply.get(), &QNetworkReply::errorOccurred);
        // Nothing arrives from inside the call: handlers connected afterwards see it all.
        QVERIFY(!reply->isFinished());
        QCOMPARE(finished.count(), 0);
        QTRY_COMPARE(finished.count(), 1);
        // Two more rounds of events give any duplicate finished or error signal a chance to arrive
        // before the counts are checked.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(managerFinished.count(), 1);
        QVERIFY(reply->isFinished());
        // No data and no HTTP status: the failure is a network error, not an HTTP response.
        QVERIFY(reply->readAll().isEmpty());
        QVERIFY(!NetworkError::hasHttpStatus(reply.get()));
        const Error e = NetworkError::fromReply(reply.get());
        QCOMPARE(e.code, NetworkError::kNotConnectedToInternet);
        // Compared verbatim, so this test fixes the wording the user sees.
        QCOMPARE(e.description, QStringLiteral("تعذر الاتصال بالشبكة (لا يوجد اتصال بالإنترنت)"));
        QCOMPARE(log.lines(), QStringList{kBlockedLine + logged});
    }

    // Covers two early exits: the reply is deleted before its failure is delivered, and the reply
    // is aborted before it.
    void blockedReplyDeletedOrAbortedEarly() {
        auto monitor = NetworkMonitor::createForArguments({QStringLiteral("-offline")});
        const QNetworkRequest request{QUrl(QStringLiteral("https://example.org/a"))};
        delete SharedSession::shared().get(request); // gone before its answer was due
        // Delivers whatever was pending for the deleted reply; the test relies on that delivery
        // not touching it.
        QCoreApplication::processEvents();

        std::unique_ptr<QNetworkReply> aborted(SharedSession::shared().get(request));
        QSignalSpy finished(aborted.get(), &QNetworkReply::finished);
        // Even when aborted first, finished arrives once and the error code stays the offline one,
        // as the checks below show.
        aborted->abort();
        QTRY_COMPARE(finished.count(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(NetworkError::fromReply(aborted.get()).code,
                 NetworkError::kNotConnectedToInternet);
    }

    void loopbackRequestReachesTheLocalServer() {
        LocalHttp server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        auto monitor = NetworkMonitor::createForArguments({QStringLiteral("--offline")});
        LogCapture log;
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/a/video.mp4").arg(server.serverPort()));
        std::unique_ptr<QNetworkReply> reply(SharedSession::shared().get(QNetworkRequest(url)));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(NetworkError::httpStatus(reply.get()), 200);
        QCOMPARE(reply->readAll(), QByteArray("ok"));
        // One accepted connection proves the request left the process and was not answered from
        // inside.
        QCOMPARE(server.connections, 1);
        QVERIFY(!log.contains(kBlockedLine));
    }

    void switchingOfflineOffLoadsRequestsAgain() {
        LocalHttp server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        auto monitor = NetworkMonitor::createForArguments({QStringLiteral("--offline")});
        QSignalSpy offlineChanged(monitor.get(), &NetworkMonitor::isSimulatedOfflineChanged);
        QSignalSpy effectiveChanged(monitor.get(), &NetworkMonitor::effectiveOnlineChanged);
        monitor->setIsSimulatedOffline(true); // the same value again: still registered
        QVERIFY(OfflineBlockURLProtocol::isRegistered());
        // Setting the value it already has still emits both signals, once each, and leaves the
        // protocol registered.
        QCOMPARE(offlineChanged.count(), 1);
        QCOMPARE(effectiveChanged.count(), 1);
        monitor->setIsSimulatedOffline(false);
        QVERIFY(!OfflineBlockURLProtocol::isRegistered());
        QCOMPARE(offlineChanged.count(), 2);
        QVERIFY(monitor->isEffectiveOnline());

        // Nothing listens on 127.0.0.2 at that port: the refusal comes from the network.
        LogCapture log;
        const QUrl url(QStringLiteral("http://127.0.0.2:%1/x").arg(server.serverPort()));
        std::unique_ptr<QNetworkReply> reply(SharedSession::shared().get(QNetworkRequest(url)));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(reply->error() != QNetworkReply::NoError);
        // A refusal maps to a code other than the offline one, and no blocked line is logged.
        QVERIFY(NetworkError::fromReply(reply.get()).code != NetworkError::kNotConnectedToInternet);
        QVERIFY(!log.contains(kBlockedLine));
    }

    // reportPath is called from another thread. Each report, even one repeating the current value,
    // must produce one isConnectedChanged on the test thread, in the order sent.
    void pathReportsArriveOnTheMonitorThreadInOrder() {
        auto monitor = NetworkMonitor::createForArguments({});
        QVERIFY(monitor->isConnected()); // before the first report
        QList<bool> seen;
        QList<QThread*> threads;
        // Uses this as the context object, so the lambda runs on the test thread.
        connect(monitor.get(), &NetworkMonitor::isConnectedChanged, this, [&] {
            seen << monitor->isConnected();
            threads << QThread::currentThread();
        });
        QSignalSpy effective(monitor.get(), &NetworkMonitor::effectiveOnlineChanged);
        // The thread captures a raw pointer; wait() joins the thread before the unique_ptr can
        // destroy the monitor.
        NetworkMonitor* raw = monitor.get();
        std::unique_ptr<QThread> reporter(QThread::create([raw] {
            raw->reportPath(false);
            raw->reportPath(true);
            raw->reportPath(true);
            raw->reportPath(false);
        }));
        reporter->start();
        QVERIFY(reporter->wait());
        // The reports arrive through the event loop, so the test waits for all four.
        QTRY_COMPARE(seen.size(), 4);
        QCOMPARE(seen, (QList<bool>{false, true, true, false}));
        for (QThread* t : threads)
            QCOMPARE(t, QThread::currentThread());
        QCOMPARE(effective.count(), 4);
        QVERIFY(!monitor->isConnected());
        QVERIFY(!monitor->isEffectiveOnline());
        QVERIFY(!monitor->isSimulatedOffline());
    }

    // The report is still pending when the monitor is destroyed; processing events afterwards must
    // drop it.
    void reportAfterTheMonitorIsGoneIsDropped() {
        auto monitor = NetworkMonitor::createForArguments({});
        monitor->reportPath(false);
        monitor.reset();
        QCoreApplication::processEvents(); // must not touch the destroyed monitor
        // An online monitor never registers the protocol, and its destruction leaves it
        // unregistered.
        QVERIFY(!OfflineBlockURLProtocol::isRegistered());
    }

    // The report arrives later, so the wait is needed; a connected path stays hidden while
    // offline.
    void offlineModeHidesAConnectedPath() {
        auto monitor = NetworkMonitor::createForArguments({QStringLiteral("-offline")});
        monitor->reportPath(true);
        QTRY_VERIFY(monitor->isConnected());
        QVERIFY(!monitor->isEffectiveOnline());
    }

    // Relies on this test process running without an offline argument.
    void sharedWithoutArgumentsBlocksNothing() {
        NetworkMonitor& monitor = NetworkMonitor::shared();
        // create(), called with null engines, returns the same object as shared(), so QML and C++
        // see one monitor.
        QCOMPARE(&monitor, NetworkMonitor::create(nullptr, nullptr));
        QVERIFY(!monitor.isSimulatedOffline());
        QCOMPARE(monitor.isEffectiveOnline(), monitor.isConnected());
        QVERIFY(!OfflineBlockURLProtocol::isRegistered());
    }
    // QmlWarningsFail turns any QML warning into a failure; the bindings must follow every change
    // made through setIsSimulatedOffline.
    void qmlSeesTheSharedMonitor() {
        QmlWarningsFail failOnWarnings;
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQml\nimport Quorvel\nQtObject {\n"
                          "  property bool online: NetworkMonitor.isEffectiveOnline\n"
                          "  property bool offline: NetworkMonitor.isSimulatedOffline\n}\n",
                          QUrl(QStringLiteral("qrc:/test/Monitor.qml")));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        NetworkMonitor& monitor = NetworkMonitor::shared();
        QCOMPARE(object->property("online").toBool(), monitor.isEffectiveOnline());
        monitor.setIsSimulatedOffline(true);
        QCOMPARE(object->property("offline").toBool(), true);
        QCOMPARE(object->property("online").toBool(), false);
        // Returns the shared monitor to online so later tests see it unchanged.
        monitor.setIsSimulatedOffline(false);
        QCOMPARE(object->property("online").toBool(), monitor.isConnected());
    }

    // A test's network state holds: a report of the machine's backend that was on its way, or
    // comes later, changes nothing; the test's own reports still do. A monitor that holds no
    // state of its own takes the same reports, so they were really sent.
    void replacedPlatformReportsAreDropped_data() {
        QTest::addColumn<bool>("held");
        QTest::newRow("held usable") << true;
        QTest::newRow("held without network") << false;
    }
    // A second monitor that was never replaced takes the same backend signals, proving each one
    // was really delivered.
    void replacedPlatformReportsAreDropped() {
        QFETCH(bool, held);
        using R = QNetworkInformation::Reachability;
        // A backend whose signal the test can raise; the program itself loads only
        // NetworkManager's.
        if (!QNetworkInformation::instance())
            QNetworkInformation::loadBackendByName(QStringLiteral("glib"));
        QNetworkInformation* platform = QNetworkInformation::instance();
        QVERIFY2(platform, "no network backend to report");
        // With a default route every report would count as usable, so held=false could not be told
        // apart.
        if (RouteWatch().hasDefaultRoute())
            QSKIP("a default route here makes every report a usable path");
        auto monitor = NetworkMonitor::createForArguments({});
        auto follower = NetworkMonitor::createForArguments({});
        monitor->followReachability(platform);
        follower->followReachability(platform);
        // On its way when the state is set.
        emit platform->reachabilityChanged(held ? R::Disconnected : R::Online);
        // Replaces the platform's reports with the state held by the test; the report emitted just
        // before is still pending and must be dropped.
        monitor->replacePlatformReports(held);
        QTRY_COMPARE(follower->isConnected(), !held);
        QCOMPARE(monitor->isConnected(), held);
        // Coming later.
        emit platform->reachabilityChanged(held ? R::Online : R::Disconnected);
        QTRY_COMPARE(follower->isConnected(), held);
        emit platform->reachabilityChanged(held ? R::Disconnected : R::Online);
        QTRY_COMPARE(follower->isConnected(), !held);
        QCOMPARE(monitor->isConnected(), held);
        // The test's own reports still apply after replacement.
        monitor->reportPath(!held);
        QTRY_COMPARE(monitor->isConnected(), !held);
    }

    // The backend's state when following starts is the monitor's at once, before any report
    // is delivered: a sign-in right after the monitor's creation is judged by it.
    void theBackendsStateHoldsFromTheStart() {
        // Loads the glib backend only when no backend is loaded yet.
        if (!QNetworkInformation::instance())
            QNetworkInformation::loadBackendByName(QStringLiteral("glib"));
        QNetworkInformation* platform = QNetworkInformation::instance();
        QVERIFY2(platform, "no network backend to report");
        // Skipped when the backend's current state would leave the monitor connected, since
        // nothing would change.
        if (NetworkMonitor::isUsablePath(platform->reachability(), RouteWatch().hasDefaultRoute()))
            QSKIP("the backend reports a usable path here: it would not change the first state");
        auto monitor = NetworkMonitor::createForArguments({});
        // Starts connected, so the change checked below can come only from followReachability.
        QVERIFY(monitor->isConnected());
        QSignalSpy changed(monitor.get(), &NetworkMonitor::effectiveOnlineChanged);
        // Takes over the backend's current state right away and emits one change before returning.
        monitor->followReachability(platform);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!monitor->isConnected());
        QVERIFY(!monitor->isEffectiveOnline());
    }

    // Unreplaced, a monitor follows its backend, report by report.
    void followsTheBackendsReports() {
        using R = QNetworkInformation::Reachability;
        if (!QNetworkInformation::instance())
            QNetworkInformation::loadBackendByName(QStringLiteral("glib"));
        QNetworkInformation* platform = QNetworkInformation::instance();
        QVERIFY2(platform, "no network backend to report");
        auto monitor = NetworkMonitor::createForArguments({});
        monitor->followReachability(platform);
        // Handles anything queued by followReachability before the loop starts.
        QCoreApplication::processEvents();
        // Each reachability must be mapped through isUsablePath together with the route state at
        // that moment.
        for (R r : {R::Disconnected, R::Online, R::Disconnected, R::Site}) {
            emit platform->reachabilityChanged(r);
            QTRY_COMPARE(monitor->isConnected(),
                         NetworkMonitor::isUsablePath(r, RouteWatch().hasDefaultRoute()));
        }
    }

    // NetworkManager's reports count where it answers; any other backend reports once and
    // never again, so the kernel's routes are followed instead. The names are those of the
    // backends Qt has here, so a name the rule misspells is caught.
    void sourceRule() {
        // Needs at least two backends so that a rule matching everything would fail the count
        // below.
        const QStringList available = QNetworkInformation::availableBackends();
        QVERIFY2(available.size() >= 2, qPrintable(available.join(u' ')));
        QStringList followed;
        for (const QString& backend : available) {
            if (NetworkMonitor::sourceFor(backend) == NetworkMonitor::Source::NetworkManager)
                followed << backend;
        }
        // Exactly one available backend name maps to NetworkManager.
        QCOMPARE(followed.size(), 1);
        // The backend that loads without the manager, under the name Qt gives it.
        if (!QNetworkInformation::instance())
            QNetworkInformation::loadBackendByName(QStringLiteral("glib"));
        QNetworkInformation* loaded = QNetworkInformation::instance();
        QVERIFY2(loaded, "no network backend loads");
        QVERIFY(!followed.contains(loaded->backendName()));
        // An empty backend name falls back to following kernel routes.
        QCOMPARE(NetworkMonitor::sourceFor(QString()), NetworkMonitor::Source::KernelRoutes);
    }

    // The tables as the kernel writes them (taken from a machine): only a default route that
    // is up, does not refuse and leads through a link with carrier counts, in either family.
    void routeTableRule_data() {
        QTest::addColumn<QByteArray>("ipv4");
        QTest::addColumn<QByteArray>("ipv6");
        QTest::addColumn<QByteArrayList>("withoutCarrier"); // links whose carrier is gone
        QTest::addColumn<bool>("usable");
        const QByteArray header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\t"
                                  "Mask\t\tMTU\tWindow\tIRTT\n";
        const QByteArray subnet = "q0\t0000D50A\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
        const QByteArray viaGateway =
            "q0\t00000000\t0200D50A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
        const QByteArray unreachable =
            "*\t00000000\t00000000\t0201\t0\t0\t0\t00000000\t0\t0\t0\n";
        // "ip route add blackhole default": up, not rejecting, on no link.
        const QByteArray blackhole =
            "*\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n";
        // Thirty-two '0' characters, the width of one IPv6 address field in these lines.
        const QByteArray zero(32, '0');
        const QByteArray v6Null = zero + " 00 " + zero + " 00 " + zero +
                                  " ffffffff 00000001 00000000 00200200       lo\n";
        const QByteArray v6Local = "00000000000000000000000000000001 80 " + zero + " 00 " + zero +
                                   " 00000000 00000002 00000000 80200001       lo\n";
        const QByteArray v6Default = zero + " 00 " + zero + " 00 " + zero +
                                     " 00000400 00000001 00000000 00000001       q0\n";
        const QByteArray v6Blackhole = zero + " 00 " + zero + " 00 " + zero +
                                       " 00000400 00000001 00000000 00200200       lo\n";
        const QByteArrayList none;
        const QByteArrayList q0 = {"q0"};
        QTest::newRow("IPv4 default via a gateway")
            << header + subnet + viaGateway << v6Null << none << true;
        QTest::newRow("IPv4 subnet only") << header + subnet << v6Null + v6Local << none << false;
        QTest::newRow("IPv4 unreachable default") << header + unreachable << v6Null << none << false;
        QTest::newRow("IPv4 blackhole default") << header + blackhole << v6Null << none << false;
        QTest::newRow("IPv4 default, its link without carrier")
            << header + subnet + viaGateway << v6Null << q0 << false;
        // A link without carrier matters only when the default route uses it.
        QTest::newRow("IPv4 default, another link without carrier")
            << header + subnet + viaGateway << v6Null << QByteArrayList{"q1"} << true;
        QTest::newRow("IPv6 default alone") << header << v6Null + v6Default << none << true;
        QTest::newRow("IPv6 default, its link without carrier")
            << header << v6Null + v6Default << q0 << false;
        QTest::newRow("IPv6 blackhole default") << header << v6Null + v6Blackhole << none << false;
        QTest::newRow("loopback only") << header << v6Null + v6Local << none << false;
        // The first line is read as the header, so a table with only that line holds no route.
        QTest::newRow("header line is no route")
            << QByteArray("q0\t00000000\t0200D50A\t0003\t0\t0\t0\t00000000\n") << QByteArray()
            << none << false;
        // Empty tables, as when nothing can be read, never count as usable.
        QTest::newRow("nothing readable") << QByteArray() << QByteArray() << none << false;
    }
    void routeTableRule() {
        QFETCH(QByteArray, ipv4);
        QFETCH(QByteArray, ipv6);
        QFETCH(QByteArrayList, withoutCarrier);
        QFETCH(bool, usable);
        // Every link has carrier unless it is listed in withoutCarrier.
        QCOMPARE(RouteWatch::defaultRouteIn(ipv4, ipv6,
                                            [&withoutCarrier](const QByteArray& link) {
                                                return !withoutCarrier.contains(link);
                                            }),
                 usable);
    }
};

// The child check comes before creating an application, because childMain builds its own
// QCoreApplication.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet(kChildVariable))
        return childMain(argc, argv);
    QCoreApplication app(argc, argv);
    // Runs every test slot of TestNetwork, with the command line given to this process.
    TestNetwork test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_network.moc"
