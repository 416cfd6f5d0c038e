/*
 * Works out which bytes of a file a Range value selects. readDecimal reads each number, refusing
 * signs other than "+" and values beyond 64 bits. selectBytes splits the text after "bytes=" at
 * "-" and returns a Whole, Range or Unsatisfiable selection.
 */
#include "services/ByteRange.h"

#include <QStringList>

#include <limits>

namespace ByteRange {

namespace {

enum class Number { Ok, NotNumber, TooLarge };

// A decimal integer: an optional "+", then digits only. TooLarge when it does not fit 64 bits.
Number readDecimal(QStringView text, qint64* value) {
    QStringView digits = text;
    if (digits.startsWith(QLatin1Char('+')))
        digits = digits.mid(1);
    if (digits.isEmpty())
        return Number::NotNumber;
    qint64 v = 0;
    bool tooLarge = false;
    for (QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return Number::NotNumber;
        const int d = c.unicode() - '0';
        // The overflow test comes before the multiply. Scanning continues afterwards, so a later
        // non-digit still gives NotNumber. For example, "9223372036854775808" gives TooLarge.
        if (v > (std::numeric_limits<qint64>::max() - d) / 10)
            tooLarge = true;
        else
            v = v * 10 + d;
    }
    if (tooLarge)
        return Number::TooLarge;
    *value = v;
    return Number::Ok;
}

} // namespace

Selection selectBytes(const QString& rangeValue, bool hasRange, qint64 size) {
    Selection s;
    if (!hasRange || !rangeValue.startsWith(QStringLiteral("bytes=")))
        return s;
    // Once the unit is "bytes", every early return below yields Unsatisfiable.
    s.kind = Selection::Unsatisfiable;
    QString rest = rangeValue;
    rest.remove(QStringLiteral("bytes="));
    const QStringList parts = rest.split(QLatin1Char('-'));
    const QString startText = parts.value(0);
    const bool hasEnd = parts.size() > 1;
    const QString endText = parts.value(1);

    qint64 n = 0;
    if (startText.isEmpty() && hasEnd) {
        const Number r = readDecimal(endText, &n);
        if (r == Number::Ok) {
            // Suffix form: "bytes=-500" on a 1000-byte file selects 500 to 999. A suffix longer
            // than the file starts at 0, and a suffix of 0 is unsatisfiable.
            if (n == 0 || size == 0)
                return s;
            s.kind = Selection::Range;
            s.first = qMax<qint64>(size - n, 0);
            s.last = size - 1;
            return s;
        }
        if (r == Number::TooLarge)
            return s;
    }

    qint64 first = 0;
    if (!startText.isEmpty()) {
        const Number r = readDecimal(startText, &first);
        if (r == Number::TooLarge)
            return s;
        if (r == Number::NotNumber)
            first = 0;
    }
    qint64 last = size - 1;
    if (hasEnd && !endText.isEmpty()) {
        if (readDecimal(endText, &last) != Number::Ok)
            return s;
    }
    // An empty file, or a start at or past the end, cannot be satisfied.
    if (size == 0 || first >= size)
        return s;
    // The end is clipped to the file and never falls below the start. For example, "bytes=0-9999"
    // on a 100-byte file selects 0 to 99.
    last = qMax(qMin(last, size - 1), first);
    s.kind = Selection::Range;
    s.first = first;
    s.last = last;
    return s;
}

} // namespace ByteRange
