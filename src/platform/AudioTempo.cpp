/*
 * Registers GStreamer bin elements that place scaletempo, with format conversion around it, in
 * front of a real audio sink, so that changing the playback rate keeps the pitch. install
 * registers them once per process. One type goes under the tempoaudiosink name, ranked above every
 * other audio sink. When pulsesink is present, a second type takes over the pulsesink name while
 * wrapping the original factory. Each bin builds its chain in instanceInit and attaches the real
 * sink when it first goes from NULL to READY, unless makeSink already attached one. The device and
 * ts-offset properties are stored on the bin and forwarded to the real sink.
 */
#include "platform/AudioTempo.h"

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace {

const QString kType = QStringLiteral("AudioTempo");

// The default log target writes one UTF-8 line on stdout and flushes it, so the line appears at
// once even when stdout is a pipe.
void printLine(const QString& emoji, const QString& type, const QString& message) {
    const QByteArray text =
        (emoji + QStringLiteral(" [") + type + QStringLiteral("] ") + message).toUtf8();
    std::printf("%s\n", text.constData());
    std::fflush(stdout);
}
// Held atomically so setLog can swap the target while another thread logs; it is never null
// because setLog replaces null with printLine.
std::atomic<void (*)(const QString&, const QString&, const QString&)> logFunction{&printLine};

void logLine(const QString& emoji, const QString& type, const QString& message) {
    logFunction.load()(emoji, type, message);
}

const char* const kAutoFactory = "tempoaudiosink";
const char* const kPulseFactory = "pulsesink";
// What every bin is built of, in front of the real sink.
const char* const kNeeded[] = {"scaletempo", "audioconvert", "audioresample"};

// Property ids start at 1 because GObject reserves 0; PROP_0 only fills that slot.
enum { PROP_0, PROP_DEVICE, PROP_TS_OFFSET };

// GstBin must be the first member so the GObject casts in this file can treat a TempoSink pointer
// as the bin.
struct TempoSink {
    GstBin parent;
    GstElement* tail;  // the last conversion, which feeds the real sink
    GstElement* sink;  // the real sink once attached (owned by the bin)
    gchar* device;     // handed to a real sink that has a "device" property
    gint64 tsOffset;   // handed to the real sink (autoaudiosink sets it on its child)
};

// Each registered type gets its own class, whose real is set from the class_data passed in
// registerType.
struct TempoSinkClass {
    GstBinClass parent;
    GstElementFactory* real; // the factory this bin wraps; null: chosen like autoaudiosink
};

GstBinClass* binParentClass = nullptr;
GType autoType = 0;
GType pulseType = 0;
GstElementFactory* pulseReal = nullptr;
// Raised in instanceInit and lowered in finalize, so it counts bins not yet finalized.
std::atomic<int> liveCount{0};

std::mutex makerMutex;
// When set, this replaces the real-sink choice for every bin. It is guarded by makerMutex because
// it can be swapped while bins on other threads go to READY.
std::function<GstElement*()> testSinkMaker;

GstStaticPadTemplate sinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/x-raw"));

TempoSink* asTempo(gpointer object) { return static_cast<TempoSink*>(object); }

// Matches factories whose class metadata contains both Sink and Audio, as "Sink/Audio" does; a
// factory with no class string is refused.
bool isAudioSinkFactory(GstElementFactory* factory) {
    const gchar* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
    return klass && std::strstr(klass, "Sink") && std::strstr(klass, "Audio");
}

// The filter autoaudiosink applies: audio sinks of rank marginal or above; our own left out.
gboolean candidateFilter(GstPluginFeature* feature, gpointer) {
    if (!GST_IS_ELEMENT_FACTORY(feature))
        return FALSE;
    GstElementFactory* factory = GST_ELEMENT_FACTORY(feature);
    if (gst_plugin_feature_get_rank(feature) < GST_RANK_MARGINAL || !isAudioSinkFactory(factory))
        return FALSE;
    // Leaving out the automatic type keeps a bin from choosing another instance of itself as its
    // real sink.
    return gst_element_factory_get_element_type(factory) != autoType;
}

// Takes the floating reference as the caller's own, or adds one when the element is already sunk,
// so each path below releases it with a single unref.
GstElement* takeOwnership(GstElement* element) {
    return element ? GST_ELEMENT(gst_object_ref_sink(element)) : nullptr;
}

// The first candidate, best rank first, that gets ready (opens its device); a fake sink paced
// by the clock when none does, as autoaudiosink falls back when there is no sound device.
GstElement* chooseRealSink() {
    // The returned list holds its own references to the factories, which
    // gst_plugin_feature_list_free releases below.
    GList* list = gst_registry_feature_filter(gst_registry_get(), candidateFilter, FALSE, nullptr);
    // Orders the candidates highest rank first, with ties broken by name.
    list = g_list_sort(list, gst_plugin_feature_rank_compare_func);
    GstElement* chosen = nullptr;
    for (GList* item = list; item && !chosen; item = item->next) {
        GstElementFactory* factory = GST_ELEMENT_FACTORY(item->data);
        // Our pulsesink stands for PulseAudio's: inside a bin the real one is wanted.
        if (pulseType && gst_element_factory_get_element_type(factory) == pulseType)
            factory = pulseReal;
        GstElement* element = takeOwnership(gst_element_factory_create(factory, nullptr));
        if (!element)
            continue;
        // Sinks open their device on the way to READY, so a failure here means that device is
        // unavailable and the next candidate is tried.
        if (gst_element_set_state(element, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE) {
            chosen = element;
        } else {
            // Brought back to NULL before the last reference goes, as GStreamer expects of an
            // element being freed.
            gst_element_set_state(element, GST_STATE_NULL);
            gst_object_unref(element);
        }
    }
    gst_plugin_feature_list_free(list);
    if (!chosen) {
        chosen = takeOwnership(gst_element_factory_make("fakesink", "fake-audio-sink"));
        if (chosen)
            g_object_set(chosen, "sync", TRUE, nullptr);
    }
    return chosen;
}

// Consumes the reference on sink in every case: on success the bin keeps it, and on any failure it
// is dropped. Fails when the conversion chain was never built (tail is null) or when the link is
// refused.
bool attachSink(TempoSink* self, GstElement* sink) {
    if (!sink)
        return false;
    if (!self->tail) {
        gst_object_unref(sink);
        return false;
    }
    // Values set on the bin before any sink existed are applied here. A zero offset is skipped
    // because it is the property's default.
    if (self->device && g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "device"))
        g_object_set(sink, "device", self->device, nullptr);
    if (self->tsOffset && g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "ts-offset"))
        g_object_set(sink, "ts-offset", self->tsOffset, nullptr);
    gst_bin_add(GST_BIN(self), sink);
    // On a failed link the sink is taken back out, so self->sink stays null and a later
    // NULL-to-READY can try again.
    if (!gst_element_link(self->tail, sink)) {
        gst_element_set_state(sink, GST_STATE_NULL);
        gst_bin_remove(GST_BIN(self), sink);
        gst_object_unref(sink);
        return false;
    }
    self->sink = sink;
    // gst_bin_add took its own reference, so dropping ours leaves the bin as the sole owner;
    // self->sink is a borrowed pointer.
    gst_object_unref(sink); // the bin holds it now
    return true;
}

// The order of choice is the test maker, then this class's wrapped factory (the pulsesink type),
// then the best candidate that gets ready.
GstElement* makeRealSink(TempoSink* self) {
    {
        std::lock_guard<std::mutex> lock(makerMutex);
        if (testSinkMaker)
            return takeOwnership(testSinkMaker());
    }
    // The class struct of either registered type is a TempoSinkClass, so this cast reaches real.
    auto* klass = reinterpret_cast<TempoSinkClass*>(G_OBJECT_GET_CLASS(self));
    if (klass->real)
        return takeOwnership(gst_element_factory_create(klass->real, "sink"));
    return chooseRealSink();
}

GstStateChangeReturn changeState(GstElement* element, GstStateChange transition) {
    TempoSink* self = asTempo(element);
    // The real sink is made only at the first NULL-to-READY, and a bin that already has a sink
    // skips this step. If no sink can be attached, the state change fails so that a chooser moves
    // on.
    if (transition == GST_STATE_CHANGE_NULL_TO_READY && !self->sink &&
        !attachSink(self, makeRealSink(self)))
        return GST_STATE_CHANGE_FAILURE;
    // The parent bin then carries the transition to its children, including a sink just added.
    return GST_ELEMENT_CLASS(binParentClass)->change_state(element, transition);
}

// Sets `name` on the real sink, when there is one and it has the property.
void forward(TempoSink* self, const char* name, const GValue* value) {
    // Copies the pointer and takes a reference under the object lock, then sets the property
    // outside the lock, so the sink's own property code never runs with the bin locked.
    GST_OBJECT_LOCK(self);
    GstElement* sink = self->sink ? GST_ELEMENT(gst_object_ref(self->sink)) : nullptr;
    GST_OBJECT_UNLOCK(self);
    if (!sink)
        return;
    // A sink without the property is left alone, so setting device on a bin whose sink has no
    // device is not an error.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(sink), name))
        g_object_set_property(G_OBJECT(sink), name, value);
    gst_object_unref(sink);
}

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* param) {
    TempoSink* self = asTempo(object);
    switch (id) {
    case PROP_DEVICE:
        GST_OBJECT_LOCK(self);
        g_free(self->device);
        // The bin keeps its own copy, so a sink attached later still receives the value.
        self->device = g_value_dup_string(value);
        GST_OBJECT_UNLOCK(self);
        forward(self, "device", value);
        break;
    case PROP_TS_OFFSET:
        GST_OBJECT_LOCK(self);
        // Stored as well, for a sink attached later through attachSink.
        self->tsOffset = g_value_get_int64(value);
        GST_OBJECT_UNLOCK(self);
        forward(self, "ts-offset", value);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
    }
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* param) {
    TempoSink* self = asTempo(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_DEVICE:
        g_value_set_string(value, self->device);
        break;
    case PROP_TS_OFFSET:
        g_value_set_int64(value, self->tsOffset);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
    }
    GST_OBJECT_UNLOCK(self);
}

void finalize(GObject* object) {
    // The bin owns its device copy; the parent class's finalize finishes the teardown afterwards.
    g_free(asTempo(object)->device);
    --liveCount;
    G_OBJECT_CLASS(binParentClass)->finalize(object);
}

// Runs once per registered type. data is the real factory passed as class_data, and it is null for
// the automatic type.
void classInit(gpointer classPointer, gpointer data) {
    auto* klass = static_cast<TempoSinkClass*>(classPointer);
    // Both types derive from GstBin, so every call stores the same parent class.
    binParentClass = static_cast<GstBinClass*>(g_type_class_peek_parent(classPointer));
    klass->real = static_cast<GstElementFactory*>(data);

    GObjectClass* objectClass = G_OBJECT_CLASS(classPointer);
    objectClass->set_property = setProperty;
    objectClass->get_property = getProperty;
    objectClass->finalize = finalize;
    g_object_class_install_property(
        objectClass, PROP_DEVICE,
        g_param_spec_string("device", "Device", "The device the real sink plays on", nullptr,
                            static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    g_object_class_install_property(
        objectClass, PROP_TS_OFFSET,
        g_param_spec_int64("ts-offset", "TS Offset", "Timestamp offset of the real sink (ns)",
                           G_MININT64, G_MAXINT64, 0,
                           static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

    GstElementClass* elementClass = GST_ELEMENT_CLASS(classPointer);
    elementClass->change_state = changeState;
    gst_element_class_add_static_pad_template(elementClass, &sinkTemplate);
    // Both metadata sets use the Sink/Audio class, so these bins pass isAudioSinkFactory.
    // candidateFilter drops the automatic type, and chooseRealSink swaps the pulsesink type for
    // the original.
    if (klass->real)
        gst_element_class_set_static_metadata(
            elementClass, "PulseAudio sink keeping pitch", "Sink/Audio",
            "PulseAudio's sink behind scaletempo, so playback rates keep the pitch", "Quorvel");
    else
        gst_element_class_set_static_metadata(
            elementClass, "Audio sink keeping pitch", "Sink/Audio",
            "The best audio sink behind scaletempo, so playback rates keep the pitch", "Quorvel");
}

// Builds head, tempo, convert and resample in a chain and exposes head's sink pad as the bin's
// sink pad; the real sink is linked after resample later.
void instanceInit(GTypeInstance* instance, gpointer) {
    TempoSink* self = asTempo(instance);
    self->tail = nullptr;
    self->sink = nullptr;
    self->device = nullptr;
    self->tsOffset = 0;
    ++liveCount;

    GstBin* bin = GST_BIN(instance);
    GstElementClass* elementClass = GST_ELEMENT_GET_CLASS(instance);
    GstPadTemplate* padTemplate = gst_element_class_get_pad_template(elementClass, "sink");
    // Any format in, the format scaletempo works in, then whatever the sink takes.
    GstElement* head = gst_element_factory_make("audioconvert", "head");
    GstElement* tempo = gst_element_factory_make("scaletempo", "tempo");
    GstElement* convert = gst_element_factory_make("audioconvert", "convert");
    GstElement* resample = gst_element_factory_make("audioresample", "resample");
    if (head && tempo && convert && resample) {
        gst_bin_add_many(bin, head, tempo, convert, resample, nullptr);
        // tail is set only when every link succeeded; otherwise attachSink refuses and the bin
        // never reaches READY.
        if (gst_element_link_many(head, tempo, convert, resample, nullptr))
            self->tail = resample;
        GstPad* target = gst_element_get_static_pad(head, "sink");
        gst_element_add_pad(GST_ELEMENT(instance),
                            gst_ghost_pad_new_from_template("sink", target, padTemplate));
        // The ghost pad keeps its own reference to the target, so the one from get_static_pad is
        // released here.
        gst_object_unref(target);
    } else {
        // Not ready ever: the bin refuses READY, so autoaudiosink moves on to the next sink.
        for (GstElement* element : {head, tempo, convert, resample})
            if (element)
                gst_object_unref(gst_object_ref_sink(element));
        gst_element_add_pad(GST_ELEMENT(instance),
                            gst_ghost_pad_new_no_target_from_template("sink", padTemplate));
    }
}

// Registers a static GstBin subtype whose class_data carries the real factory to classInit, so
// each call gives a type with its own fixed choice of real sink.
GType registerType(const char* name, GstElementFactory* real) {
    GTypeInfo info{};
    info.class_size = sizeof(TempoSinkClass);
    info.class_init = classInit;
    info.class_data = real;
    info.instance_size = sizeof(TempoSink);
    info.instance_init = instanceInit;
    return g_type_register_static(GST_TYPE_BIN, name, &info, GTypeFlags(0));
}

// The rank of the best audio sink there is, whatever its rank.
guint topAudioSinkRank() {
    // Starting from PRIMARY, the result is at least PRIMARY even when every installed sink ranks
    // lower. With sinks at PRIMARY and PRIMARY+1 it returns PRIMARY+1, and the caller then
    // registers at PRIMARY+2.
    guint top = GST_RANK_PRIMARY;
    GList* list = gst_element_factory_list_get_elements(
        GST_ELEMENT_FACTORY_TYPE_SINK | GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO, GST_RANK_NONE);
    for (GList* item = list; item; item = item->next) {
        GstPluginFeature* feature = GST_PLUGIN_FEATURE(item->data);
        if (isAudioSinkFactory(GST_ELEMENT_FACTORY(feature)))
            top = std::max(top, gst_plugin_feature_get_rank(feature));
    }
    gst_plugin_feature_list_free(list);
    return top;
}

bool registerSinks() {
    // The registry lookups below need GStreamer initialized, so it is started here only when the
    // application has not done so yet.
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    // Each needed element is only looked up, not created, and the lookup reference is dropped at
    // once.
    for (const char* name : kNeeded) {
        GstElementFactory* factory = gst_element_factory_find(name);
        if (!factory) {
            logLine(QStringLiteral("⚠️"), kType,
                      QStringLiteral("GStreamer element '%1' is missing: playback speed will "
                                     "change the voice's pitch")
                          .arg(QString::fromLatin1(name)));
            return false;
        }
        gst_object_unref(factory);
    }
    autoType = registerType("QuorvelTempoAudioSink", nullptr);
    // Registered one rank above the top, so this sink comes before every existing audio sink in
    // rank order.
    if (!gst_element_register(nullptr, kAutoFactory, topAudioSinkRank() + 1, autoType)) {
        logLine(QStringLiteral("⚠️"), kType,
                  QStringLiteral("The pitch-keeping audio sink could not be registered"));
        return false;
    }
    // PulseAudio's factory is loaded first, so the original stays usable once ours takes its
    // name in the registry.
    if (GstElementFactory* pulse = gst_element_factory_find(kPulseFactory)) {
        GstPluginFeature* loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(pulse));
        gst_object_unref(pulse);
        if (loaded) {
            pulseReal = GST_ELEMENT_FACTORY(loaded); // kept for the life of the process
            pulseType = registerType("QuorvelTempoPulseSink", pulseReal);
            // Registered at pulsesink's own rank so it takes the same place among candidates; when
            // registration fails, pulseType is 0 and chooseRealSink swaps nothing.
            if (!gst_element_register(nullptr, kPulseFactory, gst_plugin_feature_get_rank(loaded),
                                      pulseType))
                pulseType = 0;
        }
    }
    // Success needs only the required elements and the automatic type; the pulsesink part is
    // optional.
    return true;
}

// call_once runs registerSinks a single time, and later calls return the stored result, so a
// failed registration is not retried.
std::once_flag installOnce;
bool installed = false;

} // namespace

namespace AudioTempo {

void setLog(void (*log)(const QString& emoji, const QString& type, const QString& message)) {
    // A null log restores the default printer.
    logFunction.store(log ? log : &printLine);
}

bool install() {
    std::call_once(installOnce, [] { installed = registerSinks(); });
    return installed;
}

// Takes ownership of sink on every path: on failure it is sunk and released, and on success it
// belongs to the bin.
GstElement* makeSink(GstElement* sink) {
    if (!install()) {
        if (sink)
            gst_object_unref(gst_object_ref_sink(sink));
        return nullptr;
    }
    // A bin of the automatic type; with a null sink it picks its real sink at NULL-to-READY like
    // any other.
    GstElement* bin = GST_ELEMENT(g_object_new(autoType, nullptr));
    if (sink && !attachSink(asTempo(bin), takeOwnership(sink))) {
        // The new bin is still floating, so it is sunk before the unref that frees it.
        gst_object_unref(gst_object_ref_sink(bin));
        return nullptr;
    }
    return bin;
}

// Counts bins not yet finalized, which shows whether pipelines released every bin.
int liveSinks() {
    return liveCount.load();
}

// An empty maker restores normal selection, and the maker applies to bins that reach READY after
// this call.
void setRealSinkForTesting(std::function<GstElement*()> maker) {
    std::lock_guard<std::mutex> lock(makerMutex);
    testSinkMaker = std::move(maker);
}

} // namespace AudioTempo
