#include "app/AppDelegate.h"

#include "services/FirebaseService.h"
#include "services/GoogleAuthHelper.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <utility>

namespace {

WindowActivation::Tokens& offeredTokens() {
    static WindowActivation::Tokens tokens;
    return tokens;
}

} // namespace

AppDelegate::AppDelegate(QObject* parent)
    : QObject(parent) {
    QGuiApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
}

void AppDelegate::applicationDidFinishLaunching() {
    FirebaseService::configureIfNeeded();
    // The placement comes late on a busy machine, after the window manager has maximised the
    // window or the student has restored, minimised or moved it: placed then, the window would
    // be maximised against the student's wish, or hand the window manager its full size as the
    // size to restore it to. The window is placed only while it is as the launch left it.
    QPointer<QWindow> window = firstWindow();
    if (!window) {
        QTimer::singleShot(kPlaceWindowDelayMs, this, &AppDelegate::placeFirstWindow);
        return;
    }
    const QRect geometry = window->geometry();
    const Qt::WindowStates states = window->windowStates();
    QTimer::singleShot(kPlaceWindowDelayMs, this, [this, window, geometry, states] {
        // What the window system did to the window so far is delivered by the loop before its
        // next turn, where the window is compared: waiting for it here would run the loop
        // inside this call, and with it whatever else is due (a hand-over of a sign-in).
        QTimer::singleShot(0, this, [window, geometry, states] {
            if (!window || window->geometry() != geometry || window->windowStates() != states)
                return;
            placeFirstWindow();
        });
    });
}

void AppDelegate::openUrls(const QList<QUrl>& urls) {
    for (const QUrl& url : urls)
        GoogleAuthHelper::shared().handleOpenURL(url);
    QTimer::singleShot(kCloseExtraWindowsDelayMs, this, &AppDelegate::closeExtraWindows);
}

QList<QWindow*> AppDelegate::visibleMainWindows() {
    QList<QWindow*> result;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && window->type() == Qt::Window)
            result << window;
    }
    return result;
}

QWindow* AppDelegate::firstWindow() {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->type() == Qt::Window)
            return window;
    }
    return nullptr;
}

void AppDelegate::placeFirstWindow() {
    QWindow* first = firstWindow();
    if (!first)
        return;
    // A window that fills the screen already (one shown maximised) is left where it is: moving
    // it would only hand the window manager its full size as the size to restore it to.
    if (QScreen* screen = first->screen();
        screen && first->frameGeometry().size() != screen->availableGeometry().size()) {
        QRect frame = first->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        first->setFramePosition(frame.topLeft());
    }
    first->showMaximized();
}

void AppDelegate::closeExtraWindows() {
    const QList<QWindow*> windows = visibleMainWindows();
    if (windows.isEmpty())
        return;
    for (qsizetype i = 1; i < windows.size(); ++i)
        windows[i]->close();
    // The browser was in front during the sign-in, or the window was minimised or behind
    // others when the student started the program again: bring it back.
    WindowActivation::bringForward(windows.first(), std::exchange(offeredTokens(), {}));
}

void AppDelegate::offerActivation(const QByteArray& xdgActivationToken,
                                  const QByteArray& startupId) {
    offeredTokens() = {xdgActivationToken, startupId};
}
