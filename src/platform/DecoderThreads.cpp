#include "platform/DecoderThreads.h"

#include <gst/gst.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

bool isLibavVideoDecoder(GstElement* element) {
    GstElementFactory* factory = gst_element_get_factory(element);
    if (!factory || !g_str_has_prefix(GST_OBJECT_NAME(factory), "avdec_"))
        return false;
    const gchar* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
    return klass && std::strstr(klass, "Decoder") && std::strstr(klass, "Video");
}

// Runs for every element any bin takes in (decodebin adds its decoders on the streaming
// threads), before the element leaves NULL, so the count is in place when the codec opens.
gboolean onElementAdded(GSignalInvocationHint*, guint count, const GValue* params, gpointer) {
    if (count < 2)
        return TRUE;
    auto* element = static_cast<GstElement*>(g_value_get_object(&params[1]));
    if (element && isLibavVideoDecoder(element) &&
        g_object_class_find_property(G_OBJECT_GET_CLASS(element), "max-threads"))
        g_object_set(element, "max-threads",
                     DecoderThreads::threadsFor(int(std::thread::hardware_concurrency())),
                     nullptr);
    return TRUE; // stays installed
}

} // namespace

namespace DecoderThreads {

int threadsFor(int cores) {
    return cores <= 0 ? kMaxThreads : std::min(cores, kMaxThreads);
}

bool install() {
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [] {
        if (!gst_is_initialized())
            gst_init(nullptr, nullptr);
        const guint signal = g_signal_lookup("element-added", GST_TYPE_BIN);
        installed =
            signal && g_signal_add_emission_hook(signal, 0, onElementAdded, nullptr, nullptr) != 0;
    });
    return installed;
}

} // namespace DecoderThreads
