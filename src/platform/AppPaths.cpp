/*
 * Builds the program's folders from the generic data location plus a fixed folder name, with
 * downloads below it.
 */
#include "platform/AppPaths.h"

#include <QStandardPaths>

namespace AppPaths {

QString folderName() { return QStringLiteral("QuorvelMac"); }

QString dataDir() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QLatin1Char('/') + folderName();
}

QString downloadsDir() { return dataDir() + QStringLiteral("/downloads"); }

} // namespace AppPaths
