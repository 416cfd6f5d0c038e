#include "models/AppConstants.h"

#include "platform/ClientConfig.h"

#include <QMutex>

namespace {

QMutex& numberMutex() {
    static QMutex m;
    return m;
}

// Unset until the settings read stores a number; the configured one applies until then.
std::optional<QString>& storedNumber() {
    static std::optional<QString> number;
    return number;
}

} // namespace

namespace AppConstants {

const QStringList& academicCategories() {
    static const QStringList categories{
        QStringLiteral("توجيهي علمي فصل اول"),
        QStringLiteral("توجيهي ادبي فصل اول"),
        QStringLiteral("توجيهي علمي فصل ثاني"),
        QStringLiteral("توجيهي ادبي فصل ثاني"),
    };
    return categories;
}

const QString& allCategory() {
    static const QString category = QStringLiteral("الكل");
    return category;
}

const QString& newUserName() {
    static const QString name = QStringLiteral("مستخدم جديد");
    return name;
}

QString supportWhatsAppNumber() {
    {
        QMutexLocker lock(&numberMutex());
        if (storedNumber())
            return *storedNumber();
    }
    return QString(ClientConfig::current().supportWhatsAppNumber);
}

void setSupportWhatsAppNumber(const QString& number) {
    QMutexLocker lock(&numberMutex());
    storedNumber() = number;
}

std::optional<QUrl> whatsAppUrl(const std::optional<QString>& customNumber) {
    QString number =
        customNumber && !customNumber->isEmpty() ? *customNumber : supportWhatsAppNumber();
    number.remove(QLatin1Char('+'));
    number.remove(QLatin1Char(' '));
    const QString host = QString(ClientConfig::current().whatsAppHost);
    const QUrl url(QStringLiteral("https://") + host + QLatin1Char('/') + number, QUrl::StrictMode);
    // A number that would bring its own query, fragment or path segments is no valid chat
    // address; nor is one with characters that need escaping.
    if (!url.isValid() || url.host().isEmpty() || url.hasQuery() || url.hasFragment() ||
        url.path(QUrl::FullyEncoded) != QLatin1Char('/') + number)
        return std::nullopt;
    return url;
}

} // namespace AppConstants
