/*
 * Holds one platform settings document as seven plain strings and lists, each moved in through the
 * single constructor, so no record exists half-filled.
 */
#pragma once

#include <QString>
#include <QStringList>

// The platform settings document. No defaults: all seven values are given when it is built.
struct AppSettingsModel {
    AppSettingsModel(QString introVideoUrl, QStringList bannerImages, QString introText,
                     QString secondBannerText, QString whatsappNumber, QString privacyPolicyUrl,
                     QString refundPolicyUrl)
        : introVideoUrl(std::move(introVideoUrl))
        , bannerImages(std::move(bannerImages))
        , introText(std::move(introText))
        , secondBannerText(std::move(secondBannerText))
        , whatsappNumber(std::move(whatsappNumber))
        , privacyPolicyUrl(std::move(privacyPolicyUrl))
        , refundPolicyUrl(std::move(refundPolicyUrl)) {}

    QString introVideoUrl;
    // BannerItem::fromBannerImages turns such a list into one banner per entry, in order, empty
    // entries included.
    QStringList bannerImages;
    QString introText;
    QString secondBannerText;
    QString whatsappNumber;
    QString privacyPolicyUrl;
    QString refundPolicyUrl;
};
