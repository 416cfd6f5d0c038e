/*
 * Shows a selection of courses as a flat list model: m_source holds all courses, and m_rows holds
 * the source indices shown, in order. setSource() swaps both at once with a model reset. setRows()
 * diffs the old and new selections into row removals and insertions. Whether the student is
 * subscribed is asked of the access function on each read, and accessChanged() tells views that
 * this one role changed for every row. countChanged is sent only when the number of rows actually
 * differs.
 */
#include "CourseListModel.h"

#include <limits>

namespace {

// The sentinel used when a list is exhausted: it is larger than any index, so the other list's
// remaining entries compare as smaller and are removed or inserted in one run.
constexpr qsizetype kEnd = std::numeric_limits<qsizetype>::max();

qsizetype valueAt(const QList<qsizetype>& list, qsizetype i) {
    return i < list.size() ? list.at(i) : kEnd;
}

} // namespace

CourseListModel::CourseListModel(std::function<bool(const CourseModel&)> access, QObject* parent)
    : QAbstractListModel(parent)
    , m_access(std::move(access)) {}

int CourseListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant CourseListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    const CourseModel& course = at(index.row());
    switch (role) {
    case CourseIdRole:
        return course.id();
    case TitleRole:
    case Qt::DisplayRole:
        return course.title;
    case CourseRole:
        return QVariant::fromValue(course);
    case IsSubscribedRole:
        // Without an access function every course reads as not subscribed.
        return m_access ? m_access(course) : false;
    case LessonCountRole:
        return course.lessonCount();
    default:
        return {};
    }
}

QHash<int, QByteArray> CourseListModel::roleNames() const {
    return {{CourseIdRole, "courseId"},
            {TitleRole, "title"},
            {CourseRole, "course"},
            {IsSubscribedRole, "isSubscribed"},
            {LessonCountRole, "lessonCount"}};
}

QList<CourseModel> CourseListModel::courses() const {
    QList<CourseModel> out;
    out.reserve(m_rows.size());
    // Each entry of m_rows is an index into m_source.
    for (qsizetype r : m_rows)
        out.append(m_source.at(r));
    return out;
}

void CourseListModel::setSource(const QList<CourseModel>& source, const QList<qsizetype>& rows) {
    const int before = count();
    beginResetModel();
    m_source = source;
    m_rows = rows;
    endResetModel();
    // A reset alone does not tell bindings on count, so that signal is sent separately and only on
    // a real change.
    if (count() != before)
        emit countChanged();
}

void CourseListModel::setRows(const QList<qsizetype>& rows) {
    // An identical selection sends no signals at all.
    if (rows == m_rows)
        return;
    const int before = count();
    // Walk both selections in step; `pos` is the row in the list as changed so far. The first
    // runs of change are told exactly, so the cards at the top of the list (where a search
    // shows its results) stay; past kMaxRuns the rest of the list is replaced in one removal
    // and one insertion, which the view handles at once where a flood of signals would not.
    qsizetype i = 0, j = 0, pos = 0;
    int runs = 0;
    const QList<qsizetype> old = m_rows;
    auto removeAt = [this](qsizetype at, qsizetype n) {
        beginRemoveRows({}, int(at), int(at + n - 1));
        m_rows.remove(at, n);
        endRemoveRows();
    };
    // Builds the new list with the inserted run spliced in at `at`, taken from rows[from, from +
    // n).
    auto insertAt = [this, &rows](qsizetype at, qsizetype from, qsizetype n) {
        beginInsertRows({}, int(at), int(at + n - 1));
        QList<qsizetype> next;
        next.reserve(m_rows.size() + n);
        next.append(m_rows.constBegin(), m_rows.constBegin() + at);
        next.append(rows.constBegin() + from, rows.constBegin() + from + n);
        next.append(m_rows.constBegin() + at, m_rows.constEnd());
        m_rows = std::move(next);
        endInsertRows();
    };
    // Each step keeps an equal pair, removes the old entries smaller than the next wanted one, or
    // inserts the wanted entries smaller than the next old one. For example, old [0,2,3,5] and new
    // [0,1,3,5,7] give three runs: insert 1 at row 1, remove 2 at row 2, then insert 7 at row 4.
    while (i < old.size() || j < rows.size()) {
        const qsizetype a = valueAt(old, i), b = valueAt(rows, j);
        if (a == b) {
            ++i;
            ++j;
            ++pos;
            continue;
        }
        if (runs == kMaxRuns) {
            if (i < old.size())
                removeAt(pos, old.size() - i);
            if (j < rows.size())
                insertAt(pos, j, rows.size() - j);
            break;
        }
        ++runs;
        qsizetype n = 0;
        if (a < b) {
            while (valueAt(old, i + n) < b)
                ++n;
            removeAt(pos, n);
            i += n;
        } else {
            while (valueAt(rows, j + n) < a)
                ++n;
            insertAt(pos, j, n);
            j += n;
            // Inserted rows are passed over, since they already match the new selection.
            pos += n;
        }
    }
    if (count() != before)
        emit countChanged();
}

void CourseListModel::accessChanged() {
    // On an empty list no signal is sent, since index(-1) would be invalid.
    if (count() > 0)
        emit dataChanged(index(0), index(count() - 1), {IsSubscribedRole});
}
