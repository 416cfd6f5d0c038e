#include "platform/SoupStreamGuard.h"

#include <dlfcn.h>
#include <gio/gio.h>
#include <gst/gst.h>

#include <atomic>
#include <mutex>

namespace {

using CloseFunction = gboolean (*)(GInputStream*, GCancellable*, GError**);

std::atomic<bool> inPlace{false};
std::atomic<CloseFunction> libraryClose{nullptr};
gint messagePrivateOffset = 0; // of SoupMessage's private part, whose first field is its transfer

// Whether the stream's message has no transfer any more (libsoup 3.2's layout, checked by
// version before the guard is put in place).
bool transferGone(GInputStream* stream) {
    GObject* message = nullptr;
    g_object_get(stream, "message", &message, nullptr);
    if (!message)
        return true;
    const void* transfer =
        *static_cast<void* const*>(G_STRUCT_MEMBER_P(message, messagePrivateOffset));
    g_object_unref(message);
    return transfer == nullptr;
}

gboolean guardedClose(GInputStream* stream, GCancellable* cancellable, GError** error) {
    if (transferGone(stream))
        return TRUE; // nothing left to read or to finish
    return libraryClose.load()(stream, cancellable, error);
}

// True once decided: in place, or not wanted (no libsoup 3.2 in this process after it was
// seen loaded). False while libsoup or its stream type is not loaded yet.
bool tryInstall() {
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    if (inPlace)
        return true;
    void* soup = dlopen("libsoup-3.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (!soup)
        return false;
    using VersionFunction = guint (*)();
    using TypeFunction = GType (*)();
    const auto major = reinterpret_cast<VersionFunction>(dlsym(soup, "soup_get_major_version"));
    const auto minor = reinterpret_cast<VersionFunction>(dlsym(soup, "soup_get_minor_version"));
    const auto messageType = reinterpret_cast<TypeFunction>(dlsym(soup, "soup_message_get_type"));
    const bool fragile = major && minor && messageType && major() == 3 && minor() == 2;
    const GType streamType = g_type_from_name("SoupClientInputStream");
    if (fragile && streamType && g_type_is_a(streamType, G_TYPE_INPUT_STREAM)) {
        // Both classes stay referenced for the life of the process, and so does libsoup
        // (the handle is not closed).
        messagePrivateOffset =
            g_type_class_get_instance_private_offset(g_type_class_ref(messageType()));
        auto* streamClass = G_INPUT_STREAM_CLASS(g_type_class_ref(streamType));
        libraryClose.store(streamClass->close_fn);
        streamClass->close_fn = guardedClose;
        inPlace = true;
        return true;
    }
    const bool decided = !fragile;
    dlclose(soup);
    return decided;
}

// Tried whenever a bin takes in an element, until decided: a pipeline's source has had its
// answer (so the stream type exists) before its demuxer is added.
gboolean onElementAdded(GSignalInvocationHint*, guint, const GValue*, gpointer) {
    return !tryInstall(); // FALSE removes the hook
}

} // namespace

namespace SoupStreamGuard {

bool install() {
    if (inPlace)
        return true;
    if (tryInstall())
        return inPlace;
    static std::once_flag once;
    std::call_once(once, [] {
        if (!gst_is_initialized())
            gst_init(nullptr, nullptr);
        if (const guint signal = g_signal_lookup("element-added", GST_TYPE_BIN))
            g_signal_add_emission_hook(signal, 0, onElementAdded, nullptr, nullptr);
    });
    return inPlace;
}

} // namespace SoupStreamGuard
