#pragma once

// Include once per QML test executable: registers the program's QML module.
#include <QQmlExtensionPlugin>
Q_IMPORT_QML_PLUGIN(QuorvelPlugin)
