/*
 * Checks ByteRange::selectBytes against a table of Range header values and file sizes. Each row
 * gives the header value, whether a Range line was sent, the file size and the expected Selection.
 * The test compares the kind, and for Range results only it also compares the first and last byte
 * and checks that both lie inside the file.
 */
#include "services/ByteRange.h"

#include <QTest>

using ByteRange::Selection;

// Registers Selection::Kind with the meta-type system, so it can serve as a column type for
// addColumn and QFETCH.
Q_DECLARE_METATYPE(Selection::Kind)

class TestByteRange : public QObject {
    Q_OBJECT
private slots:
    // A file of 1000 bytes unless a row says otherwise; first and last count only for Range.
    void selectBytes_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("hasRange");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<Selection::Kind>("kind");
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("last");

        // Every row built here sends a Range line (hasRange true) and uses a 1000-byte file unless
        // size is given. First and last default to 0 for rows whose kind is not Range.
        auto row = [](const char* name, const char* value, Selection::Kind kind, qint64 first = 0,
                      qint64 last = 0, qint64 size = 1000) {
            QTest::newRow(name) << QString::fromLatin1(value) << true << size << kind << first
                                << last;
        };
        const Selection::Kind whole = Selection::Whole;
        const Selection::Kind range = Selection::Range;
        const Selection::Kind unsatisfiable = Selection::Unsatisfiable;

        // Without a Range line the result is Whole even when the value is a valid range, as the
        // next row shows.
        QTest::newRow("no Range line") << QString() << false << qint64(1000) << whole
                                       << qint64(0) << qint64(0);
        QTest::newRow("no Range line, value ignored")
            << QStringLiteral("bytes=0-1") << false << qint64(1000) << whole << qint64(0)
            << qint64(0);
        row("first two bytes", "bytes=0-1", range, 0, 1);
        row("open end", "bytes=500-", range, 500, 999);
        // A suffix counts from the end: 1000 - 100 = 900, so the selection is bytes 900 to 999.
        row("last hundred", "bytes=-100", range, 900, 999);
        row("end past size", "bytes=0-99999", range, 0, 999);
        // An end before the start is not rejected: the selection shrinks to the single byte at the
        // start.
        row("end before start", "bytes=500-100", range, 500, 500);
        row("suffix longer than file", "bytes=-5000", range, 0, 999);
        row("start not a number reads as 0", "bytes=x-3", range, 0, 3);
        row("no numbers at all", "bytes=", range, 0, 999);
        row("plus signs", "bytes=+2-+3", range, 2, 3);
        row("last byte", "bytes=999-999", range, 999, 999);
        row("start at size", "bytes=1000-", unsatisfiable);
        row("start past size", "bytes=5000-6000", unsatisfiable);
        row("end not a number", "bytes=0-abc", unsatisfiable);
        row("empty suffix", "bytes=-0", unsatisfiable);
        row("several ranges", "bytes=0-1,5-6", unsatisfiable);
        row("range on empty file", "bytes=0-", unsatisfiable, 0, 0, 0);
        row("suffix on empty file", "bytes=-5", unsatisfiable, 0, 0, 0);
        // Numbers that do not fit in 64 bits are unreadable, never taken as 0.
        row("start overflows", "bytes=99999999999999999999-", unsatisfiable);
        row("end overflows", "bytes=0-99999999999999999999", unsatisfiable);
        row("suffix overflows", "bytes=-99999999999999999999", unsatisfiable);
        row("start just past 64 bits", "bytes=9223372036854775808-1", unsatisfiable);
        // The largest 64-bit start is readable, but it lies at or past the size, so the result is
        // unsatisfiable. The largest end is clamped to 999, like any other end past the size.
        row("largest start", "bytes=9223372036854775807-", unsatisfiable);
        row("largest end", "bytes=10-9223372036854775807", range, 10, 999);
        // Only the "bytes" unit, spelt so, selects anything.
        row("other unit ignored", "items=0-1", whole);
        row("capital B ignored", "Bytes=0-1", whole);
        row("empty value", "", whole);
    }

    void selectBytes() {
        QFETCH(QString, value);
        QFETCH(bool, hasRange);
        QFETCH(qint64, size);
        QFETCH(Selection::Kind, kind);
        QFETCH(qint64, first);
        QFETCH(qint64, last);

        const Selection s = ByteRange::selectBytes(value, hasRange, size);
        QCOMPARE(s.kind, kind);
        if (kind == Selection::Range) {
            QCOMPARE(s.first, first);
            QCOMPARE(s.last, last);
            QVERIFY(0 <= s.first && s.first <= s.last && s.last < size);
        }
    }
};

QTEST_GUILESS_MAIN(TestByteRange)
#include "tst_byterange.moc"
