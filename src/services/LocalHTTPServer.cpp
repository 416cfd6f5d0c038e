#include "services/LocalHTTPServer.h"

#include "platform/AppPaths.h"
#include "platform/Log.h"
#include "services/LoopbackConnection.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QRandomGenerator>
#include <QSet>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kType = QStringLiteral("LocalHTTPServer");

// 128 bits from the system's generator, as hex: no other user or page can guess it, and it
// needs no escaping in a path.
QByteArray newSecret() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
}

} // namespace

namespace loopback {

class Worker;

// The count of open connections over all workers, which the cap applies to, and each
// worker's share of them. A worker takes a new connection only while none has fewer, so that
// readers side by side end up on threads of their own; the others wait to be woken.
class Gate {
public:
    enum class Entry { Accept, Full, Later };

    Gate(int cap, int workers)
        : m_cap(cap)
        , m_load(workers, 0) {}

    // Whether worker `index` may accept one more now. When not, it is woken (through *wake
    // or leave()) once that may have changed; when so, *wake holds those that waited.
    Entry enter(Worker* w, int index, QList<Worker*>* wake) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed)
            return Entry::Full;
        if (m_open >= m_cap) {
            remember(&m_full, w);
            return Entry::Full;
        }
        if (m_load.at(index) > *std::min_element(m_load.cbegin(), m_load.cend())) {
            remember(&m_later, w);
            return Entry::Later;
        }
        ++m_open;
        ++m_load[index];
        *wake = std::exchange(m_later, {});
        return Entry::Accept;
    }

    // A connection of worker `index` closed (or was never accepted after all): the workers
    // to wake.
    QList<Worker*> leave(int index) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        --m_open;
        --m_load[index];
        if (m_closed)
            return {};
        QList<Worker*> wake = std::exchange(m_later, {});
        if (m_open < m_cap) {
            for (Worker* w : std::exchange(m_full, {}))
                remember(&wake, w);
        }
        return wake;
    }

    // From now on nobody accepts and nobody is woken.
    void close() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        m_full.clear();
        m_later.clear();
    }

private:
    static void remember(QList<Worker*>* list, Worker* w) {
        if (!list->contains(w))
            list->append(w);
    }

    std::mutex m_mutex;
    const int m_cap;
    int m_open = 0;
    QList<int> m_load;
    bool m_closed = false;
    QList<Worker*> m_full;  // stopped at the cap
    QList<Worker*> m_later; // left a connection to a worker with fewer
};

// A thread's worth of connections. Readers side by side each cost the sending thread the
// copying of their bytes, so the connections are spread over a few of these. Each worker
// accepts on the shared listening socket itself, which hands a new connection to whichever
// worker is free first without a detour through another thread. Everything here runs on the
// worker's own thread.
class Worker : public QObject, public ConnectionOwner {
public:
    Worker(Gate* gate, int index, QObject* reportTo, const QString& root,
           const LocalHTTPServer::Limits& limits)
        : m_gate(gate)
        , m_index(index)
        , m_reportTo(reportTo)
        , m_root(root)
        , m_limits(limits) {
        m_retry.setParent(this); // moves to the worker's thread with it
        m_retry.setSingleShot(true);
        m_retry.setInterval(1000);
        connect(&m_retry, &QTimer::timeout, this, [this] { resume(); });
    }

    ~Worker() override { stop(); }

    const QString& root() const override { return m_root; }

    void startAccepting(int listenFd, quint16 port, const QByteArray& secret) {
        m_listenFd = listenFd;
        m_port = port;
        m_secret = secret;
        m_accept = std::make_unique<QSocketNotifier>(listenFd, QSocketNotifier::Read);
        connect(m_accept.get(), &QSocketNotifier::activated, this, [this] { acceptOne(); });
    }

    // Stops accepting and closes every connection; the listening socket stays the owner's.
    void stop() {
        m_stopped = true;
        m_retry.stop();
        m_accept.reset();
        const QSet<Connection*> open = m_connections;
        m_connections.clear();
        qDeleteAll(open);
    }

    // There may be a connection for this worker now (or the pause after an error is over).
    void resume() {
        if (!m_stopped && m_accept && !m_retry.isActive())
            m_accept->setEnabled(true);
    }

    void release(Connection* c) override {
        if (!m_connections.remove(c))
            return;
        c->deleteLater();
        leaveGate();
    }

private:
    // One connection per turn, so that the workers woken together share a burst of them.
    void acceptOne() {
        QList<Worker*> waiting;
        if (m_gate->enter(this, m_index, &waiting) != Gate::Entry::Accept) {
            // At the cap the rest wait in the system's queue until a connection closes.
            m_accept->setEnabled(false);
            return;
        }
        wake(waiting);
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            auto* c = new Connection(this, fd, m_port, m_secret, m_limits);
            m_connections.insert(c);
            c->begin();
            return;
        }
        const int error = errno;
        leaveGate();
        switch (error) {
        case EAGAIN:
#if EAGAIN != EWOULDBLOCK
        case EWOULDBLOCK:
#endif
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
            return; // another worker was quicker, or the peer gave up
        default:
            break;
        }
        // Accepting fails until something changes (too many open files, say): try again
        // shortly rather than spin.
        const QString text = qt_error_string(error);
        QMetaObject::invokeMethod(
            m_reportTo,
            [text] {
                Log::line(QStringLiteral("🔴"), kType, QStringLiteral("Failed with error: ") + text);
            },
            Qt::QueuedConnection);
        m_accept->setEnabled(false);
        m_retry.start();
    }

    void leaveGate() { wake(m_gate->leave(m_index)); }

    void wake(const QList<Worker*>& workers) {
        for (Worker* w : workers) {
            if (w == this)
                resume();
            else
                QMetaObject::invokeMethod(w, [w] { w->resume(); }, Qt::QueuedConnection);
        }
    }

    Gate* m_gate; // outlives every worker
    const int m_index;
    QObject* m_reportTo;
    const QString m_root;
    const LocalHTTPServer::Limits m_limits;
    int m_listenFd = -1;
    quint16 m_port = 0;
    QByteArray m_secret;
    std::unique_ptr<QSocketNotifier> m_accept;
    QTimer m_retry;
    bool m_stopped = false;
    QSet<Connection*> m_connections;
};

// A serving thread: its event loop with SIGPIPE blocked (blockBrokenPipe()).
class ServingThread : public QThread {
protected:
    void run() override {
        blockBrokenPipe();
        exec();
    }
};

// Listens on the server's thread; the workers, each on a thread of its own, accept and serve.
class Listener : public QTcpServer {
public:
    Listener(QObject* reportTo, const QString& root, const LocalHTTPServer::Limits& limits)
        : m_gate(limits.maxConnections, workerCount()) {
        for (int i = 0; i < workerCount(); ++i) {
            auto* thread = new ServingThread();
            thread->setObjectName(QStringLiteral("com.quorvel.localhttpserver.") +
                                  QString::number(i));
            auto* worker = new Worker(&m_gate, i, reportTo, root, limits);
            worker->moveToThread(thread);
            thread->start(QThread::HighPriority);
            m_workers.append({thread, worker});
        }
    }

    // Runs on the server's thread. Every worker stops before any is deleted, so that none
    // wakes one that is gone; the listening socket closes last, once nobody watches it.
    ~Listener() override {
        m_gate.close();
        for (const Slot& slot : std::as_const(m_workers)) {
            Worker* worker = slot.worker;
            QMetaObject::invokeMethod(
                worker, [worker] { worker->stop(); }, Qt::BlockingQueuedConnection);
        }
        for (const Slot& slot : std::as_const(m_workers)) {
            Worker* worker = slot.worker;
            QMetaObject::invokeMethod(
                worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
            slot.thread->quit();
            slot.thread->wait();
            delete slot.thread;
        }
        m_workers.clear();
        close();
    }

    // listen(), then the workers take over accepting from the server's own notifier.
    bool listenAndServe(const QHostAddress& address, quint16 port, const QByteArray& secret) {
        if (!listen(address, port))
            return false;
        pauseAccepting();
        const int fd = int(socketDescriptor());
        const quint16 bound = serverPort();
        for (const Slot& slot : std::as_const(m_workers)) {
            Worker* worker = slot.worker;
            QMetaObject::invokeMethod(
                worker, [worker, fd, bound, secret] { worker->startAccepting(fd, bound, secret); },
                Qt::BlockingQueuedConnection);
        }
        return true;
    }

protected:
    void incomingConnection(qintptr descriptor) override {
        ::close(int(descriptor)); // not reached: accepting is the workers' part
    }

private:
    struct Slot {
        QThread* thread;
        Worker* worker;
    };

    static int workerCount() { return qBound(1, QThread::idealThreadCount(), 4); }

    Gate m_gate;
    QList<Slot> m_workers;
};

} // namespace loopback

// ---- the server ----------------------------------------------------------------------------

LocalHTTPServer& LocalHTTPServer::shared() {
    static LocalHTTPServer* instance = new LocalHTTPServer(AppPaths::downloadsDir(), kPort, Limits{});
    return *instance;
}

std::unique_ptr<LocalHTTPServer> LocalHTTPServer::create(const QString& rootDir, quint16 port,
                                                         Limits limits) {
    return std::unique_ptr<LocalHTTPServer>(new LocalHTTPServer(rootDir, port, limits));
}

std::unique_ptr<LocalHTTPServer> LocalHTTPServer::create(const QString& rootDir, quint16 port) {
    return create(rootDir, port, Limits{});
}

LocalHTTPServer::LocalHTTPServer(const QString& rootDir, quint16 port, Limits limits)
    : m_rootDir(rootDir)
    , m_port(port)
    , m_limits(limits) {}

LocalHTTPServer::~LocalHTTPServer() {
    if (!m_thread)
        return;
    loopback::Listener* listener = m_listener;
    QMetaObject::invokeMethod(
        listener, [listener] { delete listener; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

void LocalHTTPServer::start() {
    if (m_isRunning)
        return;
    if (!m_thread) {
        m_thread = new QThread();
        m_thread->setObjectName(QStringLiteral("com.quorvel.localhttpserver"));
        m_listener = new loopback::Listener(this, m_rootDir, m_limits);
        m_listener->moveToThread(m_thread);
        m_thread->start(QThread::HighPriority);
    }

    // Listening happens on the server's thread; the caller waits the moment it takes, so that
    // isRunning is true exactly when a player can connect. When the port asked for is taken
    // (another user's copy of the program, or any other program), the player must not talk to
    // whoever holds it: the server takes a free port instead, which its URLs then carry.
    bool ok = false;
    QString error;
    QString takenError;
    quint16 bound = 0;
    loopback::Listener* listener = m_listener;
    const quint16 port = m_port;
    const QByteArray secret = newSecret();
    QMetaObject::invokeMethod(
        listener,
        [&] {
            ok = listener->listenAndServe(QHostAddress::LocalHost, port, secret);
            if (!ok && port != 0) {
                takenError = listener->errorString();
                ok = listener->listenAndServe(QHostAddress::LocalHost, 0, secret);
            }
            if (ok)
                bound = listener->serverPort();
            else
                error = listener->errorString();
        },
        Qt::BlockingQueuedConnection);

    if (!ok) {
        Log::line(QStringLiteral("❌"), kType, QStringLiteral("Error starting listener: ") + error);
        return;
    }
    if (!takenError.isEmpty())
        Log::line(QStringLiteral("⚠️"), kType,
                  QStringLiteral("Port %1 not available (%2); listening on port %3 instead")
                      .arg(QString::number(port), takenError, QString::number(bound)));
    m_port = bound;
    m_secret = secret;
    m_isRunning = true;
    Log::line(QStringLiteral("🟢"), kType, QStringLiteral("Running on ") + origin().toString());
    emit isRunningChanged();
}

QUrl LocalHTTPServer::origin() const {
    return QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(m_port));
}

QUrl LocalHTTPServer::baseUrl() const {
    if (!m_isRunning)
        return {};
    QUrl url = origin();
    url.setPath(QLatin1Char('/') + QString::fromLatin1(m_secret));
    return url;
}

QUrl LocalHTTPServer::fileUrl(const QString& lessonId, const QString& fileName) const {
    if (!m_isRunning)
        return {};
    QUrl url = origin();
    url.setPath(QLatin1Char('/') + QString::fromLatin1(m_secret) + QLatin1Char('/') + lessonId +
                QLatin1Char('/') + fileName);
    return url;
}
