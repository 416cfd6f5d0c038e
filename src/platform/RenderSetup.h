#pragma once

#include <QByteArray>

class QQuickWindow;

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

} // namespace RenderSetup
