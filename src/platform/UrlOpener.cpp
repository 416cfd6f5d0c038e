#include "platform/UrlOpener.h"

#include "platform/Async.h"
#include "platform/Log.h"

#include <QDesktopServices>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <memory>

namespace {

UrlOpener::Handler& handler() {
    static UrlOpener::Handler h;
    return h;
}

// Reports once: the opener's end and its start failure can both arrive.
class Report {
public:
    Report(const QUrl& url, QObject* context, std::function<void(bool)> done)
        : m_url(url)
        , m_context(context)
        , m_done(std::move(done)) {}

    void operator()(bool opened, const QString& why = {}) {
        if (m_reported)
            return;
        m_reported = true;
        if (!opened) {
            // The address without its query: links to sign-in pages carry codes and states.
            Log::line(QStringLiteral("❌"), QStringLiteral("UrlOpener"),
                      QStringLiteral("Could not open the link in the browser") +
                          (why.isEmpty() ? QString() : QStringLiteral(" (") + why + u')') +
                          QStringLiteral(": ") +
                          m_url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment |
                                         QUrl::RemoveUserInfo));
        }
        if (m_done && m_context)
            deliverTo(m_context.data(), [done = m_done, opened]() { done(opened); });
    }

private:
    QUrl m_url;
    QPointer<QObject> m_context;
    std::function<void(bool)> m_done;
    bool m_reported = false;
};

// QDesktopServices only starts xdg-open and calls that success; its exit status is what tells
// whether a browser took the address. The process is not owned by anything that dies with
// the program: a browser that xdg-open keeps in the foreground outlives the program.
void runOpener(const QString& opener, const QUrl& url, std::shared_ptr<Report> report) {
    auto* process = new QProcess;
    process->setProgram(opener);
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process,
                     [process, report](int code, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit)
                             (*report)(false, QStringLiteral("xdg-open crashed"));
                         else if (code != 0)
                             (*report)(false, QStringLiteral("xdg-open exited with %1").arg(code));
                         else
                             (*report)(true);
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, report](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart)
                             return;
                         (*report)(false, QStringLiteral("xdg-open could not be started"));
                         process->deleteLater();
                     });
    process->start();
    QTimer::singleShot(UrlOpener::kHandOffMs, process, [report]() { (*report)(true); });
}

} // namespace

namespace UrlOpener {

void open(const QUrl& url, QObject* context, std::function<void(bool)> done) {
    auto report = std::make_shared<Report>(url, context, std::move(done));
    if (handler()) {
        (*report)(handler()(url));
        return;
    }
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        // No opener on PATH: the desktop's own lookup (a $BROWSER, a portal) is all there is.
        (*report)(QDesktopServices::openUrl(url));
        return;
    }
    runOpener(opener, url, std::move(report));
}

void setHandler(Handler h) { handler() = std::move(h); }

Error notOpenedError() {
    return Error{QStringLiteral("browser"), 1, {}, {}};
}

bool isNotOpenedError(const Error& error) {
    return error.domain == QLatin1String("browser") && error.code == 1;
}

} // namespace UrlOpener
