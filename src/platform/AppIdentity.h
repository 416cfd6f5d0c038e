#pragma once

#include <QIcon>
#include <QString>

class QQuickWindow;

// What ties the running program to its installed files: the application id that names the
// desktop entry, the icon and the metainfo, the window icon, and where the Cairo faces lie.
namespace AppIdentity {

// "com.quorvel.mac": the desktop entry's base name (QGuiApplication::desktopFileName) and the
// icon's theme name.
QString applicationId();

// The logo tile (the icon installed into the hicolor theme), from the program's resources. It
// is drawn from the SVG at each size only when that size is first asked for.
QIcon windowIcon();

// Gives the application the window icon once the window has shown its first frame, so that
// neither loading the icon engine nor drawing the sizes the window system takes delays it.
void setWindowIconAfterFirstFrame(QQuickWindow* window);

// The folder of the Cairo faces: $QUORVEL_FONTS_DIR when set; else
// <programDir>/../share/quorvel/fonts (the installed program) when it exists; else, only for a
// program in a build tree (<programDir>/../CMakeCache.txt), <programDir>/../../fonts. Empty
// when none of them exists.
QString fontsFolder(const QString& programDir);

} // namespace AppIdentity
