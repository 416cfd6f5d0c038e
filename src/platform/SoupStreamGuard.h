#pragma once

// libsoup 3.2 (Debian 12's) closes a response stream that is let go unclosed, and that close
// reads the body's remainder through the message's transfer, which it takes to be there. It
// is not when the request was cancelled after its answer came and before the caller took the
// stream: the session then finishes the transfer, and the stream left in the request's result
// is closed through a null transfer when the result goes (a segfault at 0 in libsoup, on the
// http source's session thread). The player's http source does just that when a pipeline goes
// down while a request is answered: a lesson closed while it loads or waits for bytes, an HLS
// segment in flight. The guard closes such a stream without reading: its transfer is over.
namespace SoupStreamGuard {

// Puts the guard in place on libsoup 3.2's response streams as soon as libsoup and that type
// are loaded (now, or later as elements are added to pipelines); nothing for other versions.
// Returns whether it is in place now. Any thread; cheap once in place.
bool install();

} // namespace SoupStreamGuard
