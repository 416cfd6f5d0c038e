#pragma once

#include <QByteArray>

class QWindow;

// Bringing a window forward at the request of another process, as the desktop allows it: a
// compositor or window manager that prevents focus stealing brings a window forward only for the
// launch the student asked for, which it knows by the token it gave that launch.
namespace WindowActivation {

// What the desktop gave a start of the program: on Wayland the activation token
// ($XDG_ACTIVATION_TOKEN), on X11 the start-up id ($DESKTOP_STARTUP_ID, which ends in
// "_TIME<the X server time of the click>").
struct Tokens {
    QByteArray xdgActivationToken;
    QByteArray startupId;
    bool isEmpty() const { return xdgActivationToken.isEmpty() && startupId.isEmpty(); }
};

// This process's own, each kept only when well formed.
Tokens fromEnvironment();
// Visible ASCII without blanks, at most 512 bytes: what a token is, and all that may travel
// between processes or into an X property.
bool isWellFormed(const QByteArray& token);
// The X server time in a start-up id ("…_TIME1234"), 0 where it has none.
quint32 startupTime(const QByteArray& startupId);

// A minimised window comes back in the state it had (maximised, full screen or normal), is
// raised and asks for the focus with the tokens given; an X11 start-up id's sequence is ended,
// so that the launcher stops showing that the program starts.
void bringForward(QWindow* window, const Tokens& tokens);

} // namespace WindowActivation
