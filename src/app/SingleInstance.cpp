#include "app/SingleInstance.h"

#include "platform/ClientConfig.h"
#include "app/DesktopEntry.h"
#include "services/GoogleAuthHelper.h"
#include "platform/Log.h"
#include "platform/WindowActivation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <memory>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The hand-off: the start's activation token and start-up id, each on a line of its own
// after its name and "=", then each URL in its encoded form on a line of its own, then an
// empty line; the running program answers "OK\n" once it has taken them.
constexpr char kAck[] = "OK\n";
constexpr char kTokenLine[] = "XDG_ACTIVATION_TOKEN=";
constexpr char kStartupIdLine[] = "DESKTOP_STARTUP_ID=";
constexpr qsizetype kMaxMessageBytes = 64 * 1024;
constexpr int kMaxUrls = 32;
constexpr int kConnectionTimeoutMs = 5000;
// A running program that ends while the hand-off waits (one that was closing) is met again
// this many times: by then nobody listens, and this start runs on its own.
constexpr int kAttempts = 3;

int& unansweredConnection() {
    static int fd = -1;
    return fd;
}

QString& socketPathOverride() {
    static QString path;
    return path;
}

class Fd {
public:
    explicit Fd(int fd)
        : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

bool sendAll(int fd, const QByteArray& data) {
    qsizetype sent = 0;
    while (sent < data.size()) {
        const ssize_t n =
            ::send(fd, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

enum class Wait { acknowledged, gone, unanswered };

// Up to `ms` for the answer.
Wait awaitAck(int fd, int ms) {
    QByteArray answer;
    int remainingMs = ms;
    for (;;) {
        switch (SingleInstance::readAnswer(fd, &answer)) {
        case SingleInstance::Answer::acknowledged:
            return Wait::acknowledged;
        case SingleInstance::Answer::gone:
            return Wait::gone;
        case SingleInstance::Answer::pending:
            break;
        }
        if (remainingMs <= 0)
            return Wait::unanswered;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, qMin(100, remainingMs));
        if (ready < 0 && errno != EINTR)
            return Wait::gone;
        if (ready == 0)
            remainingMs -= 100;
    }
}

// The client id as the program will read it. Read uncached: ClientConfig::current() would keep
// a lookup made before the application object exists.
QString configuredClientId() {
    return ClientConfig::load().googleClientId;
}

// The arguments that are URLs (a scheme, then ":"), with those of the redirect scheme apart.
// The first argument is the program itself; options and plain words are no URLs.
struct UrlArguments {
    int count = 0;
    QList<QByteArray> redirects;
};

UrlArguments urlArguments(const QStringList& arguments) {
    const QString scheme = GoogleAuthHelper::redirectSchemeFor(configuredClientId());
    UrlArguments out;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument.startsWith(QLatin1Char('-')))
            continue;
        const QUrl url(argument, QUrl::StrictMode);
        if (!url.isValid() || url.scheme().isEmpty())
            continue;
        ++out.count;
        if (!scheme.isEmpty() && url.scheme().compare(scheme, Qt::CaseInsensitive) == 0 &&
            out.redirects.size() < kMaxUrls)
            out.redirects << url.toEncoded();
    }
    return out;
}

void logHandOff(const QString& message) {
    Log::line(QStringLiteral("⚠️"), QStringLiteral("SingleInstance"), message);
}

} // namespace

namespace SingleInstance {

QString socketPath() {
    if (!socketPathOverride().isEmpty())
        return socketPathOverride();
    const QString name = QStringLiteral("quorvel-%1").arg(::getuid());
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        const QFileInfo info(runtime);
        if (info.isDir() && info.ownerId() == ::getuid())
            return QDir(runtime).absoluteFilePath(name);
    }
    return QDir(QDir::tempPath()).absoluteFilePath(name);
}

void setSocketPathForTesting(const QString& path) {
    socketPathOverride() = path;
}

bool forwardToRunningInstance(const QStringList& arguments) {
    const HandOff outcome = handOff(arguments);
    if (outcome == HandOff::unanswered)
        ::close(takeUnansweredConnection());
    return outcome == HandOff::handedOver;
}

int takeUnansweredConnection() {
    const int fd = unansweredConnection();
    unansweredConnection() = -1;
    return fd;
}

Answer readAnswer(int connection, QByteArray* received) {
    for (;;) {
        char buffer[16];
        const ssize_t n = ::recv(connection, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Answer::pending;
        if (n <= 0)
            return received->startsWith(kAck) ? Answer::acknowledged : Answer::gone;
        received->append(buffer, n);
        if (received->size() >= qsizetype(sizeof(kAck) - 1))
            return received->startsWith(kAck) ? Answer::acknowledged : Answer::gone;
    }
}

// Plain POSIX calls: this runs before any application object exists, where Qt's sockets
// would have no event dispatcher.
HandOff handOff(const QStringList& arguments) {
    const UrlArguments urls = urlArguments(arguments);

    const QByteArray path = QFile::encodeName(socketPath());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof(address.sun_path))
        return HandOff::startHere;
    memcpy(address.sun_path, path.constData(), size_t(path.size()));

    // The desktop asked for this start, and its tokens let the running program come forward
    // where focus stealing is prevented.
    const WindowActivation::Tokens tokens = WindowActivation::fromEnvironment();
    QByteArray message;
    if (!tokens.xdgActivationToken.isEmpty())
        message += kTokenLine + tokens.xdgActivationToken + '\n';
    if (!tokens.startupId.isEmpty())
        message += kStartupIdLine + tokens.startupId + '\n';
    for (const QByteArray& url : urls.redirects)
        message += url + '\n';
    message += '\n';

    for (int attempt = 1;; ++attempt) {
        Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (fd.get() < 0)
            return HandOff::startHere;
        // Nobody listening: this is the first program; a URL it was started with has no
        // attempt waiting for it.
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
            return HandOff::startHere;

        // The code in the URL goes only to a program of the same user. Without a URL there is
        // nothing to keep from that listener, and no program of this student is known to run.
        ucred peer{};
        socklen_t length = sizeof(peer);
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
            peer.uid != ::getuid()) {
            logHandOff(urls.count == 0
                           ? QStringLiteral("The hand-off socket belongs to another user; "
                                            "starting here.")
                           : QStringLiteral("The hand-off socket belongs to another user; the "
                                            "URL is not sent."));
            return urls.count == 0 ? HandOff::startHere : HandOff::refused;
        }
        // A plain start hands over nothing: the running program brings its window forward, so
        // that two programs never share one student's task list and downloads.
        if (urls.count > 0 && urls.redirects.isEmpty()) {
            logHandOff(QStringLiteral("The program already runs; a URL that is not a sign-in "
                                      "redirect is ignored."));
            return HandOff::refused;
        }
        if (message.size() > kMaxMessageBytes) {
            logHandOff(QStringLiteral("The sign-in redirect is longer than the hand-off allows "
                                      "(%1 bytes); it is not sent.")
                           .arg(kMaxMessageBytes));
            return HandOff::refused;
        }
        const Wait wait =
            sendAll(fd.get(), message) ? awaitAck(fd.get(), kNoticeAfterMs) : Wait::gone;
        switch (wait) {
        case Wait::acknowledged:
            return HandOff::handedOver;
        case Wait::unanswered:
            unansweredConnection() = fd.release();
            return HandOff::unanswered;
        case Wait::gone:
            break;
        }
        // The program that took the connection ended without answering: it was closing.
        if (attempt == kAttempts) {
            logHandOff(urls.count == 0
                           ? QStringLiteral("The program already runs but did not answer.")
                           : QStringLiteral("The running program did not take the sign-in "
                                            "redirect."));
            return HandOff::refused;
        }
        ::usleep(200 * 1000);
    }
}

Server::Server(QObject* parent)
    : QObject(parent) {}

Server::~Server() {
    if (m_server)
        m_server->close();
}

bool Server::isListening() const {
    return m_server && m_server->isListening();
}

bool Server::start() {
    if (isListening())
        return true;
    const QString path = socketPath();
    // Qt's listen() with access options would silently replace a live socket, so a socket
    // file is first probed: someone answering means another program runs; otherwise the file
    // is stale and goes.
    if (QFileInfo::exists(path)) {
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(1000)) {
            probe.abort();
            return false;
        }
        QLocalServer::removeServer(path);
    }
    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &Server::acceptConnections);
    }
    return m_server->listen(path);
}

void Server::acceptConnections() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kConnectionTimeoutMs, socket, [socket]() { socket->abort(); });
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer]() {
            buffer->append(socket->readAll());
            if (buffer->size() > kMaxMessageBytes) {
                socket->abort();
                return;
            }
            const qsizetype end = buffer->indexOf("\n\n");
            if (end < 0 && !buffer->startsWith('\n'))
                return;
            QList<QUrl> urls;
            QByteArray token;
            QByteArray startupId;
            bool urlLines = false;
            if (end >= 0) {
                const QList<QByteArray> lines = buffer->left(end).split('\n');
                for (const QByteArray& line : lines) {
                    if (line.startsWith(kTokenLine)) {
                        token = line.mid(qsizetype(sizeof(kTokenLine) - 1));
                        continue;
                    }
                    if (line.startsWith(kStartupIdLine)) {
                        startupId = line.mid(qsizetype(sizeof(kStartupIdLine) - 1));
                        continue;
                    }
                    urlLines = true;
                    const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
                    if (url.isValid() && !url.isEmpty() && urls.size() < kMaxUrls)
                        urls << url;
                }
            }
            buffer->clear();
            socket->write(kAck, qint64(sizeof(kAck) - 1));
            socket->flush();
            socket->disconnectFromServer();
            if (!WindowActivation::isWellFormed(token))
                token.clear();
            if (!WindowActivation::isWellFormed(startupId))
                startupId.clear();
            if (!token.isEmpty() || !startupId.isEmpty())
                emit activationOffered(token, startupId);
            if (!urlLines) {
                Log::line(QStringLiteral("🪟"), QStringLiteral("SingleInstance"),
                          QStringLiteral("The program was started again; bringing its window "
                                         "forward."));
                emit showRequested();
            }
            for (const QUrl& url : urls)
                emit urlReceived(url);
        });
    }
}

void registerUrlScheme() {
    const QString scheme =
        GoogleAuthHelper::redirectSchemeFor(ClientConfig::current().googleClientId).toLower();
    if (scheme.isEmpty() || !QCoreApplication::instance())
        return;
    const QString entry =
        DesktopEntry::schemeHandlerEntry(QCoreApplication::applicationFilePath(), scheme);
    if (entry.isEmpty())
        return;
    const QString path = DesktopEntry::schemeHandlerPath();
    if (DesktopEntry::writeIfChanged(path, entry.toUtf8()) != DesktopEntry::WriteOutcome::written)
        return;
    // Detached with argument lists: nothing waits for them and no shell sees the values.
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (!xdgMime.isEmpty())
        QProcess::startDetached(xdgMime,
                                {QStringLiteral("default"), DesktopEntry::schemeHandlerFileName(),
                                 QStringLiteral("x-scheme-handler/") + scheme});
    const QString updateDatabase =
        QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
    if (!updateDatabase.isEmpty())
        QProcess::startDetached(updateDatabase, {QFileInfo(path).absolutePath()});
}

} // namespace SingleInstance
