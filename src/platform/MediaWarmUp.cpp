#include "platform/MediaWarmUp.h"

#include "platform/MediaPlayerLibrary.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QThread>
#include <atomic>

namespace {

std::atomic<bool> done{false};

} // namespace

void MediaWarmUp::start() {
    static bool started = false;
    if (started)
        return;
    started = true;
    QThread* thread = QThread::create([] {
        // Loaded here and never unloaded: the player's own loading then finds it in memory.
        QLibrary library(MediaPlayerLibrary::libraryPath());
        if (auto warm = reinterpret_cast<WarmUpFunction>(library.resolve(kWarmUpSymbol)))
            warm();
        done.store(true);
    });
    thread->setObjectName(QStringLiteral("media warm-up"));
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // A warm-up still loading plugins when the program ends would race the exit handlers.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, thread, [thread] { thread->wait(); });
    thread->start();
}

bool MediaWarmUp::isDone() {
    return done.load();
}
