#pragma once

// The free pages a closed lesson leaves behind (a native pipeline's picture buffers, whose
// decoding threads allocate from arenas of their own; a web page's heap) are handed back to
// the system a moment after it closes, unless another lesson opens first and reuses them.
namespace PageTrim {

// How long after a lesson closes its free pages are handed back.
inline constexpr int kIdleDelayMs = 1000;

// A lesson opens: a trim still to come is called off (its page unmapping would stall every
// thread while the lesson starts).
void lessonOpened();
// A lesson closed: the free pages go back kIdleDelayMs from now, unless one opens meanwhile.
void lessonClosed();

} // namespace PageTrim
