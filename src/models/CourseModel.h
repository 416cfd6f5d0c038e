#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

// One quality variant of a course's video. Fixed once built.
class QualityItem {
public:
    QualityItem(QString qualityName, QString hlsUrl, QString mp4Url);

    const QString& qualityName() const { return m_qualityName; }
    const QString& hlsUrl() const { return m_hlsUrl; }
    const QString& mp4Url() const { return m_mp4Url; }
    QString id() const { return m_qualityName + m_hlsUrl + m_mp4Url; }

private:
    QString m_qualityName;
    QString m_hlsUrl;
    QString m_mp4Url;
};

Q_DECLARE_METATYPE(QualityItem)

// One playable lesson as the course card, the player and the downloads see it. Fixed once
// built; the empty default exists only so the record can travel in a QVariant.
class VideoItem {
public:
    VideoItem() = default;
    VideoItem(QString id, QString title, QString videoUrl, QString downloadUrl, double duration,
              qint64 orderIndex, bool isFreePreview, std::optional<QString> pdfUrl,
              std::optional<QString> qualityName);

    const QString& id() const { return m_id; }
    const QString& title() const { return m_title; }
    const QString& videoUrl() const { return m_videoUrl; }
    const QString& downloadUrl() const { return m_downloadUrl; }
    double duration() const { return m_duration; }
    qint64 orderIndex() const { return m_orderIndex; }
    bool isFreePreview() const { return m_isFreePreview; }
    const std::optional<QString>& pdfUrl() const { return m_pdfUrl; }
    const std::optional<QString>& qualityName() const { return m_qualityName; }

private:
    QString m_id;
    QString m_title;
    QString m_videoUrl;
    QString m_downloadUrl;
    double m_duration = 0;
    qint64 m_orderIndex = 0;
    bool m_isFreePreview = false;
    std::optional<QString> m_pdfUrl;
    std::optional<QString> m_qualityName;
};

Q_DECLARE_METATYPE(VideoItem)

// One course document. `id` is fixed; everything else may change on a copy.
class CourseModel {
public:
    CourseModel(QString id, QString title, QString description, QString categoryId, QString hlsUrl,
                QString mp4Url, QString thumbnailUrl, bool isFree, qint64 order, bool isActive,
                QList<QualityItem> qualities, std::optional<QDateTime> createdAt = {},
                std::optional<QDateTime> updatedAt = {});

    const QString& id() const { return m_id; }

    QString title;
    QString description;
    QString categoryId;
    QString hlsUrl;
    QString mp4Url;
    QString thumbnailUrl;
    bool isFree;
    qint64 order;
    bool isActive;
    QList<QualityItem> qualities;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> updatedAt;

    QString category() const { return categoryId; }
    bool isPublished() const { return isActive; }

    // The course's lessons, computed afresh on every call: one per quality variant, or one for
    // the course itself when it has none.
    QList<VideoItem> videos() const;
    // How many lessons videos() gives, without building them.
    int lessonCount() const { return qualities.isEmpty() ? 1 : int(qualities.size()); }

private:
    QString m_id;
};

// Travels to the course card in a QVariant (read back with constData(), as it has no default).
Q_DECLARE_METATYPE(CourseModel)
