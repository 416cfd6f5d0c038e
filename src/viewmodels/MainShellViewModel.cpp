/*
 * Holds the main shell's state: the selected navigation tab, a copy of the signed-in user, the
 * sign-out prompt flag, and the avatar's logo and initials. The user copy is kept current through
 * the service's currentUserChanged signal. The tab and prompt setters emit only on a real change,
 * while each user update is announced unconditionally.
 */
#include "viewmodels/MainShellViewModel.h"

#include "services/AuthService.h"
#include "platform/ThemeSupport.h"

#include <QTextBoundaryFinder>
#include <QVariantMap>

namespace {

QString& logoPathOverride() {
    static QString path;
    return path;
}

// The first `count` user-perceived characters of the text (all of it when it has fewer).
QString leadingGraphemes(const QString& text, int count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    // Each pass moves to the next grapheme boundary. With count 2 and the text Ali the end stops
    // at 2, giving Al; a shorter text stops at its own length.
    for (int i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        end = next;
    }
    return text.left(end);
}

} // namespace

MainShellViewModel::MainShellViewModel(QObject* parent)
    : MainShellViewModel(AuthService::shared(), parent) {}

MainShellViewModel::MainShellViewModel(AuthService& authService, QObject* parent)
    : QObject(parent)
    , m_authService(&authService)
    , m_currentUser(authService.currentUser()) {
    connect(m_authService, &AuthService::currentUserChanged, this,
            &MainShellViewModel::mirrorCurrentUser);
}

void MainShellViewModel::mirrorCurrentUser() {
    m_currentUser = m_authService->currentUser();
    emit currentUserChanged();
}

void MainShellViewModel::setSelectedTab(NavigationTab tab) {
    if (tab == m_selectedTab)
        return;
    m_selectedTab = tab;
    emit selectedTabChanged();
}

// A title that names no tab leaves the selection as it is.
void MainShellViewModel::setSelectedTabTitle(const QString& title) {
    if (const auto tab = navigationTabFromTitle(title))
        setSelectedTab(*tab);
}

int MainShellViewModel::selectedIndex() const {
    // Gives -1 when the selected tab is not in the list.
    return int(allNavigationTabs().indexOf(m_selectedTab));
}

QVariantList MainShellViewModel::tabs() {
    QVariantList rows;
    for (NavigationTab tab : allNavigationTabs()) {
        rows.append(QVariantMap{{QStringLiteral("title"), navigationTabTitle(tab)},
                                {QStringLiteral("symbol"), navigationTabSymbol(tab)}});
    }
    return rows;
}

QString MainShellViewModel::userName() const {
    return m_currentUser ? m_currentUser->name : QString();
}

QString MainShellViewModel::userEmail() const {
    return m_currentUser ? m_currentUser->email : QString();
}

QString MainShellViewModel::headerName() const {
    // Unlike userName, the header shows a fixed student name when nobody is signed in.
    return m_currentUser ? m_currentUser->name : QStringLiteral("طالب كورفيل");
}

void MainShellViewModel::setShowSignOutConfirmation(bool show) {
    if (show == m_showSignOutConfirmation)
        return;
    m_showSignOutConfirmation = show;
    emit showSignOutConfirmationChanged();
}

void MainShellViewModel::signOut() {
    m_authService->signOut();
}

QString MainShellViewModel::initials(const QString& name) {
    // Only the space splits the name, and runs of spaces yield no empty pieces. Ali Hassan gives
    // AH, a single word gives its first two characters, and an empty or blank name gives a fixed
    // letter.
    const QStringList pieces = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return QStringLiteral("ط");
    if (pieces.size() == 1)
        return leadingGraphemes(pieces.first(), 2);
    return leadingGraphemes(pieces.at(0), 1) + leadingGraphemes(pieces.at(1), 1);
}

QUrl MainShellViewModel::avatarLogoUrl() const {
    const QString& path = logoPathOverride();
    // The test path, when set, replaces the theme's default logo.
    return ThemeSupport::logoUrlFor(path.isEmpty() ? ThemeSupport::defaultLogoPath() : path);
}

void MainShellViewModel::setLogoPathForTesting(const QString& path) {
    logoPathOverride() = path;
}
