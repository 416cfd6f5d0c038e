/*
 * Exercises the single-instance hand-off. A second start runs as a child copy of this binary: it
 * is launched with kChildFlag, and its exit code reports which HandOff outcome
 * SingleInstance::handOff gave. It passes sign-in redirect URLs and desktop activation tokens over
 * a local socket to a SingleInstance::Server, or to a raw listener, in this process. init gives
 * each test function its own socket path inside m_dir and points SingleInstance at it; cleanup
 * puts the default path back. The DesktopEntry checks cover quoting of the Exec argument, the
 * scheme handler entry, writeIfChanged, and registerUrlScheme run against scripts on PATH that
 * record their arguments.
 */
#include "platform/ClientConfig.h"
#include "app/DesktopEntry.h"
#include "app/SingleInstance.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The client id written to the child's configuration file and set as current here; kScheme is the
// redirect scheme the hand-off accepts for it.
const QString kClientId = QStringLiteral("1234-abc.apps.googleusercontent.com");
const QString kScheme = QStringLiteral("com.googleusercontent.apps.1234-abc");
// main treats a run whose argv[1] equals this flag as the child, taking argv[2] as the socket path
// and the rest as the command line's arguments.
constexpr char kChildFlag[] = "--forward-child";
// What the child process returns for each outcome of the hand-off.
constexpr int kForwarded = 0;
// Each outcome gets its own exit code, apart from 0 and from runChild's own -1 (timed out) and -2
// (crashed), so a QCOMPARE shows which path the child took.
constexpr int kNotForwarded = 3; // start here
constexpr int kRefused = 4;      // end at once, nothing sent
constexpr int kUnanswered = 5;   // the running program took it but did not answer yet

// Leaves a socket file behind with nobody listening, as a crashed program does.
bool makeStaleSocket(const QString& path) {
    // Binding creates the socket file; closing without ever listening leaves that file with
    // nothing behind it, so a connect to it is refused.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    // address was zero-initialised, so the copied path ends in a zero byte as long as it is
    // shorter than sun_path.
    memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    const bool bound =
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    // True only when both the bind worked and the file is there to be found.
    return bound && QFileInfo::exists(path);
}

// QVERIFY in a void helper returns from the helper on failure, recording the failure without
// ending the calling test at once.
void writeExecutable(const QString& path, const QByteArray& text) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// Gives an empty string for a missing file, so a comparison against expected text fails instead of
// erroring.
QString readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// Every test shares m_dir; m_socket changes per test function, and m_configPath is fixed in
// initTestCase.
class TestSingleInstance : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_socket;
    QString m_configPath;

    // The second process: this test binary, before any application object, as main() runs it.
    int runChild(const QStringList& urls, const QProcessEnvironment& extra = {}) {
        // The child is this same executable, so it runs the hand-off code exactly as main() would
        // before any application object exists.
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The desktop tokens of whoever launched the tests are removed, so only those supplied
        // through extra reach the child's hand-off.
        env.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
        env.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
        // The child reads its googleClientId from this file, which gives it the same kScheme as
        // this process.
        env.insert(QStringLiteral("QUORVEL_CONFIG"), m_configPath);
        // Inserted after the removals, so the activation test can set the tokens again on purpose.
        env.insert(extra);
        child.setProcessEnvironment(env);
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments(QStringList{QString::fromLatin1(kChildFlag), m_socket} + urls);
        child.start();
        // qWaitFor keeps this process's event loop running while the child waits, which lets the
        // Server here accept and answer it; without that, every hand-off would stall.
        if (!QTest::qWaitFor([&]() { return child.state() == QProcess::NotRunning; }, 30000))
            return -1;
        // A crash or signal gives -2 instead of a meaningless exit code.
        return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -2;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_configPath = m_dir.filePath(QStringLiteral("config.json"));
        QFile file(m_configPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The configuration chain the child reads holds only the client id; the scheme follows
        // from it.
        file.write(QJsonDocument(QJsonObject{{"googleClientId", kClientId}}).toJson());
        file.close();
        // The hand-off reads the configuration chain itself, in this process as in the child.
        qputenv("QUORVEL_CONFIG", QFile::encodeName(m_configPath));
        // Sets the same client id for calls made inside this process, such as handOff,
        // forwardToRunningInstance and registerUrlScheme.
        ClientConfig config = ClientConfig::builtIn();
        config.googleClientId = kClientId;
        ClientConfig::setCurrent(config);
    }

    void init() {
        // Named after the test function, so rows of one data-driven test share a path while
        // separate functions never meet; removeServer clears a file a previous row left behind.
        m_socket = m_dir.filePath(QStringLiteral("instance-%1").arg(QTest::currentTestFunction()));
        QLocalServer::removeServer(m_socket);
        SingleInstance::setSocketPathForTesting(m_socket);
    }

    // An empty path goes back to the default location, the one defaultSocketPath checks.
    void cleanup() { SingleInstance::setSocketPathForTesting(QString()); }

    void forwardsRedirectUrls_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("delivered");
        const QString redirect =
            kScheme + QStringLiteral(":/oauth2redirect?state=s-1_x&code=4%2F0A%2Bb%20c");
        QTest::newRow("the redirect") << QStringList{redirect} << QStringList{redirect};
        // Only the redirect is delivered: an https URL that carries a code, an option and a plain
        // word are all left out.
        QTest::newRow("among other arguments")
            << QStringList{"--offline", "https://example.com/?code=1", redirect, "plain"}
            << QStringList{redirect};
        QTest::newRow("two redirects in order")
            << QStringList{redirect, kScheme + ":/oauth2redirect?state=t"}
            << QStringList{redirect, kScheme + ":/oauth2redirect?state=t"};
        // The scheme matches regardless of case; because the comparison goes through QUrl
        // encoding, the delivered form is written with kScheme.
        QTest::newRow("scheme in capitals")
            << QStringList{"COM.GOOGLEUSERCONTENT.APPS.1234-ABC:/oauth2redirect?state=u"}
            << QStringList{kScheme + ":/oauth2redirect?state=u"};
    }
    void forwardsRedirectUrls() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, delivered);
        SingleInstance::Server server;
        QVERIFY(server.start());
        QSignalSpy received(&server, &SingleInstance::Server::urlReceived);
        QSignalSpy shown(&server, &SingleInstance::Server::showRequested);
        QCOMPARE(runChild(arguments), kForwarded);
        // Signals arrive through this process's event loop, possibly after the child has exited,
        // hence the retrying compare.
        QTRY_COMPARE(received.size(), delivered.size());
        // The sign-in takes the window forward itself, once it has the URL.
        QCOMPARE(shown.size(), 0);
        for (int i = 0; i < delivered.size(); ++i) {
            const QUrl url = received.at(i).at(0).toUrl();
            // Encoded forms are compared so that escapes are checked byte for byte, not after
            // decoding.
            QCOMPARE(url.toEncoded(), QUrl(delivered.at(i)).toEncoded());
        }
    }

    // With a program running, a start with nothing to hand over ends at once and brings the
    // running window forward; no URL is taken from it.
    void plainStartBringsTheRunningWindowForward_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no arguments") << QStringList{};
        QTest::newRow("other arguments") << QStringList{"--offline", "-offline", "plain"};
    }
    void plainStartBringsTheRunningWindowForward() {
        QFETCH(QStringList, arguments);
        SingleInstance::Server server;
        QVERIFY(server.start());
        QSignalSpy received(&server, &SingleInstance::Server::urlReceived);
        QSignalSpy shown(&server, &SingleInstance::Server::showRequested);
        QCOMPARE(runChild(arguments), kForwarded);
        // Exactly one show request per plain start, even when it has arguments that are not
        // redirects.
        QTRY_COMPARE(shown.size(), 1);
        QCOMPARE(received.size(), 0);
    }

    // The desktop's tokens of the second start reach the running program before the window
    // is brought forward or the redirect taken; a malformed one stays behind.
    void activationTokensGoWithTheHandOff_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("startupId");
        QTest::addColumn<QByteArray>("offeredToken");
        QTest::addColumn<QByteArray>("offeredStartupId");
        const QString redirect = kScheme + QStringLiteral(":/oauth2redirect?state=s");
        // Each row gives the child's environment and the bytes the server is expected to offer, an
        // empty QByteArray meaning a value that is not passed on.
        QTest::newRow("Wayland token, plain start")
            << QStringList{} << "wl-token_0123:abc" << QString() << QByteArray("wl-token_0123:abc")
            << QByteArray();
        QTest::newRow("X11 start-up id, plain start")
            << QStringList{} << QString() << "host/launcher/42-0-x_TIME1234"
            << QByteArray() << QByteArray("host/launcher/42-0-x_TIME1234");
        QTest::newRow("both, with the redirect")
            << QStringList{redirect} << "t1" << "s1_TIME7" << QByteArray("t1")
            << QByteArray("s1_TIME7");
        // The bad token is dropped while the startup id on the same start still goes through.
        QTest::newRow("a token with a line break is not sent")
            << QStringList{} << "a\nhttps://x.test/" << "ok_TIME1" << QByteArray()
            << QByteArray("ok_TIME1");
        QTest::newRow("a blank in the id is not sent")
            << QStringList{} << "tok" << "two words" << QByteArray("tok") << QByteArray();
    }
    void activationTokensGoWithTheHandOff() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, token);
        QFETCH(QString, startupId);
        QFETCH(QByteArray, offeredToken);
        QFETCH(QByteArray, offeredStartupId);
        SingleInstance::Server server;
        QVERIFY(server.start());
        // Records the order of emission across all three signals, which is what this test checks.
        QList<QByteArray> order;
        connect(&server, &SingleInstance::Server::activationOffered, this,
                [&](const QByteArray& t, const QByteArray& s) { order << "offer " + t + ' ' + s; });
        connect(&server, &SingleInstance::Server::showRequested, this,
                [&]() { order << "show"; });
        connect(&server, &SingleInstance::Server::urlReceived, this,
                [&](const QUrl& url) { order << "url " + url.toEncoded(); });
        QProcessEnvironment launcher;
        if (!token.isEmpty())
            launcher.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), token);
        if (!startupId.isEmpty())
            launcher.insert(QStringLiteral("DESKTOP_STARTUP_ID"), startupId);
        QCOMPARE(runChild(arguments, launcher), kForwarded);
        // The offer always comes first, before a show or any URL, even when one of its two values
        // is empty.
        QList<QByteArray> expected{"offer " + offeredToken + ' ' + offeredStartupId};
        // A start with a redirect gets no show request, in line with forwardsRedirectUrls.
        if (arguments.isEmpty())
            expected << "show";
        for (const QString& url : arguments)
            expected << "url " + QUrl(url).toEncoded();
        QTRY_COMPARE(order, expected);
    }

    // A running program that takes the connection but does not answer is reported within
    // moments, with the connection kept for the wait; one that went away (it was closing) is
    // met again, and once nobody listens the start runs here.
    void aRunningProgramThatDoesNotAnswer_data() {
        QTest::addColumn<QString>("listener");
        QTest::addColumn<int>("outcome");
        QTest::newRow("takes it and never answers") << "silent" << kUnanswered;
        QTest::newRow("hangs up, then nobody listens") << "closing" << kNotForwarded;
        QTest::newRow("hangs up every time") << "hanging up" << kRefused;
    }
    void aRunningProgramThatDoesNotAnswer() {
        QFETCH(QString, listener);
        QFETCH(int, outcome);
        QLocalServer server;
        // -1 means no raw socket was opened, so nothing needs closing at the end.
        int silent = -1;
        if (listener == QLatin1String("silent")) {
            // Listening, never accepting: as a frozen program's socket is.
            silent = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const QByteArray encoded = QFile::encodeName(m_socket);
            memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
            QVERIFY(::bind(silent, reinterpret_cast<const sockaddr*>(&address),
                           sizeof(address)) == 0);
            QVERIFY(::listen(silent, 4) == 0);
        } else {
            // For "closing", the first connection is dropped and the server stops listening, so
            // the child's retry finds nobody and it starts itself; for "hanging up", every
            // connection is dropped and the child gives up with kRefused.
            const bool closing = listener == QLatin1String("closing");
            connect(&server, &QLocalServer::newConnection, this, [&server, closing]() {
                while (QLocalSocket* socket = server.nextPendingConnection()) {
                    socket->abort();
                    socket->deleteLater();
                }
                if (closing)
                    server.close();
            });
            QVERIFY(server.listen(m_socket));
        }
        // runChild spins the event loop, which is what lets the newConnection handler run during
        // the child's attempts.
        QCOMPARE(runChild({}), outcome);
        if (silent >= 0)
            ::close(silent);
    }

    void noRunningProgram() {
        const QStringList urls{kScheme + ":/oauth2redirect?state=s&code=c"};
        QVERIFY(!QFileInfo::exists(m_socket));
        // The in-process call also reports no hand-off; its list starts with a program name, as a
        // real command line does.
        QVERIFY(!SingleInstance::forwardToRunningInstance(QStringList{"quorvel"} + urls));
        QCOMPARE(runChild(urls), kNotForwarded);
        QCOMPARE(runChild({}), kNotForwarded);
        // A socket file with no listener behind it counts the same as no file, with or without a
        // URL.
        QVERIFY(makeStaleSocket(m_socket));
        QCOMPARE(runChild(urls), kNotForwarded);
        QCOMPARE(runChild({}), kNotForwarded);
    }

    void staleSocketIsRecovered() {
        QVERIFY(makeStaleSocket(m_socket));
        SingleInstance::Server server;
        // start succeeds even though the stale file is already at the path.
        QVERIFY(server.start());
        QSignalSpy received(&server, &SingleInstance::Server::urlReceived);
        QCOMPARE(runChild({kScheme + ":/oauth2redirect?state=s"}), kForwarded);
        QTRY_COMPARE(received.size(), 1);
    }

    void socketIsForThisUserOnly() {
        SingleInstance::Server server;
        QVERIFY(server.start());
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther;
        // No group or other permission bit may be set on the socket file.
        QCOMPARE(QFileInfo(m_socket).permissions() & others, QFileDevice::Permissions());
    }

    // A second program must not take the socket from the running one.
    void runningServerKeepsTheSocket() {
        SingleInstance::Server first;
        QVERIFY(first.start());
        SingleInstance::Server second;
        // The second server fails to start and stays not listening, and the first still receives
        // the child's redirect.
        QVERIFY(!second.start());
        QVERIFY(!second.isListening());
        QSignalSpy received(&first, &SingleInstance::Server::urlReceived);
        QCOMPARE(runChild({kScheme + ":/oauth2redirect?state=s"}), kForwarded);
        QTRY_COMPARE(received.size(), 1);
    }

    void badMessagesAreDropped_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("acknowledged");
        QTest::addColumn<int>("urls");
        // 70 KiB with no line end: the server closes without "OK" and emits nothing.
        QTest::newRow("oversized without an end") << QByteArray(70 * 1024, 'a') << false << 0;
        // Messages are lines ended by a blank line; a line that does not parse as a URL is
        // dropped, but the message is still acknowledged.
        QTest::newRow("not a URL") << QByteArray("%zz bad\n\n") << true << 0;
        // Of two lines only "x:/a?b=1" is emitted; the server itself does not require kScheme.
        QTest::newRow("valid and invalid lines") << QByteArray("x:/a?b=1\n%zz\n\n") << true << 1;
        QTest::newRow("empty message") << QByteArray("\n") << true << 0;
    }
    void badMessagesAreDropped() {
        QFETCH(QByteArray, message);
        QFETCH(bool, acknowledged);
        QFETCH(int, urls);
        SingleInstance::Server server;
        QVERIFY(server.start());
        QSignalSpy received(&server, &SingleInstance::Server::urlReceived);
        QLocalSocket client;
        QByteArray answer;
        // Collects whatever the server writes back, until it closes the connection.
        connect(&client, &QLocalSocket::readyRead, [&]() { answer += client.readAll(); });
        client.connectToServer(m_socket);
        QTRY_COMPARE(client.state(), QLocalSocket::ConnectedState);
        client.write(message);
        // Waiting for the server to close shows that it ended the exchange by itself.
        QTRY_COMPARE(client.state(), QLocalSocket::UnconnectedState);
        QCOMPARE(answer == "OK\n", acknowledged);
        QCOMPARE(received.size(), urls);
        // The server still serves the next program.
        QCOMPARE(runChild({kScheme + ":/oauth2redirect?state=s"}), kForwarded);
        QTRY_COMPARE(received.size(), urls + 1);
    }

    // With a program running, a start with a URL never runs on its own: a URL that cannot be
    // handed over ends the new process with nothing sent.
    void urlsThatCannotBeHandedOverEndTheStart_data() {
        QTest::addColumn<QStringList>("urls");
        QTest::newRow("not a sign-in redirect") << QStringList{"https://example.com/?code=1"};
        QTest::newRow("another scheme's redirect")
            << QStringList{"com.example.other:/oauth2redirect?code=1"};
        // kScheme followed by "x" is a different scheme, not a match on its prefix.
        QTest::newRow("scheme as a prefix") << QStringList{kScheme + "x:/oauth2redirect?code=1"};
        // 65 KiB of code characters puts the URL over the hand-off's limit.
        QTest::newRow("longer than the hand-off allows")
            << QStringList{kScheme + ":/oauth2redirect?state=s&code=" +
                           QString(65 * 1024, QLatin1Char('c'))};
    }
    void urlsThatCannotBeHandedOverEndTheStart() {
        QFETCH(QStringList, urls);
        SingleInstance::Server server;
        QVERIFY(server.start());
        QSignalSpy received(&server, &SingleInstance::Server::urlReceived);
        // The child ends with kRefused and the server emits nothing for it.
        QCOMPARE(runChild(urls), kRefused);
        // The running program still serves the next hand-off, and got nothing before it.
        QCOMPARE(runChild({kScheme + ":/oauth2redirect?state=s"}), kForwarded);
        QTRY_COMPARE(received.size(), 1);
        // The query shows that the single URL received is the later valid one, not anything from
        // the refused start.
        QCOMPARE(received.at(0).at(0).toUrl().query(), QStringLiteral("state=s"));
    }

    // The URL carries the sign-in code: a listener of another user on the socket path gets
    // none of it, and this start ends. A plain start has nothing to keep from it and no program
    // of this user to defer to: it runs.
    void anotherUsersListenerGetsNothing_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("outcome");
        QTest::newRow("the redirect")
            << QStringList{kScheme + QStringLiteral(":/oauth2redirect?state=s&code=c")}
            << int(SingleInstance::HandOff::refused);
        QTest::newRow("a plain start") << QStringList{} << int(SingleInstance::HandOff::startHere);
    }
    void anotherUsersListenerGetsNothing() {
        QFETCH(QStringList, arguments);
        QFETCH(int, outcome);
        if (::geteuid() != 0)
            QSKIP("needs root to start a listener under another user id");
        constexpr uid_t kOther = 65534; // nobody
        // World-writable, so the other user can create its socket inside this folder.
        QVERIFY(::chmod(QFile::encodeName(m_dir.path()).constData(), 0777) == 0);
        // ready tells the parent the listener is up; report carries back the number of bytes the
        // listener read.
        int ready[2];
        int report[2];
        QVERIFY(::pipe(ready) == 0 && ::pipe(report) == 0);
        const QByteArray path = QFile::encodeName(m_socket);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // Only plain system calls from here: this is a forked copy of a threaded process.
            if (::setgid(kOther) != 0 || ::setuid(kOther) != 0)
                ::_exit(2);
            // A raw socket owned by the other user, placed at this user's socket path.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            memcpy(address.sun_path, path.constData(), size_t(path.size()));
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
                ::listen(fd, 4) != 0)
                ::_exit(3);
            (void)!::write(ready[1], "R", 1);
            // Bytes read from an accepted connection; it stays 0 when nobody connects within 10
            // seconds or nothing is sent.
            long total = 0;
            pollfd waitAccept{fd, POLLIN, 0};
            if (::poll(&waitAccept, 1, 10000) == 1) {
                const int peer = ::accept(fd, nullptr, nullptr);
                char buffer[4096];
                pollfd waitData{peer, POLLIN, 0};
                // Reads until the peer closes, an error occurs, or one second passes with no data.
                while (::poll(&waitData, 1, 1000) == 1) {
                    const ssize_t n = ::read(peer, buffer, sizeof(buffer));
                    if (n <= 0)
                        break;
                    total += n;
                }
            }
            (void)!::write(report[1], &total, sizeof(total));
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(report[1]);
        char started = 0;
        // Blocks until the child listens, so handOff below always meets the other user's socket.
        QCOMPARE(::read(ready[0], &started, 1), ssize_t(1));
        // Confirms that the file at the path belongs to the other user, which is the case under
        // test.
        QCOMPARE(QFileInfo(m_socket).ownerId(), uint(kOther));

        const SingleInstance::HandOff handOff =
            SingleInstance::handOff(QStringList{QStringLiteral("quorvel")} + arguments);
        // Starts at -1, so a missing report fails the check below instead of passing as 0.
        long received = -1;
        // Blocks until the child has finished its wait for data and written the total.
        const ssize_t n = ::read(report[0], &received, sizeof(received));
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(ready[0]);
        ::close(report[0]);
        // The file is owned by the other user, so it is removed here before later tests.
        QFile::remove(m_socket);
        QCOMPARE(n, ssize_t(sizeof(received)));
        // Not one byte, the sign-in code included, reached the other user's listener.
        QCOMPARE(received, 0L);
        QCOMPARE(int(handOff), outcome);
    }

    void defaultSocketPath() {
        SingleInstance::setSocketPathForTesting(QString());
        const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        // The default name carries the real user id, so each user gets a separate socket.
        const QString name = QStringLiteral("quorvel-%1").arg(::getuid());
        qputenv("XDG_RUNTIME_DIR", m_dir.path().toUtf8());
        // XDG_RUNTIME_DIR is used when it names an existing folder.
        QCOMPARE(SingleInstance::socketPath(), QDir(m_dir.path()).filePath(name));
        qputenv("XDG_RUNTIME_DIR", m_dir.filePath(QStringLiteral("missing")).toUtf8());
        // A runtime folder that does not exist falls back to the system temp folder, just as an
        // unset variable does.
        QCOMPARE(SingleInstance::socketPath(), QDir(QDir::tempPath()).filePath(name));
        qunsetenv("XDG_RUNTIME_DIR");
        QCOMPARE(SingleInstance::socketPath(), QDir(QDir::tempPath()).filePath(name));
        // Put back only when it was set before; if it was unset or empty, it stays unset.
        if (!oldRuntime.isEmpty())
            qputenv("XDG_RUNTIME_DIR", oldRuntime);
    }

    void execArgument_data() {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("written");
        // Each row pairs an executable path with its Exec form: an empty result means the path is
        // refused.
        QTest::newRow("plain") << "/usr/bin/quorvel"
                               << "/usr/bin/quorvel";
        QTest::newRow("blank") << "/opt/my app/quorvel"
                               << "\"/opt/my app/quorvel\"";
        // A path with $, " or a backslash is quoted and escaped twice, once for the quoted
        // argument and again by doubling backslashes: $ becomes \\$ and one backslash becomes
        // four.
        QTest::newRow("dollar") << "/opt/a$b/q"
                                << "\"/opt/a\\\\$b/q\"";
        QTest::newRow("quote") << "/opt/a\"b"
                               << "\"/opt/a\\\\\"b\"";
        QTest::newRow("backslash") << "/opt/a\\b"
                                   << "\"/opt/a\\\\\\\\b\"";
        // A path with no blank or special character stays unquoted; only % is doubled, so 100%
        // becomes 100%%.
        QTest::newRow("percent") << "/opt/100%/q"
                                 << "/opt/100%%/q";
        // A line break could add a key of its own to the entry, and such a path yields nothing.
        QTest::newRow("line break") << "/opt/a\nExec=evil"
                                    << "";
        QTest::newRow("carriage return") << "/opt/a\rb"
                                         << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void execArgument() {
        QFETCH(QString, argument);
        QFETCH(QString, written);
        QCOMPARE(DesktopEntry::execArgument(argument), written);
    }

    void schemeHandlerEntry_data() {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<bool>("usable");
        QTest::newRow("reversed client id") << kScheme << true;
        // Only schemes that start with a lowercase letter pass; capitals, ';', a line break, a
        // leading digit and an empty scheme give an empty entry.
        QTest::newRow("capitals") << "Com.example" << false;
        QTest::newRow("semicolon") << "a;b" << false;
        QTest::newRow("line break") << "a\nb" << false;
        QTest::newRow("leading digit") << "1a" << false;
        QTest::newRow("empty") << "" << false;
    }
    void schemeHandlerEntry() {
        QFETCH(QString, scheme);
        QFETCH(bool, usable);
        const QString entry =
            DesktopEntry::schemeHandlerEntry(QStringLiteral("/opt/q b/quorvel"), scheme);
        QCOMPARE(!entry.isEmpty(), usable);
        if (usable) {
            const QStringList lines = entry.split(QLatin1Char('\n'));
            QCOMPARE(lines.first(), QStringLiteral("[Desktop Entry]"));
            QVERIFY(lines.contains(QStringLiteral("Exec=\"/opt/q b/quorvel\" %u")));
            QVERIFY(lines.contains("MimeType=x-scheme-handler/" + scheme + ";"));
            QVERIFY(lines.contains(QStringLiteral("Type=Application")));
        }
    }

    void writeIfChanged() {
        const QString path = m_dir.filePath(QStringLiteral("apps/sub/entry.desktop"));
        // The first write also creates the missing apps/sub folders.
        QCOMPARE(DesktopEntry::writeIfChanged(path, "one"), DesktopEntry::WriteOutcome::written);
        QCOMPARE(readAll(path), QStringLiteral("one"));
        // Identical content is reported as unchanged, while different content is rewritten.
        QCOMPARE(DesktopEntry::writeIfChanged(path, "one"), DesktopEntry::WriteOutcome::unchanged);
        QCOMPARE(DesktopEntry::writeIfChanged(path, "two"), DesktopEntry::WriteOutcome::written);
        QCOMPARE(readAll(path), QStringLiteral("two"));
        // A folder in the way of the file cannot be written over.
        const QString blocked = m_dir.filePath(QStringLiteral("blocked"));
        QVERIFY(QDir().mkpath(blocked));
        // A folder at the file's path gives failed.
        QCOMPARE(DesktopEntry::writeIfChanged(blocked, "x"), DesktopEntry::WriteOutcome::failed);
    }

    // The entry goes to the private data folder; the desktop's tools get argument lists.
    void registerUrlScheme() {
        TempHome home;
        const QString bin = QDir(home.path()).filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        const QString record = QDir(home.path()).filePath(QStringLiteral("calls"));
        QVERIFY(QDir().mkpath(record));
        // Writes each argument on a line to a .tmp file, then moves it into place, so the check
        // never reads a half-written record.
        writeExecutable(bin + "/xdg-mime", "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" +
                                               record.toUtf8() + "/xdg-mime.tmp'\n/bin/mv '" +
                                               record.toUtf8() + "/xdg-mime.tmp' '" +
                                               record.toUtf8() + "/xdg-mime'\n");
        writeExecutable(bin + "/update-desktop-database",
                        "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + record.toUtf8() +
                            "/udd.tmp'\n/bin/mv '" + record.toUtf8() + "/udd.tmp' '" +
                            record.toUtf8() + "/udd'\n");
        const QByteArray oldPath = qgetenv("PATH");
        // PATH holds only bin, so these scripts are found in place of the desktop's own tools.
        qputenv("PATH", bin.toUtf8());

        SingleInstance::registerUrlScheme();
        qputenv("PATH", oldPath);

        const QString applications = home.dataHome() + QStringLiteral("/applications");
        const QString entry = readAll(applications + QStringLiteral("/quorvel-oauth.desktop"));
        // The entry is the one built for this executable and the scheme derived from the
        // configured client id.
        QCOMPARE(entry, DesktopEntry::schemeHandlerEntry(QCoreApplication::applicationFilePath(),
                                                         kScheme));
        // Retried, as the record may appear only after registerUrlScheme has returned.
        QTRY_VERIFY(QFileInfo::exists(record + "/xdg-mime"));
        // xdg-mime gets separate arguments that make the written entry the default handler for
        // x-scheme-handler with kScheme.
        QCOMPARE(readAll(record + "/xdg-mime"),
                 "default\nquorvel-oauth.desktop\nx-scheme-handler/" + kScheme + "\n");
        QTRY_VERIFY(QFileInfo::exists(record + "/udd"));
        // update-desktop-database is pointed at the same applications folder the entry was written
        // to.
        QCOMPARE(readAll(record + "/udd"), applications + "\n");
    }
};

int main(int argc, char* argv[]) {
    // The second process of the hand-off tests: no application object exists here, exactly as
    // at the top of the program's main().
    if (argc >= 3 && qstrcmp(argv[1], kChildFlag) == 0) {
        // Replaces the default socket path before handOff runs, so the child connects to the path
        // of the current test.
        SingleInstance::setSocketPathForTesting(QString::fromLocal8Bit(argv[2]));
        // argv[0] first and then the URLs from argv[3] on, so handOff sees the same shape as a
        // real command line.
        QStringList arguments{QString::fromLocal8Bit(argv[0])};
        for (int i = 3; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        // Each outcome maps to its own exit code; startHere falls through to kNotForwarded.
        switch (SingleInstance::handOff(arguments)) {
        case SingleInstance::HandOff::handedOver:
            return kForwarded;
        case SingleInstance::HandOff::refused:
            return kRefused;
        case SingleInstance::HandOff::unanswered:
            return kUnanswered;
        case SingleInstance::HandOff::startHere:
            break;
        }
        return kNotForwarded;
    }
    // Without the flag the binary runs the test suite as usual, under a QCoreApplication.
    QCoreApplication app(argc, argv);
    TestSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleinstance.moc"
