/*
 * Decides between the shell and the three signed-out pages by following the sign-in service. The
 * constructor connects the service's user and authentication signals to refresh, which recomputes
 * the shell flag and the page and announces only what changed. setCurrentAuthScreen stores the
 * chosen signed-out screen and then refreshes as well. The service's signingOut becomes
 * shellLeaving, but only while the shell is up.
 */
#include "viewmodels/RootViewModel.h"

#include "services/AuthService.h"

RootViewModel::RootViewModel(QObject* parent)
    : RootViewModel(AuthService::shared(), parent) {}

RootViewModel::RootViewModel(AuthService& authService, QObject* parent)
    : QObject(parent)
    , m_authService(authService) {
    // Both signals lead to refresh because either input alone turns the shell on, e.g.
    // authenticated with no student held yet.
    connect(&m_authService, &AuthService::currentUserChanged, this, &RootViewModel::refresh);
    connect(&m_authService, &AuthService::isAuthenticatedChanged, this, &RootViewModel::refresh);
    connect(&m_authService, &AuthService::signingOut, this, [this] {
        if (m_showsShell)
            emit shellLeaving();
    });
    // The first state is stored directly, without signals; refresh handles every later change.
    m_showsShell = showsShell(m_authService.hasCurrentUser(), m_authService.isAuthenticated());
    m_page = pageFor(m_authService.hasCurrentUser(), m_authService.isAuthenticated(),
                     m_currentAuthScreen);
}

RootViewModel::Page RootViewModel::pageFor(bool hasCurrentUser, bool isAuthenticated,
                                           AuthScreen::Value screen) {
    if (showsShell(hasCurrentUser, isAuthenticated))
        return Shell;
    // Login, and any value outside the enumeration, falls through to LoginPage.
    switch (screen) {
    case AuthScreen::Register:
        return RegisterPage;
    case AuthScreen::ForgotPassword:
        return ForgotPasswordPage;
    case AuthScreen::Login:
        break;
    }
    return LoginPage;
}

void RootViewModel::setCurrentAuthScreen(AuthScreen::Value screen) {
    // Rejects raw numbers that QML can write into the enum property.
    if (screen != AuthScreen::Login && screen != AuthScreen::Register &&
        screen != AuthScreen::ForgotPassword)
        return;
    if (screen == m_currentAuthScreen)
        return;
    m_currentAuthScreen = screen;
    emit currentAuthScreenChanged();
    refresh();
}

void RootViewModel::showAuthScreen(int screen) {
    if (screen == AuthScreen::Login || screen == AuthScreen::Register ||
        screen == AuthScreen::ForgotPassword)
        setCurrentAuthScreen(static_cast<AuthScreen::Value>(screen));
}

bool RootViewModel::showsShell() const {
    return m_showsShell;
}

RootViewModel::Page RootViewModel::page() const {
    return m_page;
}

void RootViewModel::refresh() {
    const bool shell = showsShell(m_authService.hasCurrentUser(), m_authService.isAuthenticated());
    const Page page = pageFor(m_authService.hasCurrentUser(), m_authService.isAuthenticated(),
                              m_currentAuthScreen);
    // showsShellChanged is emitted before pageChanged when both change.
    if (shell != m_showsShell) {
        m_showsShell = shell;
        emit showsShellChanged();
    }
    if (page != m_page) {
        m_page = page;
        emit pageChanged();
    }
}
