#pragma once

#include <QByteArray>

class QColor;
class QQuickWindow;
class QWindow;

// How the program's Qt Quick windows draw. Called once the application object exists and
// before the first window is made.
namespace RenderSetup {

// Text is drawn from the font engines' own glyphs, hinted to whole pixels while a screen is
// scaled (see scalesAnyScreen), also one added or rescaled later; a second call changes
// nothing. On a software rasteriser the scene is drawn
// on the GUI thread (Qt's basic render loop) unless $QSG_RENDER_LOOP names a loop: the driver
// already rasterises on threads of its own, and a separate render thread would only add a
// second set of font engines and a hand-off per frame.
void configure();

// Whether any screen draws at a device pixel ratio other than 1 (a high-density screen, or
// QT_SCALE_FACTOR).
bool scalesAnyScreen();

// Whether an OpenGL renderer string names one of Mesa's CPU rasterisers.
bool isSoftwareRenderer(const QByteArray& renderer);

// The renderer string of the OpenGL driver the windows will use, or empty when none answers.
QByteArray openGLRenderer();

// Has the window draw one frame more after the first frame that follows each change of its size
// and each expose. That first frame can go into the buffer the driver still holds at the old
// size (Mesa's software rasterisers), and the basic render loop presents only frames an update
// asked for, which a still screen does not ask for: the window would keep that frame, drawn in
// part, until something on it moved.
void redrawAfterResize(QQuickWindow* window);

// Has the window system fill the window with `colour` wherever the program has not drawn yet:
// from the moment the window is mapped until its first frame is on the screen, and on the part
// a resize uncovers until the next frame. Left alone, the X server shows those parts black (or
// whatever lay there), which a slow first frame makes a black window. Creates the native window
// if it is not there yet; call before showing it. Does nothing but on X11.
void fillUndrawnWith(QWindow* window, const QColor& colour);

} // namespace RenderSetup
