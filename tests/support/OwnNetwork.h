#pragma once

#include <QProcess>
#include <QString>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sched.h>

// A network namespace of the test's own, in which a veth pair (q0, q1), both ends inside,
// can carry a default route that the test withdraws and gives back. Nothing sent to the
// route's gateway leaves the namespace.
namespace OwnNetwork {

inline const char* defaultRouteCommand() { return "ip route add default via 10.213.0.2 dev q0"; }

inline QString& whyNone() {
    static QString why;
    return why;
}

// Called first in main(), while the process has one thread, so that all of it moves: loopback
// up, the pair up, no default route. Where that is not permitted the process stays where it
// was and whyNone() says why.
inline void enter() {
    if (unshare(CLONE_NEWNET) != 0) {
        whyNone() = QStringLiteral("no network namespace of its own (unshare: %1)")
                        .arg(QString::fromLocal8Bit(strerror(errno)));
        return;
    }
    const int built = std::system("ip link set lo up && ip link add q0 type veth peer name q1 &&"
                                  " ip addr add 10.213.0.1/24 dev q0 &&"
                                  " ip link set q0 up && ip link set q1 up");
    if (built != 0)
        whyNone() = QStringLiteral("the veth pair could not be made (ip exited %1)").arg(built);
}

inline bool ready() { return whyNone().isEmpty(); }

// Runs a shell command in the namespace; true when it succeeded. An empty one does nothing.
inline bool run(const QString& command) {
    if (command.isEmpty())
        return true;
    QProcess sh;
    sh.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
    return sh.waitForFinished(10000) && sh.exitStatus() == QProcess::NormalExit &&
           sh.exitCode() == 0;
}

inline bool removeDefaultRoutes() {
    return run(QStringLiteral("ip route flush table main default &&"
                              " ip -6 route flush table main default"));
}
inline bool addDefaultRoute() { return run(QString::fromLatin1(defaultRouteCommand())); }

} // namespace OwnNetwork
