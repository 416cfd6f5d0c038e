#include "platform/PageTrim.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// glibc keeps the pages of freed memory, and of the arenas of threads that have ended, until
// it is told to hand them back: without that, every lesson played left several MiB resident for
// good. Not at once, though: a lesson that follows reuses those pages, where one that has to
// fault its buffers in anew (and zero them) waits about twice as long for its first picture.
namespace {

QTimer* trimTimer(bool make) {
    static QPointer<QTimer> timer;
    if (!timer && make && QCoreApplication::instance()) {
        timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        timer->setInterval(PageTrim::kIdleDelayMs);
#if defined(__GLIBC__)
        QObject::connect(timer, &QTimer::timeout, [] { malloc_trim(0); });
#endif
    }
    return timer;
}

} // namespace

namespace PageTrim {

void lessonOpened() {
    if (QTimer* timer = trimTimer(false))
        timer->stop();
}

void lessonClosed() {
    if (QTimer* timer = trimTimer(true))
        timer->start();
}

} // namespace PageTrim
