// The whole program against the stand-in: it starts without QML errors, restores a saved
// student, and a second start with the sign-in redirect hands the URL to the running one. The
// longer cases drive the real program through the driver plugin (tests/e2e/driver): a student's
// day from sign-in to sign-out across two starts, "remember me" unticked across a restart, and a
// download that stays with the student who made it when another signs in.
#include "OwnNetwork.h"
#include "services/AuthTexts.h"
#include "services/CacheService.h"
#include "services/GoogleAuthHelper.h"
#include "StandinServer.h"
#include "TestSupport.h"
#include "models/UserModel.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <csignal>
#include <malloc.h>
#include <QScopeGuard>
#include <QTest>
#include <QUrlQuery>
#include <cmath>
#include <unistd.h>

namespace {

// A download whose link leads to something that is not a video.
const QString kNotMediaText =
    QStringLiteral("رابط هذا الدرس لا يؤدي إلى ملف فيديو، لذا لا يمكن تنزيله الآن");

// The program under test: the build's own, or another build of it (such as the installed one
// that scripts/package --check starts inside a fresh system) named by $QUORVEL_E2E_PROGRAM.
QString programPath() {
    const QString named = qEnvironmentVariable("QUORVEL_E2E_PROGRAM");
    return named.isEmpty() ? QStringLiteral(QUORVEL_APP_EXE) : named;
}

// The program's own process: the one started, or, where a launcher runs it in a system of its
// own (the installed program that scripts/package --check starts in a fresh root), the
// descendant of that one that runs the program.
qint64 programProcess(qint64 started) {
    QHash<qint64, QList<qint64>> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1)
            children[rest.at(1).toLongLong()].append(pid);
    }
    QList<qint64> next{started};
    while (!next.isEmpty()) {
        const qint64 pid = next.takeFirst();
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "quorvel")
            return pid;
        next += children.value(pid);
    }
    return started;
}

// The number a process knows itself by, in the innermost PID namespace it lives in.
QByteArray ownPid(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("NSpid:"))
                return line.mid(6).simplified().split(' ').last();
    return QByteArray::number(pid);
}

// One running program with the driver plugin loaded, and its output kept in files (a pipe
// left unread would stall a program that logs a lot while the test waits).
class DrivenProgram {
public:
    DrivenProgram(const QProcessEnvironment& base, const QString& folder, int number,
                  const QStringList& args) {
        m_socket = folder + QStringLiteral("/driver-%1").arg(number);
        m_out = folder + QStringLiteral("/stdout-%1.log").arg(number);
        m_err = folder + QStringLiteral("/stderr-%1.log").arg(number);
        QProcessEnvironment env = base;
        env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("quorvel-e2e-driver"));
        env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(QUORVEL_E2E_PLUGIN_DIR));
        env.insert(QStringLiteral("QUORVEL_E2E_DRIVER"), m_socket);
        m_process.setProcessEnvironment(env);
        m_process.setStandardOutputFile(m_out);
        m_process.setStandardErrorFile(m_err);
        m_process.start(programPath(), args);
    }
    ~DrivenProgram() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Connects to the driver and, once the window is there, gives the program's network
    // monitor a usable path for good: the machine's state (maybe no network at all, as in a
    // build sandbox) is not the test's. A test of the network state itself leaves it.
    bool connectDriver(int timeoutMs = 60000, bool holdConnected = true) {
        const bool connected = QTest::qWaitFor(
            [this]() {
                if (m_process.state() == QProcess::NotRunning)
                    return true;
                m_driver.connectToServer(m_socket);
                return m_driver.waitForConnected(200);
            },
            timeoutMs);
        if (!connected || m_driver.state() != QLocalSocket::ConnectedState)
            return false;
        if (!holdConnected)
            return true;
        const QJsonObject hold{{"op", "call"},
                                        {"singleton", "NetworkMonitor"},
                                        {"method", "replacePlatformReports"},
                                        {"args", QJsonArray{true}}};
        QJsonObject answer;
        if (QTest::qWaitFor(
                [&]() {
                    answer = send(hold);
                    return answer.value(QLatin1String("ok")).toBool();
                },
                timeoutMs))
            return true;
        qWarning("driver: the network state was not set: %s\nprogram: %s",
                 qPrintable(answer.value(QLatin1String("error")).toString()),
                 errors().right(3000).constData());
        return false;
    }

    // One request; the event loop runs meanwhile, so the in-process stand-in keeps answering.
    QJsonObject send(const QJsonObject& request, int timeoutMs = 20000) {
        if (m_driver.state() != QLocalSocket::ConnectedState)
            return {};
        m_driver.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        m_driver.flush();
        if (!QTest::qWaitFor([this]() { return m_driver.canReadLine(); }, timeoutMs))
            return {};
        return QJsonDocument::fromJson(m_driver.readLine()).object();
    }
    // As send, and says why a request was refused.
    QJsonObject ask(const QJsonObject& request, int timeoutMs = 20000) {
        const QJsonObject answer = send(request, timeoutMs);
        if (!answer.value(QLatin1String("ok")).toBool())
            qWarning("driver: %s", qPrintable(answer.value(QLatin1String("error")).toString()));
        return answer;
    }
    bool isShown(const QString& name) {
        const QJsonObject a = ask({{"op", "find"}, {"name", name}});
        return a.value(QLatin1String("found")).toBool() &&
               a.value(QLatin1String("visible")).toBool();
    }
    bool waitShown(const QString& name, int timeoutMs = 20000) {
        return QTest::qWaitFor([&]() { return isShown(name); }, timeoutMs);
    }
    bool waitGone(const QString& name, int timeoutMs = 20000) {
        return QTest::qWaitFor([&]() { return !isShown(name); }, timeoutMs);
    }
    QJsonValue get(const QString& name, const QString& path) {
        return ask({{"op", "get"}, {"name", name}, {"path", path}}).value(QLatin1String("value"));
    }
    bool set(const QString& name, const QString& path, const QJsonValue& value) {
        return ask({{"op", "set"}, {"name", name}, {"path", path}, {"value", value}})
            .value(QLatin1String("ok"))
            .toBool();
    }
    bool click(const QString& name) {
        return ask({{"op", "click"}, {"name", name}}).value(QLatin1String("ok")).toBool();
    }
    // The open lesson's media player reports a position past 1 s.
    bool playsPastOneSecond() {
        return QTest::qWaitFor(
            [this]() {
                return get(QStringLiteral("videoPlayerView"),
                           QStringLiteral("viewModel.currentTime"))
                           .toDouble() > 1.0;
            },
            30000);
    }
    // The controls hide while a lesson plays; a click on the picture brings them back.
    // Closes the open player with its close button. The controls hide 3 s after the last touch
    // and take no click while they fade, so a click that lands then is lost: the controls are
    // called back and the button pressed again until the player is gone.
    bool closePlayer() {
        return QTest::qWaitFor(
            [&]() {
                if (!isShown(QStringLiteral("videoPlayerView")))
                    return true;
                if (!isShown(QStringLiteral("playerCloseButton")))
                    click(QStringLiteral("videoPlayerView"));
                else
                    click(QStringLiteral("playerCloseButton"));
                return waitGone(QStringLiteral("videoPlayerView"), 1000);
            },
            20000);
    }
    bool type(const QString& name, const QString& text) {
        return ask({{"op", "type"}, {"name", name}, {"text", text}})
            .value(QLatin1String("ok"))
            .toBool();
    }
    QStringList names(const QString& prefix) {
        QStringList out;
        for (const QJsonValue& v :
             ask({{"op", "names"}, {"prefix", prefix}}).value(QLatin1String("names")).toArray())
            out << v.toString();
        return out;
    }
    bool grab(const QString& file) {
        return ask({{"op", "grab"}, {"file", file}}).value(QLatin1String("ok")).toBool();
    }

    // Quits as the student would (the application quits), and waits for the end.
    bool quit() {
        ask({{"op", "quit"}});
        return QTest::qWaitFor([this]() { return m_process.state() == QProcess::NotRunning; },
                               30000) &&
               m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }
    // Waits for the program to end by itself; its exit code then, -1 when it did not end or
    // crashed.
    int waitEnded(int timeoutMs) {
        if (!QTest::qWaitFor([this]() { return m_process.state() == QProcess::NotRunning; },
                             timeoutMs))
            return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    // After the program started itself anew in the same process: the connection to the driver
    // of the old image is dropped, and the new one's is made.
    // The old image may still answer for a moment: only an answer of the new one counts.
    bool reconnectDriver(const QByteArray& newImageSaid, int timeoutMs = 60000) {
        if (!QTest::qWaitFor([&]() { return output().contains(newImageSaid); }, timeoutMs))
            return false;
        return QTest::qWaitFor(
            [&]() {
                m_driver.abort();
                m_driver.connectToServer(m_socket);
                if (!m_driver.waitForConnected(200))
                    return false;
                return send({{"op", "find"}, {"name", "loginView"}}, 2000)
                    .value(QLatin1String("ok"))
                    .toBool();
            },
            timeoutMs);
    }
    // Ends the program at once, as a crash or `kill -9` would.
    bool killNow() {
        m_process.kill();
        return m_process.waitForFinished(10000);
    }
    QByteArray output() const { return readFile(m_out); }
    // Whether the program has a file of that name mapped (a library it loaded).
    bool hasLoaded(const QByteArray& fileName) const {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(programProcess(m_process.processId())));
        if (!maps.open(QIODevice::ReadOnly))
            return false;
        return maps.readAll().contains('/' + fileName + '\n');
    }
    // One key as the keyboard gives it (Tab, Backtab, Space, Return, Escape).
    bool key(const QString& name) {
        return ask({{"op", "key"}, {"key", name}}).value(QLatin1String("ok")).toBool();
    }
    // The item that holds the keyboard, and whether it shows its focus ring.
    QString focused(bool* ring = nullptr) {
        const QJsonObject a = ask({{"op", "focus"}});
        if (ring)
            *ring = a.value(QLatin1String("ring")).toBool();
        return a.value(QLatin1String("name")).toString();
    }
    // Presses Tab until `name` holds the keyboard, at most `limit` times.
    bool tabTo(const QString& name, int limit) {
        for (int i = 0; i < limit; ++i) {
            if (focused() == name)
                return true;
            key(QStringLiteral("Tab"));
        }
        return focused() == name;
    }
    QByteArray errors() const { return readFile(m_err); }

private:
    static QByteArray readFile(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QProcess m_process;
    QLocalSocket m_driver;
    QString m_socket, m_out, m_err;
};

} // namespace

class TestProgram : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> m_home;
    StandinServer m_standin;
    QString m_configPath;
    QString m_clientId;

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home->dataHome());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home->path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home->path() + QStringLiteral("/run"));
        env.insert(QStringLiteral("QUORVEL_CONFIG"), m_configPath);
        // The web engine's sandbox cannot run as root; for anyone else it stays on.
        if (geteuid() == 0)
            env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        else
            env.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
        env.insert(QStringLiteral("QT_QUICK_CONTROLS_STYLE"), QStringLiteral("Basic"));
        // The program shows web pages, whose engine frees some objects with a sized delete of
        // another type; under AddressSanitizer only that check is off for it, as for the web
        // tests.
        if (env.contains(QStringLiteral("ASAN_OPTIONS")))
            env.insert(QStringLiteral("ASAN_OPTIONS"),
                       env.value(QStringLiteral("ASAN_OPTIONS")) +
                           QStringLiteral(":new_delete_type_mismatch=0"));
        env.insert(QStringLiteral("PATH"), m_home->path() + QStringLiteral("/bin:") +
                                               env.value(QStringLiteral("PATH")));
        return env;
    }

    QString m_mediaDir;
    int m_started = 0;

    std::unique_ptr<DrivenProgram> startDriven(const QStringList& args = {}) {
        auto p = std::make_unique<DrivenProgram>(environment(), m_home->path(), ++m_started, args);
        return p;
    }

    QString sessionFile() const {
        return m_home->appDataDir() + QStringLiteral("/cache/cached_user_session.json");
    }

    // The browser the program hands the Google sign-in to: it only writes the address down.
    QString openedUrlsFile() const { return m_home->path() + QStringLiteral("/opened-urls"); }

    // Every address handed to the browser so far, in order.
    QStringList openedUrls() const {
        QFile f(openedUrlsFile());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // What the browser and the desktop do after the program opened the consent page: the student
    // picks the first account, the page redirects to the program's scheme, and the desktop starts
    // the program a second time with that address, which hands it to the running one.
    bool completeGoogleConsent() {
        QString opened;
        if (!QTest::qWaitFor(
                [&]() {
                    QFile f(openedUrlsFile());
                    opened = f.open(QIODevice::ReadOnly)
                                 ? QString::fromUtf8(f.readLine()).trimmed()
                                 : QString();
                    return !opened.isEmpty();
                },
                20000))
            return false;
        const QUrl consent(opened);
        QUrl approve = consent;
        approve.setPath(consent.path() + QStringLiteral("/approve"));
        approve.setQuery(consent.query(QUrl::FullyEncoded) + QStringLiteral("&account=0"),
                         QUrl::StrictMode);
        QNetworkAccessManager browser;
        QNetworkRequest request(approve);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        std::unique_ptr<QNetworkReply> reply(browser.get(request));
        if (!QTest::qWaitFor([&]() { return reply->isFinished(); }, 20000))
            return false;
        const QString redirect = QString::fromUtf8(reply->rawHeader("Location"));
        if (!redirect.startsWith(GoogleAuthHelper::redirectSchemeFor(m_clientId)))
            return false;
        QProcess second;
        second.setProcessEnvironment(environment());
        second.start(programPath(), {redirect});
        return QTest::qWaitFor([&]() { return second.state() == QProcess::NotRunning; }, 60000) &&
               second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0;
    }

    // What the window showed when a step failed, for whoever reads the test's output.
    static void grabOnFailure(DrivenProgram& p) {
        if (!QTest::currentTestFailed())
            return;
        const QString file = QStringLiteral(QUORVEL_BINARY_DIR "/e2e-failure-%1.png")
                                 .arg(QString::fromLatin1(QTest::currentTestFunction()));
        if (p.grab(file))
            qWarning("the window at the failure: %s", qPrintable(file));
        // The program's last words, when it ended or complained: a sanitizer's report first.
        const QList<QByteArray> lines = p.errors().split('\n');
        for (const QByteArray& line : lines)
            if (line.contains("runtime error") || line.contains("ERROR: AddressSanitizer"))
                qWarning("program: %s", line.constData());
        for (qsizetype i = qMax<qsizetype>(0, lines.size() - 40); i < lines.size(); ++i)
            qWarning("program: %s", lines.at(i).constData());
    }

    // Types into a field as the student does, again from an empty field until it holds the
    // text: on a loaded machine the first keys can reach the window before the field has
    // taken the focus that the click gave it.
    static bool enter(DrivenProgram& p, const QString& field, const QString& text) {
        return QTest::qWaitFor(
            [&]() {
                if (p.get(field, QStringLiteral("text")).toString() == text)
                    return true;
                p.set(field, QStringLiteral("text"), QString());
                p.type(field, text);
                return p.get(field, QStringLiteral("text")).toString() == text;
            },
            30000);
    }

    static void signInByEmail(DrivenProgram& p, const QString& email, const QString& password,
                              bool rememberMe) {
        QVERIFY(p.waitShown(QStringLiteral("loginView"), 60000));
        QVERIFY(enter(p, QStringLiteral("emailField"), email));
        QVERIFY(enter(p, QStringLiteral("passwordField"), password));
        if (p.get(QStringLiteral("rememberMeCheckBox"), QStringLiteral("checked")).toBool() !=
            rememberMe)
            QVERIFY(p.click(QStringLiteral("rememberMeCheckBox")));
        QCOMPARE(p.get(QStringLiteral("rememberMeCheckBox"), QStringLiteral("checked")).toBool(),
                 rememberMe);
        QVERIFY(p.click(QStringLiteral("loginButton")));
    }

    // Every secret the run handled: the key, the password, each token and code the stand-in saw.
    QStringList secretsOfTheRun(const QStringList& passwords) const {
        QStringList secrets = passwords;
        secrets << m_standin.clientConfig().value(QLatin1String("apiKey")).toString();
        for (const StandinRequest& r : m_standin.requests()) {
            const QByteArray bearer = r.header("Authorization");
            if (bearer.startsWith("Bearer "))
                secrets << QString::fromLatin1(bearer.mid(7));
            const QUrlQuery form(QString::fromUtf8(r.body));
            for (const char* key : {"refresh_token", "code", "code_verifier"})
                secrets << form.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
            const QJsonObject body = QJsonDocument::fromJson(r.body).object();
            for (const char* key : {"idToken", "postBody", "password", "refreshToken"})
                secrets << body.value(QLatin1String(key)).toString();
            const QUrlQuery query(r.query);
            for (const char* key : {"code_challenge", "state", "code"})
                secrets << query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
        }
        secrets.removeAll(QString());
        secrets.removeDuplicates();
        return secrets;
    }

    static void checkLogHoldsNoSecret(const QByteArray& log, const QStringList& secrets) {
        // At least the password, the key and one token were seen, or the check means nothing.
        QVERIFY2(secrets.size() >= 3, qPrintable(QString::number(secrets.size())));
        for (const QString& secret : secrets) {
            // Short values (a state of a few letters) could match ordinary words.
            if (secret.size() < 6)
                continue;
            QVERIFY2(!log.contains(secret.toUtf8()), qPrintable(QStringLiteral("a secret of %1 "
                                                                               "characters")
                                                                    .arg(secret.size())));
        }
        // An authentication address is never logged with its query.
        for (const QByteArray& marker : {QByteArray("code_challenge="), QByteArray("?key="),
                                         QByteArray("&key="), QByteArray("client_secret")})
            QVERIFY2(!log.contains(marker), marker.constData());
    }

    std::unique_ptr<QProcess> start(const QStringList& args = {}) const {
        return start(args, environment());
    }

    std::unique_ptr<QProcess> start(const QStringList& args, const QProcessEnvironment& env) const {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->start(programPath(), args);
        return p;
    }

    // The program that a second start meets. Its window is up once its hand-off server
    // answers; until then a second start finds nobody and would run on its own, so this waits
    // for the socket. Empty when the socket never came.
    std::unique_ptr<QProcess> startFirst() const { return startFirst(environment()); }

    std::unique_ptr<QProcess> startFirst(const QProcessEnvironment& env) const {
        auto p = start({}, env);
        const QString socket =
            m_home->path() + QStringLiteral("/run/quorvel-") + QString::number(getuid());
        if (!p->waitForStarted() ||
            !QTest::qWaitFor([&]() { return QFile::exists(socket); }, 30000)) {
            stop(*p);
            return {};
        }
        return p;
    }

    static void stop(QProcess& p) {
        if (p.state() == QProcess::NotRunning)
            return;
        p.terminate();
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished(5000);
        }
    }

    // QML problems reach standard error as "qrc:/…" lines.
    static QStringList qmlProblems(const QByteArray& err) {
        QStringList out;
        for (const QString& line : QString::fromUtf8(err).split(QLatin1Char('\n')))
            if (line.contains(QLatin1String("qrc:/")) || line.contains(QLatin1String(".qml:")))
                out << line;
        return out;
    }

    // The stand-in moves to another port, as a lesson's host or renewed link would change its
    // address: every lesson link it serves changes, and the program is configured for it anew.
    void moveTheStandin() {
        const QString before = m_standin.baseUrl();
        m_standin.close();
        QString error;
        QVERIFY2(m_standin.loadSeedFile(
                     QStringLiteral(QUORVEL_SOURCE_DIR "/standin/demo/seed.json"), &error),
                 qPrintable(error));
        QVERIFY(m_standin.listen());
        QVERIFY(m_standin.baseUrl() != before);
        QFile config(m_configPath);
        QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write(QJsonDocument(m_standin.clientConfig()).toJson());
    }

    static void signInToThePlayerRoutesCourse(DrivenProgram& p) {
        signInByEmail(p, QStringLiteral("demo@quorvel.test"), QStringLiteral("demo1234"), true);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(p.waitShown(QStringLiteral("mainShell"), 30000));
        openThePlayerRoutesCourse(p);
    }

    static void openThePlayerRoutesCourse(DrivenProgram& p) {
        QVERIFY(p.waitShown(QStringLiteral("studentHomeView"), 30000));
        QVERIFY(p.click(QStringLiteral("sidebarRow1")));
        QVERIFY(p.waitShown(QStringLiteral("studentCoursesView")));
        QVERIFY(QTest::qWaitFor(
            [&]() {
                return p.get(QStringLiteral("studentCoursesView"),
                             QStringLiteral("viewModel.courseCount"))
                           .toInt() > 0;
            },
            30000));
        QVERIFY(enter(p, QStringLiteral("searchField"), QStringLiteral("طرق التشغيل")));
        QVERIFY(p.waitShown(QStringLiteral("courseCard_course-player-routes"), 30000));
    }

private slots:
    // The demo's media, made once per build folder (files already there are kept).
    void initTestCase() {
        m_mediaDir = QStringLiteral(QUORVEL_BINARY_DIR "/e2e-media");
        QProcess make;
        make.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        make.start(QStringLiteral("bash"),
                   {QStringLiteral(QUORVEL_SOURCE_DIR "/scripts/make-demo-media"), m_mediaDir});
        QVERIFY(make.waitForFinished(600000));
        QCOMPARE(make.exitCode(), 0);
    }

    void init() {
        m_home = std::make_unique<TempHome>();
        const QString run = m_home->path() + QStringLiteral("/run");
        QDir().mkpath(run);
        QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QString error;
        QVERIFY2(m_standin.loadSeedFile(
                     QStringLiteral(QUORVEL_SOURCE_DIR "/standin/demo/seed.json"), &error),
                 qPrintable(error));
        m_standin.setMediaDir(m_mediaDir);
        QVERIFY(m_standin.listen());
        const QString bin = m_home->path() + QStringLiteral("/bin");
        QDir().mkpath(bin);
        QFile browser(bin + QStringLiteral("/xdg-open"));
        QVERIFY(browser.open(QIODevice::WriteOnly));
        browser.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + openedUrlsFile().toUtf8() + "'\n");
        browser.close();
        QVERIFY(browser.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        m_clientId = m_standin.oauthClientId();
        QVERIFY(!m_clientId.isEmpty());
        m_configPath = m_home->path() + QStringLiteral("/config.json");
        QFile config(m_configPath);
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QJsonDocument(m_standin.clientConfig()).toJson());
    }

    void cleanup() {
        m_standin.close();
        m_home.reset();
    }

    void startsCleanAndTakesTheRedirectFromASecondStart() {
        // What main() sets for the whole process is read from the running program: the
        // ignored signals from the kernel, its allocator settings from a library that notes
        // the calls.
        const QString mallopts = m_home->path() + QStringLiteral("/mallopt-calls");
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QUORVEL_E2E_MALLOPT_RECORD));
        env.insert(QStringLiteral("QUORVEL_MALLOPT_RECORD"), mallopts);
        if (env.contains(QStringLiteral("ASAN_OPTIONS")))
            env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) +
                                                           QStringLiteral(":verify_asan_link_order=0"));
        auto first = startFirst(env);
        QVERIFY(first);
        // A peer that hangs up never ends the program: SIGPIPE is ignored, in every thread.
        const qint64 program = programProcess(first->processId());
        QFile status(QStringLiteral("/proc/%1/status").arg(program));
        QVERIFY(status.open(QIODevice::ReadOnly));
        quint64 ignored = 0;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("SigIgn:"))
                ignored = line.mid(7).trimmed().toULongLong(nullptr, 16);
        QVERIFY2(ignored & (quint64(1) << (SIGPIPE - 1)), qPrintable(QString::number(ignored, 16)));
        // Two allocator arenas at most, set by the program itself.
        QFile calls(mallopts);
        QVERIFY(calls.open(QIODevice::ReadOnly));
        QVERIFY2(calls.readAll().split('\n').contains(
                     ownPid(program) + QByteArrayLiteral(" ") + QByteArray::number(M_ARENA_MAX) +
                         QByteArrayLiteral(" 2")),
                 qPrintable(mallopts));

        const QString redirect = GoogleAuthHelper::redirectSchemeFor(m_clientId) +
                                 QStringLiteral(":/oauth2redirect?state=s&code=c");
        auto second = start({redirect});
        QVERIFY(second->waitForFinished(60000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);

        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT(
            (out += first->readAllStandardOutput(),
             out.contains("🔗 [GoogleAuthHelper] Received URL callback in app: ")),
            15000);
        // The redirect's query (code and state) never reaches the log.
        QVERIFY(!out.contains("code=c"));
        QVERIFY(!out.contains("state=s"));
        QCOMPARE(first->state(), QProcess::Running);

        stop(*first);
        const QStringList problems = qmlProblems(first->readAllStandardError());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // A second start of the program by the student, while it runs, opens no second window on
    // the same task list and downloads: it ends at once, and the running program brings its
    // window forward.
    void aSecondStartBringsTheRunningWindowForward() {
        // Up and answering: a program whose start-up is not over yet answers a second start
        // only after a while, and the second start says so meanwhile.
        auto first = startDriven();
        QVERIFY(first->connectDriver());

        for (const QStringList& args : {QStringList{}, QStringList{QStringLiteral("--offline")}}) {
            auto second = start(args);
            const bool ended = second->waitForFinished(30000);
            if (!ended)
                stop(*second);
            QVERIFY2(ended, "the second start keeps running");
            QCOMPARE(second->exitStatus(), QProcess::NormalExit);
            QCOMPARE(second->exitCode(), 0);
            // It ended before any of the program's start-up, which logs.
            const QByteArray said = second->readAllStandardOutput();
            QVERIFY2(said.isEmpty(), said.constData());
        }

        QTRY_VERIFY_WITH_TIMEOUT(
            first->output().count("🪟 [SingleInstance] The program was started again; bringing "
                                  "its window forward.") == 2,
            15000);
        QVERIFY(first->isRunning());
        QVERIFY(first->quit());
    }

    // The running copy takes a second start's connection but does not answer it (frozen here;
    // busy or closing alike). The second start tells the student so within a few seconds, in a
    // window of its own, never the program's window on the same task list; what follows depends
    // on the running copy: it answers and comes forward, it ends and the start runs on its own,
    // or it never answers and the student is told what to do.
    void aRunningCopyThatDoesNotAnswerIsToldToTheStudent_data() {
        QTest::addColumn<QString>("then");
        QTest::newRow("it answers later") << QStringLiteral("answers");
        QTest::newRow("it ends") << QStringLiteral("ends");
        QTest::newRow("it never answers") << QStringLiteral("never");
    }
    void aRunningCopyThatDoesNotAnswerIsToldToTheStudent() {
        QFETCH(QString, then);
        auto first = startFirst();
        QVERIFY(first);
        const qint64 frozen = programProcess(first->processId());
        const auto thaw = qScopeGuard([&]() { ::kill(pid_t(frozen), SIGCONT); });
        QCOMPARE(::kill(pid_t(frozen), SIGSTOP), 0);

        auto second = startDriven();
        QVERIFY(second->connectDriver(60000, false));
        const auto keepFailure = qScopeGuard([&]() { grabOnFailure(*second); });
        // Shown before the wait for the answer is over.
        QVERIFY(second->waitShown(QStringLiteral("noticeText"), 15000));
        QCOMPARE(second->get(QStringLiteral("noticeTitle"), QStringLiteral("text")).toString(),
                 QStringLiteral("البرنامج مفتوح بالفعل"));
        QCOMPARE(second->get(QStringLiteral("noticeText"), QStringLiteral("text")).toString(),
                 QStringLiteral("البرنامج مفتوح بالفعل، لكنه لم يستجب بعد. ننتظره قليلاً ليعرض "
                                "نافذته…"));
        QVERIFY(!second->isShown(QStringLiteral("loginView")));
        QVERIFY(!second->isShown(QStringLiteral("mainShell")));

        if (then == QLatin1String("answers")) {
            QCOMPARE(::kill(pid_t(frozen), SIGCONT), 0);
            QCOMPARE(second->waitEnded(30000), 0);
            QByteArray out;
            QTRY_VERIFY_WITH_TIMEOUT(
                (out += first->readAllStandardOutput(),
                 out.contains("🪟 [SingleInstance] The program was started again; bringing its "
                              "window forward.")),
                15000);
            QCOMPARE(first->state(), QProcess::Running);
        } else if (then == QLatin1String("ends")) {
            first->kill();
            QVERIFY(first->waitForFinished(10000));
            // Nobody listens any more: the start runs on its own, with the program's window.
            QVERIFY(second->reconnectDriver(
                "The running program ended without answering; starting anew."));
            QVERIFY(second->waitShown(QStringLiteral("loginView"), 60000));
            QVERIFY(!second->isShown(QStringLiteral("noticeText")));
            QVERIFY(second->quit());
        } else {
            QVERIFY(QTest::qWaitFor(
                [&]() {
                    return second->get(QStringLiteral("noticeText"), QStringLiteral("text"))
                               .toString()
                               .startsWith(QStringLiteral("البرنامج المفتوح لا يستجيب."));
                },
                40000));
            QVERIFY(second->isRunning());
            QVERIFY(!second->isShown(QStringLiteral("loginView")));
            QVERIFY(second->click(QStringLiteral("noticeOkButton")));
            QCOMPARE(second->waitEnded(30000), 1);
            QVERIFY(second->output().contains("The program already runs but did not answer."));
        }
        stop(*first);
    }

    void restoresTheSavedStudent() {
        QDir().mkpath(CacheService::shared().cacheDirectory());
        const UserModel student(QStringLiteral("u1"), QStringLiteral("طالب محفوظ"),
                                QStringLiteral("saved@quorvel.test"), QStringLiteral("0100"),
                                QStringLiteral("student"), QStringLiteral("توجيهي علمي فصل اول"),
                                false, {});
        QVERIFY(CacheService::shared().save(student, QStringLiteral("cached_user_session")));

        auto program = start();
        QVERIFY(program->waitForStarted());
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT(
            (out += program->readAllStandardOutput(),
             out.contains(QStringLiteral("✅ [AuthService] تم استعادة الجلسة المحفوظة أوفلاين "
                                         "للمستخدم: طالب محفوظ")
                              .toUtf8())),
            30000);
        // A restored session sends nothing to the accounts service.
        for (const StandinRequest& r : m_standin.requests())
            QVERIFY2(!r.path.contains(QLatin1String("accounts:")), qPrintable(r.path));
        stop(*program);
        const QStringList problems = qmlProblems(program->readAllStandardError());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // "تذكرني" unticked: the student is signed in now, and the next start shows the sign-in
    // screen again, for the e-mail and the Google sign-in alike, also after a saved profile
    // edit.
    void rememberMeUntickedIsForgottenAfterARestart_data() {
        QTest::addColumn<bool>("google");
        QTest::newRow("e-mail") << false;
        QTest::newRow("Google") << true;
    }
    void rememberMeUntickedIsForgottenAfterARestart() {
        QFETCH(bool, google);
        {
            auto program = startDriven();
            QVERIFY(program->connectDriver());
            QVERIFY(program->waitShown(QStringLiteral("loginView"), 60000));
            if (google) {
                QVERIFY(program->click(QStringLiteral("rememberMeCheckBox")));
                QVERIFY(!program->get(QStringLiteral("rememberMeCheckBox"),
                                      QStringLiteral("checked"))
                             .toBool());
                QVERIFY(program->click(QStringLiteral("googleButton")));
                QVERIFY(completeGoogleConsent());
            } else {
                signInByEmail(*program, QStringLiteral("demo@quorvel.test"),
                              QStringLiteral("demo1234"), false);
                if (QTest::currentTestFailed())
                    return;
            }
            QVERIFY(program->waitShown(QStringLiteral("mainShell"), 30000));
            // A saved profile edit must not write the session that the sign-in left out.
            QVERIFY(program->click(QStringLiteral("sidebarRow3")));
            QVERIFY(program->waitShown(QStringLiteral("studentProfileView")));
            QVERIFY(program->click(QStringLiteral("editSaveButton")));
            QVERIFY(program->waitShown(QStringLiteral("nameField")));
            QVERIFY(enter(*program, QStringLiteral("nameField"), QStringLiteral("الاسم المعدل")));
            QVERIFY(program->click(QStringLiteral("editSaveButton")));
            QVERIFY(program->waitGone(QStringLiteral("nameField")));
            QTRY_VERIFY(program->get(QStringLiteral("headerName"), QStringLiteral("text"))
                            .toString()
                            == QStringLiteral("الاسم المعدل"));
            QVERIFY(program->quit());
            QVERIFY(!QFile::exists(sessionFile()));
            checkLogHoldsNoSecret(program->output() + program->errors(),
                                  secretsOfTheRun({QStringLiteral("demo1234")}));
        }
        auto again = startDriven();
        QVERIFY(again->connectDriver());
        QVERIFY(again->waitShown(QStringLiteral("loginView"), 60000));
        QTest::qWait(1000); // a restored session would replace the screen by now
        QVERIFY(again->isShown(QStringLiteral("loginView")));
        QVERIFY(!again->isShown(QStringLiteral("mainShell")));
        QVERIFY(again->quit());
    }

    // An xdg-open with no browser behind it starts, says "no method available" and exits 3: the
    // Google attempt ends at once with the screen's text, and e-mail sign-in stays usable.
    void aBrowserThatCannotOpenEndsTheGoogleAttempt() {
        QFile opener(m_home->path() + QStringLiteral("/bin/xdg-open"));
        QVERIFY(opener.open(QIODevice::WriteOnly | QIODevice::Truncate));
        opener.write("#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\n"
                     "exit 3\n");
        opener.close();
        auto p = startDriven();
        QVERIFY(p->connectDriver());
        const auto keepFailure = qScopeGuard([&]() { grabOnFailure(*p); });
        QVERIFY(p->waitShown(QStringLiteral("loginView"), 60000));
        QVERIFY(p->click(QStringLiteral("googleButton")));
        // Far inside the attempt's own limit of minutes.
        QVERIFY(p->waitShown(QStringLiteral("errorBanner"), 20000));
        QVERIFY(p->get(QStringLiteral("errorBanner"), QStringLiteral("text"))
                    .toString()
                    .startsWith(QStringLiteral("تعذر فتح المتصفح")));
        QVERIFY(p->get(QStringLiteral("loginButton"), QStringLiteral("enabled")).toBool());
        QVERIFY(!p->get(QStringLiteral("loginButton"), QStringLiteral("loading")).toBool());
        signInByEmail(*p, QStringLiteral("demo@quorvel.test"), QStringLiteral("demo1234"), true);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(p->waitShown(QStringLiteral("mainShell"), 30000));
        QVERIFY(p->quit());
        QVERIFY(p->output().contains("❌ [UrlOpener] Could not open the link in the browser "
                                     "(xdg-open exited with 3)"));
    }

    // A student's day: sign in, the home, the catalogue (category, search), an online lesson,
    // two downloads (a file and a stream); then a start without network where the session and
    // the downloads are still there and play through the loopback server, the library, the
    // profile, and signing out. No log line of either start holds a secret.
    // The network goes and comes back while the program runs, with no network manager to tell
    // it: e-mail sign-in is refused while the default route is gone and goes through once the
    // route is back, without a restart; also when the program started without one.
    void signInFollowsTheNetworkWithoutARestart_data() {
        QTest::addColumn<bool>("startsWithRoute");
        QTest::newRow("the route goes after the start") << true;
        QTest::newRow("started without a route") << false;
    }
    void signInFollowsTheNetworkWithoutARestart() {
        QFETCH(bool, startsWithRoute);
        if (!OwnNetwork::ready())
            QSKIP(qPrintable(OwnNetwork::whyNone() + QStringLiteral(": this case needs one")));
        // Within a few seconds of the route's change, the program knows it.
        constexpr int kNoticedMs = 5000;
        QVERIFY(OwnNetwork::removeDefaultRoutes());
        const auto noRoute = qScopeGuard([]() { OwnNetwork::removeDefaultRoutes(); });
        if (startsWithRoute)
            QVERIFY(OwnNetwork::addDefaultRoute());
        auto p = startDriven();
        QVERIFY(p->connectDriver(60000, false));
        const auto keepFailure = qScopeGuard([&]() { grabOnFailure(*p); });
        QVERIFY(p->waitShown(QStringLiteral("loginView"), 60000));
        if (startsWithRoute) {
            QTRY_VERIFY_WITH_TIMEOUT(p->ask({{"op", "get"},
                                             {"singleton", "NetworkMonitor"},
                                             {"path", "isConnected"}})
                                         .value(QLatin1String("value"))
                                         .toBool(),
                                     kNoticedMs);
            QVERIFY(OwnNetwork::removeDefaultRoutes());
        }
        QTest::qWait(kNoticedMs);

        signInByEmail(*p, QStringLiteral("demo@quorvel.test"), QStringLiteral("demo1234"), true);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(p->waitShown(QStringLiteral("errorBanner"), 20000));
        QCOMPARE(p->get(QStringLiteral("errorBanner"), QStringLiteral("text")).toString(),
                 AuthTexts::offlineRefusal());
        QVERIFY(!p->isShown(QStringLiteral("mainShell")));

        QVERIFY(OwnNetwork::addDefaultRoute());
        QTest::qWait(kNoticedMs);
        QVERIFY(p->click(QStringLiteral("loginButton")));
        QVERIFY(p->waitShown(QStringLiteral("mainShell"), 30000));
        QVERIFY(p->quit());
    }

    // A link opens once for one click on it, and once for a double-click, whose second click
    // reaches the button as a click of its own: home's subscription button, then the sidebar's
    // support button.
    void aLinkOpensOncePerClick_data() {
        QTest::addColumn<QString>("op");
        QTest::newRow("one click") << "click";
        QTest::newRow("a double-click") << "doubleClick";
    }
    void aLinkOpensOncePerClick() {
        QFETCH(QString, op);
        auto p = startDriven();
        QVERIFY(p->connectDriver());
        const auto keepFailure = qScopeGuard([&]() { grabOnFailure(*p); });
        signInByEmail(*p, QStringLiteral("free@quorvel.test"), QStringLiteral("free1234"), true);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(p->waitShown(QStringLiteral("mainShell"), 30000));
        QVERIFY(p->waitShown(QStringLiteral("subscribeWhatsAppButton"), 30000));
        QVERIFY(openedUrls().isEmpty());
        // The opener answers at once; any second hand-off would follow within a second.
        QVERIFY(p->ask({{"op", op}, {"name", "subscribeWhatsAppButton"}})
                    .value(QLatin1String("ok"))
                    .toBool());
        QTRY_VERIFY_WITH_TIMEOUT(!openedUrls().isEmpty(), 20000);
        QTest::qWait(2000);
        QCOMPARE(openedUrls().size(), 1);
        const QUrl chat(openedUrls().first());
        QCOMPARE(chat.scheme(), QStringLiteral("https"));
        QVERIFY2(chat.path().size() > 1, qPrintable(chat.toString()));

        QVERIFY(p->ask({{"op", op}, {"name", "supportButton"}}).value(QLatin1String("ok")).toBool());
        QTRY_VERIFY_WITH_TIMEOUT(openedUrls().size() > 1, 20000);
        QTest::qWait(2000);
        QCOMPARE(openedUrls().size(), 2);
        QVERIFY(p->quit());
    }

    // The keyboard alone: Tab walks the sign-in screen in reading order, each control showing
    // the keyboard, Space unticks and ticks the check box and presses the button; in the shell
    // Tab reaches the sidebar first, Space opens the catalogue, and Tab and Space start a
    // lesson, whose player's controls Tab then reaches.
    void theKeyboardAloneSignsInAndStartsALesson() {
        auto p = startDriven();
        QVERIFY(p->connectDriver());
        const auto keepFailure = qScopeGuard([&]() { grabOnFailure(*p); });
        QVERIFY(p->waitShown(QStringLiteral("loginView"), 60000));
        const QStringList order{"emailField",         "passwordField",
                                "passwordVisibilityButton", "rememberMeCheckBox",
                                "forgotPasswordLink", "loginButton",
                                "googleButton",       "registerLink"};
        QVERIFY(p->tabTo(order.first(), 3));
        for (qsizetype i = 1; i <= order.size(); ++i) {
            QVERIFY(p->key(QStringLiteral("Tab")));
            bool ring = false;
            QCOMPARE(p->focused(&ring), order.at(i % order.size()));
            QVERIFY2(ring, qPrintable(order.at(i % order.size())));
        }
        QVERIFY(p->key(QStringLiteral("Backtab")));
        QCOMPARE(p->focused(), order.last());

        QVERIFY(p->tabTo(QStringLiteral("emailField"), 10));
        QVERIFY(enter(*p, QStringLiteral("emailField"), QStringLiteral("demo@quorvel.test")));
        QVERIFY(p->tabTo(QStringLiteral("passwordField"), 10));
        QVERIFY(enter(*p, QStringLiteral("passwordField"), QStringLiteral("demo1234")));
        QVERIFY(p->tabTo(QStringLiteral("rememberMeCheckBox"), 10));
        QVERIFY(p->key(QStringLiteral("Space")));
        QVERIFY(!p->get(QStringLiteral("rememberMeCheckBox"), QStringLiteral("checked")).toBool());
        QVERIFY(p->key(QStringLiteral("Space")));
        QVERIFY(p->get(QStringLiteral("rememberMeCheckBox"), QStringLiteral("checked")).toBool());
        QVERIFY(p->tabTo(QStringLiteral("loginButton"), 10));
        QVERIFY(p->key(QStringLiteral("Space")));
        QVERIFY(p->waitShown(QStringLiteral("mainShell"), 30000));

        QVERIFY(p->waitShown(QStringLiteral("studentHomeView")));
        QVERIFY(p->key(QStringLiteral("Tab")));
        bool ring = false;
        QCOMPARE(p->focused(&ring), QStringLiteral("sidebarRow0"));
        QVERIFY(ring);
        QVERIFY(p->key(QStringLiteral("Tab")));
        QCOMPARE(p->focused(), QStringLiteral("sidebarRow1"));
        QVERIFY(p->key(QStringLiteral("Space")));
        QVERIFY(p->waitShown(QStringLiteral("studentCoursesView")));
        QVERIFY(p->waitShown(QStringLiteral("lessonRow_course-limits/watchButton"), 30000));
        QVERIFY(p->tabTo(QStringLiteral("watchButton"), 20));
        QVERIFY(p->focused(&ring) == QStringLiteral("watchButton") && ring);
        QVERIFY(p->key(QStringLiteral("Space")));
        QVERIFY(p->waitShown(QStringLiteral("videoPlayerView"), 30000));
        QVERIFY(p->tabTo(QStringLiteral("playerCloseButton"), 10));
        QVERIFY(p->focused(&ring) == QStringLiteral("playerCloseButton") && ring);
        QVERIFY(p->key(QStringLiteral("Space")));
        QVERIFY(p->waitGone(QStringLiteral("videoPlayerView"), 30000));
        QVERIFY(p->quit());
    }

    void aStudentsDay() {
        const QString routes = QStringLiteral("lessonRow_course-player-routes_q");
        QByteArray log;
        {
            auto p = startDriven();
            QVERIFY(p->connectDriver());
            const auto keepFailure = qScopeGuard([&]() { grabOnFailure(*p); });
            // The sign-in screen needs no media stack.
            QVERIFY(p->waitShown(QStringLiteral("loginView"), 60000));
            QVERIFY(!p->hasLoaded("libquorvel_media.so"));
            QVERIFY(!p->hasLoaded("libgstplayback.so"));
            signInByEmail(*p, QStringLiteral("demo@quorvel.test"), QStringLiteral("demo1234"),
                          true);
            if (QTest::currentTestFailed())
                return;
            QVERIFY(p->waitShown(QStringLiteral("mainShell"), 30000));

            // Home: the banners and the welcome texts of the settings.
            QVERIFY(p->waitShown(QStringLiteral("studentHomeView")));
            QVERIFY(p->waitShown(QStringLiteral("homeCarousel")));
            QVERIFY(QTest::qWaitFor(
                [&]() { return !p->names(QStringLiteral("bannerSlot")).isEmpty(); }, 20000));
            QVERIFY(!p->get(QStringLiteral("welcomeText"), QStringLiteral("text"))
                         .toString()
                         .isEmpty());

            // The catalogue: every course of the student's category, then another category.
            QVERIFY(p->click(QStringLiteral("sidebarRow1")));
            QVERIFY(p->waitShown(QStringLiteral("studentCoursesView")));
            const QString view = QStringLiteral("studentCoursesView");
            QVERIFY(QTest::qWaitFor(
                [&]() { return p->get(view, QStringLiteral("viewModel.courseCount")).toInt() > 0; },
                20000));
            const int all = p->get(view, QStringLiteral("viewModel.filteredCount")).toInt();
            QVERIFY(all > 0);
            QVERIFY(p->click(QStringLiteral("categoryButton1")));
            QVERIFY(QTest::qWaitFor(
                [&]() {
                    return p->get(view, QStringLiteral("viewModel.filteredCount")).toInt() != all;
                },
                5000));
            QVERIFY(p->click(QStringLiteral("categoryButton0")));
            QTRY_COMPARE(p->get(view, QStringLiteral("viewModel.filteredCount")).toInt(), all);

            // Search by typing: one course is left.
            QVERIFY(enter(*p, QStringLiteral("searchField"), QStringLiteral("طرق التشغيل")));
            QTRY_COMPARE(p->get(view, QStringLiteral("viewModel.filteredCount")).toInt(), 1);
            QVERIFY(p->waitShown(QStringLiteral("courseCard_course-player-routes")));

            // The lessons that play as a web page (the hosted player, YouTube) can be watched
            // but offer no download, which would store the page.
            QVERIFY(p->waitShown(routes + QStringLiteral("0/downloadButton")));
            for (const QString& web : {routes + QStringLiteral("2"), routes + QStringLiteral("3")}) {
                QVERIFY2(p->isShown(web + QStringLiteral("/watchButton")), qPrintable(web));
                QVERIFY2(!p->isShown(web + QStringLiteral("/downloadButton")), qPrintable(web));
            }
            // Nor does the lesson without a link, which has nothing to download.
            QVERIFY(p->isShown(routes + QStringLiteral("4/watchButton")));
            QVERIFY(!p->isShown(routes + QStringLiteral("4/downloadButton")));

            // The shell has warmed the media stack by now, before any lesson was asked for.
            QTRY_VERIFY_WITH_TIMEOUT(p->hasLoaded("libquorvel_media.so") &&
                                         p->hasLoaded("libgstplayback.so") &&
                                         p->hasLoaded("libgstisomp4.so"),
                                     60000);
            // An online lesson plays in the overlay, and closes.
            QVERIFY(p->click(routes + QStringLiteral("0/watchButton")));
            QVERIFY(p->waitShown(QStringLiteral("videoPlayerView")));
            QVERIFY(p->playsPastOneSecond());
            QVERIFY(p->closePlayer());
            QVERIFY(p->waitGone(QStringLiteral("videoPlayerView")));

            // Two downloads to the end: the MP4 lesson and the HLS lesson.
            QVERIFY(p->click(routes + QStringLiteral("0/downloadButton")));
            QVERIFY(p->click(routes + QStringLiteral("1/downloadButton")));
            QVERIFY(p->waitShown(routes + QStringLiteral("0/downloadedControls"), 120000));
            QVERIFY(p->waitShown(routes + QStringLiteral("1/downloadedControls"), 120000));
            QVERIFY(p->quit());
            log += p->output() + p->errors();
        }
        QVERIFY(QFile::exists(sessionFile()));
        const QStringList problems = qmlProblems(log);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));

        auto p = startDriven({QStringLiteral("--offline")});
        QVERIFY(p->connectDriver());
        const auto keepFailure = qScopeGuard([&]() { grabOnFailure(*p); });
        // The saved session comes back without the network.
        QVERIFY(p->waitShown(QStringLiteral("mainShell"), 60000));
        QVERIFY(p->click(QStringLiteral("sidebarRow1")));
        QVERIFY(p->waitShown(QStringLiteral("studentCoursesView")));
        QVERIFY(enter(*p, QStringLiteral("searchField"), QStringLiteral("طرق التشغيل")));
        QVERIFY(p->waitShown(QStringLiteral("courseCard_course-player-routes"), 30000));
        for (const QString& lesson : {routes + QStringLiteral("0"), routes + QStringLiteral("1")}) {
            QVERIFY2(p->waitShown(lesson + QStringLiteral("/downloadedControls")),
                     qPrintable(lesson));
            QVERIFY(p->click(lesson + QStringLiteral("/offlinePlayButton")));
            QVERIFY(p->waitShown(QStringLiteral("videoPlayerView")));
            QVERIFY(p->playsPastOneSecond());
            const QString source = p->get(QStringLiteral("videoPlayerView"),
                                          QStringLiteral("viewModel.avPlayer.source"))
                                       .toString();
            // Through the loopback server, below the secret of its run.
            QVERIFY2(QRegularExpression(QStringLiteral("^http://127\\.0\\.0\\.1:8765/[0-9a-f]{32}/"))
                         .match(source)
                         .hasMatch(),
                     qPrintable(source));
            QVERIFY(p->closePlayer());
            QVERIFY(p->waitGone(QStringLiteral("videoPlayerView")));
        }
        // A lesson that is not downloaded shows the offline card.
        QVERIFY(p->set(QStringLiteral("searchField"), QStringLiteral("text"), QString()));
        QVERIFY(enter(*p, QStringLiteral("searchField"), QStringLiteral("النهايات")));
        QVERIFY(p->waitShown(QStringLiteral("lessonRow_course-limits/watchButton")));
        QVERIFY(p->click(QStringLiteral("lessonRow_course-limits/watchButton")));
        QVERIFY(p->waitShown(QStringLiteral("errorCard")));
        QVERIFY(p->click(QStringLiteral("errorCloseButton")));
        QVERIFY(p->waitGone(QStringLiteral("videoPlayerView")));

        // The library and the profile.
        QVERIFY(p->click(QStringLiteral("sidebarRow2")));
        QVERIFY(p->waitShown(QStringLiteral("studentFilesView")));
        QVERIFY(p->click(QStringLiteral("sidebarRow3")));
        QVERIFY(p->waitShown(QStringLiteral("studentProfileView")));
        QTRY_COMPARE(p->get(QStringLiteral("headerName"), QStringLiteral("text")).toString(),
                     QStringLiteral("طالب تجريبي"));

        // Signing out returns to the sign-in screen and forgets the session.
        QVERIFY(p->click(QStringLiteral("signOutButton")));
        QVERIFY(p->waitShown(QStringLiteral("signOutConfirmButton")));
        QVERIFY(p->click(QStringLiteral("signOutConfirmButton")));
        QVERIFY(p->waitShown(QStringLiteral("loginView")));
        QVERIFY(!QFile::exists(sessionFile()));
        QVERIFY(p->quit());
        log += p->output() + p->errors();
        const QStringList offlineProblems = qmlProblems(p->errors());
        QVERIFY2(offlineProblems.isEmpty(), qPrintable(offlineProblems.join(QLatin1Char('\n'))));
        checkLogHoldsNoSecret(log, secretsOfTheRun({QStringLiteral("demo1234")}));
    }

    // A download damaged on disk is not shown as ready: found before it plays (the player says
    // the copy is damaged, the row offers the download again, which continues the short file
    // with a range and then plays) and when the list is read at the next start (a stream with
    // a missing segment, a cut file); the other download of the list stays ready meanwhile.
    void aDamagedDownloadIsNotShownAsReady() {
        const QString routes = QStringLiteral("lessonRow_course-player-routes_q");
        const QString mp4Row = routes + QStringLiteral("0");
        const QString hlsRow = routes + QStringLiteral("1");
        const QString ready = QStringLiteral("جاهز للمشاهدة بدون إنترنت 💾");
        const QString downloads = m_home->appDataDir() + QStringLiteral("/downloads/");
        const QString mp4File = downloads + QStringLiteral("course-player-routes_q0/video.mp4");
        auto cutToHalf = [](const QString& path) {
            QFile f(path);
            return f.open(QIODevice::ReadWrite) && f.size() > 4096 && f.resize(f.size() / 2);
        };
        auto openTheCourse = [](DrivenProgram& p) { openThePlayerRoutesCourse(p); };
        auto offlineNote = [](DrivenProgram& p, const QString& row) {
            return p.isShown(row + QStringLiteral("/offlineNote"))
                       ? p.get(row + QStringLiteral("/offlineNote"), QStringLiteral("text")).toString()
                       : QString();
        };
        qint64 cutSize = 0;
        {
            auto p = startDriven();
            QVERIFY(p->connectDriver());
            const auto keepFailure = qScopeGuard([&]() { grabOnFailure(*p); });
            signInToThePlayerRoutesCourse(*p);
            if (QTest::currentTestFailed())
                return;
            QVERIFY(p->click(mp4Row + QStringLiteral("/downloadButton")));
            QVERIFY(p->click(hlsRow + QStringLiteral("/downloadButton")));
            QVERIFY(p->waitShown(mp4Row + QStringLiteral("/downloadedControls"), 120000));
            QVERIFY(p->waitShown(hlsRow + QStringLiteral("/downloadedControls"), 120000));
            QCOMPARE(offlineNote(*p, mp4Row), ready);
            const QByteArray whole = readFileBytes(mp4File);

            // Cut while the program runs: found when the student plays it.
            QVERIFY(cutToHalf(mp4File));
            cutSize = QFileInfo(mp4File).size();
            QVERIFY(p->click(mp4Row + QStringLiteral("/offlinePlayButton")));
            QVERIFY(p->waitShown(QStringLiteral("errorCard")));
            QCOMPARE(p->get(QStringLiteral("errorText"), QStringLiteral("text")).toString(),
                     QStringLiteral("النسخة المحملة من هذا الدرس تالفة أو ناقصة. يمكنك تحميلها "
                                    "مرة أخرى من زر «تحميل» في قائمة الدروس."));
            QVERIFY(p->click(QStringLiteral("errorCloseButton")));
            QVERIFY(p->waitGone(QStringLiteral("videoPlayerView")));
            QVERIFY(p->waitShown(mp4Row + QStringLiteral("/idleControls")));
            QVERIFY(!p->isShown(mp4Row + QStringLiteral("/downloadedControls")));
            QCOMPARE(offlineNote(*p, mp4Row), QString());
            QCOMPARE(offlineNote(*p, hlsRow), ready);

            // Offered again: the download continues after the bytes still there.
            m_standin.clearRequests();
            QVERIFY(p->click(mp4Row + QStringLiteral("/downloadButton")));
            QVERIFY(p->waitShown(mp4Row + QStringLiteral("/downloadedControls"), 120000));
            QList<QByteArray> ranges;
            for (const StandinRequest& r : m_standin.requests())
                if (r.path.endsWith(QLatin1String("player-demo.mp4")))
                    ranges << r.header("Range");
            QCOMPARE(ranges, QList<QByteArray>{"bytes=" + QByteArray::number(cutSize) + '-'});
            QCOMPARE(readFileBytes(mp4File), whole);
            QCOMPARE(offlineNote(*p, mp4Row), ready);
            QVERIFY(p->click(mp4Row + QStringLiteral("/offlinePlayButton")));
            QVERIFY(p->waitShown(QStringLiteral("videoPlayerView")));
            QVERIFY(p->playsPastOneSecond());
            QVERIFY(p->closePlayer());
            QVERIFY(p->quit());
        }

        // Damaged while the program was not running: found when the list is read. The lessons'
        // host has another address by now: the cut video continues from the new one, after the
        // bytes still there.
        const QString hlsDir = downloads + QStringLiteral("course-player-routes_q1/");
        QVERIFY(QFile::remove(hlsDir + QStringLiteral("segment_1.mp4")));
        QVERIFY(cutToHalf(mp4File));
        cutSize = QFileInfo(mp4File).size();
        moveTheStandin();
        if (QTest::currentTestFailed())
            return;
        m_standin.setMediaDir(m_mediaDir);
        auto p = startDriven();
        QVERIFY(p->connectDriver());
        const auto keepFailure = qScopeGuard([&]() { grabOnFailure(*p); });
        QVERIFY(p->waitShown(QStringLiteral("mainShell"), 60000));
        openTheCourse(*p);
        if (QTest::currentTestFailed())
            return;
        for (const QString& row : {mp4Row, hlsRow}) {
            QVERIFY2(p->waitShown(row + QStringLiteral("/idleControls")), qPrintable(row));
            QVERIFY(!p->isShown(row + QStringLiteral("/downloadedControls")));
            QCOMPARE(offlineNote(*p, row), QString());
        }
        m_standin.clearRequests();
        QVERIFY(p->click(mp4Row + QStringLiteral("/downloadButton")));
        QVERIFY(p->waitShown(mp4Row + QStringLiteral("/downloadedControls"), 120000));
        QList<QByteArray> ranges;
        for (const StandinRequest& r : m_standin.requests())
            if (r.path.endsWith(QLatin1String("player-demo.mp4"))) {
                ranges << r.header("Range");
                QVERIFY(!r.header("If-Range").isEmpty());
            }
        QCOMPARE(ranges, QList<QByteArray>{"bytes=" + QByteArray::number(cutSize) + '-'});
        QCOMPARE(readFileBytes(mp4File), readFileBytes(m_mediaDir + "/lessons/player-demo.mp4"));
        QVERIFY(p->click(hlsRow + QStringLiteral("/downloadButton")));
        QVERIFY(p->waitShown(hlsRow + QStringLiteral("/downloadedControls"), 120000));
        QVERIFY(QFileInfo::exists(hlsDir + QStringLiteral("segment_1.mp4")));
        QVERIFY(p->click(hlsRow + QStringLiteral("/offlinePlayButton")));
        QVERIFY(p->waitShown(QStringLiteral("videoPlayerView")));
        QVERIFY(p->playsPastOneSecond());
        QVERIFY(p->closePlayer());
        QVERIFY(p->quit());
        const QStringList problems = qmlProblems(p->errors());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // A download killed half-way shows paused after the restart. Meanwhile the lesson's host
    // moved: a resume asks the new address for the rest (the kept bytes, guarded by
    // If-Range); when that fails the row says why, and Download then finishes the same file.
    void aKilledDownloadResumesFromTheLessonsNewAddress() {
        const QString row = QStringLiteral("lessonRow_course-player-routes_q0");
        const QString downloads = m_home->appDataDir() + QStringLiteral("/downloads/");
        const QString part = downloads + QStringLiteral("course-player-routes_q0/video.mp4.part");
        const QString source = m_mediaDir + QStringLiteral("/lessons/player-demo.mp4");
        auto savedProgress = [&]() {
            const QJsonArray list = QJsonDocument::fromJson(
                                        readFileBytes(downloads + "download_tasks.json"))
                                        .array();
            for (const QJsonValue& t : list)
                if (t[QLatin1String("id")] == QLatin1String("course-player-routes_q0"))
                    return t[QLatin1String("progress")].toDouble();
            return 0.0;
        };
        {
            // Slow enough to be caught half-way.
            m_standin.setMediaFault(QStringLiteral("player-demo.mp4"),
                                    StandinMediaFault{0, -1, -1, 40000, -1});
            auto p = startDriven();
            QVERIFY(p->connectDriver());
            const auto keepFailure = qScopeGuard([&]() { grabOnFailure(*p); });
            signInToThePlayerRoutesCourse(*p);
            if (QTest::currentTestFailed())
                return;
            QVERIFY(p->click(row + QStringLiteral("/downloadButton")));
            QVERIFY(QTest::qWaitFor([&]() { return savedProgress() >= 0.2; }, 60000));
            QVERIFY(p->isShown(row + QStringLiteral("/pauseButton")));
            QVERIFY(p->killNow());
        }
        const qint64 kept = QFileInfo(part).size();
        QVERIFY(kept > 0 && kept < QFileInfo(source).size());
        const int percent = int(std::floor(savedProgress() * 100 + 1e-9));

        moveTheStandin();
        if (QTest::currentTestFailed())
            return;
        m_standin.setMediaDir(m_mediaDir);
        m_standin.clearMediaFaults();
        m_standin.setMediaFault(QStringLiteral("player-demo.mp4"),
                                StandinMediaFault{503, -1, -1, 0, 1});
        auto p = startDriven();
        QVERIFY(p->connectDriver());
        const auto keepFailure = qScopeGuard([&]() { grabOnFailure(*p); });
        QVERIFY(p->waitShown(QStringLiteral("mainShell"), 60000));
        openThePlayerRoutesCourse(*p);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(p->waitShown(row + QStringLiteral("/resumeButton")));
        QCOMPARE(p->get(row + QStringLiteral("/progressText"), QStringLiteral("text")).toString(),
                 QStringLiteral("موقوف (%1%)").arg(percent));
        QVERIFY(!p->isShown(row + QStringLiteral("/failureNote")));

        m_standin.clearRequests();
        QVERIFY(p->click(row + QStringLiteral("/resumeButton")));
        QVERIFY(p->waitShown(row + QStringLiteral("/failureNote")));
        QCOMPARE(p->get(row + QStringLiteral("/failureNote"), QStringLiteral("text")).toString(),
                 QStringLiteral("خطأ السيرفر (503)"));
        QVERIFY(p->isShown(row + QStringLiteral("/idleControls")));
        auto mediaRequests = [&]() {
            QList<StandinRequest> out;
            for (const StandinRequest& r : m_standin.requests())
                if (r.path.endsWith(QLatin1String("player-demo.mp4")))
                    out << r;
            return out;
        };
        QList<StandinRequest> asked = mediaRequests();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].header("Range"), "bytes=" + QByteArray::number(kept) + '-');
        QVERIFY(!asked[0].header("If-Range").isEmpty());

        m_standin.clearRequests();
        QVERIFY(p->click(row + QStringLiteral("/downloadButton")));
        QVERIFY(p->waitShown(row + QStringLiteral("/downloadedControls"), 120000));
        QVERIFY(!p->isShown(row + QStringLiteral("/failureNote")));
        asked = mediaRequests();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].header("Range"), "bytes=" + QByteArray::number(kept) + '-');
        QCOMPARE(readFileBytes(downloads + QStringLiteral("course-player-routes_q0/video.mp4")),
                 readFileBytes(source));
        QVERIFY(p->quit());
        const QStringList problems = qmlProblems(p->errors());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // A download killed half-way whose link now answers with a web page (the lesson moved to a
    // hosted player): the resume stores nothing as the lesson, the row says why instead of
    // calling the page ready to watch offline, and the bytes kept stay as they were.
    void aResumeThatFindsAPageKeepsWhatWasStored() {
        const QString row = QStringLiteral("lessonRow_course-player-routes_q0");
        const QString folder =
            m_home->appDataDir() + QStringLiteral("/downloads/course-player-routes_q0/");
        m_standin.clearFaults();
        m_standin.clearMediaFaults();
        const auto clearFaults = qScopeGuard([&]() {
            m_standin.clearFaults();
            m_standin.clearMediaFaults();
        });
        {
            // Slow enough to be caught half-way.
            m_standin.setMediaFault(QStringLiteral("player-demo.mp4"),
                                    StandinMediaFault{0, -1, -1, 40000, -1});
            auto p = startDriven();
            QVERIFY(p->connectDriver());
            const auto keepFailure = qScopeGuard([&]() { grabOnFailure(*p); });
            signInToThePlayerRoutesCourse(*p);
            if (QTest::currentTestFailed())
                return;
            QVERIFY(p->click(row + QStringLiteral("/downloadButton")));
            QVERIFY(QTest::qWaitFor(
                [&]() { return QFileInfo(folder + QStringLiteral("video.mp4.part")).size() > 300000; },
                60000));
            QVERIFY(p->isShown(row + QStringLiteral("/pauseButton")));
            QVERIFY(p->killNow());
        }
        const QByteArray kept = readFileBytes(folder + QStringLiteral("video.mp4.part"));
        QVERIFY(!kept.isEmpty());

        m_standin.clearMediaFaults();
        StandinFault page;
        page.status = 200;
        page.contentType = "text/html; charset=utf-8";
        page.body = "<!DOCTYPE html>\n<html lang=\"ar\"><head><meta charset=\"utf-8\"></head><body>" +
                    QByteArray(60000, ' ') + "</body></html>\n";
        m_standin.setFault(QStringLiteral("player-demo.mp4"), page);
        auto p = startDriven();
        QVERIFY(p->connectDriver());
        const auto keepFailure = qScopeGuard([&]() { grabOnFailure(*p); });
        QVERIFY(p->waitShown(QStringLiteral("mainShell"), 60000));
        openThePlayerRoutesCourse(*p);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(p->waitShown(row + QStringLiteral("/resumeButton")));
        QVERIFY(p->click(row + QStringLiteral("/resumeButton")));
        QVERIFY(p->waitShown(row + QStringLiteral("/idleControls"), 60000));
        QVERIFY(p->waitShown(row + QStringLiteral("/failureNote")));
        QCOMPARE(p->get(row + QStringLiteral("/failureNote"), QStringLiteral("text")).toString(),
                 kNotMediaText);
        QVERIFY(!p->isShown(row + QStringLiteral("/downloadedControls")));
        QVERIFY(!p->isShown(row + QStringLiteral("/offlineNote")));
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("video.mp4")));
        QCOMPARE(readFileBytes(folder + QStringLiteral("video.mp4.part")), kept);
        QVERIFY(p->quit());
        const QStringList problems = qmlProblems(p->errors());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // A paid lesson downloaded by a subscribed student stays his on a shared computer: for a
    // student without subscription who signs in next, the lesson is locked and not downloaded
    // (no offline play) and it does not play; its owner finds it downloaded when he is back.
    void aDownloadBelongsToTheStudentWhoMadeIt() {
        const QString card = QStringLiteral("courseCard_course-review");
        const QString row = QStringLiteral("lessonRow_course-review");
        auto p = startDriven();
        QVERIFY(p->connectDriver());
        const auto keepFailure = qScopeGuard([&]() { grabOnFailure(*p); });
        auto signIn = [&](const QString& email, const QString& password) {
            QVERIFY(p->waitShown(QStringLiteral("loginView"), 60000));
            QVERIFY(p->set(QStringLiteral("emailField"), QStringLiteral("text"), QString()));
            QVERIFY(p->set(QStringLiteral("passwordField"), QStringLiteral("text"), QString()));
            signInByEmail(*p, email, password, false);
            QVERIFY(p->waitShown(QStringLiteral("mainShell"), 30000));
        };
        auto openTheCourse = [&]() {
            QVERIFY(p->click(QStringLiteral("sidebarRow1")));
            QVERIFY(p->waitShown(QStringLiteral("studentCoursesView")));
            QVERIFY(p->click(QStringLiteral("categoryButton0")));
            QVERIFY(p->set(QStringLiteral("searchField"), QStringLiteral("text"), QString()));
            QVERIFY(enter(*p, QStringLiteral("searchField"), QStringLiteral("مراجعة شاملة")));
            QVERIFY(p->waitShown(card, 30000));
        };
        auto signOut = [&]() {
            QVERIFY(p->click(QStringLiteral("signOutButton")));
            QVERIFY(p->waitShown(QStringLiteral("signOutConfirmButton")));
            QVERIFY(p->click(QStringLiteral("signOutConfirmButton")));
            QVERIFY(p->waitShown(QStringLiteral("loginView")));
            // The shell goes at once; only a picture of it fades out over the sign-in screen.
            QVERIFY(p->waitGone(QStringLiteral("mainShell")));
        };
#define STEP(call)                                                                                 \
    call;                                                                                          \
    if (QTest::currentTestFailed())                                                                \
        return;

        STEP(signIn(QStringLiteral("demo@quorvel.test"), QStringLiteral("demo1234")));
        STEP(openTheCourse());
        QVERIFY(p->waitShown(row + QStringLiteral("/downloadButton")));
        QCOMPARE(p->get(row + QStringLiteral("/downloadButton"), QStringLiteral("text")).toString(),
                 QStringLiteral("تحميل"));
        QVERIFY(p->click(row + QStringLiteral("/downloadButton")));
        QVERIFY(p->waitShown(row + QStringLiteral("/downloadedControls"), 120000));
        STEP(signOut());

        STEP(signIn(QStringLiteral("free@quorvel.test"), QStringLiteral("free1234")));
        STEP(openTheCourse());
        QVERIFY(p->waitShown(row + QStringLiteral("/idleControls")));
        QVERIFY(!p->isShown(row + QStringLiteral("/downloadedControls")));
        QVERIFY(!p->isShown(row + QStringLiteral("/offlinePlayButton")));
        QVERIFY(!p->isShown(row + QStringLiteral("/offlineNote")));
        QCOMPARE(p->get(row + QStringLiteral("/watchButton"), QStringLiteral("text")).toString(),
                 QStringLiteral("للمشتركين"));
        QCOMPARE(p->get(row + QStringLiteral("/downloadButton"), QStringLiteral("text")).toString(),
                 QStringLiteral("مغلق"));
        QCOMPARE(
            p->get(row + QStringLiteral("/accessBadgeText"), QStringLiteral("text")).toString(),
            QStringLiteral("🔒 للمشتركين"));
        // Watching raises the subscribe alert; no player opens.
        QVERIFY(p->click(row + QStringLiteral("/watchButton")));
        QVERIFY(p->waitShown(QStringLiteral("alertTitle")));
        QVERIFY(!p->isShown(QStringLiteral("videoPlayerView")));
        QVERIFY(p->click(QStringLiteral("alertCancelButton")));
        QVERIFY(p->waitGone(QStringLiteral("alertTitle")));
        QVERIFY(!p->isShown(QStringLiteral("videoPlayerView")));
        STEP(signOut());

        STEP(signIn(QStringLiteral("demo@quorvel.test"), QStringLiteral("demo1234")));
        STEP(openTheCourse());
        QVERIFY(p->waitShown(row + QStringLiteral("/downloadedControls")));
        QVERIFY(p->isShown(row + QStringLiteral("/offlinePlayButton")));
#undef STEP
        QVERIFY(p->quit());
        const QStringList problems = qmlProblems(p->errors());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }
};

int main(int argc, char** argv) {
    // The whole test, stand-in and programs, in a network namespace of its own: loopback and
    // a veth pair without a default route until a case gives it one.
    OwnNetwork::enter();
    QCoreApplication app(argc, argv);
    TestProgram test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_program.moc"
