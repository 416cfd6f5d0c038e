/*
 * Declares the QML singleton named AppConstants: the categories as a constant property, and the
 * support number as a call, so that each call reads the current value, which the settings read may
 * have replaced.
 */
#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// AppConstants as QML sees it.
class AppConstantsQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AppConstants)
    QML_SINGLETON
    Q_PROPERTY(QStringList academicCategories READ academicCategories CONSTANT)

public:
    static AppConstantsQml& shared();
    static AppConstantsQml* create(QQmlEngine*, QJSEngine*);

    QStringList academicCategories() const;
    Q_INVOKABLE QString supportWhatsAppNumber() const;

private:
    AppConstantsQml() = default;
};
