// When the free pages of closed lessons go back to the system: never at once (a lesson opened
// next would fault its buffers in anew), at a close only the growth since the pages were kept
// (so once the program has grown beyond the allowance), after a web page's lesson or a long
// idle in any case, and not at all while a lesson opened since. The C library's malloc_trim is
// replaced in this program by one that notes when it is called; the program grows by memory it
// really touches.
#include "platform/PageTrim.h"

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>

#include <sys/mman.h>

namespace {

constexpr int kDelayMs = 500;
constexpr int kLongIdleMs = 2500;

enum Trim { never, afterTheDelay, afterTheLongIdle };

QElapsedTimer g_clock;
std::atomic<int> g_trims{0};
std::atomic<qint64> g_lastTrimMs{-1};

// Resident memory the program holds until it goes.
class Growth {
public:
    explicit Growth(size_t bytes)
        : m_bytes(bytes) {
        m_data = mmap(nullptr, m_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m_data != MAP_FAILED)
            std::memset(m_data, 1, m_bytes);
    }
    ~Growth() {
        if (m_data != MAP_FAILED)
            munmap(m_data, m_bytes);
    }
    bool made() const { return m_data != MAP_FAILED; }

private:
    size_t m_bytes;
    void* m_data;
};

} // namespace

extern "C" int malloc_trim(size_t) {
    g_lastTrimMs = g_clock.elapsed();
    ++g_trims;
    return 0;
}

class TestPageTrim : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { g_clock.start(); }
    void init() {
        PageTrim::setDelaysForTesting(kDelayMs, kLongIdleMs); // nothing kept, nothing to come
        g_trims = 0;
        g_lastTrimMs = -1;
    }
    void cleanupTestCase() { PageTrim::setDelaysForTesting(0, 0); }

    // Steps: c a lesson closes, p a web page's lesson closes, o a lesson opens, g the program
    // grows by more than the allowance, w a tenth of the delay passes, W the delay and a little
    // more (events run).
    void trimsAfterTheLastCloseUnlessALessonOpens_data() {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("trims"); // Trim
        QTest::newRow("the first close keeps the pages") << "c" << int(afterTheLongIdle);
        QTest::newRow("a close without growth keeps them") << "cWoc" << int(afterTheLongIdle);
        QTest::newRow("a close after the program grew") << "cWogc" << int(afterTheDelay);
        QTest::newRow("closes in turn after growth") << "cWogcwc" << int(afterTheDelay);
        QTest::newRow("grown, a lesson opens at once") << "cWogco" << int(never);
        QTest::newRow("grown, a lesson opens a moment later") << "cWogcwo" << int(never);
        QTest::newRow("a lesson opens in the long idle") << "cWo" << int(never);
        QTest::newRow("an opening alone") << "o" << int(never);
        QTest::newRow("a web page closes") << "p" << int(afterTheDelay);
        QTest::newRow("a web page closes after a lesson") << "cWop" << int(afterTheDelay);
        QTest::newRow("a web page closes, a lesson opens") << "pwo" << int(never);
    }
    void trimsAfterTheLastCloseUnlessALessonOpens() {
        QFETCH(QString, steps);
        QFETCH(int, trims);
        std::unique_ptr<Growth> growth;
        qint64 lastCloseMs = -1;
        for (const QChar step : steps) {
            if (step == 'c' || step == 'p') {
                lastCloseMs = g_clock.elapsed();
                PageTrim::lessonClosed(/*keepPages=*/step == 'c');
                // Nothing at once.
                QCoreApplication::processEvents();
                QCOMPARE(g_trims.load(), 0);
            } else if (step == 'o') {
                PageTrim::lessonOpened();
            } else if (step == 'g') {
                growth = std::make_unique<Growth>(size_t(PageTrim::kAllowedGrowthBytes) +
                                                  (size_t(16) << 20));
                QVERIFY(growth->made());
            } else if (step == 'w') {
                QTest::qWait(kDelayMs / 10);
            } else {
                QTest::qWait(kDelayMs + 200);
                QCOMPARE(g_trims.load(), 0);
            }
        }
        if (trims == never) {
            QTest::qWait(kLongIdleMs + kDelayMs);
            QCOMPARE(g_trims.load(), 0);
            return;
        }
        const int after = trims == afterTheDelay ? kDelayMs : kLongIdleMs;
        QTRY_COMPARE_WITH_TIMEOUT(g_trims.load(), 1, after * 10);
        const qint64 since = g_lastTrimMs.load() - lastCloseMs;
        QVERIFY2(since >= after - 2,
                 qPrintable(QStringLiteral("trimmed %1 ms after the last close").arg(since)));
        // Once, for all the closes before it, the long idle's included.
        QTest::qWait(kLongIdleMs + kDelayMs - int(since) + 200);
        QCOMPARE(g_trims.load(), 1);
    }
};

QTEST_GUILESS_MAIN(TestPageTrim)
#include "tst_pagetrim.moc"
