#pragma once

#include <QtGlobal>

// The free pages closed lessons leave behind (a native pipeline's picture buffers, whose
// decoding threads allocate from arenas of their own; a web page's heap) are kept for the next
// lesson, which then need not fault its buffers in anew (and zero them): about twice as long
// to its first picture on this kind of machine. What the program grew by beyond that while
// lessons came and went is handed back to the system, and everything free once no lesson has
// opened for a while.
namespace PageTrim {

// How long after a lesson closes its pipeline has gone and the resident memory is looked at.
inline constexpr int kIdleDelayMs = 1000;
// How long after the last close, with no lesson opened since, every free page goes back.
inline constexpr int kLongIdleMs = 30000;
// The growth of the resident memory since the pages were last kept (at the first close after
// a trim) beyond which the free pages go back at a close: the heap fragments by 2 to 4 MiB a
// lesson, so a trim comes every three to six lessons.
inline constexpr qint64 kAllowedGrowthBytes = qint64(12) << 20;
// At a close, the growth goes back only if this many lessons have closed since the last trim:
// what one lesson leaves differs from route to route (an HLS stream's more than a file's), so
// the growth after a single lesson says little, and the lesson after each trim pays for it.
inline constexpr int kLessonsBetweenTrims = 4;

// A lesson opens: whatever is still to come after the last close is called off (a trim would
// unmap the pages this lesson is about to use, and stall every thread while it starts).
void lessonOpened();
// A lesson closed: kIdleDelayMs from now the free pages go back if the program has grown by
// more than kAllowedGrowthBytes since they were kept (and kLessonsBetweenTrims lessons have
// closed since the last trim), and kLongIdleMs from now in any case, unless a lesson opens
// meanwhile. A web page's lesson keeps nothing (its heap is the web engine's, of no use to
// the pictures of a native lesson): all free pages go back kIdleDelayMs after it closed.
void lessonClosed(bool keepPages = true);

// Tests: other delays (0: the ones above), and nothing kept yet.
void setDelaysForTesting(int idleDelayMs, int longIdleMs);

} // namespace PageTrim
