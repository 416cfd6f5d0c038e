#include "platform/PageTrim.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QTimer>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// glibc keeps the pages of freed memory until it is told to hand them back, and the program's
// heap fragments as lessons come and go: without trims it grew by 2 to 4 MiB with every
// lesson. A trim after every close, though, handed back the pages the next lesson's buffers
// were about to take, so a student who opened lessons at a browsing pace waited for every
// buffer page to be faulted in and zeroed again. So the pages one lesson needs are kept: the
// resident memory once the first lesson after a trim has gone is the mark, and only growth
// beyond it (and, after a long idle, everything) goes back.
namespace {

qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : -1;
}

// Trims run on a thread of their own: walking every arena and unmapping its free pages takes
// milliseconds on a large heap, a frame or more if the window had to wait for it.
class Trimmer {
public:
    void request() {
        {
            std::lock_guard lock(m_mutex);
            m_pending = true;
            if (!m_started) {
                m_started = true;
                std::thread([this] { run(); }).detach();
            }
        }
        m_wake.notify_one();
    }

private:
    [[noreturn]] void run() {
        for (;;) {
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_pending; });
                m_pending = false;
            }
#if defined(__GLIBC__)
            malloc_trim(0);
#endif
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_pending = false;
    bool m_started = false;
};

// Never destroyed: its thread may still run while the process exits.
Trimmer& trimmer() {
    static Trimmer* const t = new Trimmer;
    return *t;
}

// Main thread only; goes with the application.
class Keeper : public QObject {
public:
    explicit Keeper(QObject* parent)
        : QObject(parent) {
        m_look.setSingleShot(true);
        m_look.setTimerType(Qt::PreciseTimer);
        m_look.setInterval(PageTrim::kIdleDelayMs);
        connect(&m_look, &QTimer::timeout, this, [this] { look(); });
        m_longIdle.setSingleShot(true);
        m_longIdle.setTimerType(Qt::PreciseTimer);
        m_longIdle.setInterval(PageTrim::kLongIdleMs);
        connect(&m_longIdle, &QTimer::timeout, this, [this] { trim(); });
    }

    void opened() {
        m_look.stop();
        m_longIdle.stop();
        // The lesson before has let its pipeline go: what is resident now is the mark.
        if (!m_kept && m_closedSinceTrim) {
            const qint64 resident = residentBytes();
            if (resident >= 0)
                m_kept = resident;
        }
    }
    void closed(bool keepPages) {
        ++m_closesSinceTrim;
        m_closedSinceTrim = true;
        if (!keepPages)
            m_handBack = true;
        m_look.start();
        m_longIdle.start();
    }
    void setDelays(int idleDelayMs, int longIdleMs) {
        m_look.stop();
        m_longIdle.stop();
        m_kept.reset();
        m_closedSinceTrim = false;
        m_handBack = false;
        m_closesSinceTrim = PageTrim::kLessonsBetweenTrims;
        m_look.setInterval(idleDelayMs > 0 ? idleDelayMs : PageTrim::kIdleDelayMs);
        m_longIdle.setInterval(longIdleMs > 0 ? longIdleMs : PageTrim::kLongIdleMs);
    }

private:
    void look() {
        if (m_handBack) {
            trim();
            return;
        }
        const qint64 resident = residentBytes();
        if (resident < 0)
            return;
        if (!m_kept)
            m_kept = resident;
        else if (resident - *m_kept > PageTrim::kAllowedGrowthBytes &&
                 m_closesSinceTrim >= PageTrim::kLessonsBetweenTrims)
            trim();
    }
    void trim() {
        m_longIdle.stop();
        m_kept.reset();
        m_closedSinceTrim = false;
        m_handBack = false;
        m_closesSinceTrim = 0;
        trimmer().request();
    }

    QTimer m_look;
    QTimer m_longIdle;
    // Resident bytes once the first lesson after the last trim had gone.
    std::optional<qint64> m_kept;
    bool m_closedSinceTrim = false;
    bool m_handBack = false; // a web page closed: everything free goes back at the look
    int m_closesSinceTrim = PageTrim::kLessonsBetweenTrims;
};

Keeper* keeper(bool make) {
    static QPointer<Keeper> made;
    if (!made && make && QCoreApplication::instance())
        made = new Keeper(QCoreApplication::instance());
    return made;
}

} // namespace

namespace PageTrim {

void lessonOpened() {
    if (Keeper* k = keeper(false))
        k->opened();
}

void lessonClosed(bool keepPages) {
    if (Keeper* k = keeper(true))
        k->closed(keepPages);
}

void setDelaysForTesting(int idleDelayMs, int longIdleMs) {
    if (Keeper* k = keeper(true))
        k->setDelays(idleDelayMs, longIdleMs);
}

} // namespace PageTrim
