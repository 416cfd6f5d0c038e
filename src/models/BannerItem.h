#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// One banner of the home carousel. Built in memory from the settings' banner image links;
// never stored or sent.
struct BannerItem {
    QString id;
    QString title;
    QString subtitle;
    std::optional<QString> imageUrl;
    std::optional<QString> actionUrl; // always absent here; nothing reads it
    std::optional<QString> badgeText;

    // The image link when it is present, not empty and a valid URL; the carousel draws the
    // gradient card otherwise.
    std::optional<QUrl> usableImageUrl() const;
    bool showsBadge() const { return badgeText && !badgeText->isEmpty(); }

    // One banner per link, in order: id = the position in decimal, the link unchanged (an
    // empty one too), no texts.
    static QList<BannerItem> fromBannerImages(const QStringList& links);

    bool operator==(const BannerItem&) const = default;
};
