#pragma once

#include <QByteArray>

// How the program's Qt Quick windows draw. Called once the application object exists and
// before the first window is made.
namespace RenderSetup {

// Text is drawn from the font engines' own glyphs. On a software rasteriser the scene is drawn
// on the GUI thread (Qt's basic render loop) unless $QSG_RENDER_LOOP names a loop: the driver
// already rasterises on threads of its own, and a separate render thread would only add a
// second set of font engines and a hand-off per frame.
void configure();

// Whether an OpenGL renderer string names one of Mesa's CPU rasterisers.
bool isSoftwareRenderer(const QByteArray& renderer);

// The renderer string of the OpenGL driver the windows will use, or empty when none answers.
QByteArray openGLRenderer();

} // namespace RenderSetup
