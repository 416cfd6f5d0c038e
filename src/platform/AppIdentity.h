#pragma once

#include <QIcon>
#include <QString>

// What ties the running program to its installed files: the application id that names the
// desktop entry, the icon and the metainfo, the window icon, and where the Cairo faces lie.
namespace AppIdentity {

// "com.quorvel.mac": the desktop entry's base name (QGuiApplication::desktopFileName) and the
// icon's theme name.
QString applicationId();

// The logo tile (the icon installed into the hicolor theme), from the program's resources,
// with pixmaps from 16 to 512 pixels.
QIcon windowIcon();

// The folder of the Cairo faces: $QUORVEL_FONTS_DIR when set; else
// <programDir>/../share/quorvel/fonts (the installed program) when it exists; else
// <programDir>/../../fonts (the build tree). Empty when none of them exists.
QString fontsFolder(const QString& programDir);

} // namespace AppIdentity
