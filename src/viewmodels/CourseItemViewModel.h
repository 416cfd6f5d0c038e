#pragma once

#include "models/CourseModel.h"
#include "models/DownloadTask.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>

class VideoDownloadService;

// The view model of one course card: the course, a mirror of the download service's task list
// reduced to the two lookups the card needs (is this lesson downloaded, what is its task), and
// the card's download commands, passed on to the service. Results of the commands come back
// only through the task list.
//
// It is also the card's list of lesson rows: one row per lesson of the course, each carrying
// everything the row shows, derived from the lesson, the access answer and the mirror. Rows are
// updated in place on every change of the task list, so a running download's row follows each
// progress report without being rebuilt.
class CourseItemViewModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    // The CourseModel of the card (as the catalogue's list hands it over).
    Q_PROPERTY(QVariant course READ courseVariant WRITE setCourseVariant NOTIFY courseChanged)
    // Whether the student's subscription opens this course (the catalogue's access rule).
    Q_PROPERTY(bool isSubscribed READ isSubscribed WRITE setIsSubscribed NOTIFY
                   isSubscribedChanged)
    Q_PROPERTY(QString courseId READ courseId NOTIFY courseChanged)
    Q_PROPERTY(QString title READ title NOTIFY courseChanged)
    Q_PROPERTY(QString description READ description NOTIFY courseChanged)
    Q_PROPERTY(bool hasDescription READ hasDescription NOTIFY courseChanged)
    Q_PROPERTY(bool isFree READ isFree NOTIFY courseChanged)
    Q_PROPERTY(int lessonCount READ lessonCount NOTIFY courseChanged)
    // The header badge: "free", "subscribed" or "locked", with its symbol and label.
    Q_PROPERTY(QString badgeKind READ badgeKind NOTIFY badgeChanged)
    Q_PROPERTY(QString badgeSymbol READ badgeSymbol NOTIFY badgeChanged)
    Q_PROPERTY(QString badgeLabel READ badgeLabel NOTIFY badgeChanged)

public:
    enum Role {
        LessonIdRole = Qt::UserRole + 1,
        LessonTitleRole,
        QualityNameRole,     // empty for a course without variants
        HasQualityBadgeRole,
        IsFreePreviewRole,
        IsOpenRole,
        AccessBadgeRole,     // "free", "locked" or ""
        AccessBadgeTextRole,
        IsDownloadedRole,
        ControlsRole,        // "downloaded", "active" or "idle"
        IsPausedRole,
        ProgressRole,        // 0…1
        PercentRole,         // whole percent, cut toward zero
        ProgressTextRole,
        StatusSymbolRole,
        StatusToneRole,      // "success", "primary" or "orange"
        CanDownloadRole,     // false for a lesson without a link or one that plays as a web page
        FailureMessageRole,  // why the resume of the lesson's download failed; empty otherwise
    };

    // Follows VideoDownloadService::shared(); the mirror holds the service's list at once.
    explicit CourseItemViewModel(QObject* parent = nullptr);
    CourseItemViewModel(const CourseModel& course, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::optional<CourseModel>& course() const { return m_course; }
    void setCourse(const CourseModel& course);
    QVariant courseVariant() const;
    void setCourseVariant(const QVariant& value);
    bool isSubscribed() const { return m_isSubscribed; }
    void setIsSubscribed(bool value);

    QString courseId() const { return m_course ? m_course->id() : QString(); }
    QString title() const { return m_course ? m_course->title : QString(); }
    QString description() const { return m_course ? m_course->description : QString(); }
    bool hasDescription() const { return !description().isEmpty(); }
    bool isFree() const { return m_course && m_course->isFree; }
    int lessonCount() const { return int(m_lessons.size()); }
    const QList<VideoItem>& lessons() const { return m_lessons; }

    QString badgeKind() const;
    QString badgeSymbol() const;
    QString badgeLabel() const;

    // The mirror.
    const QSet<QString>& downloadedVideoIds() const { return m_downloadedVideoIds; }
    const QHash<QString, DownloadTask>& downloadTasks() const { return m_downloadTasks; }
    Q_INVOKABLE bool isVideoDownloaded(const QString& videoId) const;
    std::optional<DownloadTask> getDownloadTask(const QString& videoId) const;

    // A lesson is open when the subscription opens the course, the course is free or the
    // lesson is a free preview.
    bool isOpen(const VideoItem& lesson) const;

    // The link a download of the lesson fetches, and whether there is a file behind it.
    static QString downloadLink(const VideoItem& lesson);
    static bool canDownload(const VideoItem& lesson);
    // Whether the row offers a download: there is a link, and a file behind it.
    static bool offersDownload(const VideoItem& lesson);

    // Commands, passed on to the service. A lesson that cannot be downloaded is not started.
    void startDownload(const VideoItem& lesson);
    Q_INVOKABLE void pauseDownload(const QString& videoId);
    Q_INVOKABLE void resumeDownload(const QString& videoId);
    void deleteDownload(const VideoItem& lesson);
    // The same for a lesson of this course given by its id (unknown ids are ignored).
    Q_INVOKABLE void startDownloadOf(const QString& lessonId);
    Q_INVOKABLE void deleteDownloadOf(const QString& lessonId);
    // The lesson as a VideoItem in a QVariant, for the catalogue's play action; invalid for an
    // unknown id.
    Q_INVOKABLE QVariant lesson(const QString& lessonId) const;

    // A task's progress as the card reads it: clamped to 0…1, anything that is no number 0.
    static double safeProgress(double progress);
    // The whole percent of a progress, cut toward zero (0.999 gives 99, 1.0 gives 100).
    static int wholePercent(double progress);

signals:
    void courseChanged();
    void isSubscribedChanged();
    void badgeChanged();
    // After every rebuild of the mirror.
    void downloadsChanged();

private:
    // What one lesson row shows.
    struct Row {
        bool isOpen = false;
        QString accessBadge;
        bool isDownloaded = false;
        QString controls;
        bool isPaused = false;
        double progress = 0;
        int percent = 0;
        QString progressText;
        QString statusSymbol;
        QString statusTone;
        QString failureMessage;
        bool operator==(const Row&) const = default;
    };
    Row rowFor(const VideoItem& lesson) const;
    void observeDownloads();
    void rebuildMirror();
    void refreshRows(bool all);
    const VideoItem* findLesson(const QString& lessonId) const;

    VideoDownloadService& m_downloadService;
    std::optional<CourseModel> m_course;
    QList<VideoItem> m_lessons;
    bool m_isSubscribed = false;
    QSet<QString> m_downloadedVideoIds;
    QHash<QString, DownloadTask> m_downloadTasks;
    QList<Row> m_rows;
};
