#include "CourseListModel.h"

#include <limits>

namespace {

constexpr qsizetype kEnd = std::numeric_limits<qsizetype>::max();

qsizetype valueAt(const QList<qsizetype>& list, qsizetype i) {
    return i < list.size() ? list.at(i) : kEnd;
}

// How many runs of removed or inserted rows turn `from` into `to` (both increasing).
int runsBetween(const QList<qsizetype>& from, const QList<qsizetype>& to, int limit) {
    int runs = 0;
    qsizetype i = 0, j = 0;
    while ((i < from.size() || j < to.size()) && runs <= limit) {
        const qsizetype a = valueAt(from, i), b = valueAt(to, j);
        if (a == b) {
            ++i;
            ++j;
        } else if (a < b) {
            while (valueAt(from, i) < b)
                ++i;
            ++runs;
        } else {
            while (valueAt(to, j) < a)
                ++j;
            ++runs;
        }
    }
    return runs;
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
    if (count() != before)
        emit countChanged();
}

void CourseListModel::setRows(const QList<qsizetype>& rows) {
    if (rows == m_rows)
        return;
    const int before = count();
    if (runsBetween(m_rows, rows, kMaxRuns) > kMaxRuns) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
    } else {
        // Walk both selections in step; `pos` is the row in the list as changed so far.
        qsizetype i = 0, j = 0, pos = 0;
        const QList<qsizetype> old = m_rows;
        while (i < old.size() || j < rows.size()) {
            const qsizetype a = valueAt(old, i), b = valueAt(rows, j);
            if (a == b) {
                ++i;
                ++j;
                ++pos;
            } else if (a < b) {
                qsizetype n = 0;
                while (valueAt(old, i + n) < b)
                    ++n;
                beginRemoveRows({}, int(pos), int(pos + n - 1));
                m_rows.remove(pos, n);
                endRemoveRows();
                i += n;
            } else {
                qsizetype n = 0;
                while (valueAt(rows, j + n) < a)
                    ++n;
                beginInsertRows({}, int(pos), int(pos + n - 1));
                QList<qsizetype> next;
                next.reserve(m_rows.size() + n);
                next.append(m_rows.constBegin(), m_rows.constBegin() + pos);
                next.append(rows.constBegin() + j, rows.constBegin() + j + n);
                next.append(m_rows.constBegin() + pos, m_rows.constEnd());
                m_rows = std::move(next);
                endInsertRows();
                j += n;
                pos += n;
            }
        }
    }
    if (count() != before)
        emit countChanged();
}

void CourseListModel::accessChanged() {
    if (count() > 0)
        emit dataChanged(index(0), index(count() - 1), {IsSubscribedRole});
}
