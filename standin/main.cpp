// quorvel-standin --seed FILE [--port N] [--media DIR] [--write-config FILE] [--verbose]
// Serves the hosted services' REST shapes on 127.0.0.1 until SIGTERM or SIGINT (exit 0).
#include "StandinServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Both ends of the socket pair: the signal handler writes to [1], and the notifier in the event
// loop reads [0]. Both stay -1 until socketpair succeeds.
int signalPipe[2] = {-1, -1};

// Only async-signal-safe work here: the event loop reads the byte and quits.
void onSignal(int) {
    // Each signal writes one byte. The write result is ignored because nothing else in a handler
    // could act on it.
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorvel-standin"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Local stand-in of the hosted services, seeded from a JSON file."));
    parser.addHelpOption();
    const QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("Seed JSON file."),
                                        QStringLiteral("file"));
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port on 127.0.0.1 (0: any free one)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption mediaOption(QStringLiteral("media"),
                                         QStringLiteral("Folder served under /media/."),
                                         QStringLiteral("dir"));
    const QCommandLineOption configOption(
        QStringLiteral("write-config"),
        QStringLiteral("Write a client configuration that points at this server."),
        QStringLiteral("file"));
    const QCommandLineOption verboseOption(QStringLiteral("verbose"),
                                           QStringLiteral("One line per request on stderr."));
    parser.addOptions({seedOption, portOption, mediaOption, configOption, verboseOption});
    parser.process(app);

    // Usage, port and seed problems exit with 2; failures of the socket pair, listening or writing
    // the config exit with 1.
    if (!parser.isSet(seedOption)) {
        std::fprintf(stderr, "quorvel-standin: --seed FILE is required\n");
        return 2;
    }
    bool portOk = false;
    // toUInt rejects signs and non-digits, so together with the range test only 0 to 65535 passes.
    // For example "-1" and "70000" are both refused.
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "quorvel-standin: invalid --port\n");
        return 2;
    }

    StandinServer server;
    QString error;
    if (!server.loadSeedFile(parser.value(seedOption), &error)) {
        std::fprintf(stderr, "quorvel-standin: %s\n", qPrintable(error));
        return 2;
    }
    if (parser.isSet(mediaOption))
        server.setMediaDir(parser.value(mediaOption));
    server.setVerbose(parser.isSet(verboseOption));

    // The handlers are installed only after the pair exists, so onSignal never writes to
    // descriptor -1.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        std::perror("quorvel-standin: socketpair");
        return 1;
    }
    // The notifier turns the handler's byte into ordinary event-loop work. The lambda drains that
    // one byte and then calls quit, which is not async-signal-safe and so cannot run in the
    // handler.
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // With SA_RESTART, system calls interrupted by the signal resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    if (!server.listen(quint16(port))) {
        std::fprintf(stderr, "quorvel-standin: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    // The config is written only after listen has succeeded. QSaveFile writes to a temporary file
    // and replaces the target on commit, so a failed write leaves any earlier file intact.
    if (parser.isSet(configOption)) {
        QSaveFile config(parser.value(configOption));
        if (!config.open(QIODevice::WriteOnly) ||
            config.write(QJsonDocument(server.clientConfig()).toJson()) < 0 || !config.commit()) {
            std::fprintf(stderr, "quorvel-standin: cannot write %s\n",
                         qPrintable(parser.value(configOption)));
            return 1;
        }
    }
    // The flush makes the line appear at once even when stdout is a pipe and so fully buffered,
    // for a process that waits on it.
    std::printf("listening on %s\n", qPrintable(server.baseUrl()));
    std::fflush(stdout);

    // exec returns once quit has run from the notifier, and the server is closed before the exit
    // code is returned.
    const int code = QCoreApplication::exec();
    server.close();
    return code;
}
