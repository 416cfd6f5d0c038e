// quorvel-loopback-serve ROOT
// The loopback media server alone in a process of its own: a bare QGuiApplication, SIGPIPE at
// its default action (nothing loaded that would ignore it), and the server that the program's
// player starts, over ROOT on a port the system picks. Prints "listening <port> /<secret>" once
// it listens and quits with exit code 0 when its standard input closes. A signal that ends it
// shows in its exit status. Used by the loopback server's hang-up test.
#include "services/LocalHTTPServer.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <unistd.h>

int main(int argc, char* argv[]) {
    std::signal(SIGPIPE, SIG_DFL);
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: quorvel-loopback-serve ROOT\n");
        return 2;
    }
    const auto server = LocalHTTPServer::create(args.at(1), 0);
    server->start();
    if (!server->isRunning())
        return 1;
    std::printf("listening %u %s\n", unsigned(server->port()),
                server->baseUrl().path(QUrl::FullyEncoded).toUtf8().constData());
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&input] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    return QGuiApplication::exec();
}
