/*
 * Describes the library's two tabs: their fixed order, each tab's button label and symbol name,
 * and the lookup from a label back to its tab, which compares against every label in turn.
 */
#include "viewmodels/FilesTab.h"

const QList<FilesTab>& allFilesTabs() {
    static const QList<FilesTab> tabs{FilesTab::pdfs, FilesTab::exams};
    return tabs;
}

QString filesTabTitle(FilesTab tab) {
    switch (tab) {
    case FilesTab::pdfs:
        return QStringLiteral("ملفات PDF");
    case FilesTab::exams:
        return QStringLiteral("الامتحانات أونلاين");
    }
    // Reached only for a value outside the two enumerators; the label is then empty.
    return {};
}

QString filesTabSymbol(FilesTab tab) {
    switch (tab) {
    case FilesTab::pdfs:
        return QStringLiteral("doc.fill");
    case FilesTab::exams:
        return QStringLiteral("doc.text.magnifyingglass");
    }
    return {};
}

std::optional<FilesTab> filesTabFromTitle(const QString& title) {
    for (FilesTab tab : allFilesTabs()) {
        if (filesTabTitle(tab) == title)
            return tab;
    }
    return std::nullopt;
}
