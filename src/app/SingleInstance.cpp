#include "app/SingleInstance.h"

#include "platform/ClientConfig.h"
#include "app/DesktopEntry.h"
#include "services/GoogleAuthHelper.h"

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

// The hand-off: each URL in its encoded form on a line of its own, then an empty line; the
// running program answers "OK\n" once it has taken them.
constexpr char kAck[] = "OK\n";
constexpr qsizetype kMaxMessageBytes = 64 * 1024;
constexpr int kMaxUrls = 32;
// Generous: a program that is still starting answers only once its event loop runs.
constexpr int kAckTimeoutMs = 20000;
constexpr int kConnectionTimeoutMs = 5000;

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

bool awaitAck(int fd) {
    QByteArray answer;
    int remainingMs = kAckTimeoutMs;
    while (remainingMs > 0 && answer.size() < qsizetype(sizeof(kAck) - 1)) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 100);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0) {
            remainingMs -= 100;
            continue;
        }
        char buffer[16];
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        answer.append(buffer, n);
    }
    return answer.startsWith(kAck);
}

// The client id as the program will read it. Read uncached: ClientConfig::current() would keep
// a lookup made before the application object exists.
QString configuredClientId() {
    return ClientConfig::load().googleClientId;
}

// The URLs meant for the sign-in: those of the redirect scheme. The first argument is the
// program itself.
QList<QByteArray> redirectUrls(const QStringList& arguments) {
    const QString scheme = GoogleAuthHelper::redirectSchemeFor(configuredClientId());
    QList<QByteArray> urls;
    if (scheme.isEmpty())
        return urls;
    for (qsizetype i = 1; i < arguments.size() && urls.size() < kMaxUrls; ++i) {
        const QUrl url(arguments.at(i), QUrl::StrictMode);
        if (url.isValid() && url.scheme().compare(scheme, Qt::CaseInsensitive) == 0)
            urls << url.toEncoded();
    }
    return urls;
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

// Plain POSIX calls: this runs before any application object exists, where Qt's sockets
// would have no event dispatcher.
bool forwardToRunningInstance(const QStringList& arguments) {
    const QList<QByteArray> urls = redirectUrls(arguments);
    if (urls.isEmpty())
        return false;

    const QByteArray path = QFile::encodeName(socketPath());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof(address.sun_path))
        return false;
    memcpy(address.sun_path, path.constData(), size_t(path.size()));

    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        return false;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return false;

    // The code in the URL goes only to a program of the same user.
    ucred peer{};
    socklen_t length = sizeof(peer);
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
        peer.uid != ::getuid())
        return false;

    QByteArray message;
    for (const QByteArray& url : urls)
        message += url + '\n';
    message += '\n';
    return sendAll(fd.get(), message) && awaitAck(fd.get());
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
            if (end >= 0) {
                const QList<QByteArray> lines = buffer->left(end).split('\n');
                for (const QByteArray& line : lines) {
                    const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
                    if (url.isValid() && !url.isEmpty() && urls.size() < kMaxUrls)
                        urls << url;
                }
            }
            buffer->clear();
            socket->write(kAck, qint64(sizeof(kAck) - 1));
            socket->flush();
            socket->disconnectFromServer();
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
