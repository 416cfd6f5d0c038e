#pragma once

#include <QList>
#include <QString>
#include <optional>

// The four sections of the main shell, in sidebar order. A tab's identity is its Arabic title
// (the label of its sidebar row): two tabs are equal exactly when their titles are.
enum class NavigationTab { home, courses, files, profile };

// Every tab in declaration order (the order of the sidebar rows).
const QList<NavigationTab>& allNavigationTabs();

// The tab's Arabic title; also its id.
QString navigationTabTitle(NavigationTab tab);

// The name of the symbol drawn beside the title in the sidebar.
QString navigationTabSymbol(NavigationTab tab);

// The tab whose title equals the text exactly; none for any other text.
std::optional<NavigationTab> navigationTabFromTitle(const QString& title);
