#pragma once

#include <QList>
#include <QString>
#include <optional>

// The two lists of the library, in the order of their tab buttons. A tab's identity is its
// Arabic label: two tabs are equal exactly when their labels are.
enum class FilesTab { pdfs, exams };

// Every tab in declaration order.
const QList<FilesTab>& allFilesTabs();

// The tab button's label; also the tab's id.
QString filesTabTitle(FilesTab tab);

// The symbol drawn beside the label.
QString filesTabSymbol(FilesTab tab);

// The tab whose label equals the text exactly; none for any other text.
std::optional<FilesTab> filesTabFromTitle(const QString& title);
