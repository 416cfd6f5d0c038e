#include "platform/WindowActivation.h"

#include <QGuiApplication>
#include <QList>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr qsizetype kMaxTokenBytes = 512;

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_window_t rootOf(xcb_connection_t* c, xcb_window_t window) {
    const Reply<xcb_get_geometry_reply_t> reply(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &std::free);
    return reply ? reply->root : xcb_window_t(XCB_WINDOW_NONE);
}

// The 32-bit values of a property, empty when the window has none of that type.
QList<quint32> property32(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name,
                          xcb_atom_t type) {
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 4096), nullptr),
        &std::free);
    QList<quint32> values;
    if (!reply || reply->format != 32 || reply->type != type)
        return values;
    const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    for (int i = 0; i < count; ++i)
        values << data[i];
    return values;
}

// The start-up notification's way of writing a value: quotes and backslashes escaped.
QByteArray quoted(const QByteArray& value) {
    QByteArray out;
    for (char ch : value) {
        if (ch == '"' || ch == '\\')
            out += '\\';
        out += ch;
    }
    return out;
}

// Activation as the window manager is asked for it (EWMH), with the time of the click that
// launched the second start: Qt's own request carries the time of the last event this process
// saw, older than the click, which a window manager that prevents focus stealing refuses.
// The window, minimised or not, is shown and focused; its user time is that click's.
// False where no window manager takes such requests.
bool activateWithTime(xcb_connection_t* c, QWindow* window, quint32 time) {
    const xcb_window_t id = xcb_window_t(window->winId());
    const xcb_window_t root = rootOf(c, id);
    const xcb_atom_t active = atom(c, "_NET_ACTIVE_WINDOW");
    if (root == XCB_WINDOW_NONE || active == XCB_ATOM_NONE ||
        !property32(c, root, atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM).contains(active))
        return false;
    // Qt keeps the user time on a window of its own that it names on the window.
    const QList<quint32> timeWindow =
        property32(c, id, atom(c, "_NET_WM_USER_TIME_WINDOW"), XCB_ATOM_WINDOW);
    const xcb_window_t userTimeWindow =
        timeWindow.isEmpty() ? id : xcb_window_t(timeWindow.first());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, userTimeWindow, atom(c, "_NET_WM_USER_TIME"),
                        XCB_ATOM_CARDINAL, 32, 1, &time);
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id;
    event.type = active;
    event.data.data32[0] = 1; // from an application
    event.data.data32[1] = time;
    event.data.data32[2] = XCB_WINDOW_NONE;
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    return true;
}

// The launcher shows that the program starts until a window of it says the sequence ended; the
// second start shows none.
void endStartupSequence(xcb_connection_t* c, QWindow* window, const QByteArray& startupId) {
    const xcb_window_t id = xcb_window_t(window->winId());
    const xcb_window_t root = rootOf(c, id);
    if (root == XCB_WINDOW_NONE)
        return;
    const xcb_atom_t begin = atom(c, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atom(c, "_NET_STARTUP_INFO");
    QByteArray message = "remove: ID=\"" + quoted(startupId) + '"';
    message += '\0';
    for (qsizetype at = 0; at < message.size(); at += 20) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = id;
        event.type = at == 0 ? begin : more;
        std::memcpy(event.data.data8, message.constData() + at,
                    size_t(qMin<qsizetype>(20, message.size() - at)));
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char*>(&event));
    }
}

QByteArray wellFormedVariable(const char* name) {
    const QByteArray value = qgetenv(name);
    return WindowActivation::isWellFormed(value) ? value : QByteArray();
}

} // namespace

namespace WindowActivation {

bool isWellFormed(const QByteArray& token) {
    if (token.isEmpty() || token.size() > kMaxTokenBytes)
        return false;
    for (char ch : token) {
        if (ch <= ' ' || ch > '~')
            return false;
    }
    return true;
}

Tokens fromEnvironment() {
    return {wellFormedVariable("XDG_ACTIVATION_TOKEN"), wellFormedVariable("DESKTOP_STARTUP_ID")};
}

quint32 startupTime(const QByteArray& startupId) {
    const qsizetype at = startupId.lastIndexOf("_TIME");
    if (at < 0)
        return 0;
    bool ok = false;
    const qulonglong time = startupId.mid(at + 5).toULongLong(&ok);
    return ok && time <= 0xffffffffULL ? quint32(time) : 0;
}

void bringForward(QWindow* window, const Tokens& tokens) {
    if (!window)
        return;
    // The window system keeps the state under the minimised one (maximised, full screen): only
    // the minimised flag goes, and the window comes back as it was.
    const Qt::WindowStates states = window->windowStates();
    if (states & Qt::WindowMinimized)
        window->setWindowStates(states & ~Qt::WindowMinimized);
    else if (!window->isVisible())
        window->show();
    window->raise();

    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 && x11->connection() && !tokens.startupId.isEmpty()) {
        xcb_connection_t* c = x11->connection();
        const quint32 time = startupTime(tokens.startupId);
        const bool activated = time != 0 && activateWithTime(c, window, time);
        endStartupSequence(c, window, tokens.startupId);
        xcb_flush(c);
        if (activated)
            return;
    }
    // Qt's Wayland shell reads the token from the environment when it asks for the focus, and
    // clears it.
    if (!tokens.xdgActivationToken.isEmpty() &&
        QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        qputenv("XDG_ACTIVATION_TOKEN", tokens.xdgActivationToken);
    window->requestActivate();
}

} // namespace WindowActivation
