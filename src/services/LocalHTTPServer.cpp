#include "services/LocalHTTPServer.h"

#include "platform/AppPaths.h"
#include "platform/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMap>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <climits>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kType = QStringLiteral("LocalHTTPServer");

// How long a finished connection waits for the peer to close before it is dropped; reading
// what the peer still sends in that time keeps the kernel from resetting the connection
// before the answer arrived.
constexpr int kLingerMs = 2000;
// The most one connection sends in one turn, so that a fast reader cannot starve the others.
constexpr qint64 kTurnBytes = 4 * 1024 * 1024;
constexpr qint64 kSendfileChunk = 1024 * 1024;
constexpr qint64 kCopyChunk = 256 * 1024;

// ---- byte selection ------------------------------------------------------------------------

enum class Number { Ok, NotNumber, TooLarge };

// A decimal integer: an optional "+", then digits only. TooLarge when it does not fit 64 bits.
Number readDecimal(QStringView text, qint64* value) {
    QStringView digits = text;
    if (digits.startsWith(QLatin1Char('+')))
        digits = digits.mid(1);
    if (digits.isEmpty())
        return Number::NotNumber;
    qint64 v = 0;
    bool tooLarge = false;
    for (QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return Number::NotNumber;
        const int d = c.unicode() - '0';
        if (v > (std::numeric_limits<qint64>::max() - d) / 10)
            tooLarge = true;
        else
            v = v * 10 + d;
    }
    if (tooLarge)
        return Number::TooLarge;
    *value = v;
    return Number::Ok;
}

struct Selection {
    enum Kind { Whole, Range, Unsatisfiable } kind = Whole;
    qint64 first = 0;
    qint64 last = 0;
};

Selection selectBytes(const QString& rangeValue, bool hasRange, qint64 size) {
    Selection s;
    if (!hasRange || !rangeValue.startsWith(QStringLiteral("bytes=")))
        return s;
    s.kind = Selection::Unsatisfiable;
    QString rest = rangeValue;
    rest.remove(QStringLiteral("bytes="));
    const QStringList parts = rest.split(QLatin1Char('-'));
    const QString startText = parts.value(0);
    const bool hasEnd = parts.size() > 1;
    const QString endText = parts.value(1);

    qint64 n = 0;
    if (startText.isEmpty() && hasEnd) {
        const Number r = readDecimal(endText, &n);
        if (r == Number::Ok) {
            if (n == 0 || size == 0)
                return s;
            s.kind = Selection::Range;
            s.first = qMax<qint64>(size - n, 0);
            s.last = size - 1;
            return s;
        }
        if (r == Number::TooLarge)
            return s;
    }

    qint64 first = 0;
    if (!startText.isEmpty()) {
        const Number r = readDecimal(startText, &first);
        if (r == Number::TooLarge)
            return s;
        if (r == Number::NotNumber)
            first = 0;
    }
    qint64 last = size - 1;
    if (hasEnd && !endText.isEmpty()) {
        if (readDecimal(endText, &last) != Number::Ok)
            return s;
    }
    if (size == 0 || first >= size)
        return s;
    last = qMax(qMin(last, size - 1), first);
    s.kind = Selection::Range;
    s.first = first;
    s.last = last;
    return s;
}

// ---- paths ---------------------------------------------------------------------------------

struct Target {
    enum Kind { NotFound, Unreadable, File } kind = NotFound;
    int fd = -1; // open for reading when kind is File
    qint64 size = 0;
    QString fileName; // the name asked for
};

bool hasEncodedByte(const QString& text) {
    for (qsizetype i = 0; i + 2 < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('%') && isxdigit(text.at(i + 1).toLatin1()) &&
            isxdigit(text.at(i + 2).toLatin1()))
            return true;
    }
    return false;
}

// Percent-decoding that fails on a "%" without two hex digits and on bytes that are not UTF-8.
bool percentDecode(const QString& text, QString* out) {
    const QByteArray raw = text.toUtf8();
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw.at(i) != '%')
            continue;
        if (i + 2 >= raw.size() || !isxdigit(static_cast<unsigned char>(raw.at(i + 1))) ||
            !isxdigit(static_cast<unsigned char>(raw.at(i + 2))))
            return false;
    }
    const QByteArray decoded = QByteArray::fromPercentEncoding(raw);
    if (!decoded.isValidUtf8())
        return false;
    *out = QString::fromUtf8(decoded);
    return true;
}

// The "<lesson folder>/<file>" a request path names, or nothing for any other form.
std::optional<QStringList> lessonFile(const QString& requestPath) {
    QString path = requestPath;
    const qsizetype query = path.indexOf(QLatin1Char('?'));
    if (query >= 0)
        path.truncate(query);

    // Encoded separators and NUL would change what the path names after decoding.
    for (const char* banned : {"%2f", "%5c", "%00"}) {
        if (path.contains(QLatin1String(banned), Qt::CaseInsensitive))
            return std::nullopt;
    }
    QString decoded;
    if (!percentDecode(path, &decoded))
        decoded = path;
    // A path still encoded after one decoding was encoded twice ("%252e%252e").
    if (decoded.contains(QChar(0)) || decoded.contains(QLatin1Char('\\')) ||
        hasEncodedByte(decoded) || !decoded.startsWith(QLatin1Char('/')))
        return std::nullopt;

    QStringList parts;
    for (const QString& part : decoded.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (parts.isEmpty())
                return std::nullopt; // climbs out of the root
            parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    if (parts.size() != 2)
        return std::nullopt;
    return parts;
}

// A file that is a link is served only when it leads to a file inside the same folder.
int openLinkInside(const QByteArray& folder, const QByteArray& name) {
    char folderReal[PATH_MAX];
    char fileReal[PATH_MAX];
    if (!::realpath(folder.constData(), folderReal) ||
        !::realpath((folder + '/' + name).constData(), fileReal))
        return -1;
    const QByteArray inside = QByteArray(folderReal) + '/';
    if (!QByteArray(fileReal).startsWith(inside))
        return -1;
    return ::open(fileReal, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

// Only "/<lesson folder>/<file>" is served: the folder a real folder of the root (not a link),
// the file inside it once its links are followed. Opening walks down from the root's
// descriptor, so nothing can swap a path part between the checks and the opening.
Target openTarget(const QString& root, const QString& requestPath) {
    Target t;
    const std::optional<QStringList> parts = lessonFile(requestPath);
    if (!parts)
        return t;
    const QByteArray rootPath = QFile::encodeName(root);
    const QByteArray folderName = QFile::encodeName(parts->at(0));
    const QByteArray fileName = QFile::encodeName(parts->at(1));

    const int rootFd = ::open(rootPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0)
        return t;
    const int dirFd =
        ::openat(rootFd, folderName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(rootFd);
    if (dirFd < 0)
        return t;
    int fd = ::openat(dirFd, fileName.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    int error = errno;
    ::close(dirFd);
    if (fd < 0 && error == ELOOP) {
        fd = openLinkInside(rootPath + '/' + folderName, fileName);
        error = fd < 0 ? ENOENT : 0;
    }
    if (fd < 0) {
        if (error != ENOENT && error != ENOTDIR)
            t.kind = Target::Unreadable;
        return t;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd); // a folder, for instance
        t.kind = Target::Unreadable;
        return t;
    }
    t.kind = Target::File;
    t.fd = fd;
    t.size = st.st_size;
    t.fileName = parts->at(1);
    return t;
}

// ---- answers -------------------------------------------------------------------------------

QByteArray reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    default: return "Internal Server Error";
    }
}

struct Answer {
    int status = 200;
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;
    int fileFd = -1;        // body from this file instead, when set
    qint64 fileOffset = 0;
    qint64 fileLength = 0;
    bool headOnly = false;
};

Answer simple(int status, const QByteArray& body = {}) {
    Answer a;
    a.status = status;
    a.body = body;
    return a;
}

QByteArray wireHead(const Answer& a, qint64 bodyLength) {
    QMap<QByteArray, QByteArray> headers{{"Server", "QuorvelLocalServer"},
                                         {"Connection", "close"}};
    for (auto it = a.headers.cbegin(); it != a.headers.cend(); ++it)
        headers.insert(it.key(), it.value());
    if (!headers.contains("Content-Length"))
        headers.insert("Content-Length", QByteArray::number(bodyLength));
    QByteArray out = "HTTP/1.1 " + QByteArray::number(a.status) + ' ' + reason(a.status) + "\r\n";
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        out += it.key() + ": " + it.value() + "\r\n";
    out += "\r\n";
    return out;
}

QString trimBlanks(QStringView text) {
    qsizetype b = 0, e = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (b < e && blank(text.at(b)))
        ++b;
    while (e > b && blank(text.at(e - 1)))
        --e;
    return text.mid(b, e - b).toString();
}

} // namespace

namespace loopback {

class Worker;

// One accepted connection, driven on its worker's thread straight on its descriptor: the
// head is read until its empty line, then the answer's head is written and the file follows
// with sendfile(2) whenever the socket has room, so nothing of the file passes through memory
// of ours.
class Connection : public QObject {
public:
    Connection(Worker* owner, int fd, quint16 port, const LocalHTTPServer::Limits& limits);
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
    void finishSending();
    void closeNow();

    Worker* m_owner;
    int m_fd;
    quint16 m_port; // the one listened on, which the Host line must name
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
class Worker : public QObject {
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

    const QString& root() const { return m_root; }

    void startAccepting(int listenFd, quint16 port) {
        m_listenFd = listenFd;
        m_port = port;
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

    void release(Connection* c) {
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
            auto* c = new Connection(this, fd, m_port, m_limits);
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
    std::unique_ptr<QSocketNotifier> m_accept;
    QTimer m_retry;
    bool m_stopped = false;
    QSet<Connection*> m_connections;
};

// Listens on the server's thread; the workers, each on a thread of its own, accept and serve.
class Listener : public QTcpServer {
public:
    Listener(QObject* reportTo, const QString& root, const LocalHTTPServer::Limits& limits)
        : m_gate(limits.maxConnections, workerCount()) {
        for (int i = 0; i < workerCount(); ++i) {
            auto* thread = new QThread();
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
    bool listenAndServe(const QHostAddress& address, quint16 port) {
        if (!listen(address, port))
            return false;
        pauseAccepting();
        const int fd = int(socketDescriptor());
        const quint16 bound = serverPort();
        for (const Slot& slot : std::as_const(m_workers)) {
            Worker* worker = slot.worker;
            QMetaObject::invokeMethod(
                worker, [worker, fd, bound] { worker->startAccepting(fd, bound); },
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

Connection::Connection(Worker* owner, int fd, quint16 port,
                       const LocalHTTPServer::Limits& limits)
    : m_owner(owner)
    , m_fd(fd)
    , m_port(port)
    , m_limits(limits)
    , m_readable(fd, QSocketNotifier::Read)
    , m_writable(fd, QSocketNotifier::Write) {
    m_writable.setEnabled(false);
    QObject::connect(&m_readable, &QSocketNotifier::activated, this, [this] { onReadable(); });
    QObject::connect(&m_writable, &QSocketNotifier::activated, this, [this] { onWritable(); });
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { closeNow(); });
    m_timer.start(m_limits.headTimeoutMs);
}

Connection::~Connection() {
    m_readable.setEnabled(false);
    m_writable.setEnabled(false);
    if (m_fileFd >= 0)
        ::close(m_fileFd);
    if (m_fd >= 0)
        ::close(m_fd);
}

void Connection::closeNow() {
    if (m_state == State::Closed)
        return;
    m_state = State::Closed;
    m_timer.stop();
    m_readable.setEnabled(false);
    m_writable.setEnabled(false);
    if (m_fileFd >= 0) {
        ::close(m_fileFd);
        m_fileFd = -1;
    }
    ::close(m_fd);
    m_fd = -1;
    m_owner->release(this);
}

void Connection::onReadable() {
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                closeNow();
            return;
        }
        if (n == 0) {
            // The peer is done: before a whole head there is nothing to answer.
            closeNow();
            return;
        }
        if (m_state == State::Lingering)
            continue; // what still comes after the answer is dropped
        const qsizetype searchFrom = qMax<qsizetype>(0, m_head.size() - 3);
        m_head.append(buffer, n);
        const qsizetype end = m_head.indexOf("\r\n\r\n", searchFrom);
        if (end >= 0 && end + 4 <= m_limits.maxHeadBytes) {
            m_head.truncate(end);
            handleHead(m_head);
            return;
        }
        if (m_head.size() >= m_limits.maxHeadBytes) {
            startAnswer(simple(431));
            return;
        }
    }
}

void Connection::handleHead(const QByteArray& head) {
    m_timer.stop();
    if (!head.isValidUtf8()) {
        closeNow();
        return;
    }
    const QString text = QString::fromUtf8(head);
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    const QStringList requestLine = lines.first().split(QLatin1Char(' '));
    if (requestLine.size() < 2) {
        startAnswer(simple(400));
        return;
    }

    // Only this computer's own names may ask; a page that re-bound its host name to this
    // address must not read the lessons.
    const QString port = QString::number(m_port);
    int hosts = 0;
    bool hostOk = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(QLatin1Char(':'));
        if (colon < 0 || trimBlanks(QStringView(lines.at(i)).left(colon)).compare(
                             QLatin1String("host"), Qt::CaseInsensitive) != 0)
            continue;
        ++hosts;
        const QString value = trimBlanks(QStringView(lines.at(i)).mid(colon + 1));
        hostOk = value.compare(QStringLiteral("127.0.0.1:") + port, Qt::CaseInsensitive) == 0 ||
                 value.compare(QStringLiteral("localhost:") + port, Qt::CaseInsensitive) == 0;
    }
    if (hosts != 1 || !hostOk) {
        startAnswer(simple(403, "403 Forbidden"));
        return;
    }

    const QString& method = requestLine.at(0);
    if (method == QLatin1String("OPTIONS")) {
        startAnswer(simple(200));
        return;
    }

    bool hasRange = false;
    QString rangeValue;
    for (const QString& line : lines) {
        if (line.toLower().startsWith(QLatin1String("range:"))) {
            hasRange = true;
            rangeValue = trimBlanks(QStringView(line).mid(line.lastIndexOf(QLatin1Char(':')) + 1));
        }
    }

    const Target target = openTarget(m_owner->root(), requestLine.at(1));
    Answer answer;
    if (target.kind == Target::NotFound) {
        answer = simple(404, "404 Not Found");
    } else if (target.kind == Target::Unreadable) {
        answer = simple(500);
    } else {
        const qint64 size = target.size;
        const QString suffix = QFileInfo(target.fileName).suffix().toLower();
        answer.fileFd = target.fd;
        answer.fileLength = size;
        if (suffix == QLatin1String("m3u8")) {
            // Playlists go whole: a range plays no part.
            answer.headers.insert("Content-Type", "application/vnd.apple.mpegurl");
        } else {
            answer.headers.insert("Content-Type", suffix == QLatin1String("ts")
                                                      ? QByteArray("video/mp2t")
                                                      : QByteArray("video/mp4"));
            answer.headers.insert("Accept-Ranges", "bytes");
            const Selection sel = selectBytes(rangeValue, hasRange, size);
            if (sel.kind == Selection::Unsatisfiable) {
                ::close(target.fd);
                answer = simple(416);
                answer.headers.insert("Content-Range", "bytes */" + QByteArray::number(size));
            } else if (sel.kind == Selection::Range) {
                answer.status = 206;
                answer.fileOffset = sel.first;
                answer.fileLength = sel.last - sel.first + 1;
                answer.headers.insert("Content-Range", "bytes " + QByteArray::number(sel.first) +
                                                           '-' + QByteArray::number(sel.last) +
                                                           '/' + QByteArray::number(size));
            }
        }
    }
    answer.headOnly = method == QLatin1String("HEAD");
    startAnswer(std::move(answer));
}

void Connection::startAnswer(Answer answer) {
    m_timer.stop();
    m_readable.setEnabled(false);
    m_state = State::Sending;
    const qint64 bodyLength = answer.fileFd >= 0 ? answer.fileLength : answer.body.size();
    m_out = wireHead(answer, bodyLength);
    if (!answer.headOnly)
        m_out += answer.body;
    m_outPos = 0;
    if (answer.fileFd >= 0 && (answer.headOnly || answer.fileLength == 0)) {
        ::close(answer.fileFd);
        answer.fileFd = -1;
    }
    m_fileFd = answer.fileFd;
    m_fileOffset = static_cast<off_t>(answer.fileOffset);
    m_fileLeft = m_fileFd >= 0 ? answer.fileLength : 0;
    pump();
}

void Connection::onWritable() {
    if (m_state == State::Sending)
        pump();
}

void Connection::pump() {
    qint64 budget = kTurnBytes;
    for (;;) {
        if (m_outPos < m_out.size()) {
            // MSG_MORE lets the head share its packet with the first bytes of the file.
            const int flags = MSG_NOSIGNAL | (m_fileLeft > 0 ? MSG_MORE : 0);
            const ssize_t n =
                ::send(m_fd, m_out.constData() + m_outPos, size_t(m_out.size() - m_outPos), flags);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    m_writable.setEnabled(true);
                    return;
                }
                closeNow();
                return;
            }
            m_outPos += n;
            budget -= n;
            continue;
        }
        if (m_fileLeft <= 0) {
            finishSending();
            return;
        }
        if (budget <= 0) {
            // Let the other connections have their turn; the socket is still writable.
            m_writable.setEnabled(true);
            return;
        }
        if (m_useSendfile) {
            const ssize_t n = ::sendfile(m_fd, m_fileFd, &m_fileOffset,
                                         size_t(qMin(m_fileLeft, kSendfileChunk)));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    m_writable.setEnabled(true);
                    return;
                }
                if (errno == EINVAL || errno == ENOSYS) {
                    m_useSendfile = false; // a file system without it: copy instead
                    continue;
                }
                closeNow();
                return;
            }
            if (n == 0) {
                closeNow(); // the file got shorter than announced
                return;
            }
            m_fileLeft -= n;
            budget -= n;
            continue;
        }
        m_out.resize(qsizetype(qMin(m_fileLeft, kCopyChunk)));
        const ssize_t n = ::pread(m_fileFd, m_out.data(), size_t(m_out.size()),
                                  m_fileOffset);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            closeNow();
            return;
        }
        m_out.resize(n);
        m_outPos = 0;
        m_fileOffset += n;
        m_fileLeft -= n;
    }
}

void Connection::finishSending() {
    m_writable.setEnabled(false);
    if (m_fileFd >= 0) {
        ::close(m_fileFd);
        m_fileFd = -1;
    }
    m_out.clear();
    m_head.clear();
    // Closing for writing tells the peer the answer is complete; reading on until it closes
    // too keeps its answer from being cut by a reset.
    ::shutdown(m_fd, SHUT_WR);
    m_state = State::Lingering;
    m_readable.setEnabled(true);
    m_timer.start(kLingerMs);
}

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
    // isRunning is true exactly when a player can connect.
    bool ok = false;
    QString error;
    quint16 bound = 0;
    loopback::Listener* listener = m_listener;
    const quint16 port = m_port;
    QMetaObject::invokeMethod(
        listener,
        [&] {
            ok = listener->listenAndServe(QHostAddress::LocalHost, port);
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
    m_port = bound;
    m_isRunning = true;
    Log::line(QStringLiteral("🟢"), kType, QStringLiteral("Running on ") + baseUrl().toString());
    emit isRunningChanged();
}

QUrl LocalHTTPServer::baseUrl() const {
    return QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(m_port));
}

QUrl LocalHTTPServer::fileUrl(const QString& lessonId, const QString& fileName) const {
    QUrl url = baseUrl();
    url.setPath(QLatin1Char('/') + lessonId + QLatin1Char('/') + fileName);
    return url;
}
