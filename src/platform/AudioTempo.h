#pragma once

#include <functional>

class QString;

typedef struct _GstElement GstElement;

// Keeps the voice's pitch when the media player plays faster or slower. Qt's GStreamer audio
// path resamples at the sink, so at 1.5x or 2x the voice rises. Here audio sinks of our own
// put GStreamer's scaletempo in front of the real sink:
// - "tempoaudiosink", ranked above every other audio sink, which autoaudiosink (the player's
//   sink when no sound server answers) therefore picks; inside it the real sink is chosen the
//   way autoaudiosink chooses, itself left out, with a clock-paced fake sink as the last resort;
// - a "pulsesink" in place of PulseAudio's, which the player makes by that name, with its
//   "device" property, when a sound server runs (PipeWire included); it wraps the real one.
namespace AudioTempo {

// Where the log lines go ("<emoji>", "AudioTempo", message); standard output by default.
void setLog(void (*log)(const QString& emoji, const QString& type, const QString& message));

// Registers both sinks, once per process, before the first player is made; later calls only
// return the first answer. False, after one log line, when scaletempo (or the converters) is
// missing: nothing is registered and playback takes the usual path.
bool install();

// A sink bin that keeps pitch, ending in `sink` (its floating reference is taken); with no
// sink, the real sink is chosen when the bin first gets ready. Null when not installed.
GstElement* makeSink(GstElement* sink = nullptr);

// The sink bins alive now.
int liveSinks();

// Tests: every bin made from now on ends in what `maker` returns instead of the chosen sink;
// an empty function restores the choice.
void setRealSinkForTesting(std::function<GstElement*()> maker);

} // namespace AudioTempo
