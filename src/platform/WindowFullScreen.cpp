/*
 * Switches a window into and out of full screen, keeping on the window the visibility it had
 * before entering, so that leaving brings a maximised window back maximised and any other one back
 * normal.
 */
#include "platform/WindowFullScreen.h"

#include <QGuiApplication>
#include <QVariant>
#include <QWindow>

namespace {
// Kept on the window itself, so whoever leaves full screen restores what was there before.
constexpr const char* kFormerVisibility = "quorvelFormerVisibility";
} // namespace

namespace WindowFullScreen {

// The focused window first, then the first visible top-level one, then any top-level one; null
// only when the application has none.
QWindow* currentWindow() {
    if (QWindow* focused = QGuiApplication::focusWindow())
        return focused;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow* window : windows)
        if (window->isVisible())
            return window;
    return windows.isEmpty() ? nullptr : windows.first();
}

bool isFullScreen(const QWindow* window) {
    return window && window->visibility() == QWindow::FullScreen;
}

void enter(QWindow* window) {
    if (!window || isFullScreen(window))
        return;
    // Windows already in full screen returned above, so this records the state to go back to,
    // never full screen itself.
    window->setProperty(kFormerVisibility, static_cast<int>(window->visibility()));
    window->showFullScreen();
}

void leave(QWindow* window) {
    if (!isFullScreen(window))
        return;
    const QVariant former = window->property(kFormerVisibility);
    window->setProperty(kFormerVisibility, QVariant());
    // With no recorded state, as for a window put in full screen elsewhere, the window comes back
    // normal; only Maximized is restored as it was.
    switch (former.isValid() ? static_cast<QWindow::Visibility>(former.toInt())
                             : QWindow::Windowed) {
    case QWindow::Maximized:
        window->showMaximized();
        break;
    case QWindow::Minimized:
    case QWindow::Hidden:
    case QWindow::AutomaticVisibility:
    case QWindow::Windowed:
    case QWindow::FullScreen:
        window->showNormal();
        break;
    }
}

void toggle(QWindow* window) {
    if (isFullScreen(window))
        leave(window);
    else
        enter(window);
}

} // namespace WindowFullScreen
