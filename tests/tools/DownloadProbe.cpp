// quorvel-download-probe --id ID --url URL [--resume] [--title TEXT] [--stall-ms N]
// With --resume an existing task of the id is resumed; otherwise the link is started.
// Runs the download service headless against the current data location ($XDG_DATA_HOME) until
// the task ends, then prints "completed <bytes>" or "failed <message>", the wall time as
// "elapsed-ms <n>" and the growth of resident memory over the run as "rss-growth-kib <n>".
// Exit code 0 when completed, 1 when failed, 2 on bad arguments. Used by the kill test and
// the download bench.
#include "services/VideoDownloadService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <cstdio>

namespace {

qint64 statusKib(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').first().toLongLong();
    return -1;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption idOption(QStringLiteral("id"), QStringLiteral("Lesson id."),
                                      QStringLiteral("id"));
    const QCommandLineOption urlOption(QStringLiteral("url"), QStringLiteral("Link to fetch."),
                                       QStringLiteral("url"));
    const QCommandLineOption titleOption(QStringLiteral("title"), QStringLiteral("Title."),
                                         QStringLiteral("text"), QStringLiteral("probe"));
    const QCommandLineOption resumeOption(QStringLiteral("resume"),
                                          QStringLiteral("Resume the task of the id."));
    const QCommandLineOption stallOption(QStringLiteral("stall-ms"),
                                         QStringLiteral("Stall time-out."), QStringLiteral("ms"));
    parser.addOptions({idOption, urlOption, titleOption, resumeOption, stallOption});
    parser.process(app);
    const QString id = parser.value(idOption);
    if (id.isEmpty() || !parser.isSet(urlOption)) {
        std::fprintf(stderr, "usage: --id ID --url URL [--resume]\n");
        return 2;
    }

    VideoDownloadService& service = VideoDownloadService::shared();
    if (parser.isSet(stallOption))
        service.setStallTimeoutForTesting(parser.value(stallOption).toInt());
    const qint64 rssBefore = statusKib("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    int code = -1;
    auto check = [&] {
        const auto task = service.task(id);
        if (!task || code >= 0 || service.isTransferRunning(id))
            return;
        if (task->status == DownloadStatus::completed) {
            std::printf("completed %lld\n", static_cast<long long>(task->totalBytes));
            code = 0;
        } else if (task->status == DownloadStatus::failed) {
            std::printf("failed %s\n", qPrintable(task->errorMessage.value_or(QString())));
            code = 1;
        } else {
            return;
        }
        std::printf("elapsed-ms %lld\n", static_cast<long long>(clock.elapsed()));
        std::printf("rss-growth-kib %lld\n",
                    static_cast<long long>(statusKib("VmHWM:") - rssBefore));
        std::fflush(stdout);
        QTimer::singleShot(0, &app, [&] { QCoreApplication::exit(code); });
    };
    QObject::connect(&service, &VideoDownloadService::tasksChanged, &app, check);
    if (parser.isSet(resumeOption) && service.task(id))
        service.resumeDownload(id);
    else
        service.startDownload(id, parser.value(titleOption), parser.value(urlOption));
    check();
    return QCoreApplication::exec();
}
