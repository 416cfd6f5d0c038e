#include "services/LoopbackConnection.h"

#include "services/ByteRange.h"
#include "services/LessonPath.h"

#include <QFileInfo>
#include <QMap>
#include <QStringList>
#include <optional>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

namespace loopback {

namespace {

// How long a finished connection waits for the peer to close before it is dropped; reading
// what the peer still sends in that time keeps the kernel from resetting the connection
// before the answer arrived.
constexpr int kLingerMs = 2000;
// The most one connection sends in one turn, so that a fast reader cannot starve the others.
constexpr qint64 kTurnBytes = 4 * 1024 * 1024;
constexpr qint64 kSendfileChunk = 1024 * 1024;
constexpr qint64 kCopyChunk = 256 * 1024;
// What a long answer may keep queued in the socket beyond what the peer's window lets go out.
// On loopback whoever puts bytes on the wire also delivers them into the reader's socket. With
// a full send queue that is the reader itself, from its acknowledgements, and a single reader
// of a whole file then spends its time on our transmissions as well as on its own reads. With
// little left unsent, the serving thread transmits as the window opens and the reader only
// reads. A short answer (a range of a few MiB) is better queued whole at once: it needs no
// further turns of ours.
constexpr int kNotSentLowWater = 128 * 1024;
constexpr qint64 kLongAnswer = 8 * 1024 * 1024;

} // namespace

// ---- answers -------------------------------------------------------------------------------

struct Answer {
    int status = 200;
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;
    int fileFd = -1;        // body from this file instead, when set
    qint64 fileOffset = 0;
    qint64 fileLength = 0;
    bool headOnly = false;
};

namespace {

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

// The request target below "/<secret>", or nothing when it does not start with the secret as a
// whole path part. Compared in constant time, so the answer's timing tells nothing about it.
std::optional<QString> belowSecret(const QString& target, const QByteArray& secret) {
    const QByteArray raw = target.toUtf8();
    const qsizetype length = secret.size() + 1;
    if (secret.isEmpty() || raw.size() <= length || raw.at(0) != '/' || raw.at(length) != '/')
        return std::nullopt;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < secret.size(); ++i)
        difference |= static_cast<unsigned char>(raw.at(i + 1) ^ secret.at(i));
    if (difference != 0)
        return std::nullopt;
    return QString::fromUtf8(raw.mid(length));
}

} // namespace

// ---- the connection ------------------------------------------------------------------------

Connection::Connection(ConnectionOwner* owner, int fd, quint16 port, const QByteArray& secret,
                       const LocalHTTPServer::Limits& limits)
    : m_owner(owner)
    , m_fd(fd)
    , m_port(port)
    , m_secret(secret)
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

    // Without this run's secret nothing is read, whatever the path names.
    const std::optional<QString> path = belowSecret(requestLine.at(1), m_secret);
    if (!path) {
        Answer answer = simple(404, "404 Not Found");
        answer.headOnly = requestLine.at(0) == QLatin1String("HEAD");
        startAnswer(std::move(answer));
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

    const LessonPath::Target target = LessonPath::openTarget(m_owner->root(), *path);
    Answer answer;
    if (target.kind == LessonPath::Target::NotFound) {
        answer = simple(404, "404 Not Found");
    } else if (target.kind == LessonPath::Target::Unreadable) {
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
            const ByteRange::Selection sel = ByteRange::selectBytes(rangeValue, hasRange, size);
            if (sel.kind == ByteRange::Selection::Unsatisfiable) {
                ::close(target.fd);
                answer = simple(416);
                answer.headers.insert("Content-Range", "bytes */" + QByteArray::number(size));
            } else if (sel.kind == ByteRange::Selection::Range) {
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
    if (m_fileLeft > kLongAnswer) {
        const int lowWater = kNotSentLowWater;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &lowWater, sizeof lowWater);
    }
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
                if (retryAfterSendError(errno))
                    continue;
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
                if (errno == EINVAL || errno == ENOSYS) {
                    m_useSendfile = false; // a file system without it: copy instead
                    continue;
                }
                if (retryAfterSendError(errno))
                    continue;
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

bool Connection::retryAfterSendError(int error) {
    if (error == EINTR)
        return true;
    if (error == EPIPE) {
        // sendfile(2) has no MSG_NOSIGNAL: the peer that hung up left a SIGPIPE pending on
        // this thread, which blocks it (blockBrokenPipe()); take it so that none piles up.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        const timespec now{0, 0};
        while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
        }
    }
    if (error == EAGAIN || error == EWOULDBLOCK)
        m_writable.setEnabled(true); // on again once the socket has room
    else
        closeNow();
    return false;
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

void blockBrokenPipe() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

} // namespace loopback
