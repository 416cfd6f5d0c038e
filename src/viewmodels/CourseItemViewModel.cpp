/*
 * Backs one course card as a list model of lesson rows, fed by the shared VideoDownloadService.
 * rebuildMirror() copies the service's tasks into a set of completed ids and an id-to-task hash.
 * rowFor() then derives each Row from the lesson, the access rule and that mirror. refreshRows()
 * compares the new rows with the cached ones and signals only the rows that changed. setCourse()
 * either refreshes the rows in place or resets the model, and the download commands go to the
 * service by lesson id; their results come back only through tasksChanged.
 */
#include "CourseItemViewModel.h"

#include "services/VideoDownloadService.h"
#include "viewmodels/LessonRouting.h"

#include <algorithm>
#include <cmath>

namespace {

// The three values of the controls role; rowFor() compares against them, so the strings here and
// in QML must match.
const QString kDownloaded = QStringLiteral("downloaded");
const QString kActive = QStringLiteral("active");
const QString kIdle = QStringLiteral("idle");

} // namespace

CourseItemViewModel::CourseItemViewModel(QObject* parent)
    : QAbstractListModel(parent)
    , m_downloadService(VideoDownloadService::shared()) {
    observeDownloads();
}

CourseItemViewModel::CourseItemViewModel(const CourseModel& course, QObject* parent)
    : CourseItemViewModel(parent) {
    setCourse(course);
}

void CourseItemViewModel::observeDownloads() {
    // The mirror holds the current list from the start, so a card built while lessons are
    // downloaded never shows them as missing for a moment; later lists follow as they change.
    rebuildMirror();
    connect(&m_downloadService, &VideoDownloadService::tasksChanged, this, [this] {
        // The mirror is rebuilt before the rows, because rowFor() reads only the mirror, never the
        // service directly.
        rebuildMirror();
        refreshRows(false);
    });
}

void CourseItemViewModel::rebuildMirror() {
    // Built aside and moved in at the end, so the lookups never see a half-filled mirror.
    QSet<QString> downloaded;
    QHash<QString, DownloadTask> tasks;
    for (const DownloadTask& task : m_downloadService.tasks()) {
        // Of two tasks with one id the later one in the list is the one looked up.
        tasks.insert(task.id(), task);
        if (task.status == DownloadStatus::completed)
            downloaded.insert(task.id());
    }
    m_downloadedVideoIds = std::move(downloaded);
    m_downloadTasks = std::move(tasks);
    emit downloadsChanged();
}

void CourseItemViewModel::setCourse(const CourseModel& course) {
    QList<VideoItem> lessons = course.videos();
    // The in-place path needs a course already set; the first course always goes through a model
    // reset.
    if (m_course && lessons.size() == m_lessons.size()) {
        // As many lessons as before: the rows are updated in place, so a card handed another
        // course keeps its lesson rows instead of building them again.
        m_course = course;
        m_lessons = std::move(lessons);
        // All rows are signalled (all = true) because the roles also read id, title and quality
        // straight from m_lessons, which Row equality does not cover.
        refreshRows(true);
        emit courseChanged();
        emit badgeChanged();
        return;
    }
    beginResetModel();
    m_course = course;
    m_lessons = std::move(lessons);
    // Rows are rebuilt in lesson order, so m_rows[i] always belongs to m_lessons[i]; refreshRows()
    // and data() rely on this.
    m_rows.clear();
    for (const VideoItem& lesson : m_lessons)
        m_rows.append(rowFor(lesson));
    endResetModel();
    emit courseChanged();
    emit badgeChanged();
}

QVariant CourseItemViewModel::courseVariant() const {
    return m_course ? QVariant::fromValue(*m_course) : QVariant();
}

void CourseItemViewModel::setCourseVariant(const QVariant& value) {
    // Any other type (including an invalid QVariant) is ignored and leaves the current course
    // unchanged.
    if (value.metaType() != QMetaType::fromType<CourseModel>())
        return;
    setCourse(*static_cast<const CourseModel*>(value.constData()));
}

void CourseItemViewModel::setIsSubscribed(bool value) {
    if (value == m_isSubscribed)
        return;
    m_isSubscribed = value;
    emit isSubscribedChanged();
    emit badgeChanged();
    // Lesson openness depends on the subscription, so rows are recomputed, and only the changed
    // ones are signalled.
    refreshRows(false);
}

QString CourseItemViewModel::badgeKind() const {
    // A free course shows "free" even when the student is also subscribed; the same precedence
    // holds for the symbol and the label.
    if (isFree())
        return QStringLiteral("free");
    if (m_isSubscribed)
        return QStringLiteral("subscribed");
    return QStringLiteral("locked");
}

QString CourseItemViewModel::badgeSymbol() const {
    if (isFree())
        return QStringLiteral("gift.fill");
    if (m_isSubscribed)
        return QStringLiteral("checkmark.seal.fill");
    return QStringLiteral("lock.fill");
}

QString CourseItemViewModel::badgeLabel() const {
    if (isFree())
        return QStringLiteral("مجاني ومفتوح");
    if (m_isSubscribed)
        return QStringLiteral("مشترك");
    return QStringLiteral("غير مشترك");
}

bool CourseItemViewModel::isVideoDownloaded(const QString& videoId) const {
    return m_downloadedVideoIds.contains(videoId);
}

std::optional<DownloadTask> CourseItemViewModel::getDownloadTask(const QString& videoId) const {
    const auto it = m_downloadTasks.constFind(videoId);
    if (it == m_downloadTasks.constEnd())
        return std::nullopt;
    return it.value();
}

bool CourseItemViewModel::isOpen(const VideoItem& lesson) const {
    return m_isSubscribed || isFree() || lesson.isFreePreview();
}

double CourseItemViewModel::safeProgress(double progress) {
    // A NaN would pass through std::clamp unchanged, so it is caught first; otherwise, for
    // example, 1.4 gives 1 and -0.2 gives 0.
    if (std::isnan(progress))
        return 0;
    return std::clamp(progress, 0.0, 1.0);
}

int CourseItemViewModel::wholePercent(double progress) {
    // The small allowance keeps binary fractions such as 0.29 * 100 = 28.999… at 29.
    return int(std::floor(safeProgress(progress) * 100 + 1e-9));
}

CourseItemViewModel::Row CourseItemViewModel::rowFor(const VideoItem& lesson) const {
    Row row;
    row.isOpen = isOpen(lesson);
    // The free-preview badge wins even when the course is open anyway; an open lesson that is no
    // preview gets an empty badge.
    if (lesson.isFreePreview())
        row.accessBadge = QStringLiteral("free");
    else if (!row.isOpen)
        row.accessBadge = QStringLiteral("locked");
    row.isDownloaded = isVideoDownloaded(lesson.id());
    const std::optional<DownloadTask> task = getDownloadTask(lesson.id());
    // Only downloading and paused count as active; a failed or other task falls to idle unless the
    // file is complete.
    const bool active = task && (task->status == DownloadStatus::downloading ||
                                 task->status == DownloadStatus::paused);
    row.isPaused = task && task->status == DownloadStatus::paused;
    // A completed download wins over any task state.
    if (row.isDownloaded)
        row.controls = kDownloaded;
    else if (active)
        row.controls = kActive;
    else
        row.controls = kIdle;
    // Progress is filled for any task, completed ones included; without a task it stays at 0.
    if (task) {
        row.progress = safeProgress(task->progress);
        row.percent = wholePercent(task->progress);
    }
    if (row.controls == kActive) {
        // For example, a paused task at 0.42 reads "موقوف (42%)", and a running one reads "تحميل
        // 42%".
        row.progressText = row.isPaused
                               ? QStringLiteral("موقوف (") + QString::number(row.percent) +
                                     QStringLiteral("%)")
                               : QStringLiteral("تحميل ") + QString::number(row.percent) +
                                     QLatin1Char('%');
    }
    // A resume that failed says why, until the next command for the lesson.
    if (row.controls == kIdle && task && task->status == DownloadStatus::failed)
        row.failureMessage = m_downloadService.resumeFailure(lesson.id());
    if (row.isDownloaded) {
        row.statusSymbol = QStringLiteral("checkmark.circle.fill");
        row.statusTone = QStringLiteral("success");
    } else if (row.isOpen) {
        row.statusSymbol = QStringLiteral("play.circle.fill");
        row.statusTone = QStringLiteral("primary");
    } else {
        row.statusSymbol = QStringLiteral("lock.circle.fill");
        row.statusTone = QStringLiteral("orange");
    }
    return row;
}

void CourseItemViewModel::refreshRows(bool all) {
    // Walks m_rows by index into m_lessons, which relies on the two lists being kept the same
    // length by setCourse().
    for (int i = 0; i < m_rows.size(); ++i) {
        Row next = rowFor(m_lessons.at(i));
        // Unchanged rows send no signal, so a progress report touches only the downloading
        // lesson's row.
        if (!all && next == m_rows.at(i))
            continue;
        m_rows[i] = std::move(next);
        emit dataChanged(index(i), index(i));
    }
}

int CourseItemViewModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant CourseItemViewModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const VideoItem& lesson = m_lessons.at(index.row());
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case LessonIdRole:
        return lesson.id();
    case Qt::DisplayRole:
    case LessonTitleRole:
        return lesson.title();
    case QualityNameRole:
        return lesson.qualityName().value_or(QString());
    case HasQualityBadgeRole:
        // True only when a quality name is present and non-empty, so an empty name shows no badge.
        return lesson.qualityName() && !lesson.qualityName()->isEmpty();
    case IsFreePreviewRole:
        return lesson.isFreePreview();
    case IsOpenRole:
        return row.isOpen;
    case AccessBadgeRole:
        return row.accessBadge;
    case AccessBadgeTextRole:
        // Turns the stored badge key into its shown text; an empty key gives empty text.
        if (row.accessBadge == QLatin1String("free"))
            return QStringLiteral("مجاني");
        if (row.accessBadge == QLatin1String("locked"))
            return QStringLiteral("🔒 للمشتركين");
        return QString();
    case IsDownloadedRole:
        return row.isDownloaded;
    case ControlsRole:
        return row.controls;
    case IsPausedRole:
        return row.isPaused;
    case ProgressRole:
        return row.progress;
    case PercentRole:
        return row.percent;
    case ProgressTextRole:
        return row.progressText;
    case StatusSymbolRole:
        return row.statusSymbol;
    case StatusToneRole:
        return row.statusTone;
    case CanDownloadRole:
        // Computed on each read from the lesson's links rather than cached in the Row.
        return offersDownload(lesson);
    case FailureMessageRole:
        return row.failureMessage;
    default:
        return {};
    }
}

QHash<int, QByteArray> CourseItemViewModel::roleNames() const {
    return {{LessonIdRole, "lessonId"},
            {LessonTitleRole, "lessonTitle"},
            {QualityNameRole, "qualityName"},
            {HasQualityBadgeRole, "hasQualityBadge"},
            {IsFreePreviewRole, "isFreePreview"},
            {IsOpenRole, "isOpen"},
            {AccessBadgeRole, "accessBadge"},
            {AccessBadgeTextRole, "accessBadgeText"},
            {IsDownloadedRole, "isDownloaded"},
            {ControlsRole, "controls"},
            {IsPausedRole, "isPaused"},
            {ProgressRole, "progress"},
            {PercentRole, "percent"},
            {ProgressTextRole, "progressText"},
            {StatusSymbolRole, "statusSymbol"},
            {StatusToneRole, "statusTone"},
            {CanDownloadRole, "canDownload"},
            {FailureMessageRole, "failureMessage"}};
}

const VideoItem* CourseItemViewModel::findLesson(const QString& lessonId) const {
    // Returns the first lesson with that id; the pointer points into m_lessons and is valid only
    // until setCourse() replaces the list.
    for (const VideoItem& lesson : m_lessons)
        if (lesson.id() == lessonId)
            return &lesson;
    return nullptr;
}

QString CourseItemViewModel::downloadLink(const VideoItem& lesson) {
    // Passed on as it is: the service trims the link and refuses an empty or broken one.
    return lesson.downloadUrl().isEmpty() ? lesson.videoUrl() : lesson.downloadUrl();
}

bool CourseItemViewModel::canDownload(const VideoItem& lesson) {
    return LessonRouting::canDownload(downloadLink(lesson));
}

bool CourseItemViewModel::offersDownload(const VideoItem& lesson) {
    // Both LessonRouting checks must pass for the row to show a download button.
    return LessonRouting::hasDownloadLink(downloadLink(lesson)) && canDownload(lesson);
}

void CourseItemViewModel::startDownload(const VideoItem& lesson) {
    // A web page would be stored as if it were the video, and fail.
    if (!canDownload(lesson))
        return;
    m_downloadService.startDownload(lesson.id(), lesson.title(), downloadLink(lesson));
}

void CourseItemViewModel::pauseDownload(const QString& videoId) {
    m_downloadService.pauseDownload(videoId);
}

void CourseItemViewModel::resumeDownload(const QString& videoId) {
    // From the lesson's link as the catalogue has it now: the one the task was started with may
    // no longer answer. A link that can no longer be downloaded (the lesson now plays as a web
    // page, or has no link) is not fetched: the task's own link continues it.
    const VideoItem* lesson = findLesson(videoId);
    m_downloadService.resumeDownload(
        videoId, lesson && offersDownload(*lesson) ? downloadLink(*lesson) : QString());
}

void CourseItemViewModel::deleteDownload(const VideoItem& lesson) {
    m_downloadService.deleteDownload(lesson.id());
}

void CourseItemViewModel::startDownloadOf(const QString& lessonId) {
    if (const VideoItem* lesson = findLesson(lessonId))
        startDownload(*lesson);
}

void CourseItemViewModel::deleteDownloadOf(const QString& lessonId) {
    if (const VideoItem* lesson = findLesson(lessonId))
        deleteDownload(*lesson);
}

QVariant CourseItemViewModel::lesson(const QString& lessonId) const {
    if (const VideoItem* found = findLesson(lessonId))
        return QVariant::fromValue(*found);
    return {};
}
