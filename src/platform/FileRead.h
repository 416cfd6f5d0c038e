#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Reading a file the program keeps (configuration, saved session, cache entries) that something
// else may have replaced: only a regular file is read, and only up to a limit, so a FIFO, a
// device or a link to one never blocks or floods the program.
namespace FileRead {

// The whole content, or absent with `error` set (a short English description for the log).
std::optional<QByteArray> regularFile(const QString& path, qint64 maxBytes, QString* error);

} // namespace FileRead
