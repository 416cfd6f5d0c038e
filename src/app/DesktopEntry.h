#pragma once

#include <QByteArray>
#include <QString>

// The per-user desktop entry that lets the browser hand the sign-in redirect to the program.
namespace DesktopEntry {

// One argument of an Exec line: quoted when it holds a reserved character, then escaped as a
// desktop-entry string ("%" doubled). Empty when it holds a line break or another control
// character, which no entry line can carry.
QString execArgument(const QString& argument);

// The handler entry of x-scheme-handler/<scheme> running `program` with the URL. Empty when
// the program cannot be written safely or the scheme is not a plain URL scheme.
QString schemeHandlerEntry(const QString& program, const QString& scheme);

// $XDG_DATA_HOME/applications/quorvel-oauth.desktop (or ~/.local/share/applications/...).
QString schemeHandlerPath();
QString schemeHandlerFileName(); // "quorvel-oauth.desktop"

enum class WriteOutcome { written, unchanged, failed };
// Replaces the file atomically unless it already holds exactly `content`.
WriteOutcome writeIfChanged(const QString& path, const QByteArray& content);

} // namespace DesktopEntry
