#pragma once

#include "platform/WindowActivation.h"

#include <QList>
#include <QObject>
#include <QUrl>

class QWindow;

// Finishes the start-up and receives the URLs the desktop opens with the program. Lives for
// the whole run (main() owns it); everything runs on the main thread.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QObject* parent = nullptr);

    // Configures the database client (at most once per process) and, after
    // kPlaceWindowDelayMs, centres the first window on its screen and maximises it, unless the
    // window manager or the student changed the window's size or state in the meantime.
    void applicationDidFinishLaunching();
    // Hands every URL to the Google sign-in in order; after kCloseExtraWindowsDelayMs, closes
    // every visible ordinary window but the first and raises that one.
    void openUrls(const QList<QUrl>& urls);
    // Closing the last window quits the program.
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }

    static constexpr int kPlaceWindowDelayMs = 150;
    static constexpr int kCloseExtraWindowsDelayMs = 50;

    // The two delayed steps, callable directly. placeFirstWindow() places the window whatever
    // happened to it before. closeExtraWindows() brings the first window forward, restored
    // when it was minimised, with the tokens offered last (used once).
    static void placeFirstWindow();
    static void closeExtraWindows();
    // What a second start brought from the desktop, for the next closeExtraWindows().
    static void offerActivation(const QByteArray& xdgActivationToken, const QByteArray& startupId);
    // The application's visible ordinary windows (no dialogs, sheets, popups), in list order.
    static QList<QWindow*> visibleMainWindows();

private:
    static QWindow* firstWindow();
};
