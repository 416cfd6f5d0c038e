#pragma once

#include "viewmodels/FilesTab.h"
#include "services/FirebaseService.h"
#include "models/LibraryModels.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class AuthService;

// State of the library section: every active PDF file and exam, read once when the model is
// made, filtered on the client by academic category and by title, and opened in the browser.
// The screen declares one inside its QML, so every visit reads everything again and starts on
// the PDF list with the student's category and an empty search.
//
// QML sees a tab by its label (its identity) and an item as {id, title, categoryId}; the
// filtered lists are computed anew at every read.
class StudentFilesViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString selectedTab READ selectedTabTitle WRITE setSelectedTabTitle NOTIFY
                   selectedTabChanged)
    Q_PROPERTY(QVariantList tabs READ tabs CONSTANT)
    Q_PROPERTY(QStringList categories READ categories CONSTANT)
    Q_PROPERTY(QString selectedCategory READ selectedCategory WRITE setSelectedCategory NOTIFY
                   selectedCategoryChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY
                   searchQueryChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QVariantList filteredPdfFiles READ filteredPdfFileRows NOTIFY listsChanged)
    Q_PROPERTY(QVariantList filteredExams READ filteredExamRows NOTIFY listsChanged)
    Q_PROPERTY(bool isRestricted READ isRestricted NOTIFY contentStateChanged)
    Q_PROPERTY(QString contentState READ contentState NOTIFY contentStateChanged)

public:
    // Reads the student of AuthService::shared().
    explicit StudentFilesViewModel(QObject* parent = nullptr);
    // Reads the given service, which must outlive the view model.
    explicit StudentFilesViewModel(AuthService& authService, QObject* parent = nullptr);

    FilesTab selectedTab() const { return m_selectedTab; }
    void setSelectedTab(FilesTab tab);
    QString selectedTabTitle() const { return filesTabTitle(m_selectedTab); }
    // Labels that name no tab are ignored.
    void setSelectedTabTitle(const QString& title);
    static QVariantList tabs();

    QStringList categories() const { return m_categories; }
    QString selectedCategory() const { return m_selectedCategory; }
    void setSelectedCategory(const QString& category);
    QString searchQuery() const { return m_searchQuery; }
    void setSearchQuery(const QString& query);
    bool isLoading() const { return m_isLoading; }

    const QList<PdfFileModel>& pdfFiles() const { return m_pdfFiles; }
    const QList<QuestionModel>& questions() const { return m_questions; }
    QList<PdfFileModel> filteredPdfFiles() const;
    QList<QuestionModel> filteredExams() const;
    QVariantList filteredPdfFileRows() const;
    QVariantList filteredExamRows() const;

    // The lists are shown only to a signed-in student whose isSubscribed is true.
    bool isRestricted() const;
    // What the content area shows: "restricted" (the subscribers-only panel, before anything
    // else), "loading" (the spinner) or "list".
    QString contentState() const;

    // The one filter of both lists: the items of the category (by CategoryMatcher or the same
    // text), or every item when none is; then, unless the query is blank, the items whose
    // title contains the query, ignoring letter case. Only blanks and tabs count as blank.
    static QList<PdfFileModel> filter(const QList<PdfFileModel>& items, const QString& category,
                                      const QString& query);
    static QList<QuestionModel> filter(const QList<QuestionModel>& items,
                                       const QString& category, const QString& query);

    // A share link on the document-sharing host becomes its preview link; every other text
    // comes back unchanged.
    static QString convertToDrivePreviewUrl(const QString& link);

    // Open the item's link (a file's through the preview rewrite) in the browser; an empty or
    // non-web link opens nothing. A browser that cannot be opened is told on BrowserNotice.
    void openPdfInBrowser(const PdfFileModel& file) const;
    void openExamInBrowser(const QuestionModel& exam) const;
    // The same for the item of that id; unknown ids open nothing.
    Q_INVOKABLE void openPdf(const QString& id) const;
    Q_INVOKABLE void openExam(const QString& id) const;

    AuthService& authService() const { return *m_authService; }

signals:
    void selectedTabChanged();
    void selectedCategoryChanged();
    void searchQueryChanged();
    void isLoadingChanged();
    void listsChanged();
    void contentStateChanged();

private:
    void adoptStudentCategory();
    void loadData();
    void setLoading(bool loading);

    AuthService* m_authService;
    FirebaseService m_firebaseService;
    FilesTab m_selectedTab = FilesTab::pdfs;
    QList<PdfFileModel> m_pdfFiles;
    QList<QuestionModel> m_questions;
    QStringList m_categories;
    QString m_selectedCategory;
    QString m_searchQuery;
    bool m_isLoading = false;
};
