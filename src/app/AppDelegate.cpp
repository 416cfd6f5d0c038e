#include "app/AppDelegate.h"

#include "services/FirebaseService.h"
#include "services/GoogleAuthHelper.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

AppDelegate::AppDelegate(QObject* parent)
    : QObject(parent) {
    QGuiApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
}

void AppDelegate::applicationDidFinishLaunching() {
    FirebaseService::configureIfNeeded();
    QTimer::singleShot(kPlaceWindowDelayMs, this, &AppDelegate::placeFirstWindow);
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

void AppDelegate::placeFirstWindow() {
    const QList<QWindow*> windows = QGuiApplication::topLevelWindows();
    QWindow* first = nullptr;
    for (QWindow* window : windows) {
        if (window->type() == Qt::Window) {
            first = window;
            break;
        }
    }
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
    // The browser was in front during the sign-in: bring the program back.
    windows.first()->raise();
    windows.first()->requestActivate();
}
