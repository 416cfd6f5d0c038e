#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>

class QThread;

namespace loopback {
class Listener;
}

// Serves the downloaded lessons back to the media player over plain HTTP/1.1 on the loopback
// interface: "/<secret>/<lesson id>/<file name>", one request per connection, byte ranges, files
// sent from disk in pieces as the socket drains. Every local user and web page can reach a
// loopback port, so the server answers only requests that carry the secret it made when it
// started (404 for any other), and the player asks at the port the server really listens on. The server listens on a thread of its own; a few
// serving threads of its own (at most four) accept the connections and serve them. start()
// and isRunning belong to the thread that made the server (the main thread for the program's
// instance).
class LocalHTTPServer : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)

public:
    static constexpr quint16 kPort = 8765;

    struct Limits {
        // Connections served side by side, over all serving threads; further ones wait until
        // one closes.
        int maxConnections = 64;
        // A connection that has not sent a whole request head by then is closed.
        int headTimeoutMs = 10000;
        // The request head, empty line included; a longer one is answered 431.
        int maxHeadBytes = 64 * 1024;
    };

    // The program's server: the downloads folder (AppPaths::downloadsDir()) on port 8765, or on
    // a free port when another program holds that one. Created on first use, on the main
    // thread; never destroyed.
    static LocalHTTPServer& shared();

    // A server of its own over rootDir on 127.0.0.1:port, or on a port the system picks when
    // that one is taken (port 0: always so); read it from port() after start(). Destroying it
    // stops it and closes its connections.
    static std::unique_ptr<LocalHTTPServer> create(const QString& rootDir, quint16 port,
                                                   Limits limits);
    static std::unique_ptr<LocalHTTPServer> create(const QString& rootDir, quint16 port);

    ~LocalHTTPServer() override;

    // True only once listening succeeded; stays true from then on.
    bool isRunning() const { return m_isRunning; }

    // Starts listening unless running already, with a new secret. Returns when the listener is
    // up or has failed: when neither the port asked for nor a free one can be had, isRunning
    // stays false and the failure is logged; a later call tries again.
    void start();

    // The port listened on once running; before that, the port asked for.
    quint16 port() const { return m_port; }
    QString rootDir() const { return m_rootDir; }

    // "http://127.0.0.1:<port>/<secret>", under which every file is served; empty until the
    // server runs. Logs show origin() instead: the secret is never written anywhere.
    QUrl baseUrl() const;
    // "http://127.0.0.1:<port>"
    QUrl origin() const;
    // Where the player asks for a lesson's file, e.g. fileUrl(id, "local.m3u8"); empty until
    // the server runs.
    QUrl fileUrl(const QString& lessonId, const QString& fileName) const;

signals:
    void isRunningChanged();

private:
    LocalHTTPServer(const QString& rootDir, quint16 port, Limits limits);

    QString m_rootDir;
    quint16 m_port;
    QByteArray m_secret; // the first part of every path served; made at each start
    Limits m_limits;
    bool m_isRunning = false;
    QThread* m_thread = nullptr;
    loopback::Listener* m_listener = nullptr; // lives on m_thread
};
