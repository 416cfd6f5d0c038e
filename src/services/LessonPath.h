#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Which file of the downloads folder a request path names, and opening it. Only
// "/<lesson folder>/<file>" is served: the folder a real folder of the root (not a link), the
// file inside it once its links are followed.
namespace LessonPath {

struct Target {
    enum Kind { NotFound, Unreadable, File } kind = NotFound;
    int fd = -1; // open for reading when kind is File; the caller closes it
    qint64 size = 0;
    QString fileName; // the name asked for
};

// The "<lesson folder>/<file>" a request path names, or nothing for any other form. The query
// is cut and the path percent-decoded once (kept as it is when that fails); "." and ".." parts
// are resolved, and a path that climbs out of the root, or holds encoded separators, NUL or a
// second layer of encoding, names nothing.
std::optional<QStringList> lessonFile(const QString& requestPath);

// Opens the file requestPath names below root. Opening walks down from the root's descriptor,
// so nothing can swap a path part between the checks and the opening. NotFound for a path of
// another form, a missing file and a link that leads out of its folder; Unreadable for what
// exists but cannot be served (a folder, for instance).
Target openTarget(const QString& root, const QString& requestPath);

} // namespace LessonPath
