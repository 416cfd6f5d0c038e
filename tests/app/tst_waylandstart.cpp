// The program under a Wayland compositor of the test's own (sway on its headless backend,
// drawing in memory): the student has the window on another workspace and starts the program
// again from a launcher, which gives the start the compositor's activation token. The second
// start ends, and the compositor, which brings a window forward only for a token it gave,
// shows the running program's window with the keyboard.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/types.h>
#include <unistd.h>

namespace {

// True when `name` is found on the search path, used to skip the test rather than fail it.
bool hasProgram(const char* name) {
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

// Does nothing for a process that is not running; otherwise asks it to end, waits up to 10 s, then
// kills it and waits up to 5 s more.
void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// The window of `pid` in a tree of sway's, with the workspace it lies on.
QJsonObject windowOf(const QJsonObject& node, qint64 pid, QString* workspace) {
    // Depth-first search: a workspace node records its name on the way down, so when the node
    // whose pid matches is reached, `workspace` holds the nearest workspace above it, e.g. root,
    // output, workspace "3", window gives "3"; returns an empty object when no node matches.
    if (node.value(QLatin1String("type")).toString() == QLatin1String("workspace"))
        *workspace = node.value(QLatin1String("name")).toString();
    if (node.value(QLatin1String("pid")).toInteger() == pid)
        return node;
    // Tiled and floating windows lie in separate lists, so both are searched.
    for (const char* list : {"nodes", "floating_nodes"}) {
        for (const QJsonValue& child : node.value(QLatin1String(list)).toArray()) {
            // Each child works on a copy, so a workspace name met in a branch without the window
            // never leaks back to the caller; it is written back only on a find.
            QString inner = *workspace;
            const QJsonObject found = windowOf(child.toObject(), pid, &inner);
            if (!found.isEmpty()) {
                *workspace = inner;
                return found;
            }
        }
    }
    return {};
}

} // namespace

class TestWaylandStart : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The compositor's folder: as root the compositor runs as another user (it refuses to run
    // as root), who must reach its configuration and runtime folder.
    QTemporaryDir m_compositorDir;
    QProcess m_sway;
    QString m_display; // the compositor's socket, by its full path
    // Path of sway's IPC socket, found in the compositor's runtime folder and handed to swaymsg as
    // SWAYSOCK.
    QString m_ipc;

    // Runs swaymsg with -r for raw JSON and returns the array or object it prints; on a timeout or
    // unparsable output the caller gets an undefined value or an empty object, so its lookups
    // simply find nothing.
    QJsonValue ask(const QStringList& arguments) {
        QProcess swaymsg;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SWAYSOCK"), m_ipc);
        swaymsg.setProcessEnvironment(env);
        swaymsg.start(QStringLiteral("swaymsg"), QStringList{QStringLiteral("-r")} + arguments);
        if (!swaymsg.waitForFinished(10000))
            return {};
        const QJsonDocument answer = QJsonDocument::fromJson(swaymsg.readAllStandardOutput());
        return answer.isArray() ? QJsonValue(answer.array()) : QJsonValue(answer.object());
    }

    // Name of the workspace sway marks focused, or empty while sway does not answer.
    QString focusedWorkspace() {
        for (const QJsonValue& w :
             ask({QStringLiteral("-t"), QStringLiteral("get_workspaces")}).toArray())
            if (w.toObject().value(QLatin1String("focused")).toBool())
                return w.toObject().value(QLatin1String("name")).toString();
        return {};
    }

    QJsonObject window(qint64 pid, QString* workspace) {
        return windowOf(ask({QStringLiteral("-t"), QStringLiteral("get_tree")}).toObject(), pid,
                        workspace);
    }

    // DISPLAY is removed so Qt cannot fall back to X, and both activation variables are removed so
    // a start carries a token only when the caller inserts one; the same `home` gives both starts
    // the same runtime folder, where the first one's socket lies.
    QProcessEnvironment programEnvironment(const QString& home) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
        env.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_display);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
        env.insert(QStringLiteral("QUORVEL_CONFIG"), home + QStringLiteral("/config.json"));
        env.insert(QStringLiteral("QT_QUICK_CONTROLS_STYLE"), QStringLiteral("Basic"));
        return env;
    }

private slots:
    // Each skip leaves the Wayland start unchecked rather than failing, so machines without sway,
    // Qt's Wayland plugin or, as root, setpriv still pass; the temporary folders are verified
    // first because both are used before any skip.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_compositorDir.isValid());
        if (!hasProgram("sway") || !hasProgram("swaymsg"))
            QSKIP("sway is not installed: the Wayland start is not checked");
        if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                           QStringLiteral("/platforms/libqwayland-generic.so")))
            QSKIP("Qt's Wayland platform is not installed: the Wayland start is not checked");
        // sway refuses to run as root, so the compositor is started under kNobody and its folders
        // must be reachable by that user.
        const bool asRoot = geteuid() == 0;
        if (asRoot && !hasProgram("setpriv"))
            QSKIP("sway refuses to run as root, and setpriv is not installed to run it as "
                  "another user");
        constexpr uid_t kNobody = 65534;
        // Other users may enter and read the compositor folder, so kNobody can reach sway.conf
        // inside it.
        QFile::setPermissions(m_compositorDir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                          QFile::ExeOwner | QFile::ReadOther |
                                                          QFile::ExeOther);
        const QString runtime = m_compositorDir.filePath(QStringLiteral("run"));
        QVERIFY(QDir().mkpath(runtime));
        // The runtime folder stays owner-only; as root it is handed to kNobody so the compositor
        // owns it.
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (asRoot)
            QVERIFY(::chown(QFile::encodeName(runtime).constData(), kNobody, kNobody) == 0);
        const QString config = m_compositorDir.filePath(QStringLiteral("sway.conf"));
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A compositor that brings a window forward for a valid token, and only then.
        file.write("output HEADLESS-1 resolution 1440x900\n"
                   "focus_on_window_activation focus\n"
                   "xwayland disable\n");
        file.close();
        QFile::setPermissions(config, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("SWAYSOCK"));
        env.insert(QStringLiteral("HOME"), m_compositorDir.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        // Headless backend, software renderer and no input devices: the compositor needs neither a
        // GPU nor a seat.
        env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
        m_sway.setProcessEnvironment(env);
        m_sway.setStandardOutputFile(QProcess::nullDevice());
        m_sway.setStandardErrorFile(m_dir.filePath(QStringLiteral("sway.log")));
        // setpriv switches real and effective user and group to kNobody and drops supplementary
        // groups before running sway.
        if (asRoot)
            m_sway.start(QStringLiteral("setpriv"),
                         {QStringLiteral("--reuid=%1").arg(kNobody),
                          QStringLiteral("--regid=%1").arg(kNobody),
                          QStringLiteral("--clear-groups"), QStringLiteral("sway"),
                          QStringLiteral("-c"), config});
        else
            m_sway.start(QStringLiteral("sway"), {QStringLiteral("-c"), config});
        // Each round records the display and IPC socket paths it finds; the wait also ends if sway
        // exits, so its state is checked again afterwards.
        const bool up = QTest::qWaitFor(
            [&]() {
                const QDir dir(runtime);
                const QStringList displays =
                    dir.entryList({QStringLiteral("wayland-*")}, QDir::System);
                const QStringList ipc =
                    dir.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
                // The display socket comes with a ".lock" file of the same stem, which is skipped.
                for (const QString& d : displays)
                    if (!d.endsWith(QLatin1String(".lock")))
                        m_display = dir.filePath(d);
                if (!ipc.isEmpty())
                    m_ipc = dir.filePath(ipc.first());
                return (!m_display.isEmpty() && !m_ipc.isEmpty()) ||
                       m_sway.state() == QProcess::NotRunning;
            },
            30000);
        // sway failing to start is treated as an environment limit: the test is skipped, quoting
        // the last 600 bytes of its log.
        if (!up || m_sway.state() == QProcess::NotRunning) {
            QFile log(m_dir.filePath(QStringLiteral("sway.log")));
            log.open(QIODevice::ReadOnly);
            QSKIP(qPrintable(QStringLiteral("sway cannot run here: ") +
                             QString::fromUtf8(log.readAll().right(600))));
        }
        // The sockets can appear before sway answers over IPC; a focused workspace shows it does.
        QTRY_VERIFY_WITH_TIMEOUT(!focusedWorkspace().isEmpty(), 20000);
    }
    void cleanupTestCase() { stop(m_sway); }

    // Both starts share one home, so the second finds the first through its socket.
    void aSecondStartBringsTheWindowForwardWithTheLaunchersToken() {
        const QString home = m_dir.filePath(QStringLiteral("home"));
        for (const char* folder : {"data", "config", "run"})
            QVERIFY(QDir().mkpath(home + QLatin1Char('/') + QLatin1String(folder)));
        QFile::setPermissions(home + QStringLiteral("/run"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile config(home + QStringLiteral("/config.json"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        // Every service URL points at this one local address, so no real service is contacted.
        const QByteArray nowhere = "http://127.0.0.1:9";
        config.write("{\"apiKey\":\"wayland-test\",\"projectId\":\"wayland-test\","
                     "\"authBaseUrl\":\"" +
                     nowhere + "\",\"secureTokenBaseUrl\":\"" + nowhere +
                     "\",\"firestoreBaseUrl\":\"" + nowhere + "\",\"googleAuthBaseUrl\":\"" +
                     nowhere + "\",\"googleTokenBaseUrl\":\"" + nowhere + "\"}");
        config.close();

        QProcess first;
        first.setProcessEnvironment(programEnvironment(home));
        first.setStandardOutputFile(home + QStringLiteral("/first.out"));
        first.setStandardErrorFile(home + QStringLiteral("/first.err"));
        first.start(QStringLiteral(QUORVEL_APP_EXE));
        // Stops the first start on every exit from the test, including a failed check.
        const auto end = qScopeGuard([&]() { stop(first); });
        QString workspace;
        // `workspace` is filled in by the lookup, so after the wait it names where the first
        // window lies.
        QVERIFY2(QTest::qWaitFor(
                     [&]() {
                         return !window(first.processId(), &workspace).isEmpty() ||
                                first.state() == QProcess::NotRunning;
                     },
                     120000),
                 "the program's window did not come up");
        QVERIFY(first.state() == QProcess::Running);
        // The first start's socket in the shared runtime folder, named with the user id; waiting
        // for it means the second start can reach the first.
        const QString socket = home + QStringLiteral("/run/quorvel-%1").arg(getuid());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket), 30000);

        // The student goes to another workspace: the window is out of sight.
        const QString other =
            workspace == QLatin1String("9") ? QStringLiteral("8") : QStringLiteral("9");
        ask({QStringLiteral("workspace"), other});
        QTRY_COMPARE_WITH_TIMEOUT(focusedWorkspace(), other, 20000);

        QProcess launcher;
        QProcessEnvironment launcherEnv = QProcessEnvironment::systemEnvironment();
        launcherEnv.insert(QStringLiteral("WAYLAND_DISPLAY"), m_display);
        launcher.setProcessEnvironment(launcherEnv);
        // The helper asks the compositor for an activation token over WAYLAND_DISPLAY and prints
        // it, as a launcher would get one.
        launcher.start(QStringLiteral(QUORVEL_ACTIVATION_TOKEN_EXE));
        QVERIFY(launcher.waitForFinished(20000));
        QCOMPARE(launcher.exitCode(), 0);
        const QString token = QString::fromLatin1(launcher.readAllStandardOutput().trimmed());
        QVERIFY(!token.isEmpty());

        QProcess second;
        QProcessEnvironment secondEnv = programEnvironment(home);
        // Only the second start carries the token, which the compositor needs before it brings a
        // window forward.
        secondEnv.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), token);
        second.setProcessEnvironment(secondEnv);
        second.start(QStringLiteral(QUORVEL_APP_EXE));
        // The second start must end by itself, normally and with code 0, having handed over to the
        // first.
        QVERIFY(second.waitForFinished(60000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);

        // Focus returning to the window's workspace shows the compositor honoured the token.
        QTRY_COMPARE_WITH_TIMEOUT(focusedWorkspace(), workspace, 20000);
        // The lookup refreshes `workspace` while checking that the first window itself holds the
        // keyboard.
        QTRY_VERIFY_WITH_TIMEOUT(
            window(first.processId(), &workspace).value(QLatin1String("focused")).toBool(), 20000);
        // The hand-off must leave the first program running.
        QCOMPARE(first.state(), QProcess::Running);
    }
};

// The test process needs no GUI of its own; the program and compositor run as separate processes.
QTEST_GUILESS_MAIN(TestWaylandStart)
#include "tst_waylandstart.moc"
