#pragma once

#include "services/LocalHTTPServer.h"

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <sys/types.h>

// The loopback server's connections; the threads that accept and serve them are the server's
// own (LocalHTTPServer.cpp).
namespace loopback {

class Connection;
struct Answer;

// A peer that hangs up while sendfile(2) writes to it raises SIGPIPE, which would end the
// process wherever nobody ignores it. The serving threads block it for their whole life, so the
// server survives whatever the rest of the process did with that signal; the write then just
// fails with EPIPE.
void blockBrokenPipe();

// What a connection needs of the worker that serves it.
class ConnectionOwner {
public:
    // The downloads folder served.
    virtual const QString& root() const = 0;
    // The connection has closed: the owner deletes it later and may take another.
    virtual void release(Connection* c) = 0;

protected:
    ~ConnectionOwner() = default;
};

// One accepted connection, driven on its worker's thread straight on its descriptor: the
// head is read until its empty line, then the answer's head is written and the file follows
// with sendfile(2) whenever the socket has room, so nothing of the file passes through memory
// of ours.
class Connection : public QObject {
public:
    Connection(ConnectionOwner* owner, int fd, quint16 port, const QByteArray& secret,
               const LocalHTTPServer::Limits& limits);
    ~Connection() override;

    // The request usually arrived with the connection: read it without waiting for a turn.
    void begin() { onReadable(); }

private:
    enum class State { Head, Sending, Lingering, Closed };

    void onReadable();
    void onWritable();
    void handleHead(const QByteArray& head);
    void startAnswer(Answer answer);
    void pump();
    // After a send(2) or sendfile(2) that failed: true to try again at once; otherwise the
    // connection waits for room in the socket, or is closed on a real error.
    bool retryAfterSendError(int error);
    void finishSending();
    void closeNow();

    ConnectionOwner* m_owner;
    int m_fd;
    quint16 m_port; // the one listened on, which the Host line must name
    QByteArray m_secret; // the first part of every path served
    LocalHTTPServer::Limits m_limits;
    State m_state = State::Head;
    QSocketNotifier m_readable;
    QSocketNotifier m_writable;
    QTimer m_timer; // head time-out, then linger time-out
    QByteArray m_head;
    QByteArray m_out;
    qsizetype m_outPos = 0;
    int m_fileFd = -1;
    off_t m_fileOffset = 0;
    qint64 m_fileLeft = 0;
    bool m_useSendfile = true;
};

} // namespace loopback
