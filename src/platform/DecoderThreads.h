#pragma once

// The libav video decoders that GStreamer picks decode with frame threads, one per core unless
// told otherwise. Each frame thread holds pictures of its own, and the first picture comes out
// only once every thread has been given a frame: on eight cores a lesson's first picture waited
// for eight frames and for the pages of all their buffers to be faulted in. Four threads decode
// a lesson's H.264 (720p or 1080p) many times faster than it plays, so no decoder gets more.
namespace DecoderThreads {

inline constexpr int kMaxThreads = 4;

// The threads a video decoder gets on a machine with `cores` cores (0: not known).
int threadsFor(int cores);

// From now on, every libav video decoder added to a pipeline of this process gets
// threadsFor(the machine's cores) threads. Installed once; false if GStreamer refused.
bool install();

} // namespace DecoderThreads
