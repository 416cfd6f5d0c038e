#pragma once

#include "viewmodels/CourseListModel.h"
#include "models/CourseModel.h"
#include "services/FirebaseService.h"

#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>

class AuthService;

// A course's title and description as the search compares them: lower-cased under one locale.
struct CourseSearchText {
    QString title;
    QString description;
};

// State of the course section: all active courses, read once per load; the selected academic
// category, kept in step with the signed-in student; the search text; and the visible list
// derived from the three on every change. The screen declares one inside its QML, so every
// visit starts afresh and loads again. Main thread only.
class StudentCoursesViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(CourseListModel* filteredCourses READ filteredCourseModel CONSTANT)
    Q_PROPERTY(int filteredCount READ filteredCount NOTIFY filteredCoursesChanged)
    Q_PROPERTY(int courseCount READ courseCount NOTIFY coursesChanged)
    Q_PROPERTY(QStringList categories READ categories NOTIFY categoriesChanged)
    Q_PROPERTY(QString selectedCategory READ selectedCategory WRITE setSelectedCategory NOTIFY
                   selectedCategoryChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // The error's text; empty while there is none (see hasErrorMessage).
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(bool hasErrorMessage READ hasErrorMessage NOTIFY errorMessageChanged)

public:
    // Follows AuthService::shared().
    explicit StudentCoursesViewModel(QObject* parent = nullptr);
    // Follows the given service, which must outlive the view model (tests).
    explicit StudentCoursesViewModel(AuthService& authService, QObject* parent = nullptr);

    const QList<CourseModel>& courses() const { return m_courses; }
    int courseCount() const { return int(m_courses.size()); }
    QList<CourseModel> filteredCourses() const { return m_filtered->courses(); }
    CourseListModel* filteredCourseModel() const { return m_filtered; }
    int filteredCount() const { return m_filtered->count(); }
    QStringList categories() const { return m_categories; }
    QString selectedCategory() const { return m_selectedCategory; }
    void setSelectedCategory(const QString& category);
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    bool hasErrorMessage() const { return m_errorMessage.has_value(); }

    // Reads all active courses; every failure ends up in errorMessage. A call made while an
    // earlier one is still under way supersedes it: only the latest answer is applied.
    Q_INVOKABLE void fetchCourses();

    // The access rule: whether the signed-in student may open the course's lessons.
    bool isUserSubscribed(const CourseModel& course) const;
    // The same for a loaded course by its id (false for an id that is not loaded).
    Q_INVOKABLE bool isUserSubscribed(const QString& courseId) const;

    // The catalogue's play action: hands the lesson a card let through to the player manager.
    // Takes the VideoItem the card gives; anything else is ignored.
    Q_INVOKABLE void playVideo(const QVariant& video);

    // The filter as a pure rule: the positions, in `courses`, of the courses listed for the
    // category and the search text, in loaded order.
    static QList<qsizetype> filterPositions(const QList<CourseModel>& courses,
                                            const QString& selectedCategory,
                                            const QString& searchText);
    // Its category step with the fallback to every course.
    static QList<qsizetype> categoryPositions(const QList<CourseModel>& courses,
                                              const QString& selectedCategory);
    // Its search step over the given positions, with the texts folded by foldedTexts().
    static QList<qsizetype> searchPositions(const QList<CourseSearchText>& folded,
                                            const QList<qsizetype>& positions,
                                            const QString& searchText, const QLocale& locale);
    static QList<CourseSearchText> foldedTexts(const QList<CourseModel>& courses,
                                               const QLocale& locale);
    // Case-insensitive containment under the current locale.
    static bool localizedContains(const QString& text, const QString& part);

    // Tests and benchmarks: the loaded list as a successful load would set it.
    void setCoursesForTesting(const QList<CourseModel>& courses) { setCourses(courses); }

signals:
    void coursesChanged();
    void filteredCoursesChanged();
    void categoriesChanged();
    void selectedCategoryChanged();
    void searchTextChanged();
    void isLoadingChanged();
    void errorMessageChanged();

private:
    void adoptStudent();
    void setupSearchAndFilter();
    void applyFilter(bool coursesReplaced);
    void foldCourses();
    void refreshCategoryRows();
    void setCourses(const QList<CourseModel>& courses);
    void setCategories(const QStringList& categories);
    void setIsLoading(bool value);
    void setErrorMessage(const std::optional<QString>& value);

    FirebaseService m_firebaseService;
    AuthService* m_authService;
    QList<CourseModel> m_courses;
    // Derived from m_courses (and the category) when they change, so that a keystroke only
    // folds its own text and runs the search step.
    QList<CourseSearchText> m_folded;
    QLocale m_foldedLocale;
    QList<qsizetype> m_categoryRows;
    CourseListModel* m_filtered;
    QStringList m_categories;
    QString m_selectedCategory;
    QString m_searchText;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    quint64 m_loadGeneration = 0;
};
