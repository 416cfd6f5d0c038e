/*
 * Reads a file whole into memory only if it is a regular file no larger than maxBytes. The file is
 * opened without blocking, and its type and size are checked on that open descriptor, so the file
 * that was checked is the file that is read. Each failure returns an empty optional and, when
 * `error` is given, a short text.
 */
#include "platform/FileRead.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileRead {

std::optional<QByteArray> regularFile(const QString& path, qint64 maxBytes, QString* error) {
    // Every failure path goes through here, so `error` is written only when the caller passed a
    // pointer.
    auto fail = [error](const QString& text) -> std::optional<QByteArray> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    // Non-blocking open: opening a FIFO must not wait for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    // Closes the descriptor on every return below, including the early failures.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(info.st_mode))
        return fail(QStringLiteral("not a regular file"));
    if (info.st_size > maxBytes)
        return fail(QStringLiteral("the file is larger than %1 bytes").arg(maxBytes));
    QByteArray content;
    // st_size was checked against maxBytes above, so this reservation is bounded.
    content.reserve(qsizetype(info.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(QString::fromLocal8Bit(std::strerror(errno)));
        if (n == 0)
            break;
        // The file may grow while it is read.
        if (content.size() + n > maxBytes)
            return fail(QStringLiteral("the file is larger than %1 bytes").arg(maxBytes));
        content.append(buffer, qsizetype(n));
    }
    return content;
}

} // namespace FileRead
