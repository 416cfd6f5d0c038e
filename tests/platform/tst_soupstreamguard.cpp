// libsoup 3.2 through the calls the player's http source makes: a request whose caller cancels
// it once the answer has come, before taking the answer's stream. The session then finishes
// the transfer, and the stream left behind is closed as its request goes; unguarded, that close
// reads through the finished transfer and the process ends with a segfault. The guard is put in
// place as the media library does (before a player is made, and before one is let go).
#include "platform/SoupStreamGuard.h"

// Before Qt's headers, whose keyword macros GLib's headers use as names.
#include <gio/gio.h>

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <dlfcn.h>

#include <memory>

namespace {

constexpr int kBodyBytes = 256 * 1024;
constexpr int kTimeout = 10000;

// The libsoup calls used, looked up by name as GStreamer's soup plugin does.
struct Soup {
    void* library = dlopen("libsoup-3.0.so.0", RTLD_NOW);
    GObject* (*sessionNew)() = nullptr;
    GObject* (*messageNew)(const char*, const char*) = nullptr;
    void (*sendAsync)(GObject*, GObject*, int, GCancellable*, GAsyncReadyCallback,
                      gpointer) = nullptr;
    GInputStream* (*sendFinish)(GObject*, GAsyncResult*, GError**) = nullptr;
    Soup() {
        if (!library)
            return;
        sessionNew = reinterpret_cast<decltype(sessionNew)>(dlsym(library, "soup_session_new"));
        messageNew = reinterpret_cast<decltype(messageNew)>(dlsym(library, "soup_message_new"));
        sendAsync =
            reinterpret_cast<decltype(sendAsync)>(dlsym(library, "soup_session_send_async"));
        sendFinish =
            reinterpret_cast<decltype(sendFinish)>(dlsym(library, "soup_session_send_finish"));
    }
    bool loaded() const { return sessionNew && messageNew && sendAsync && sendFinish; }
};

// Answers every request on 127.0.0.1 with kBodyBytes of body, on kept connections.
class BodyServer : public QTcpServer {
public:
    BodyServer() {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [socket, buffer] {
                    *buffer += socket->readAll();
                    while (buffer->contains("\r\n\r\n")) {
                        buffer->remove(0, buffer->indexOf("\r\n\r\n") + 4);
                        socket->write("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\n"
                                      "Content-Length: " +
                                      QByteArray::number(kBodyBytes) + "\r\n\r\n");
                        socket->write(QByteArray(kBodyBytes, 'x'));
                    }
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
};

struct Sent {
    Soup* soup = nullptr;
    GObject* session = nullptr;
    GCancellable* cancellable = nullptr;
    bool cancelFirst = false;
    bool done = false;
    GInputStream* stream = nullptr;
    GError* error = nullptr;
};

// Where the http source takes the answer: cancelled first, the answer is refused.
void onSent(GObject*, GAsyncResult* result, gpointer data) {
    auto* sent = static_cast<Sent*>(data);
    if (sent->cancelFirst)
        g_cancellable_cancel(sent->cancellable);
    sent->stream = sent->soup->sendFinish(sent->session, result, &sent->error);
    sent->done = true;
}

} // namespace

class TestSoupStreamGuard : public QObject {
    Q_OBJECT

    Soup m_soup;
    BodyServer m_server;
    GObject* m_session = nullptr;

    // One request on the shared session; the answer's stream (or null) in `sent`.
    void send(Sent& sent, bool cancelFirst) {
        sent.soup = &m_soup;
        sent.session = m_session;
        sent.cancelFirst = cancelFirst;
        sent.cancellable = g_cancellable_new();
        const QByteArray url = QByteArrayLiteral("http://127.0.0.1:") +
                               QByteArray::number(m_server.serverPort()) + "/segment-000.ts";
        GObject* message = m_soup.messageNew("GET", url.constData());
        QVERIFY(message);
        m_soup.sendAsync(m_session, message, G_PRIORITY_DEFAULT, sent.cancellable, onSent, &sent);
        g_object_unref(message);
        QVERIFY(QTest::qWaitFor([&] { return sent.done; }, kTimeout));
    }

    // The whole body of an answer taken, and its stream closed.
    void readWhole(Sent& sent) {
        QVERIFY2(sent.stream, sent.error ? sent.error->message : "no stream");
        QByteArray buffer(64 * 1024, 0);
        qint64 total = 0;
        for (;;) {
            GError* error = nullptr;
            const gssize n = g_input_stream_read(sent.stream, buffer.data(), buffer.size(),
                                                 nullptr, &error);
            QVERIFY2(n >= 0, error ? error->message : "read failed");
            if (n == 0)
                break;
            total += n;
        }
        QCOMPARE(total, qint64(kBodyBytes));
        QVERIFY(g_input_stream_close(sent.stream, nullptr, nullptr));
    }

private slots:
    void initTestCase() {
        if (!m_soup.library)
            QSKIP("libsoup 3 is not installed");
        QVERIFY(m_soup.loaded());
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
        m_session = m_soup.sessionNew();
        QVERIFY(m_session);
        SoupStreamGuard::install(); // as before the first player: nothing of libsoup used yet
    }
    void cleanupTestCase() {
        if (m_session)
            g_object_unref(m_session);
    }

    // In turn on one session: an answer taken whole, answers refused once they came (their
    // streams closed as the requests go), and the session still answering in full after them.
    void answerRefusedAfterItCame_data() {
        QTest::addColumn<bool>("cancelFirst");
        QTest::newRow("taken") << false;
        QTest::newRow("refused") << true;
        QTest::newRow("refused again") << true;
        QTest::newRow("taken after refusals") << false;
    }
    void answerRefusedAfterItCame() {
        QFETCH(bool, cancelFirst);
        SoupStreamGuard::install(); // as before a player is let go
        Sent sent;
        send(sent, cancelFirst);
        if (QTest::currentTestFailed())
            return;
        if (cancelFirst) {
            QVERIFY(!sent.stream);
            QVERIFY(g_error_matches(sent.error, G_IO_ERROR, G_IO_ERROR_CANCELLED));
            // The refused stream is closed once the request's result goes, after the answer's
            // callback; the session's other sources run meanwhile.
            QTest::qWait(200);
        } else {
            readWhole(sent);
            g_object_unref(sent.stream);
        }
        g_clear_error(&sent.error);
        g_object_unref(sent.cancellable);
    }
};

QTEST_MAIN(TestSoupStreamGuard)
#include "tst_soupstreamguard.moc"
