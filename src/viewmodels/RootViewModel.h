#pragma once

#include "viewmodels/AuthScreen.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class AuthService;

// The root view's one decision: the shell while a student is held or the sign-in service says
// signed in (either suffices), otherwise the signed-out screen named by currentAuthScreen.
// The screen choice survives sign-in and sign-out; the root view declares one of these for the
// life of the window.
class RootViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AuthScreen::Value currentAuthScreen READ currentAuthScreen WRITE setCurrentAuthScreen
                   NOTIFY currentAuthScreenChanged)
    Q_PROPERTY(bool showsShell READ showsShell NOTIFY showsShellChanged)
    Q_PROPERTY(Page page READ page NOTIFY pageChanged)

public:
    enum Page { Shell, LoginPage, RegisterPage, ForgotPasswordPage };
    Q_ENUM(Page)

    // Follows AuthService::shared().
    explicit RootViewModel(QObject* parent = nullptr);
    // Follows the given service, which must outlive the view model (tests).
    explicit RootViewModel(AuthService& authService, QObject* parent = nullptr);

    static bool showsShell(bool hasCurrentUser, bool isAuthenticated) {
        return hasCurrentUser || isAuthenticated;
    }
    static Page pageFor(bool hasCurrentUser, bool isAuthenticated, AuthScreen::Value screen);

    AuthScreen::Value currentAuthScreen() const { return m_currentAuthScreen; }
    // Values outside the enumeration (from QML) are ignored.
    void setCurrentAuthScreen(AuthScreen::Value screen);
    // A signed-out screen's request for another one (an AuthScreen value; others are ignored).
    Q_INVOKABLE void showAuthScreen(int screen);
    bool showsShell() const;
    Page page() const;

signals:
    void currentAuthScreenChanged();
    void showsShellChanged();
    void pageChanged();
    // A sign-out is about to remove the shown shell: emitted while the shell still shows the
    // signed-in student, before showsShell turns false.
    void shellLeaving();

private:
    void refresh();

    AuthService& m_authService;
    AuthScreen::Value m_currentAuthScreen = AuthScreen::Login;
    bool m_showsShell = false;
    Page m_page = LoginPage;
};
