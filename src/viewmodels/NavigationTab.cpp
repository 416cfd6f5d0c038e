/*
 * Maps each sidebar section to its fixed title and symbol name, and maps a title back to its
 * section. The reverse lookup walks the static list in sidebar order, so a new tab needs an entry
 * in the list and in both switches.
 */
#include "viewmodels/NavigationTab.h"

const QList<NavigationTab>& allNavigationTabs() {
    static const QList<NavigationTab> tabs{NavigationTab::home, NavigationTab::courses,
                                           NavigationTab::files, NavigationTab::profile};
    return tabs;
}

QString navigationTabTitle(NavigationTab tab) {
    switch (tab) {
    case NavigationTab::home:
        return QStringLiteral("الرئيسية");
    case NavigationTab::courses:
        return QStringLiteral("الكورسات");
    case NavigationTab::files:
        return QStringLiteral("الملفات والامتحانات");
    case NavigationTab::profile:
        return QStringLiteral("حسابي");
    }
    // Reached only for a value outside the enumeration, which gets an empty title.
    return {};
}

QString navigationTabSymbol(NavigationTab tab) {
    switch (tab) {
    case NavigationTab::home:
        return QStringLiteral("house.fill");
    case NavigationTab::courses:
        return QStringLiteral("play.tv.fill");
    case NavigationTab::files:
        return QStringLiteral("doc.text.fill");
    case NavigationTab::profile:
        return QStringLiteral("person.crop.circle.fill");
    }
    return {};
}

std::optional<NavigationTab> navigationTabFromTitle(const QString& title) {
    // Exact, untrimmed comparison with each title, so a title with a trailing blank finds no tab.
    for (NavigationTab tab : allNavigationTabs()) {
        if (navigationTabTitle(tab) == title)
            return tab;
    }
    return std::nullopt;
}
