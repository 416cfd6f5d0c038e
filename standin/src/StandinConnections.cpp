/*
 * Serves HTTP/1.1 on accepted sockets: accept gives each socket a Connection, readFrom appends its
 * bytes to that connection's buffer, and process pulls complete requests out of the parser one at
 * a time. Each request is recorded and announced, then a matching fault may drop the connection,
 * replace the answer, or hold it back; otherwise route builds the reply. send writes the head and
 * either the whole body or a FileBody that pumpFile streams on bytesWritten. The per-connection
 * busy flag holds back later pipelined requests: process stops while it is set, and the delay
 * timer and the end of a file body start it again.
 */
#include "StandinServerImpl.h"

#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <cstdio>

// The HTTP/1.1 connections: requests read in order (pipelined ones wait their turn), the
// faults set for a path, answers, and file bodies streamed in pieces.

namespace {

// The C locale keeps day and month names in English whatever the system locale is, and the time is
// taken in UTC so the fixed " GMT" suffix is right.
QByteArray httpDate() {
    return QLocale::c()
               .toString(QDateTime::currentDateTimeUtc(),
                         QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"))
               .toLatin1() +
           " GMT";
}

} // namespace

// The map entry is dropped only when the socket object is destroyed (deleteLater after
// disconnected), so handlers that run between disconnect and destruction still find their
// Connection.
void StandinServer::Impl::accept() {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
        connections.insert(socket, std::make_shared<Connection>());
        QObject::connect(socket, &QTcpSocket::readyRead, q, [this, socket] { readFrom(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QObject::destroyed, q,
                         [this, socket] { connections.remove(socket); });
    }
}

// Sockets no longer in the map are ignored; all available bytes are appended before parsing, so a
// request split over several reads is put back together in conn->buffer.
void StandinServer::Impl::readFrom(QTcpSocket* socket) {
    const auto conn = connections.value(socket);
    if (!conn)
        return;
    conn->buffer += socket->readAll();
    process(socket);
}

// The loop handles every complete request already buffered, but stops while the connection is busy
// (a delayed answer or a file body still streaming) or closing; needMore leaves the partial bytes
// for the next readyRead.
void StandinServer::Impl::process(QTcpSocket* socket) {
    const auto conn = connections.value(socket);
    while (conn && !conn->busy && !conn->closing) {
        const StandinHttpParser::State state = conn->parser.feed(conn->buffer);
        if (state == StandinHttpParser::State::needMore)
            return;
        // A parse failure answers with the parser's status and text and marks the connection
        // closing, so nothing after the bad bytes is parsed; the placeholder request exists for
        // send's log line, and its method "?" is not "HEAD", so the text body is written.
        if (state == StandinHttpParser::State::failed) {
            conn->closing = true;
            StandinHttpRequest bad;
            bad.method = "?";
            send(socket, bad,
                 StandinHttpReply::text(conn->parser.errorStatus(), "text/plain; charset=utf-8",
                                        conn->parser.errorText() + '\n'),
                 true);
            return;
        }
        // The request is copied out before reset so the parser starts clean on the next pipelined
        // request.
        const StandinHttpRequest request = conn->parser.request();
        conn->parser.reset();
        const bool close = request.wantsClose();
        if (close)
            conn->closing = true;

        // The record holds the percent-decoded path, which is what faults are matched against;
        // route still gets the raw request.
        StandinRequest record;
        record.method = request.method;
        record.path = QUrl::fromPercentEncoding(request.path);
        record.query = QString::fromUtf8(request.query);
        record.headers = request.headers;
        record.body = request.body;
        requests.append(record);
        emit q->requestReceived(record);

        const std::optional<StandinFault> fault = takeFault(record.path);
        // A drop fault closes the socket without writing any reply; a fault with a status sends
        // its own text reply with its extra headers instead of asking route.
        auto answer = [this, socket, conn, request, close, fault] {
            if (fault && fault->drop) {
                conn->closing = true;
                if (verbose)
                    std::fprintf(stderr, "%s %s dropped\n", request.method.constData(),
                                 request.path.constData());
                socket->disconnectFromHost();
                return;
            }
            if (fault && fault->status != 0) {
                StandinHttpReply reply =
                    StandinHttpReply::text(fault->status, fault->contentType, fault->body);
                for (const auto& header : fault->headers)
                    reply.headers.append(header);
                send(socket, request, reply, close);
                return;
            }
            send(socket, request, route(request), close);
        };
        // While the delay runs, busy keeps process from parsing further requests, so bytes that
        // arrive meanwhile only pile up in the buffer. After answering, process is called again to
        // handle them; if the answer started a file body, busy is set again and that call returns
        // at once.
        if (fault && fault->delayMs > 0) {
            conn->busy = true;
            QPointer<QTcpSocket> guard(socket);
            QTimer::singleShot(fault->delayMs, socket, [this, guard, conn, answer] {
                if (!guard)
                    return;
                conn->busy = false;
                answer();
                if (guard && guard->state() == QAbstractSocket::ConnectedState)
                    process(guard);
            });
            return;
        }
        answer();
    }
}

// A streamed body announces bodyLength as Content-Length, not the file size; HEAD gets the same
// head with no body bytes.
void StandinServer::Impl::send(QTcpSocket* socket, const StandinHttpRequest& request,
                               StandinHttpReply reply, bool close) {
    if (verbose)
        std::fprintf(stderr, "%s %s %d\n", request.method.constData(), request.path.constData(),
                     reply.status);
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' +
                     StandinHttpReply::reasonPhrase(reply.status) + "\r\n";
    out += "Date: " + httpDate() + "\r\n";
    out += "Server: quorvel-standin\r\n";
    if (!reply.contentType.isEmpty())
        out += "Content-Type: " + reply.contentType + "\r\n";
    for (const auto& h : reply.headers)
        out += h.first + ": " + h.second + "\r\n";
    const bool streamed = !reply.bodyFile.isEmpty();
    out += "Content-Length: " +
           QByteArray::number(streamed ? reply.bodyLength : reply.body.size()) + "\r\n";
    out += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    out += "\r\n";
    // If the file cannot be opened or positioned at bodyOffset, the head is still written and the
    // connection is cut, so the client sees a Content-Length followed by a short body.
    if (streamed && request.method != "HEAD") {
        const auto conn = connections.value(socket);
        auto body = std::make_shared<FileBody>();
        body->file.setFileName(reply.bodyFile);
        if (!conn || !body->file.open(QIODevice::ReadOnly) || !body->file.seek(reply.bodyOffset)) {
            socket->write(out);
            socket->disconnectFromHost();
            return;
        }
        body->left = reply.bodyLength;
        body->dropAfter = reply.dropAfterBytes;
        body->stallAfter = reply.stallAfterBytes;
        body->bytesPerSecond = reply.bytesPerSecond;
        body->close = close;
        // busy stays set until pumpFile has sent bodyLength bytes, which keeps pipelined requests
        // from interleaving with the body.
        conn->fileBody = body;
        conn->busy = true;
        socket->write(out);
        // The connection handle is kept so the bytesWritten hookup can be removed once the body
        // ends or is dropped.
        body->pump = QObject::connect(socket, &QTcpSocket::bytesWritten, q,
                                      [this, socket] { pumpFile(socket); });
        pumpFile(socket);
        return;
    }
    if (request.method != "HEAD")
        out += reply.body;
    socket->write(out);
    if (close)
        socket->disconnectFromHost();
}

// Piece size: at a rate limit a piece is a twentieth of bytesPerSecond, and one piece per 50 ms
// tick yields that rate (100000 B/s gives 5000-byte pieces, 20 per second); with no limit a piece
// is 1 MiB. The loop keeps fewer than two pieces queued in the socket.
void StandinServer::Impl::pumpFile(QTcpSocket* socket) {
    const auto conn = connections.value(socket);
    if (!conn || !conn->fileBody)
        return;
    const std::shared_ptr<FileBody> body = conn->fileBody;
    // While a throttle timer is pending, bytesWritten callbacks must not send extra pieces, or the
    // rate would be exceeded.
    if (body->waiting)
        return;
    const qint64 piece = body->bytesPerSecond > 0 ? qMax<qint64>(1, body->bytesPerSecond / 20)
                                                   : qint64(1) << 20;
    bool slowPieceSent = false;
    while (body->left > 0 && socket->bytesToWrite() < 2 * piece && !slowPieceSent) {
        qint64 want = qMin(piece, body->left);
        // Capping want at dropAfter and stallAfter makes the body stop at exactly that byte count;
        // want reaches 0 once sent equals the limit.
        if (body->dropAfter >= 0)
            want = qMin(want, body->dropAfter - body->sent);
        if (body->stallAfter >= 0)
            want = qMin(want, body->stallAfter - body->sent);
        if (want <= 0)
            break;
        const QByteArray chunk = body->file.read(want);
        if (chunk.isEmpty())
            break;
        socket->write(chunk);
        body->sent += chunk.size();
        body->left -= chunk.size();
        slowPieceSent = body->bytesPerSecond > 0;
    }
    // At a rate limit only one piece goes out per call; the timer sends the next one after 50 ms.
    if (slowPieceSent && body->left > 0) {
        body->waiting = true;
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(50, q, [this, guard, body] {
            body->waiting = false;
            if (guard)
                pumpFile(guard);
        });
    }
    // Drop: once dropAfter bytes are out and some remain, the connection is cut mid-body and
    // marked closing so no further request is parsed.
    if (body->left > 0 && body->dropAfter >= 0 && body->sent >= body->dropAfter) {
        QObject::disconnect(body->pump);
        conn->fileBody.reset();
        conn->closing = true;
        socket->disconnectFromHost();
        return;
    }
    // At stallAfter no more bytes are written, so bytesWritten stops firing and the body never
    // finishes; the connection stays busy.
    if (body->left > 0)
        return; // more after the next write, or never (a stall)
    QObject::disconnect(body->pump);
    conn->fileBody.reset();
    conn->busy = false;
    if (body->close) {
        socket->disconnectFromHost();
        return;
    }
    // process is run from a zero-delay timer rather than directly, so it is not entered again from
    // inside send or a bytesWritten handler; it then handles any pipelined request already
    // buffered.
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(0, q, [this, guard] {
        if (guard && guard->state() == QAbstractSocket::ConnectedState)
            process(guard);
    });
}

// Faults are checked in the order of the faults container, and the first whose key is a substring
// of the path wins. remaining 0 means used up, a negative count never runs out, and a positive
// count loses one per match. The caller gets a copy.
std::optional<StandinFault> StandinServer::Impl::takeFault(const QString& path) {
    for (auto& f : faults) {
        if (!path.contains(f.first) || f.second.remaining == 0)
            continue;
        if (f.second.remaining > 0)
            --f.second.remaining;
        return f.second;
    }
    return std::nullopt;
}
