/*
 * Keeps the library screen's state. It reads the PDF files and then the exams once, at
 * construction, and filters both on the client by the selected category and the search text. It
 * turns the results into {id, title, categoryId} maps for QML and opens a chosen item's link in
 * the browser. The category and search setters only store the value and emit listsChanged, so QML
 * rereads the filtered lists, which are rebuilt on each read. contentState comes from the user's
 * subscription and from m_isLoading, so the auth signals and setLoading both emit
 * contentStateChanged.
 */
#include "viewmodels/StudentFilesViewModel.h"

#include "models/AppConstants.h"
#include "services/AuthService.h"
#include "models/CategoryMatcher.h"
#include "platform/ClientConfig.h"
#include "platform/Log.h"
#include "viewmodels/BrowserNotice.h"

#include <QVariantMap>

namespace {

// A tab or any Unicode space separator counts as blank; a line feed is neither, so it does not.
bool isBlankChar(QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// Blanks and tabs only: a line break is kept (and so makes the search text non-blank).
QString trimBlanks(const QString& text) {
    // Walks in from both ends, so only leading and trailing blanks go and inner ones stay: "\t ab
    // c " gives "ab c".
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlankChar(text.at(begin)))
        ++begin;
    while (end > begin && isBlankChar(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// Serves both filter overloads, so T needs categoryId and title fields. The category pass keeps an
// item when CategoryMatcher accepts it or its categoryId equals the category text, and input order
// is kept throughout.
template <typename T>
QList<T> filterItems(const QList<T>& items, const QString& category, const QString& query) {
    QList<T> kept;
    for (const T& item : items) {
        if (CategoryMatcher::matches(item.categoryId, category) || item.categoryId == category)
            kept.append(item);
    }
    // A category without items of its own shows everything rather than an empty list.
    if (kept.isEmpty())
        kept = items;
    // The blank test uses the trimmed text, but contains() below gets the query as typed. With
    // titles "Algebra" and "Geometry", the query "ALG" keeps only "Algebra", and the query "  "
    // keeps both.
    if (trimBlanks(query).isEmpty())
        return kept;
    QList<T> found;
    for (const T& item : kept) {
        if (item.title.contains(query, Qt::CaseInsensitive))
            found.append(item);
    }
    return found;
}

// Builds one map per item in input order, with the id taken from the item's id() method.
template <typename T> QVariantList rowsOf(const QList<T>& items) {
    QVariantList rows;
    rows.reserve(items.size());
    for (const T& item : items) {
        rows.append(QVariantMap{{QStringLiteral("id"), item.id()},
                                {QStringLiteral("title"), item.title},
                                {QStringLiteral("categoryId"), item.categoryId}});
    }
    return rows;
}

} // namespace

StudentFilesViewModel::StudentFilesViewModel(QObject* parent)
    : StudentFilesViewModel(AuthService::shared(), parent) {}

// The selection starts at the first academic category, so that list must not be empty.
// isRestricted depends on the current user, which is why both auth signals are relayed as
// contentStateChanged.
StudentFilesViewModel::StudentFilesViewModel(AuthService& authService, QObject* parent)
    : QObject(parent)
    , m_authService(&authService)
    , m_categories(AppConstants::academicCategories())
    , m_selectedCategory(AppConstants::academicCategories().first()) {
    connect(m_authService, &AuthService::currentUserChanged, this,
            &StudentFilesViewModel::contentStateChanged);
    connect(m_authService, &AuthService::isAuthenticatedChanged, this,
            &StudentFilesViewModel::contentStateChanged);
    adoptStudentCategory();
    loadData();
}

void StudentFilesViewModel::adoptStudentCategory() {
    const auto& user = m_authService->currentUser();
    // A user whose category is not in m_categories keeps the default, so the constructor never
    // selects a category outside the list.
    if (user && m_categories.contains(user->category))
        m_selectedCategory = user->category;
}

void StudentFilesViewModel::loadData() {
    // setLoading also emits contentStateChanged, so the content area moves to "loading" unless the
    // user is restricted.
    setLoading(true);
    // PDF files first, then the exams, whatever the first read gave; each list is shown as
    // soon as it arrives, the spinner stays until both have.
    m_firebaseService.fetchPdfFiles(
        std::nullopt, this, [this](Result<QList<PdfFileModel>> result) {
            // On failure the list is emptied rather than left as it was, and the exam read still
            // follows.
            if (result.ok()) {
                m_pdfFiles = result.value();
            } else {
                Log::raw(QStringLiteral("⚠️ تعذر جلب ملفات PDF من فيربيس: ") +
                         result.error().description);
                m_pdfFiles.clear();
            }
            emit listsChanged();
            // Nested in the first callback, so the exams are requested only after the PDF answer,
            // whatever that answer was.
            m_firebaseService.fetchQuestions(
                std::nullopt, this, [this](Result<QList<QuestionModel>> exams) {
                    if (exams.ok()) {
                        m_questions = exams.value();
                    } else {
                        Log::raw(QStringLiteral("⚠️ تعذر جلب الامتحانات من فيربيس: ") +
                                 exams.error().description);
                        m_questions.clear();
                    }
                    emit listsChanged();
                    // listsChanged goes out before loading ends, so when contentState turns to
                    // "list" the rows are already current.
                    setLoading(false);
                });
        });
}

void StudentFilesViewModel::setLoading(bool loading) {
    if (loading == m_isLoading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged();
    emit contentStateChanged();
}

void StudentFilesViewModel::setSelectedTab(FilesTab tab) {
    if (tab == m_selectedTab)
        return;
    m_selectedTab = tab;
    emit selectedTabChanged();
}

void StudentFilesViewModel::setSelectedTabTitle(const QString& title) {
    if (const auto tab = filesTabFromTitle(title))
        setSelectedTab(*tab);
}

QVariantList StudentFilesViewModel::tabs() {
    QVariantList rows;
    for (FilesTab tab : allFilesTabs()) {
        rows.append(QVariantMap{{QStringLiteral("title"), filesTabTitle(tab)},
                                {QStringLiteral("symbol"), filesTabSymbol(tab)}});
    }
    return rows;
}

// listsChanged is emitted too, because both filtered lists depend on the category.
void StudentFilesViewModel::setSelectedCategory(const QString& category) {
    if (category == m_selectedCategory)
        return;
    m_selectedCategory = category;
    emit selectedCategoryChanged();
    emit listsChanged();
}

void StudentFilesViewModel::setSearchQuery(const QString& query) {
    if (query == m_searchQuery)
        return;
    m_searchQuery = query;
    emit searchQueryChanged();
    emit listsChanged();
}

QList<PdfFileModel> StudentFilesViewModel::filteredPdfFiles() const {
    return filter(m_pdfFiles, m_selectedCategory, m_searchQuery);
}

QList<QuestionModel> StudentFilesViewModel::filteredExams() const {
    return filter(m_questions, m_selectedCategory, m_searchQuery);
}

QVariantList StudentFilesViewModel::filteredPdfFileRows() const {
    return rowsOf(filteredPdfFiles());
}

QVariantList StudentFilesViewModel::filteredExamRows() const {
    return rowsOf(filteredExams());
}

bool StudentFilesViewModel::isRestricted() const {
    const auto& user = m_authService->currentUser();
    return !user || !user->isSubscribed;
}

// Restricted is checked first, so an unsubscribed student never sees the spinner.
QString StudentFilesViewModel::contentState() const {
    if (isRestricted())
        return QStringLiteral("restricted");
    if (m_isLoading)
        return QStringLiteral("loading");
    return QStringLiteral("list");
}

QList<PdfFileModel> StudentFilesViewModel::filter(const QList<PdfFileModel>& items,
                                                  const QString& category, const QString& query) {
    return filterItems(items, category, query);
}

QList<QuestionModel> StudentFilesViewModel::filter(const QList<QuestionModel>& items,
                                                   const QString& category,
                                                   const QString& query) {
    return filterItems(items, category, query);
}

// An empty configured host, or a link without it, comes back untouched. Otherwise every "/view"
// becomes "/preview", so …/d/ID/view?usp=sharing turns into …/d/ID/preview?usp=sharing. Failing
// that, a usp=sharing link loses its query and gains "/preview", so …/d/ID?usp=sharing turns into
// …/d/ID/preview.
QString StudentFilesViewModel::convertToDrivePreviewUrl(const QString& link) {
    const QString host = ClientConfig::current().documentSharingHost;
    if (host.isEmpty() || !link.contains(host))
        return link;
    if (link.contains(QLatin1String("/view"))) {
        QString preview = link;
        preview.replace(QLatin1String("/view"), QLatin1String("/preview"));
        return preview;
    }
    if (link.contains(QLatin1String("usp=sharing"))) {
        const qsizetype query = link.indexOf(QLatin1Char('?'));
        return (query < 0 ? link : link.left(query)) + QLatin1String("/preview");
    }
    return link;
}

void StudentFilesViewModel::openPdfInBrowser(const PdfFileModel& file) const {
    BrowserNotice::openLink(convertToDrivePreviewUrl(file.driveUrl), QStringLiteral("لمعاينة ملف PDF"));
}

void StudentFilesViewModel::openExamInBrowser(const QuestionModel& exam) const {
    BrowserNotice::openLink(exam.formUrl, QStringLiteral("لبدء الامتحان"));
}

void StudentFilesViewModel::openPdf(const QString& id) const {
    // Searches the unfiltered list, so an id hidden by the current filter still opens; with
    // duplicate ids the first match wins.
    for (const PdfFileModel& file : m_pdfFiles) {
        if (file.id() == id) {
            openPdfInBrowser(file);
            return;
        }
    }
}

void StudentFilesViewModel::openExam(const QString& id) const {
    for (const QuestionModel& exam : m_questions) {
        if (exam.id() == id) {
            openExamInBrowser(exam);
            return;
        }
    }
}
