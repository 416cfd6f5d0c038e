#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

class QLocalServer;

// One running program per user: a second process hands the sign-in redirect it was started
// with, or nothing, to the running one over a per-user local socket and exits; a start with
// nothing to hand over brings the running window forward.
namespace SingleInstance {

// Call first in main(), before any application object, window or service: it needs no
// QCoreApplication (it talks to the socket with blocking calls and reads the client
// configuration directly). Arguments that are URLs of the redirect scheme are sent to the
// running program, a start without URL arguments sends an empty hand-off; true when the
// running program acknowledged it (exit 0 then). False when no program runs (start normally;
// a URL is dropped, no attempt is pending) or the hand-off was refused.
bool forwardToRunningInstance(const QStringList& arguments);

// What main() does with its arguments: start the program, or end at once because the start
// went to the running program (handedOver) or could not go there (refused, with a log line).
// unanswered: the running program took the connection but has not answered within
// kNoticeAfterMs (frozen, busy or closing); the connection stays open for
// takeUnansweredConnection(), and the student is told while its answer is awaited.
// A start while a program of this user runs never opens a second window.
// The desktop's activation token or start-up id of this start goes with the hand-off.
enum class HandOff { startHere, handedOver, refused, unanswered };
HandOff handOff(const QStringList& arguments);

constexpr int kNoticeAfterMs = 2000;
// How long in all the running program's answer is awaited before the start counts as
// unanswered for good: a program that is still starting answers only once its event loop runs.
constexpr int kAnswerTimeoutMs = 20000;

// The connection a hand-off left unanswered (-1 when there is none); the caller owns it.
int takeUnansweredConnection();
// What came on that connection so far (read without blocking): nothing yet, the running
// program's acknowledgement, or its end (it closed or ended without answering).
enum class Answer { pending, acknowledged, gone };
Answer readAnswer(int connection, QByteArray* received);

// The socket every process of this user meets at: $XDG_RUNTIME_DIR/quorvel-<uid> when that
// folder is ours, else the same name in the temporary folder.
QString socketPath();
// Tests point client and server at a socket of their own.
void setSocketPathForTesting(const QString& path);

// The running program's end of the socket.
class Server : public QObject {
    Q_OBJECT
public:
    explicit Server(QObject* parent = nullptr);
    ~Server() override;

    // Listens for this user only. A socket file left by a crashed program is removed once a
    // connect to it has failed; false when another program is listening (or on failure).
    bool start();
    bool isListening() const;

signals:
    // One per URL a second process handed over, in order.
    void urlReceived(const QUrl& url);
    // A second process was started with nothing to hand over: the window comes forward.
    void showRequested();
    // The second process's activation token and start-up id (each empty when it had none),
    // before its showRequested or urlReceived.
    void activationOffered(const QByteArray& xdgActivationToken, const QByteArray& startupId);

private:
    void acceptConnections();
    QLocalServer* m_server = nullptr;
};

// Writes $XDG_DATA_HOME/applications/quorvel-oauth.desktop, the handler of
// x-scheme-handler/<redirect scheme> (only when its content changed), then makes it the
// default with xdg-mime and refreshes the desktop database when those tools exist. Failures
// are ignored: without the entry the browser simply cannot hand the redirect back.
void registerUrlScheme();

} // namespace SingleInstance
