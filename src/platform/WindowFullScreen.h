#pragma once

class QWindow;

// Full screen of the program's window, remembering the state it had before (so a maximised
// window is maximised again after leaving full screen).
namespace WindowFullScreen {

// The focused window, else the first top-level window; null when there is none.
QWindow* currentWindow();
bool isFullScreen(const QWindow* window);
// Full screen on, or back to the state the window had before.
void enter(QWindow* window);
void leave(QWindow* window);
void toggle(QWindow* window);

} // namespace WindowFullScreen
