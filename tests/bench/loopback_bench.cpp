// Serves a folder with the loopback media server until it is terminated, for the benchmark
// that compares it with another HTTP server: quorvel-loopback-bench <root> <port>. Prints
// "serving <base URL>" once it listens: every path it serves starts with that URL's path.
#include "services/LocalHTTPServer.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {
int g_quitPipe[2] = {-1, -1};
void onSignal(int) {
    const char c = 'q';
    [[maybe_unused]] const ssize_t n = ::write(g_quitPipe[1], &c, 1);
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: quorvel-loopback-bench <root> <port>\n");
        return 2;
    }
    auto server = LocalHTTPServer::create(args.at(1), quint16(args.at(2).toUInt()));
    server->start();
    if (!server->isRunning())
        return 1;
    std::printf("serving %s\n", server->baseUrl().toString().toUtf8().constData());
    std::fflush(stdout);

    if (::pipe(g_quitPipe) != 0)
        return 1;
    QSocketNotifier quit(g_quitPipe[0], QSocketNotifier::Read);
    QObject::connect(&quit, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    return app.exec();
}
