/*
 * Hands QML the one process-wide AppConstantsQml, whose getters forward to AppConstants on every
 * read.
 */
#include "models/AppConstantsQml.h"

#include "models/AppConstants.h"

#include <QJSEngine>

AppConstantsQml& AppConstantsQml::shared() {
    static AppConstantsQml* instance = new AppConstantsQml();
    return *instance;
}

AppConstantsQml* AppConstantsQml::create(QQmlEngine*, QJSEngine*) {
    AppConstantsQml* instance = &shared();
    // Without C++ ownership the QML engine could delete the shared instance it was given.
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

QStringList AppConstantsQml::academicCategories() const {
    return AppConstants::academicCategories();
}

QString AppConstantsQml::supportWhatsAppNumber() const {
    return AppConstants::supportWhatsAppNumber();
}
