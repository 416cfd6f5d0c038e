#include "platform/MediaWarmUp.h"

#include "platform/MediaPlayerLibrary.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QPointer>
#include <QThread>
#include <atomic>

namespace {

QPointer<QThread> running;
// Set on the main thread; may be read from any.
std::atomic<bool> started{false};

} // namespace

void MediaWarmUp::start() {
    if (started)
        return;
    started = true;
    QThread* thread = QThread::create([] {
        // Loaded here and never unloaded: the player's own loading then finds it in memory.
        QLibrary library(MediaPlayerLibrary::libraryPath());
        if (auto warm = reinterpret_cast<WarmUpFunction>(library.resolve(kWarmUpSymbol)))
            warm();
    });
    thread->setObjectName(QStringLiteral("media warm-up"));
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // A warm-up still loading plugins when the application object goes would race the exit
    // handlers: its end is awaited first.
    running = thread;
    qAddPostRoutine([] {
        if (running)
            running->wait();
    });
    thread->start();
}

bool MediaWarmUp::hasStarted() {
    return started;
}
