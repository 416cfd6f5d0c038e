/*
 * Builds and stores the per-user desktop entry through which the browser hands a sign-in redirect
 * URL to the program. schemeHandlerEntry checks the scheme, passes the program path through
 * execArgument for the Exec line and fills in the entry text. writeIfChanged then saves that text
 * at schemeHandlerPath only when the bytes differ, so a caller can tell a new entry from an
 * unchanged one.
 */
#include "app/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace DesktopEntry {

QString execArgument(const QString& argument) {
    if (argument.isEmpty())
        return {};
    // Any of these forces double quotes around the whole argument; for example /opt/my app becomes
    // "/opt/my app".
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = false;
    for (const QChar c : argument) {
        if (c.category() == QChar::Other_Control)
            return {};
        if (reserved.contains(c))
            needsQuotes = true;
    }
    QString quoted;
    if (needsQuotes) {
        quoted = QStringLiteral("\"");
        for (const QChar c : argument) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                c == QLatin1Char('\\'))
                quoted += QLatin1Char('\\');
            quoted += c;
        }
        quoted += QLatin1Char('"');
    } else {
        quoted = argument;
    }
    // The string escape applies before the quoting rule, so every backslash is doubled again;
    // "%" introduces field codes and is written "%%".
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    // Worked through: a\b is quoted to "a\\b", then doubled to "a\\\\b"; 50% needs no quotes and
    // becomes 50%%.
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return quoted;
}

QString schemeHandlerEntry(const QString& program, const QString& scheme) {
    // Only a lowercase first letter passes, so an uppercase scheme is rejected rather than folded;
    // registerUrlScheme lowercases it before calling.
    if (scheme.isEmpty() || !(scheme.at(0) >= QLatin1Char('a') && scheme.at(0) <= QLatin1Char('z')))
        return {};
    for (const QChar c : scheme) {
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                        (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') ||
                        c == QLatin1Char('-') || c == QLatin1Char('.');
        if (!ok)
            return {};
    }
    const QString exec = execArgument(program);
    if (exec.isEmpty())
        return {};
    // %u is the field code through which the desktop passes the single URL as an argument.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Quorvel\n"
                          "Exec=%1 %u\n"
                          "Terminal=false\n"
                          "NoDisplay=true\n"
                          "MimeType=x-scheme-handler/%2;\n")
        .arg(exec, scheme);
}

QString schemeHandlerFileName() {
    return QStringLiteral("quorvel-oauth.desktop");
}

QString schemeHandlerPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/applications/") + schemeHandlerFileName();
}

WriteOutcome writeIfChanged(const QString& path, const QByteArray& content) {
    QFile existing(path);
    // A missing or unreadable file, or one holding other bytes, falls through to the write.
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == content)
        return WriteOutcome::unchanged;
    existing.close();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return WriteOutcome::failed;
    // QSaveFile writes aside and replaces the target only on commit, so a short write or a failed
    // commit leaves the old file in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        return WriteOutcome::failed;
    return WriteOutcome::written;
}

} // namespace DesktopEntry
