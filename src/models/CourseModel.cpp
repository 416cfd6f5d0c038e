/*
 * Builds the lessons a course offers, one per quality variant or one for the course itself when it
 * has none. Each lesson's play and download addresses are chosen from the same pair of links, with
 * each address falling back to the other link when its preferred one is empty.
 */
#include "models/CourseModel.h"

namespace {

// The player prefers the stream, the download the single file.
QString playAddress(const QString& hls, const QString& mp4) {
    // When both links are empty, the address is empty too.
    return hls.isEmpty() ? mp4 : hls;
}
QString downloadAddress(const QString& hls, const QString& mp4) {
    return mp4.isEmpty() ? hls : mp4;
}

} // namespace

QualityItem::QualityItem(QString qualityName, QString hlsUrl, QString mp4Url)
    : m_qualityName(std::move(qualityName))
    , m_hlsUrl(std::move(hlsUrl))
    , m_mp4Url(std::move(mp4Url)) {}

VideoItem::VideoItem(QString id, QString title, QString videoUrl, QString downloadUrl,
                     double duration, qint64 orderIndex, bool isFreePreview,
                     std::optional<QString> pdfUrl, std::optional<QString> qualityName)
    : m_id(std::move(id))
    , m_title(std::move(title))
    , m_videoUrl(std::move(videoUrl))
    , m_downloadUrl(std::move(downloadUrl))
    , m_duration(duration)
    , m_orderIndex(orderIndex)
    , m_isFreePreview(isFreePreview)
    , m_pdfUrl(std::move(pdfUrl))
    , m_qualityName(std::move(qualityName)) {}

CourseModel::CourseModel(QString id, QString title, QString description, QString categoryId,
                         QString hlsUrl, QString mp4Url, QString thumbnailUrl, bool isFree,
                         qint64 order, bool isActive, QList<QualityItem> qualities,
                         std::optional<QDateTime> createdAt, std::optional<QDateTime> updatedAt)
    : title(std::move(title))
    , description(std::move(description))
    , categoryId(std::move(categoryId))
    , hlsUrl(std::move(hlsUrl))
    , mp4Url(std::move(mp4Url))
    , thumbnailUrl(std::move(thumbnailUrl))
    , isFree(isFree)
    , order(order)
    , isActive(isActive)
    , qualities(std::move(qualities))
    , createdAt(std::move(createdAt))
    , updatedAt(std::move(updatedAt))
    , m_id(std::move(id)) {}

QList<VideoItem> CourseModel::videos() const {
    QList<VideoItem> lessons;
    if (qualities.isEmpty()) {
        // The lone lesson takes the course's own id, so a course without variants has one lesson
        // under the course id; its duration is zero and it has no PDF.
        lessons << VideoItem(m_id, title, playAddress(hlsUrl, mp4Url),
                             downloadAddress(hlsUrl, mp4Url), 0, order, isFree, std::nullopt,
                             std::nullopt);
        return lessons;
    }
    lessons.reserve(qualities.size());
    for (qsizetype i = 0; i < qualities.size(); ++i) {
        const QualityItem& q = qualities.at(i);
        // Example: an unnamed variant at index 1 is labelled "جودة 2", counting from one.
        const QString label = q.qualityName().isEmpty()
                                  ? QStringLiteral("جودة ") + QString::number(i + 1)
                                  : q.qualityName();
        // Example: course "c7" titled "Physics" with a variant named "HD" at index 0 gives id
        // "c7_q0" and title "Physics - (HD)". Ids follow positions, so reordering the qualities
        // changes which variant each id names.
        lessons << VideoItem(m_id + QStringLiteral("_q") + QString::number(i),
                             title + QStringLiteral(" - (") + label + QLatin1Char(')'),
                             playAddress(q.hlsUrl(), q.mp4Url()),
                             downloadAddress(q.hlsUrl(), q.mp4Url()), 0, order, isFree,
                             std::nullopt, label);
    }
    return lessons;
}
