#pragma once

#include "viewmodels/NavigationTab.h"
#include "models/UserModel.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

class AuthService;

// Navigation state of the main shell: the section shown, the signed-in student as the sidebar
// shows him (a mirror of AuthService::currentUser, kept up to date for as long as the view
// model lives) and whether the sign-out confirmation is up. The shell declares one inside its
// QML, so every sign-in starts with a fresh one on the home section.
//
// QML sees a tab by its title (its identity): `selectedTab` is the title of the shown section,
// `tabs` the rows of the sidebar ({title, symbol}) in order.
class MainShellViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString selectedTab READ selectedTabTitle WRITE setSelectedTabTitle NOTIFY
                   selectedTabChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectedTabChanged)
    Q_PROPERTY(QVariantList tabs READ tabs CONSTANT)
    Q_PROPERTY(bool hasUser READ hasUser NOTIFY currentUserChanged)
    Q_PROPERTY(QString userName READ userName NOTIFY currentUserChanged)
    Q_PROPERTY(QString userEmail READ userEmail NOTIFY currentUserChanged)
    Q_PROPERTY(QString headerName READ headerName NOTIFY currentUserChanged)
    Q_PROPERTY(QString userInitials READ userInitials NOTIFY currentUserChanged)
    Q_PROPERTY(bool showSignOutConfirmation READ showSignOutConfirmation WRITE
                   setShowSignOutConfirmation NOTIFY showSignOutConfirmationChanged)

public:
    // Mirrors AuthService::shared().
    explicit MainShellViewModel(QObject* parent = nullptr);
    // Mirrors the given service, which must outlive the view model.
    explicit MainShellViewModel(AuthService& authService, QObject* parent = nullptr);

    NavigationTab selectedTab() const { return m_selectedTab; }
    // Choosing the tab already shown changes nothing and announces nothing.
    void setSelectedTab(NavigationTab tab);
    QString selectedTabTitle() const { return navigationTabTitle(m_selectedTab); }
    // Titles that name no tab are ignored.
    void setSelectedTabTitle(const QString& title);
    int selectedIndex() const;
    static QVariantList tabs();

    const std::optional<UserModel>& currentUser() const { return m_currentUser; }
    bool hasUser() const { return m_currentUser.has_value(); }
    QString userName() const;
    QString userEmail() const;
    // The header's name line: the student's name, or the platform's student label without one.
    QString headerName() const;
    QString userInitials() const { return initials(userName()); }

    bool showSignOutConfirmation() const { return m_showSignOutConfirmation; }
    void setShowSignOutConfirmation(bool show);

    AuthService& authService() const { return *m_authService; }
    Q_INVOKABLE void signOut();

    // The avatar's initials: the text is split at U+0020 only (empty pieces dropped); two or
    // more pieces give the first character of each of the first two, one piece its first two
    // characters, none "ط". Characters are grapheme clusters; no case change.
    static QString initials(const QString& name);

    // The avatar's logo, looked up and read on every call; empty when there is none or it is
    // not a readable image (the initials stand then).
    Q_INVOKABLE QUrl avatarLogoUrl() const;
    // Tests: the resource path of the logo (empty restores the bundled one).
    static void setLogoPathForTesting(const QString& path);

signals:
    void selectedTabChanged();
    void currentUserChanged();
    void showSignOutConfirmationChanged();

private:
    void mirrorCurrentUser();

    AuthService* m_authService;
    NavigationTab m_selectedTab = NavigationTab::home;
    std::optional<UserModel> m_currentUser;
    bool m_showSignOutConfirmation = false;
};
