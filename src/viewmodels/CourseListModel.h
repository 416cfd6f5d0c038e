#pragma once

#include "models/CourseModel.h"

#include <QAbstractListModel>
#include <QList>
#include <functional>

// The catalogue's visible courses as a list model for the screen's ListView: a selection of
// rows of the loaded list, in loaded order. A new selection over the same loaded list is
// applied as row removals and insertions, so the cards of courses that stay listed are kept
// (with their scroll position, hover and alert state); a new loaded list resets the model.
class CourseListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        CourseIdRole = Qt::UserRole + 1,
        TitleRole,
        CourseRole,       // the CourseModel, for the card's view model
        IsSubscribedRole, // the access rule's answer when the row is read
        LessonCountRole,
    };

    // `access` answers the access rule for a course; it is read whenever a row is read.
    explicit CourseListModel(std::function<bool(const CourseModel&)> access,
                             QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    const CourseModel& at(int row) const { return m_source.at(m_rows.at(row)); }
    QList<CourseModel> courses() const;
    // The positions in the loaded list of the rows shown.
    const QList<qsizetype>& rows() const { return m_rows; }

    // `rows` must be strictly increasing positions in `source`.
    void setSource(const QList<CourseModel>& source, const QList<qsizetype>& rows);
    void setRows(const QList<qsizetype>& rows);
    // The access answers may have changed (another student, a new subscription).
    void accessChanged();

    // The runs of removed or inserted rows told one by one; the rest of a change is told as
    // one removal and one insertion.
    static constexpr int kMaxRuns = 1024;

signals:
    void countChanged();

private:
    std::function<bool(const CourseModel&)> m_access;
    QList<CourseModel> m_source;
    QList<qsizetype> m_rows;
};
