#pragma once

#include <QString>
#include <QStringList>
#include <gst/gst.h>

#include <memory>
#include <mutex>
#include <vector>

// Finds the GStreamer pipelines that players build while it watches: every element a bin takes
// in (on any thread) names its topmost bin, and each pipeline among those is held weakly. So a
// test can ask, after a player was let go, whether its pipeline was already down to NULL, and
// later whether it is gone. One watch at a time; GStreamer must be initialised.
class PipelineWatch {
public:
    PipelineWatch() {
        if (!gst_is_initialized())
            gst_init(nullptr, nullptr);
        m_binClass = g_type_class_ref(GST_TYPE_BIN); // its signals are there once it is
        std::lock_guard<std::mutex> lock(mutex());
        current() = this;
        const guint signal = g_signal_lookup("element-added", GST_TYPE_BIN);
        m_hook = g_signal_add_emission_hook(signal, 0, &PipelineWatch::onElementAdded, nullptr,
                                            nullptr);
    }
    ~PipelineWatch() {
        g_signal_remove_emission_hook(g_signal_lookup("element-added", GST_TYPE_BIN), m_hook);
        std::lock_guard<std::mutex> lock(mutex());
        current() = nullptr;
        for (auto& ref : m_pipelines)
            g_weak_ref_clear(ref.get());
        g_type_class_unref(m_binClass);
    }
    PipelineWatch(const PipelineWatch&) = delete;
    PipelineWatch& operator=(const PipelineWatch&) = delete;

    // How many pipelines were seen, alive or not.
    int seen() const {
        std::lock_guard<std::mutex> lock(mutex());
        return int(m_pipelines.size());
    }

    // The pipelines still alive.
    int alive() const {
        int count = 0;
        forEachAlive([&count](GstElement*) { ++count; });
        return count;
    }

    // Every pipeline still alive that is not at rest in NULL, or holds an element that is not,
    // named with its states ("pipeline0: PLAYING (pending VOID_PENDING)"); empty when all are.
    QStringList notDown() const {
        QStringList found;
        forEachAlive([&found](GstElement* pipeline) {
            describeIfUp(pipeline, found);
            GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline));
            GValue item = G_VALUE_INIT;
            bool more = true;
            while (more) {
                switch (gst_iterator_next(it, &item)) {
                case GST_ITERATOR_OK:
                    describeIfUp(GST_ELEMENT(g_value_get_object(&item)), found);
                    g_value_reset(&item);
                    break;
                case GST_ITERATOR_RESYNC:
                    gst_iterator_resync(it);
                    break;
                default:
                    more = false;
                }
            }
            g_value_unset(&item);
            gst_iterator_free(it);
        });
        return found;
    }

private:
    template <typename F> void forEachAlive(F f) const {
        std::vector<GstElement*> pipelines;
        {
            std::lock_guard<std::mutex> lock(mutex());
            for (const auto& ref : m_pipelines)
                if (gpointer object = g_weak_ref_get(ref.get()))
                    pipelines.push_back(GST_ELEMENT(object));
        }
        for (GstElement* pipeline : pipelines) {
            f(pipeline);
            gst_object_unref(pipeline);
        }
    }

    static void describeIfUp(GstElement* element, QStringList& found) {
        GST_OBJECT_LOCK(element);
        const GstState state = GST_STATE(element);
        const GstState pending = GST_STATE_PENDING(element);
        GST_OBJECT_UNLOCK(element);
        if (state != GST_STATE_NULL || pending != GST_STATE_VOID_PENDING)
            found << QStringLiteral("%1: %2 (pending %3)")
                         .arg(QString::fromUtf8(GST_OBJECT_NAME(element)),
                              QString::fromUtf8(gst_element_state_get_name(state)),
                              QString::fromUtf8(gst_element_state_get_name(pending)));
    }

    static gboolean onElementAdded(GSignalInvocationHint*, guint count, const GValue* params,
                                   gpointer) {
        if (count < 1)
            return TRUE;
        GstObject* top = GST_OBJECT(g_value_get_object(&params[0]));
        gst_object_ref(top);
        while (GstObject* parent = gst_object_get_parent(top)) {
            gst_object_unref(top);
            top = parent;
        }
        if (GST_IS_PIPELINE(top)) {
            std::lock_guard<std::mutex> lock(mutex());
            if (PipelineWatch* watch = current())
                watch->note(top);
        }
        gst_object_unref(top);
        return TRUE; // stays installed
    }

    // Called with the mutex held.
    void note(GstObject* pipeline) {
        for (const auto& ref : m_pipelines) {
            gpointer known = g_weak_ref_get(ref.get());
            if (known)
                g_object_unref(known);
            if (known == pipeline)
                return;
        }
        auto ref = std::make_unique<GWeakRef>();
        g_weak_ref_init(ref.get(), pipeline);
        m_pipelines.push_back(std::move(ref));
    }

    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static PipelineWatch*& current() {
        static PipelineWatch* watch = nullptr;
        return watch;
    }

    gpointer m_binClass = nullptr;
    gulong m_hook = 0;
    std::vector<std::unique_ptr<GWeakRef>> m_pipelines;
};
