#include "platform/RenderSetup.h"

#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <memory>
#include <xcb/xcb.h>

namespace RenderSetup {

namespace {

// Lives as the window's child: notes size changes and exposes on their way to the window, and
// asks for one update once the next frame is on screen.
class RedrawAfterResize : public QObject {
public:
    explicit RedrawAfterResize(QQuickWindow* window)
        : QObject(window) {
        window->installEventFilter(this);
        // The basic loop reports the frame at once, on this thread; the threaded loop's report
        // from its render thread comes queued.
        connect(window, &QQuickWindow::frameSwapped, this, [this, window] {
            if (!m_pending)
                return;
            m_pending = false;
            window->update();
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Expose)
            m_pending = true;
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_pending = false;
};

// Lives as the application's child: hints glyphs to whole pixels while any screen is scaled,
// following screens that come, go or change (docking to a high-density monitor, a changed
// desktop scale). Text items made from then on take the application's font.
class HintingFollowsScreens : public QObject {
public:
    static constexpr QLatin1StringView kName{"RenderSetup.hinting"};

    explicit HintingFollowsScreens(QGuiApplication* app)
        : QObject(app)
        , m_unscaled(QGuiApplication::font().hintingPreference()) {
        setObjectName(kName);
        connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
            follow(screen);
            apply();
        });
        // A screen on its way out is still listed: the answer waits for the list without it.
        connect(app, &QGuiApplication::screenRemoved, this, [this] {
            QMetaObject::invokeMethod(this, [this] { apply(); }, Qt::QueuedConnection);
        });
        for (QScreen* screen : QGuiApplication::screens())
            follow(screen);
        apply();
    }

private:
    // A scale changes with the screen's size in device-independent pixels or its density.
    void follow(QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, &HintingFollowsScreens::apply);
        connect(screen, &QScreen::physicalDotsPerInchChanged, this, &HintingFollowsScreens::apply);
        connect(screen, &QScreen::logicalDotsPerInchChanged, this, &HintingFollowsScreens::apply);
    }

    void apply() {
        const QFont::HintingPreference wanted =
            scalesAnyScreen() ? QFont::PreferFullHinting : m_unscaled;
        QFont font = QGuiApplication::font();
        if (font.hintingPreference() == wanted)
            return;
        font.setHintingPreference(wanted);
        QGuiApplication::setFont(font);
    }

    const QFont::HintingPreference m_unscaled;
};

} // namespace

bool isSoftwareRenderer(const QByteArray& renderer) {
    const QByteArray name = renderer.toLower();
    return name.contains("llvmpipe") || name.contains("softpipe") || name.contains("swrast");
}

QByteArray openGLRenderer() {
    // The context the web pages share is there already when the application asked for one;
    // otherwise a context of our own answers and goes.
    QOpenGLContext* context = QOpenGLContext::globalShareContext();
    std::unique_ptr<QOpenGLContext> own;
    if (!context) {
        own = std::make_unique<QOpenGLContext>();
        if (!own->create())
            return {};
        context = own.get();
    }
    QOffscreenSurface surface;
    surface.setFormat(context->format());
    surface.create();
    if (!surface.isValid() || !context->makeCurrent(&surface))
        return {};
    const auto* text = reinterpret_cast<const char*>(context->functions()->glGetString(GL_RENDERER));
    const QByteArray renderer(text ? text : "");
    context->doneCurrent();
    return renderer;
}

bool scalesAnyScreen() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    return std::any_of(screens.cbegin(), screens.cend(), [](const QScreen* screen) {
        return !qFuzzyCompare(screen->devicePixelRatio(), 1.0);
    });
}

void configure() {
    QQuickWindow::setTextRenderType(QQuickWindow::NativeTextRendering);
    // Scaled, Qt leaves glyphs unhinted and places them at fractions of a pixel, and its
    // native text then loses a glyph that lies left of its text item at some of those
    // fractions: a centred text laid out before its item had its width (every screen a loader
    // makes) shows gaps. Hinted glyphs stand on whole pixels, drawn crisp at every scale.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app && !app->findChild<QObject*>(HintingFollowsScreens::kName, Qt::FindDirectChildrenOnly))
        new HintingFollowsScreens(app);
    if (qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP") && isSoftwareRenderer(openGLRenderer()))
        qputenv("QSG_RENDER_LOOP", "basic");
}

void fillUndrawnWith(QWindow* window, const QColor& colour) {
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    window->create();
    // A true-colour visual's pixel is the colour's red, green and blue bytes (an alpha byte
    // above them on a visual of depth 32).
    const quint32 pixel = 0xFF000000u | (colour.rgb() & 0xFFFFFFu);
    xcb_change_window_attributes(connection, xcb_window_t(window->winId()), XCB_CW_BACK_PIXEL,
                                 &pixel);
    xcb_flush(connection);
}

void redrawAfterResize(QQuickWindow* window) {
    if (window)
        new RedrawAfterResize(window);
}

} // namespace RenderSetup
