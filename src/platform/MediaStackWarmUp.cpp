// The media library's warm-up entry (built into libquorvel_media.so): GStreamer initialised and
// the plugins that play a lesson loaded, so that the first lesson of a session finds them
// (see MediaWarmUp).
#include <QtGlobal>
#include <gst/gst.h>

extern "C" Q_DECL_EXPORT void quorvelMediaWarmUp() {
    gst_init(nullptr, nullptr);
    // What playing an MP4 or an HLS lesson over http loads: the playback bins, the http source,
    // type finding, the demuxers and parsers, the decoders, the conversions, the audio path
    // (the tempo filter keeps the pitch at any speed) and the video sink's GL upload. A plugin
    // missing here is skipped: the lesson then loads it, or fails, as it would have anyway.
    static const char* const plugins[] = {
        "coreelements", "playback",      "soup",         "typefindfunctions", "isomp4",
        "adaptivedemux2", "hls",         "mpegtsdemux",  "videoparsersbad",   "audioparsers",
        "libav",        "videoconvertscale", "videofilter", "deinterlace",    "audioconvert",
        "audioresample", "volume",       "audiofx",      "autodetect",        "pulseaudio",
        "app",          "opengl",
    };
    for (const char* name : plugins)
        if (GstPlugin* plugin = gst_plugin_load_by_name(name))
            gst_object_unref(plugin);
}
