#pragma once

#include <QString>

// Where the program keeps its files: <GenericDataLocation>/QuorvelMac and its sub-folders.
// The folder name is what earlier versions used on disk, so it must not change.
namespace AppPaths {
// The folder name under the data and configuration locations, also the application name.
QString folderName();
QString dataDir();
QString downloadsDir();
} // namespace AppPaths
