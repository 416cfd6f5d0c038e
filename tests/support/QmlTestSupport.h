#pragma once

// Include once per QML test executable: registers the program's QML module, and gives the
// scene and click helpers the screen tests share.
#include <QColor>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPoint>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QRect>
#include <QScreen>
#include <QSize>
#include <QStringList>
#include <QTest>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>
Q_IMPORT_QML_PLUGIN(QuorvelPlugin)

// The first item named `name` in the visual tree from `from` down, or null. Walks child items:
// delegates of a Repeater are no QObject children of anything, so findChild would miss them.
inline QQuickItem* findItem(QQuickItem* from, const QString& name) {
    if (!from)
        return nullptr;
    if (from->objectName() == name)
        return from;
    for (QQuickItem* child : from->childItems())
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}

// The item named `name` under `from`, for a step that needs it there. When there is none, the
// running test fails naming it (once, also when a retried check asks again) at `file` and
// `line`, and the step gets a hidden item in no scene instead of null: the test reports the
// name instead of crashing.
inline QQuickItem* requireItemAt(QQuickItem* from, const QString& name, const char* file,
                                 int line) {
    if (QQuickItem* found = findItem(from, name))
        return found;
    if (!QTest::currentTestFailed())
        QTest::qFail(qPrintable(QStringLiteral("no item named ") + name), file, line);
    static QQuickItem* const missing = [] { // lives for the run
        auto* item = new QQuickItem;
        item->setVisible(false);
        item->setEnabled(false);
        return item;
    }();
    return missing;
}
// requireItem(from, name): the same, failing where it is written rather than in this file.
#define requireItem(from, name) requireItemAt((from), (name), __FILE__, __LINE__)

// The centre of `item` in its window.
inline QPoint centreOf(const QQuickItem* item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// The popups shown in `window` (hover help among them), found under its overlay.
inline QList<QQuickItem*> shownPopups(QQuickWindow* window) {
    QList<QQuickItem*> popups;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (!item->isVisible())
            return;
        if (item->inherits("QQuickPopupItem")) {
            popups << item;
            return;
        }
        for (QQuickItem* child : item->childItems())
            walk(child);
    };
    walk(window->contentItem());
    return popups;
}

// Every non-empty text shown under `item`.
inline QStringList textsUnder(QQuickItem* item) {
    QStringList texts;
    if (!item->isVisible())
        return texts;
    if (item->inherits("QQuickText")) {
        const QString text = item->property("text").toString();
        if (!text.isEmpty())
            texts << text;
    }
    for (QQuickItem* child : item->childItems())
        texts << textsUnder(child);
    return texts;
}

// The texts of all popups shown (hover help above all), in one list.
inline QStringList shownHelp(QQuickWindow* window) {
    QStringList texts;
    for (QQuickItem* popup : shownPopups(window))
        texts << textsUnder(popup);
    return texts;
}

// Waits until `item` stays where it is for a few turns (a popup's layout settles after it is
// shown), so that a click at its centre lands on it; false when it keeps moving.
inline bool waitUntilSettled(const QQuickItem* item, int timeoutMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    QPoint last = centreOf(item);
    int still = 0;
    while (clock.elapsed() < timeoutMs) {
        QTest::qWait(20);
        const QPoint now = centreOf(item);
        still = now == last ? still + 1 : 0;
        if (still >= 3)
            return true;
        last = now;
    }
    return false;
}

// Moves the display's pointer to the far corner of the screen, where no test window lies, and
// waits until it is there. Tests that run side by side share one display: a window mapped under
// the pointer would take the keyboard, and the display would send hovers of its own at any
// step. False when the pointer does not get there.
inline bool parkPointer() {
    const QPoint corner = QGuiApplication::primaryScreen()->geometry().bottomRight();
    QCursor::setPos(corner);
    return QTest::qWaitFor([corner] { return QCursor::pos() == corner; }, 5000);
}

// Gives `window` the keyboard as its activation by the display would (its content item takes
// the focus), without taking the display's keyboard from the windows of other tests.
inline void focusWindowContent(QQuickWindow* window) {
    window->contentItem()->forceActiveFocus(Qt::ActiveWindowFocusReason);
}

// A left click on the centre of `item`.
inline void clickCentre(QQuickWindow* window, const QQuickItem* item) {
    QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(item));
}

// Makes `view` a new view of a screen of the program's QML module: the root follows the view's
// size, `initialProperties` are set, then `url` is loaded. A screen that holds the player (the
// shell, the player's overlay) names the property through which it takes the window's keeper of
// the native surface in `surfaceKeeperProperty`: the view then holds a PlayerSurfaceKeeper of
// its own, as the program's root view does. Returns the load errors, empty when the screen is
// ready. The view is not shown yet.
inline QString loadModuleView(std::unique_ptr<QQuickView>& view, const QUrl& url, QSize size,
                              QVariantMap initialProperties = {},
                              const char* surfaceKeeperProperty = nullptr) {
    view = std::make_unique<QQuickView>();
    // Qt 6.4 does not look for modules under qrc:/qt/qml by itself.
    view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    if (surfaceKeeperProperty) {
        QQmlComponent keeperComponent(
            view->engine(),
            QUrl(QStringLiteral("qrc:/qt/qml/Quorvel/qml/Player/PlayerSurfaceKeeper.qml")));
        auto* keeper = qobject_cast<QQuickItem*>(keeperComponent.create());
        if (!keeper)
            return keeperComponent.errorString();
        keeper->setParent(view->contentItem());
        keeper->setParentItem(view->contentItem());
        initialProperties.insert(QLatin1String(surfaceKeeperProperty),
                                 QVariant::fromValue<QObject*>(keeper));
    }
    if (!initialProperties.isEmpty())
        view->setInitialProperties(initialProperties);
    view->resize(size);
    view->setSource(url);
    if (view->status() == QQuickView::Ready)
        return {};
    QStringList errors;
    for (const QQmlError& error : view->errors())
        errors << error.toString();
    return errors.isEmpty() ? QStringLiteral("the screen did not load") : errors.join('\n');
}

// Creates the window described by `qml` (a QML document importing the module, named `url` in
// its errors) with an engine of its own; `engine` and `root` then own them. Null, with `error`
// saying why, when the document does not make a window.
inline QQuickWindow* createModuleWindow(std::unique_ptr<QQmlEngine>& engine,
                                        std::unique_ptr<QObject>& root, const QByteArray& qml,
                                        const QUrl& url, QString* error) {
    engine = std::make_unique<QQmlEngine>();
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(engine.get());
    component.setData(qml, url);
    root.reset(component.create());
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    if (!window)
        *error = component.errorString();
    return window;
}

// The program's window (Main.qml), loaded into a new `engine` as the program loads it; null
// when it does not load.
inline QQuickWindow* loadProgramWindow(std::unique_ptr<QQmlApplicationEngine>& engine) {
    engine = std::make_unique<QQmlApplicationEngine>();
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Quorvel/qml/Main.qml")));
    if (engine->rootObjects().isEmpty())
        return nullptr;
    return qobject_cast<QQuickWindow*>(engine->rootObjects().constFirst());
}

// The share (0 to 1) of the pixels of `area` with a channel above `level`. The program's web
// frames are black where they show nothing; the web engine's own error pages are not.
inline double shareAbove(const QImage& image, const QRect& area, int level) {
    const QRect inside = area.intersected(image.rect());
    if (inside.isEmpty())
        return 0;
    qint64 above = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > level || c.green() > level || c.blue() > level)
                ++above;
        }
    return double(above) / (qint64(inside.width()) * inside.height());
}

// The area of `item` in its window's pixels (as grabWindow gives them).
inline QRect sceneRectOf(const QQuickItem* item) {
    const qreal ratio = item->window() ? item->window()->effectiveDevicePixelRatio() : 1;
    const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return QRectF(r.topLeft() * ratio, r.size() * ratio).toAlignedRect();
}

// Waits until the program's web view `web` has loaded its page, frames too, and drawn it: its
// `pageLoaded` is true and two of the page's animation frames have passed since. False when
// that does not happen within the deadline.
inline bool waitForWebPaint(QObject* web, int timeoutMs = 30000) {
    if (!QTest::qWaitFor([web] { return web->property("pageLoaded").toBool(); }, timeoutMs))
        return false;
    static int round = 0;
    const QString marker = QStringLiteral("painted-%1").arg(++round);
    QMetaObject::invokeMethod(
        web, "runJavaScript",
        Q_ARG(QString, QStringLiteral("requestAnimationFrame(() => requestAnimationFrame(() => "
                                      "{ document.title = '%1'; }));")
                           .arg(marker)));
    return QTest::qWaitFor([web, marker] { return web->property("title").toString() == marker; },
                           timeoutMs);
}
