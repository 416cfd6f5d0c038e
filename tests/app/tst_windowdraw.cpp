// The real program's window on an X server of the test's own at 1440 × 900 with openbox: every
// start ends maximised and drawn whole (the sign-in screen's background all around the form,
// nothing black, nothing left of an earlier frame), also when the window manager comes up only
// after the window, and it draws itself whole again when it is uncovered or shown again at the
// same size. The pictures are read from the X server itself, as the student sees them.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

constexpr int kScreenWidth = 1440;
constexpr int kScreenHeight = 900;
constexpr QRgb kBackground = 0x0F0F16;
// Starts in a row: about one in four came up half-drawn when the window was maximised while it
// drew its first frames.
constexpr int kStarts = 16;
// What a window of the test lying over the program's window is filled with: neither black nor
// the program's background.
constexpr QRgb kCover = 0x7A4420;
constexpr int kUncoverStarts = 2;

// One X server of the test's own, never the display the other GUI tests share.
class XServer {
public:
    XServer() {
        m_process.setProgram(QStringLiteral("Xvfb"));
        m_process.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"),
                                QStringLiteral("-screen"), QStringLiteral("0"),
                                QStringLiteral("%1x%2x24").arg(kScreenWidth).arg(kScreenHeight),
                                QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return;
        // The server names its display on that line once it takes connections.
        if (!QTest::qWaitFor([this]() { return m_process.canReadLine(); }, 30000))
            return;
        bool ok = false;
        const int number = m_process.readLine().trimmed().toInt(&ok);
        if (!ok)
            return;
        m_display = QStringLiteral(":%1").arg(number);
        m_connection = xcb_connect(qPrintable(m_display), nullptr);
        if (xcb_connection_has_error(m_connection)) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
            return;
        }
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~XServer() {
        if (m_connection)
            xcb_disconnect(m_connection);
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool isUp() const { return m_connection != nullptr; }
    QString display() const { return m_display; }

    xcb_atom_t atom(const char* name) const {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
            xcb_intern_atom_reply(m_connection,
                                  xcb_intern_atom(m_connection, 0, qstrlen(name), name), nullptr),
            &free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    // The 32-bit items of a window's property.
    QList<quint32> property(xcb_window_t window, const char* name) const {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
            xcb_get_property_reply(m_connection,
                                   xcb_get_property(m_connection, 0, window, atom(name),
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                                   nullptr),
            &free);
        QList<quint32> items;
        if (!reply || reply->format != 32)
            return items;
        const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply.get()));
        const int count = xcb_get_property_value_length(reply.get()) / 4;
        for (int i = 0; i < count; ++i)
            items << data[i];
        return items;
    }
    // A window manager has taken the screen.
    bool isManaged() const { return !property(m_root, "_NET_SUPPORTING_WM_CHECK").isEmpty(); }

    // The shown window of the process, searched through the whole tree (a window manager puts
    // its frame between the root and the window).
    xcb_window_t shownWindowOf(qint64 pid) const { return shownWindowUnder(m_root, pid); }

    // Where the window's inside lies on the screen.
    QRect geometry(xcb_window_t window) const {
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> size(
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr),
            &free);
        std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&free)> place(
            xcb_translate_coordinates_reply(
                m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0),
                nullptr),
            &free);
        if (!size || !place)
            return {};
        return QRect(place->dst_x, place->dst_y, size->width, size->height);
    }
    bool isMaximised(xcb_window_t window) const {
        const QList<quint32> state = property(window, "_NET_WM_STATE");
        return state.contains(atom("_NET_WM_STATE_MAXIMIZED_VERT")) &&
               state.contains(atom("_NET_WM_STATE_MAXIMIZED_HORZ"));
    }

    // Asks the window manager to maximise the window or to give it back its size, as a task bar
    // or the title bar's button does.
    void setMaximised(xcb_window_t window, bool maximised) const {
        xcb_client_message_event_t message = {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = atom("_NET_WM_STATE");
        message.data.data32[0] = maximised ? 1 : 0;
        message.data.data32[1] = atom("_NET_WM_STATE_MAXIMIZED_VERT");
        message.data.data32[2] = atom("_NET_WM_STATE_MAXIMIZED_HORZ");
        message.data.data32[3] = 2;
        xcb_send_event(m_connection, 0, m_root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(m_connection);
    }

    // Maps a window of the test's own over `area`, filled with `colour` and out of the window
    // manager's hands, as a menu or a notice of another program would lie over the window;
    // returns it once the server has it.
    xcb_window_t cover(const QRect& area, QRgb colour) const {
        const xcb_window_t window = xcb_generate_id(m_connection);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const quint32 values[] = {colour & 0xFFFFFF, 1};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, area.x(), area.y(),
                          area.width(), area.height(), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                          values);
        xcb_map_window(m_connection, window);
        sync();
        return window;
    }
    // Takes the covering window away: what lay beneath is uncovered, its size unchanged.
    void uncover(xcb_window_t window) const {
        xcb_destroy_window(m_connection, window);
        sync();
    }
    // Asks the window manager to iconify the window, as its title bar's button does.
    void iconify(xcb_window_t window) const {
        sendToRoot(window, atom("WM_CHANGE_STATE"), {3 /* IconicState */});
    }
    // Asks the window manager to show the window again and give it the keyboard, as a task
    // bar does.
    void activate(xcb_window_t window) const {
        sendToRoot(window, atom("_NET_ACTIVE_WINDOW"), {2 /* from a pager */, XCB_CURRENT_TIME});
    }
    // The window that has the keyboard, as the window manager names it.
    xcb_window_t activeWindow() const {
        return property(m_root, "_NET_ACTIVE_WINDOW").value(0, XCB_WINDOW_NONE);
    }
    // The last user time the window carries (Qt keeps it on a window of its own that it names).
    quint32 userTime(xcb_window_t window) const {
        const QList<quint32> timeWindow = property(window, "_NET_WM_USER_TIME_WINDOW");
        return property(timeWindow.isEmpty() ? window : timeWindow.first(), "_NET_WM_USER_TIME")
            .value(0);
    }
    // The server's time now: that of a change the test makes to a window of its own.
    quint32 time() const {
        const xcb_window_t window = xcb_generate_id(m_connection);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const quint32 events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, XCB_CW_EVENT_MASK,
                          &events);
        const quint32 value = 1;
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME,
                            XCB_ATOM_CARDINAL, 32, 1, &value);
        xcb_flush(m_connection);
        quint32 time = 0;
        while (xcb_generic_event_t* event = xcb_wait_for_event(m_connection)) {
            const bool found = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                               reinterpret_cast<xcb_property_notify_event_t*>(event)->window ==
                                   window;
            if (found)
                time = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
            free(event);
            if (found)
                break;
        }
        xcb_destroy_window(m_connection, window);
        sync();
        return time;
    }
    bool isViewable(xcb_window_t window) const {
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> attributes(
            xcb_get_window_attributes_reply(
                m_connection, xcb_get_window_attributes(m_connection, window), nullptr),
            &free);
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    // What the screen shows in the rectangle.
    QImage grab(const QRect& area) const {
        std::unique_ptr<xcb_get_image_reply_t, decltype(&free)> reply(
            xcb_get_image_reply(m_connection,
                                xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root,
                                              area.x(), area.y(), area.width(), area.height(), ~0u),
                                nullptr),
            &free);
        if (!reply || xcb_get_image_data_length(reply.get()) < area.width() * area.height() * 4)
            return {};
        // Depth 24 comes as 32 bits a pixel, the layout of RGB32.
        return QImage(xcb_get_image_data(reply.get()), area.width(), area.height(),
                      area.width() * 4, QImage::Format_RGB32)
            .copy();
    }

private:
    // Waits until the server has handled every request sent so far.
    void sync() const {
        free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
    void sendToRoot(xcb_window_t window, xcb_atom_t type, std::initializer_list<quint32> data) const {
        xcb_client_message_event_t message = {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = type;
        int i = 0;
        for (quint32 item : data)
            message.data.data32[i++] = item;
        xcb_send_event(m_connection, 0, m_root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(m_connection);
    }

    xcb_window_t shownWindowUnder(xcb_window_t parent, qint64 pid) const {
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, parent), nullptr),
            &free);
        if (!tree)
            return XCB_WINDOW_NONE;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            const xcb_window_t child = children[i];
            std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> attributes(
                xcb_get_window_attributes_reply(
                    m_connection, xcb_get_window_attributes(m_connection, child), nullptr),
                &free);
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
                continue;
            if (property(child, "_NET_WM_PID").value(0) == pid)
                return child;
            if (const xcb_window_t inner = shownWindowUnder(child, pid))
                return inner;
        }
        return XCB_WINDOW_NONE;
    }

    QProcess m_process;
    QString m_display;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
};

// Why the picture of the maximised window is not the whole sign-in screen, or empty when it is.
// Nothing in it is black, and what is not the background forms one block centred in the window
// (the form): a part never drawn, or left from an earlier frame or from what lay there before,
// reaches the window's edge and shows as a block off the centre.
QString maximisedPictureProblem(const QImage& picture) {
    if (picture.isNull())
        return QStringLiteral("no picture");
    QRect content;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = line[x] & 0xFFFFFF;
            if (pixel == 0)
                return QStringLiteral("black at %1,%2").arg(x).arg(y);
            if (pixel != kBackground)
                content |= QRect(x, y, 1, 1);
        }
    }
    if (content.isEmpty())
        return QStringLiteral("no form on the background");
    const int left = content.left();
    const int right = picture.width() - 1 - content.right();
    const int top = content.top();
    const int bottom = picture.height() - 1 - content.bottom();
    // The form's own paddings differ a little above and below it.
    if (qAbs(left - right) > 2 || qAbs(top - bottom) > 60 || top == 0 || bottom == 0)
        return QStringLiteral("content at %1,%2 %3x%4 is not the centred form")
            .arg(content.x())
            .arg(content.y())
            .arg(content.width())
            .arg(content.height());
    return {};
}

// The same for the window at its smallest size, where the form scrolls (its bar at the right
// edge): nothing black, and the background all down the fifth of the window left of the form.
QString smallestPictureProblem(const QImage& picture) {
    if (picture.isNull())
        return QStringLiteral("no picture");
    for (int y = 0; y < picture.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = line[x] & 0xFFFFFF;
            if (pixel == 0)
                return QStringLiteral("black at %1,%2").arg(x).arg(y);
            if (x < picture.width() / 5 && pixel != kBackground)
                return QStringLiteral("not the background at %1,%2").arg(x).arg(y);
        }
    }
    return {};
}

// A process of the test, ended when it goes (also when a check fails first).
struct Stop {
    void operator()(QProcess* process) const {
        process->kill();
        process->waitForFinished(10000);
        delete process;
    }
};
using Running = std::unique_ptr<QProcess, Stop>;

// Waits for the condition, looking again every 50 ms (a picture of the screen is not free).
template <typename Condition> bool waitFor(Condition condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

} // namespace

class TestWindowDraw : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    int m_started = 0;
    // The server and window manager the starts of everyStartEndsDrawnWhole share.
    std::unique_ptr<XServer> m_server;
    Running m_openbox;

    // The window's state and place, for a failure's message.
    static QString describe(const XServer& server, xcb_window_t window) {
        const QRect area = server.geometry(window);
        return QStringLiteral("%1 at %2,%3 %4x%5")
            .arg(server.isMaximised(window) ? QStringLiteral("maximised")
                                            : QStringLiteral("not maximised"))
            .arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height());
    }

    static bool hasProgram(const char* name) {
        return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
    }

    // The window manager on the server, with its own settings only; returns once it manages.
    Running startWindowManager(const XServer& server) {
        Running openbox(new QProcess);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), server.display());
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path() + QStringLiteral("/wm"));
        openbox->setProcessEnvironment(env);
        openbox->setStandardOutputFile(QProcess::nullDevice());
        openbox->setStandardErrorFile(m_home.path() + QStringLiteral("/openbox.log"));
        openbox->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!waitFor([&]() { return server.isManaged(); }, 30000))
            openbox.reset();
        return openbox;
    }

    // The program on the server, from an empty home of its own (no saved student, so it shows
    // the sign-in screen), against service addresses nobody answers on. With `sameHomeAs`, in
    // the home of that earlier start instead, with `extra` added to its environment.
    Running startProgram(const XServer& server, int sameHomeAs = 0,
                         const QProcessEnvironment& extra = {}) {
        const int start = ++m_started;
        const QString home =
            m_home.path() + QStringLiteral("/start-%1").arg(sameHomeAs ? sameHomeAs : start);
        for (const char* folder : {"data", "config", "run"})
            QDir().mkpath(home + QLatin1Char('/') + QLatin1String(folder));
        QFile::setPermissions(home + QStringLiteral("/run"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString config = home + QStringLiteral("/config.json");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        const QByteArray nowhere = "http://127.0.0.1:9";
        file.write("{\"apiKey\":\"window-test\",\"projectId\":\"window-test\",\"authBaseUrl\":\"" +
                   nowhere + "\",\"secureTokenBaseUrl\":\"" + nowhere +
                   "\",\"firestoreBaseUrl\":\"" + nowhere + "\",\"googleAuthBaseUrl\":\"" +
                   nowhere + "\",\"googleTokenBaseUrl\":\"" + nowhere + "\"}");
        file.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), server.display());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
        env.insert(QStringLiteral("QUORVEL_CONFIG"), config);
        env.insert(QStringLiteral("QT_QUICK_CONTROLS_STYLE"), QStringLiteral("Basic"));
        // The program picks the render loop for the driver itself.
        env.remove(QStringLiteral("QSG_RENDER_LOOP"));
        env.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
        env.insert(extra);
        Running program(new QProcess);
        program->setProcessEnvironment(env);
        program->setStandardOutputFile(home + QStringLiteral("/stdout-%1.log").arg(start));
        program->setStandardErrorFile(home + QStringLiteral("/stderr-%1.log").arg(start));
        program->start(QStringLiteral(QUORVEL_APP_EXE));
        return program;
    }

    // Waits for the program's window, or for the program to end.
    static xcb_window_t waitForWindow(const XServer& server, const QProcess& program) {
        xcb_window_t window = XCB_WINDOW_NONE;
        waitFor(
            [&]() {
                window = server.shownWindowOf(program.processId());
                return window != XCB_WINDOW_NONE || program.state() == QProcess::NotRunning;
            },
            120000);
        return window;
    }

    static bool fillsTheScreen(const XServer& server, xcb_window_t window) {
        const QRect area = server.geometry(window);
        return server.isMaximised(window) && area.left() == 0 && area.width() == kScreenWidth &&
               area.bottom() == kScreenHeight - 1 && area.top() < 100;
    }

    // Waits until the window shows the whole sign-in screen; on failure the last picture is
    // kept beside the build for whoever reads the output, and the reason is returned.
    QString waitForWholePicture(const XServer& server, xcb_window_t window,
                                QString (*pictureProblem)(const QImage&)) {
        QImage picture;
        QString problem;
        // The fault never heals: a window that is not whole this long after it settled stays so.
        waitFor(
            [&]() {
                picture = server.grab(server.geometry(window));
                problem = pictureProblem(picture);
                return problem.isEmpty();
            },
            20000);
        if (!problem.isEmpty()) {
            const QString file = QStringLiteral(QUORVEL_BINARY_DIR "/windowdraw-%1.png")
                                     .arg(QString::fromLatin1(QTest::currentTestFunction()));
            if (picture.save(file))
                problem += QStringLiteral(" (picture: %1)").arg(file);
        }
        return problem;
    }

private slots:
    void initTestCase() {
        if (!hasProgram("Xvfb"))
            QSKIP("Xvfb is not installed: the window's drawing under a window manager is not "
                  "checked");
        if (!hasProgram("openbox"))
            QSKIP("openbox is not installed: the window's drawing under a window manager is not "
                  "checked");
        QVERIFY(m_home.isValid());
    }
    void cleanupTestCase() {
        m_openbox.reset();
        m_server.reset();
    }

    // Start after start the window ends maximised and drawn whole at the size of the screen, and
    // again after it was restored and maximised anew. One X server and window manager serve
    // every start; each start is a row of its own, so a slow machine's starts are timed one by
    // one and a failure names its start.
    void everyStartEndsDrawnWhole_data() {
        QTest::addColumn<int>("start");
        for (int start = 1; start <= kStarts; ++start)
            QTest::addRow("start %d", start) << start;
    }
    void everyStartEndsDrawnWhole() {
        QFETCH(int, start);
        if (start == 1 || !m_server) { // the first start brings up the server
            m_openbox.reset();
            m_server = std::make_unique<XServer>();
            QVERIFY2(m_server->isUp(), "the X server of the test did not start");
            m_openbox = startWindowManager(*m_server);
        }
        QVERIFY2(m_server->isUp(), "the X server of the test did not start");
        QVERIFY2(m_openbox, "openbox did not take the screen");
        const XServer& server = *m_server;

        const Running program = startProgram(server);
        QVERIFY(program);
        const xcb_window_t window = waitForWindow(server, *program);
        QVERIFY2(window != XCB_WINDOW_NONE, "no window");
        QVERIFY2(waitFor([&]() { return fillsTheScreen(server, window); }, 30000),
                 qPrintable(QStringLiteral("the window was not maximised: ") +
                            describe(server, window)));
        const QString problem = waitForWholePicture(server, window, maximisedPictureProblem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // Given back its own size and maximised again at once, while it still draws for the
        // first change, twice: drawn whole after that too.
        for (int turn = 1; turn <= 2; ++turn) {
            server.setMaximised(window, false);
            QVERIFY2(waitFor([&]() { return server.geometry(window).size() == QSize(1000, 650); },
                             30000),
                     qPrintable(QStringLiteral("turn %1: the window was not restored: %2")
                                    .arg(turn)
                                    .arg(describe(server, window))));
            server.setMaximised(window, true);
            QVERIFY2(waitFor([&]() { return fillsTheScreen(server, window); }, 30000),
                     qPrintable(QStringLiteral("turn %1: not maximised again: %2")
                                    .arg(turn)
                                    .arg(describe(server, window))));
            const QString again = waitForWholePicture(server, window, maximisedPictureProblem);
            QVERIFY2(again.isEmpty(),
                     qPrintable(QStringLiteral("turn %1, maximised again: %2").arg(turn).arg(again)));
        }
    }

    // Uncovered, and iconified and shown again, at the size it has: the window draws itself
    // whole again each time, with no change of size to make it draw.
    void uncoveredWithoutResizeDrawsWhole() {
        XServer server;
        QVERIFY2(server.isUp(), "the X server of the test did not start");
        const Running openbox = startWindowManager(server);
        QVERIFY2(openbox, "openbox did not take the screen");

        for (int start = 1; start <= kUncoverStarts; ++start) {
            const Running program = startProgram(server);
            QVERIFY(program);
            const xcb_window_t window = waitForWindow(server, *program);
            QVERIFY2(window != XCB_WINDOW_NONE,
                     qPrintable(QStringLiteral("start %1: no window").arg(start)));
            QVERIFY2(
                waitFor([&]() { return fillsTheScreen(server, window); }, 30000),
                qPrintable(QStringLiteral("start %1: the window was not maximised").arg(start)));
            const QString problem = waitForWholePicture(server, window, maximisedPictureProblem);
            QVERIFY2(problem.isEmpty(),
                     qPrintable(QStringLiteral("start %1: %2").arg(start).arg(problem)));
            const QRect area = server.geometry(window);
            auto check = [&](const QString& step) {
                const QString again = waitForWholePicture(server, window, maximisedPictureProblem);
                QVERIFY2(again.isEmpty(), qPrintable(QStringLiteral("start %1, %2: %3")
                                                         .arg(start).arg(step, again)));
                QVERIFY2(server.geometry(window) == area,
                         qPrintable(QStringLiteral("start %1, %2: the window changed its size")
                                        .arg(start).arg(step)));
            };
            // Covered all over, then its upper left quarter only.
            for (const QRect& part : {area, QRect(area.topLeft(), area.size() / 2)}) {
                const xcb_window_t over = server.cover(part, kCover);
                QVERIFY2(waitFor(
                             [&]() {
                                 const QImage shown = server.grab(part);
                                 return !shown.isNull() &&
                                        (shown.pixel(shown.width() / 2, shown.height() / 2) &
                                         0xFFFFFF) == kCover;
                             },
                             30000),
                         qPrintable(QStringLiteral("start %1: the cover was not shown").arg(start)));
                server.uncover(over);
                check(QStringLiteral("uncovered %1x%2").arg(part.width()).arg(part.height()));
                if (QTest::currentTestFailed())
                    return;
            }
            server.iconify(window);
            QVERIFY2(waitFor([&]() { return !server.isViewable(window); }, 30000),
                     qPrintable(QStringLiteral("start %1: not iconified").arg(start)));
            server.activate(window);
            QVERIFY2(waitFor([&]() { return server.isViewable(window); }, 30000),
                     qPrintable(QStringLiteral("start %1: not shown again").arg(start)));
            check(QStringLiteral("shown again after it was iconified"));
            if (QTest::currentTestFailed())
                return;
        }
    }

    // The student minimises the window and starts the program again (from a launcher that
    // gives the start its start-up id, or from a terminal): the second start ends, and the
    // window comes back maximised as it was, drawn whole, with the keyboard. The launcher's
    // click is the window's last user time, which a window manager that prevents focus
    // stealing weighs against the window that has the keyboard.
    void aSecondStartRestoresTheMinimisedWindow_data() {
        QTest::addColumn<bool>("startupId");
        QTest::newRow("from a launcher") << true;
        QTest::newRow("without a start-up id") << false;
    }
    void aSecondStartRestoresTheMinimisedWindow() {
        QFETCH(bool, startupId);
        XServer server;
        QVERIFY2(server.isUp(), "the X server of the test did not start");
        const Running openbox = startWindowManager(server);
        QVERIFY2(openbox, "openbox did not take the screen");
        const Running first = startProgram(server);
        QVERIFY(first);
        const int home = m_started;
        const xcb_window_t window = waitForWindow(server, *first);
        QVERIFY2(window != XCB_WINDOW_NONE, "no window");
        QVERIFY2(waitFor([&]() { return fillsTheScreen(server, window); }, 30000),
                 qPrintable(describe(server, window)));
        // The hand-off server listens once the window is up.
        const QString socket = m_home.path() + QStringLiteral("/start-%1/run/quorvel-%2")
                                                   .arg(home)
                                                   .arg(getuid());
        QVERIFY(waitFor([&]() { return QFile::exists(socket); }, 30000));
        server.iconify(window);
        QVERIFY2(waitFor([&]() { return !server.isViewable(window); }, 30000), "not iconified");
        // Whatever the program does on its own after a while has happened by now.
        QTest::qWait(1000);
        QVERIFY(!server.isViewable(window));

        QProcessEnvironment launcher;
        const quint32 click = server.time() + 1000;
        if (startupId)
            launcher.insert(QStringLiteral("DESKTOP_STARTUP_ID"),
                            QStringLiteral("launcher/quorvel/1-0-test_TIME%1").arg(click));
        const Running second = startProgram(server, home, launcher);
        QVERIFY(second);
        QVERIFY(second->waitForFinished(60000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);

        QVERIFY2(waitFor([&]() { return server.isViewable(window); }, 30000),
                 "the window stayed minimised");
        QVERIFY2(waitFor([&]() { return fillsTheScreen(server, window); }, 30000),
                 qPrintable(QStringLiteral("not maximised as before: ") + describe(server, window)));
        QVERIFY2(waitFor([&]() { return server.activeWindow() == window; }, 30000),
                 "the window did not get the keyboard");
        if (startupId)
            QCOMPARE(server.userTime(window), click);
        const QString problem = waitForWholePicture(server, window, maximisedPictureProblem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(first->state(), QProcess::Running);
    }

    // With no window manager yet the window opens at its smallest size, centred and drawn; the
    // window manager that comes up a second later maximises it.
    void windowManagerStartedLater() {
        XServer server;
        QVERIFY2(server.isUp(), "the X server of the test did not start");
        const Running program = startProgram(server);
        QVERIFY(program);
        const xcb_window_t window = waitForWindow(server, *program);
        QVERIFY2(window != XCB_WINDOW_NONE, "no window");
        const QRect centred((kScreenWidth - 1000) / 2, (kScreenHeight - 650) / 2, 1000, 650);
        QVERIFY2(waitFor([&]() { return server.geometry(window) == centred; }, 30000),
                 qPrintable(QStringLiteral("the window is at %1,%2 %3x%4")
                                .arg(server.geometry(window).x())
                                .arg(server.geometry(window).y())
                                .arg(server.geometry(window).width())
                                .arg(server.geometry(window).height())));
        const QString unmanaged = waitForWholePicture(server, window, smallestPictureProblem);
        QVERIFY2(unmanaged.isEmpty(), qPrintable(unmanaged));

        // The scene: the window manager comes up a second after the window.
        QTest::qWait(1000);
        const Running openbox = startWindowManager(server);
        QVERIFY2(openbox, "openbox did not take the screen");
        const xcb_window_t managed = waitForWindow(server, *program);
        QVERIFY2(managed != XCB_WINDOW_NONE, "no window");
        QVERIFY2(waitFor([&]() { return fillsTheScreen(server, managed); }, 30000),
                 qPrintable(QStringLiteral("the window stayed at %1x%2")
                                .arg(server.geometry(managed).width())
                                .arg(server.geometry(managed).height())));
        const QString problem = waitForWholePicture(server, managed, maximisedPictureProblem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
};

QTEST_GUILESS_MAIN(TestWindowDraw)
#include "tst_windowdraw.moc"
