/*
 * Maps a request path to a file exactly two levels below a root and opens it with POSIX calls.
 * lessonFile() cuts the query, decodes the path once and resolves its parts. openTarget() then
 * opens the root, the folder with O_NOFOLLOW and the file from each parent's descriptor in turn.
 * When the file is a symbolic link, openLinkInside() follows it with realpath() and accepts only a
 * target under that folder. The returned descriptor belongs to the caller.
 */
#include "services/LessonPath.h"

#include <QByteArray>
#include <QFile>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LessonPath {

namespace {

bool hasEncodedByte(const QString& text) {
    // The bound skips a "%" among the last two characters. "%252e" decodes once to "%2e", which is
    // found here.
    for (qsizetype i = 0; i + 2 < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('%') && isxdigit(text.at(i + 1).toLatin1()) &&
            isxdigit(text.at(i + 2).toLatin1()))
            return true;
    }
    return false;
}

// Percent-decoding that fails on a "%" without two hex digits and on bytes that are not UTF-8.
bool percentDecode(const QString& text, QString* out) {
    // Every "%" must be followed by two hex digits before decoding. "100%" fails, so the caller
    // keeps the text undecoded.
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

// A file that is a link is served only when it leads to a file inside the same folder.
int openLinkInside(const QByteArray& folder, const QByteArray& name) {
    char folderReal[PATH_MAX];
    char fileReal[PATH_MAX];
    // realpath() fails for a missing folder or a broken link, and that gives -1.
    if (!::realpath(folder.constData(), folderReal) ||
        !::realpath((folder + '/' + name).constData(), fileReal))
        return -1;
    // The trailing slash stops the folder "/a/b" from matching "/a/bc/x".
    const QByteArray inside = QByteArray(folderReal) + '/';
    if (!QByteArray(fileReal).startsWith(inside))
        return -1;
    // O_NONBLOCK keeps a link to a FIFO from blocking the open. The type check in openTarget()
    // then refuses it.
    return ::open(fileReal, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

} // namespace

std::optional<QStringList> lessonFile(const QString& requestPath) {
    QString path = requestPath;
    // The query is cut before decoding, so an encoded "?" stays part of a name.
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
    // "/x/../a/./b.ts" gives [a, b.ts] and "/../a/b" gives nothing. Any count of parts other than
    // two is refused.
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
    // O_NOFOLLOW makes a linked folder fail, and the failure is reported as Unreadable unless the
    // error is ENOENT or ENOTDIR.
    const int dirFd =
        ::openat(rootFd, folderName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(rootFd);
    if (dirFd < 0)
        return t;
    int fd = ::openat(dirFd, fileName.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // errno is saved before close() can change it.
    int error = errno;
    ::close(dirFd);
    // ELOOP under O_NOFOLLOW means the file's last part is a link.
    if (fd < 0 && error == ELOOP) {
        fd = openLinkInside(rootPath + '/' + folderName, fileName);
        // Every failure to follow the link counts as a missing file.
        error = fd < 0 ? ENOENT : 0;
    }
    if (fd < 0) {
        if (error != ENOENT && error != ENOTDIR)
            t.kind = Target::Unreadable;
        return t;
    }
    struct stat st {};
    // fstat() checks the descriptor already opened, so the type tested is that of the very file
    // served.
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

} // namespace LessonPath
