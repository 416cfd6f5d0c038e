/*
 * Shows a notice window while a second start waits for the running program to answer a hand-off it
 * has already accepted, and turns the result into this process's exit. run takes the open
 * connection and runs a small application whose socket notifier reads the answer as it arrives. It
 * closes the connection once the loop ends. When the running program vanished without answering,
 * the process replaces itself with a fresh run of the same executable and arguments.
 */
#include "app/HandOffNotice.h"

#include "app/SingleInstance.h"
#include "platform/AppIdentity.h"
#include "platform/AppPaths.h"
#include "platform/Log.h"
#include "platform/RenderSetup.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <unistd.h>
#include <vector>

namespace {

void logNotice(const QString& message) {
    Log::line(QStringLiteral("⏳"), QStringLiteral("SingleInstance"), message);
}

enum class End { answered, dismissed, runningProgramGone };

End waitWithNotice(int& argc, char** argv, int connection) {
    QGuiApplication app(argc, argv);
    RenderSetup::configure();
    QGuiApplication::setApplicationName(AppPaths::folderName());
    QGuiApplication::setDesktopFileName(AppIdentity::applicationId());
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);

    // Stays dismissed unless an answer arrives, so leaving the loop through the notice's dismissed
    // signal yields exit code 1.
    End end = End::dismissed;
    QByteArray received;
    QSocketNotifier notifier(connection, QSocketNotifier::Read);
    const auto readAnswer = [&] {
        switch (SingleInstance::readAnswer(connection, &received)) {
        case SingleInstance::Answer::pending:
            return;
        case SingleInstance::Answer::acknowledged:
            end = End::answered;
            break;
        case SingleInstance::Answer::gone:
            end = End::runningProgramGone;
            break;
        }
        // Disabled once settled, so further readiness on the closed or finished connection no
        // longer calls the lambda.
        notifier.setEnabled(false);
        QCoreApplication::quit();
    };
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, readAnswer);

    logNotice(QStringLiteral("The program already runs but does not answer yet; the student "
                             "is told while it is awaited."));
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Quorvel/qml/Notice/HandOffNotice.qml")));
    QObject* notice = engine.rootObjects().value(0);
    if (notice)
        QObject::connect(notice, SIGNAL(dismissed()), &app, SLOT(quit()));
    // The hand-off already waited kNoticeAfterMs, so the rest of the overall wait is 20000 - 2000
    // = 18000 ms; afterwards the notice only shows that it gave up and stays until dismissed.
    QTimer::singleShot(SingleInstance::kAnswerTimeoutMs - SingleInstance::kNoticeAfterMs, &app,
                       [notice] {
                           logNotice(QStringLiteral("The program already runs but did not "
                                                    "answer."));
                           if (notice)
                               notice->setProperty("gaveUp", true);
                       });
    // The answer may have come while the notice was being made.
    readAnswer();
    // The loop is skipped when the direct read above already settled the outcome.
    if (end == End::dismissed)
        QGuiApplication::exec();
    return end;
}

} // namespace

namespace HandOffNotice {

int run(int& argc, char** argv) {
    const int connection = SingleInstance::takeUnansweredConnection();
    if (connection < 0)
        return 1;
    // The arguments as given: the application object takes its own options out of argv.
    std::vector<char*> arguments(argv, argv + argc);
    arguments.push_back(nullptr);
    const End end = waitWithNotice(argc, argv, connection);
    ::close(connection);
    switch (end) {
    case End::answered:
        return 0;
    case End::dismissed:
        return 1;
    case End::runningProgramGone:
        break;
    }
    logNotice(QStringLiteral("The running program ended without answering; starting anew."));
    ::execv("/proc/self/exe", arguments.data());
    return 1;
}

} // namespace HandOffNotice
