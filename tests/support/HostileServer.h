#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTimer>

class QTcpSocket;

// A server of the tests' own on the loopback that answers every request in one bad way: a
// redirect, a trickle that never ends, a body larger than any answer should be, no answer at
// all, or a hang-up. It counts
// the requests it received, so a test can also show that nothing reached it (as the target of
// a redirect on 127.0.0.2).
class HostileServer : public QObject {
    Q_OBJECT
public:
    enum class Mode {
        redirect, // `status` with "Location: <location>" and an empty body
        trickle,  // a 200 head promising a body, then one byte per `trickleIntervalMs`
        oversized, // a 200 with a JSON object of `bodyBytes` bytes: `oversizedPrefix`, padding
        answer,   // a 200 (or `status`) with `body`
        silent,   // not a word: the connection stays open until closeConnections()
        hangUp,   // the connection closes without a word
    };

    explicit HostileServer(QObject* parent = nullptr);
    ~HostileServer() override;

    bool listen(const QHostAddress& address = QHostAddress::LocalHost);
    QString baseUrl() const; // "http://<address>:<port>"

    Mode mode = Mode::answer;
    int status = 200;
    QByteArray location;
    QByteArray body;
    QByteArray contentType = "application/json";
    QByteArray headers; // further header lines of an answer, each ending in "\r\n"
    qint64 bodyBytes = 17 * 1024 * 1024;
    QByteArray oversizedPrefix = "{\"pad\":\""; // ends inside a text that the padding fills
    QByteArray oversizedSuffix = "\"}";
    bool declareLength = true; // send Content-Length (else the end of the body is the close)
    int trickleIntervalMs = 200;
    int maxTrickleBytes = 600; // a bound on every loop; far beyond any test's deadline

    int requestCount() const { return m_requests; }
    // Closes every connection still open (those a silent server holds).
    void closeConnections();
    // The head and body bytes of every request received, in order.
    QList<QByteArray> received() const { return m_received; }

private:
    void serve(QTcpSocket* socket, const QByteArray& request);

    QTcpServer m_server;
    int m_requests = 0;
    QList<QByteArray> m_received;
};
