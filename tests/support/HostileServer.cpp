/*
 * Accepts loopback connections, gathers each one's bytes until a whole HTTP request (head plus any
 * declared body) is in, records it, and hands it to serve(). serve() answers from the public
 * fields as they stand at that moment, so a test may change them between requests. Trickle and
 * oversized replies go on after serve() returns, driven by a timer or by the socket's bytesWritten
 * signal, and stop with the socket.
 */
#include "HostileServer.h"

#include <QPointer>
#include <QTcpSocket>
#include <memory>

HostileServer::HostileServer(QObject* parent)
    : QObject(parent) {
    connect(&m_server, &QTcpServer::newConnection, this, [this]() {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            // Each socket has its own buffer, shared by the lambda's copies, so a request split
            // over several reads accumulates here.
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer]() {
                buffer->append(socket->readAll());
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                // Wait for a declared body, so the request is recorded whole.
                qint64 length = 0;
                // "content-length:" is 15 characters, so "Content-Length: 12" yields 12; with no
                // such header the body counts as empty.
                for (const QByteArray& line : buffer->left(end).split('\n')) {
                    const QByteArray l = line.trimmed().toLower();
                    if (l.startsWith("content-length:"))
                        length = l.mid(15).trimmed().toLongLong();
                }
                // A head ending at offset 100 with length 12 waits for 116 bytes: head, the
                // four-byte blank line, body.
                if (buffer->size() < end + 4 + length)
                    return;
                const QByteArray request = buffer->left(end + 4 + length);
                // Only the served request is dropped; bytes after it stay in the buffer.
                buffer->remove(0, request.size());
                serve(socket, request);
            });
        }
    });
}

HostileServer::~HostileServer() = default;

bool HostileServer::listen(const QHostAddress& address) {
    // Port 0 lets the system pick a free port, which baseUrl() then reports.
    return m_server.listen(address, 0);
}

QString HostileServer::baseUrl() const {
    return QStringLiteral("http://%1:%2")
        .arg(m_server.serverAddress().toString())
        .arg(m_server.serverPort());
}

void HostileServer::closeConnections() {
    // Accepted sockets are children of the QTcpServer; abort() drops each at once without
    // flushing.
    for (QTcpSocket* socket : m_server.findChildren<QTcpSocket*>())
        socket->abort();
}

void HostileServer::serve(QTcpSocket* socket, const QByteArray& request) {
    ++m_requests;
    m_received << request;
    switch (mode) {
    case Mode::redirect: {
        socket->write("HTTP/1.1 " + QByteArray::number(status) + " Redirect\r\nLocation: " +
                      location + "\r\nContent-Type: " + contentType +
                      "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
                      body);
        return;
    }
    case Mode::answer:
        socket->write("HTTP/1.1 " + QByteArray::number(status) + " Answer\r\nContent-Type: " +
                      contentType + "\r\n" + headers +
                      "Content-Length: " + QByteArray::number(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
        return;
    case Mode::silent:
        return;
    case Mode::hangUp:
        socket->disconnectFromHost();
        return;
    case Mode::trickle: {
        // Promises maxTrickleBytes + 2 bytes but sends "{" and at most maxTrickleBytes spaces:
        // with 600, 601 of 602 arrive, so the body never completes.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(maxTrickleBytes + 2) + "\r\n\r\n{");
        auto* timer = new QTimer(socket);
        auto sent = std::make_shared<int>(0);
        connect(timer, &QTimer::timeout, socket, [this, socket, timer, sent]() {
            if (++*sent > maxTrickleBytes) {
                timer->stop();
                return;
            }
            socket->write(" ");
        });
        timer->start(trickleIntervalMs);
        return;
    }
    case Mode::oversized: {
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
        if (declareLength)
            head += "Content-Length: " + QByteArray::number(bodyBytes) + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head);
        // Falls through to the body writer below; every other mode has returned.
        break;
    }
    }
    // Oversized: a JSON object (prefix, padding, the end), written in pieces as the socket
    // drains, so memory here stays small.
    const QByteArray start = oversizedPrefix;
    const QByteArray end = oversizedSuffix;
    auto left = std::make_shared<qint64>(bodyBytes - start.size() - end.size());
    socket->write(start);
    // The pump outlives serve(); the guard makes it a no-op once the socket is deleted after
    // disconnecting.
    QPointer<QTcpSocket> guard(socket);
    auto pump = [guard, left, end]() {
        if (!guard)
            return;
        // Refills in 256 KiB pieces only while under 1 MiB is pending, resuming on bytesWritten;
        // the suffix follows the last piece.
        while (*left > 0 && guard->bytesToWrite() < 1024 * 1024) {
            const QByteArray piece(int(qMin<qint64>(*left, 256 * 1024)), 'a');
            *left -= piece.size();
            guard->write(piece);
            if (*left == 0)
                guard->write(end);
        }
        // Closing after the final flush also marks the body's end when no Content-Length was sent.
        if (*left == 0 && guard->bytesToWrite() == 0)
            guard->disconnectFromHost();
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, pump);
    pump();
}
