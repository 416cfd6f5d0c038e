#pragma once

#include <QString>

// The bytes of a file that a request's Range value selects, by the rules of RFC 9110's
// "bytes=first-last" and "bytes=-suffix" forms. Pure functions.
namespace ByteRange {

struct Selection {
    // Whole: no range applies (none asked for, or another unit). Unsatisfiable: answered 416.
    enum Kind { Whole, Range, Unsatisfiable } kind = Whole;
    qint64 first = 0; // both inclusive, when kind is Range
    qint64 last = 0;
};

// rangeValue is the Range line's value with its blanks trimmed; hasRange tells whether the
// request had such a line at all. A number that does not fit 64 bits is never read as 0: it
// makes the range unsatisfiable.
Selection selectBytes(const QString& rangeValue, bool hasRange, qint64 size);

} // namespace ByteRange
