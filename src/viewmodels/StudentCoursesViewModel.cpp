/*
 * Keeps the loaded courses, the selected category and the search text, and derives the visible
 * list from them. Each setter updates what it owns and emits a signal. setupSearchAndFilter
 * connects those signals to applyFilter, which runs the search over the category rows cached by
 * refreshCategoryRows and the texts folded by foldCourses, then passes the positions to the
 * CourseListModel. That model gets isUserSubscribed as its access predicate, and adoptStudent
 * calls its accessChanged when the student changes.
 */
#include "StudentCoursesViewModel.h"

#include "models/AppConstants.h"
#include "services/AuthService.h"
#include "models/CategoryMatcher.h"
#include "services/VideoPlayerManager.h"

#include <QLocale>

namespace {

QString loadFailedPrefix() {
    return QStringLiteral("حدث خطأ أثناء تحميل الكورسات: ");
}

} // namespace

StudentCoursesViewModel::StudentCoursesViewModel(QObject* parent)
    : StudentCoursesViewModel(AuthService::shared(), parent) {}

StudentCoursesViewModel::StudentCoursesViewModel(AuthService& authService, QObject* parent)
    : QObject(parent)
    , m_authService(&authService)
    , m_filtered(new CourseListModel([this](const CourseModel& c) { return isUserSubscribed(c); },
                                     this))
    , m_categories(AppConstants::academicCategories())
    , m_selectedCategory(AppConstants::academicCategories().constFirst()) {
    // The service hands out its current student at once and then every later one.
    adoptStudent();
    connect(m_authService, &AuthService::currentUserChanged, this,
            &StudentCoursesViewModel::adoptStudent);
    // Runs after adoptStudent, so a category change made there only refreshes the cached rows; the
    // applyFilter(true) inside builds the visible list once from the final state.
    setupSearchAndFilter();
}

void StudentCoursesViewModel::adoptStudent() {
    const std::optional<UserModel>& user = m_authService->currentUser();
    // With no student, or a category that is not offered, the current selection stays as it is.
    if (user && m_categories.contains(user->category))
        setSelectedCategory(user->category);
    // Another student, or the same one with another subscription, changes the access answers.
    m_filtered->accessChanged();
}

void StudentCoursesViewModel::setupSearchAndFilter() {
    connect(this, &StudentCoursesViewModel::coursesChanged, this, [this] { applyFilter(true); });
    connect(this, &StudentCoursesViewModel::selectedCategoryChanged, this,
            [this] { applyFilter(false); });
    connect(this, &StudentCoursesViewModel::searchTextChanged, this,
            [this] { applyFilter(false); });
    applyFilter(true);
}

bool StudentCoursesViewModel::localizedContains(const QString& text, const QString& part) {
    const QLocale locale;
    return locale.toLower(text).contains(locale.toLower(part));
}

QList<qsizetype> StudentCoursesViewModel::categoryPositions(const QList<CourseModel>& courses,
                                                            const QString& selectedCategory) {
    QList<qsizetype> kept;
    for (qsizetype i = 0; i < courses.size(); ++i) {
        const CourseModel& c = courses.at(i);
        if (c.categoryId == selectedCategory ||
            CategoryMatcher::matches(c.categoryId, selectedCategory))
            kept.append(i);
    }
    // Fallback: with three courses and none matching, the result is 0, 1, 2. An empty course list
    // gives an empty result.
    if (kept.isEmpty() && !courses.isEmpty()) {
        kept.resize(courses.size());
        for (qsizetype i = 0; i < courses.size(); ++i)
            kept[i] = i;
    }
    return kept;
}

QList<CourseSearchText> StudentCoursesViewModel::foldedTexts(const QList<CourseModel>& courses,
                                                             const QLocale& locale) {
    QList<CourseSearchText> folded;
    folded.reserve(courses.size());
    for (const CourseModel& c : courses)
        folded.append({locale.toLower(c.title), locale.toLower(c.description)});
    return folded;
}

QList<qsizetype> StudentCoursesViewModel::searchPositions(const QList<CourseSearchText>& folded,
                                                          const QList<qsizetype>& positions,
                                                          const QString& searchText,
                                                          const QLocale& locale) {
    // Not trimmed: a text of blanks is a search for blanks.
    if (searchText.isEmpty())
        return positions;
    // Lower-cased under the same locale as the folded texts, so "Math" becomes "math" and matches
    // the title "Intro math".
    const QString needle = locale.toLower(searchText);
    QList<qsizetype> found;
    found.reserve(positions.size());
    for (qsizetype i : positions) {
        // Positions index the full course list, which folded covers one for one.
        const CourseSearchText& text = folded.at(i);
        if (text.title.contains(needle) || text.description.contains(needle))
            found.append(i);
    }
    return found;
}

QList<qsizetype> StudentCoursesViewModel::filterPositions(const QList<CourseModel>& courses,
                                                          const QString& selectedCategory,
                                                          const QString& searchText) {
    const QLocale locale;
    const QList<qsizetype> kept = categoryPositions(courses, selectedCategory);
    if (searchText.isEmpty())
        return kept;
    return searchPositions(foldedTexts(courses, locale), kept, searchText, locale);
}

void StudentCoursesViewModel::foldCourses() {
    m_foldedLocale = QLocale();
    m_folded = foldedTexts(m_courses, m_foldedLocale);
}

void StudentCoursesViewModel::refreshCategoryRows() {
    m_categoryRows = categoryPositions(m_courses, m_selectedCategory);
}

void StudentCoursesViewModel::applyFilter(bool coursesReplaced) {
    // The folded texts follow a change of the default locale.
    const QLocale locale;
    // QLocale() reads the current default locale; if it differs from the folding locale, every
    // course is refolded before the search.
    if (m_foldedLocale != locale)
        foldCourses();
    const QList<qsizetype> rows = searchPositions(m_folded, m_categoryRows, m_searchText, locale);
    // A replaced list always goes to setSource and is announced. Otherwise unchanged rows stop
    // here without a signal, e.g. typing a letter that still matches the same courses.
    if (coursesReplaced) {
        m_filtered->setSource(m_courses, rows);
    } else {
        if (rows == m_filtered->rows())
            return;
        m_filtered->setRows(rows);
    }
    emit filteredCoursesChanged();
}

void StudentCoursesViewModel::setCourses(const QList<CourseModel>& courses) {
    // The caches are rebuilt before coursesChanged because the connected applyFilter(true) reads
    // them.
    m_courses = courses;
    foldCourses();
    refreshCategoryRows();
    emit coursesChanged();
}

void StudentCoursesViewModel::setSelectedCategory(const QString& category) {
    if (category == m_selectedCategory)
        return;
    m_selectedCategory = category;
    // Rows are refreshed before the signal for the same reason: selectedCategoryChanged triggers
    // applyFilter.
    refreshCategoryRows();
    emit selectedCategoryChanged();
}

void StudentCoursesViewModel::setSearchText(const QString& text) {
    if (text == m_searchText)
        return;
    m_searchText = text;
    emit searchTextChanged();
}

void StudentCoursesViewModel::setCategories(const QStringList& categories) {
    if (categories == m_categories)
        return;
    m_categories = categories;
    emit categoriesChanged();
}

void StudentCoursesViewModel::setIsLoading(bool value) {
    if (value == m_isLoading)
        return;
    m_isLoading = value;
    emit isLoadingChanged();
}

void StudentCoursesViewModel::setErrorMessage(const std::optional<QString>& value) {
    if (value == m_errorMessage)
        return;
    m_errorMessage = value;
    emit errorMessageChanged();
}

void StudentCoursesViewModel::fetchCourses() {
    // Each call takes a new number, and a callback holding an older number returns without
    // touching any state. Loading therefore stays on until the latest load answers.
    const quint64 generation = ++m_loadGeneration;
    setIsLoading(true);
    setErrorMessage(std::nullopt);
    m_firebaseService.fetchCourses(
        std::nullopt, this, [this, generation](Result<QList<CourseModel>> result) {
            if (generation != m_loadGeneration)
                return;
            if (result.ok()) {
                setCourses(result.value());
                // Each successful load resets the offered categories to the academic list;
                // setCategories emits only when they differ.
                setCategories(AppConstants::academicCategories());
            } else {
                setErrorMessage(loadFailedPrefix() + result.error().description);
            }
            setIsLoading(false);
        });
}

bool StudentCoursesViewModel::isUserSubscribed(const CourseModel& course) const {
    // Rules in order: a free course is open, no student is denied, then a full subscription, a
    // subscribed category, or the student's own category. E.g. a paid course in category X is open
    // to an unsubscribed student whose category is X.
    if (course.isFree)
        return true;
    const std::optional<UserModel>& user = m_authService->currentUser();
    if (!user)
        return false;
    if (user->isSubscribed)
        return true;
    if (user->subscribedCategories.contains(course.categoryId))
        return true;
    return user->category == course.categoryId;
}

bool StudentCoursesViewModel::isUserSubscribed(const QString& courseId) const {
    // A linear scan in which the first course with the id decides.
    for (const CourseModel& c : m_courses)
        if (c.id() == courseId)
            return isUserSubscribed(c);
    return false;
}

void StudentCoursesViewModel::playVideo(const QVariant& video) {
    // Only a QVariant holding exactly a VideoItem passes, and the cast of its data below relies on
    // that check.
    if (video.metaType() != QMetaType::fromType<VideoItem>())
        return;
    VideoPlayerManager::shared().play(*static_cast<const VideoItem*>(video.constData()));
}
