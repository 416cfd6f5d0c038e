/*
 * Turns settings banner links into carousel items and decides, for each item, whether its link can
 * be drawn as an image.
 */
#include "models/BannerItem.h"

std::optional<QUrl> BannerItem::usableImageUrl() const {
    if (!imageUrl || imageUrl->isEmpty())
        return std::nullopt;
    // StrictMode makes a link with malformed characters invalid instead of quietly repairing it.
    const QUrl url(*imageUrl, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QList<BannerItem> BannerItem::fromBannerImages(const QStringList& links) {
    QList<BannerItem> banners;
    banners.reserve(links.size());
    for (qsizetype i = 0; i < links.size(); ++i) {
        BannerItem item;
        item.id = QString::number(i);
        item.imageUrl = links.at(i);
        banners.append(item);
    }
    return banners;
}
