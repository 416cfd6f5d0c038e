#pragma once

#include <QString>
#include <functional>

// One log line per event on standard output: "<emoji> [<Type>] <message>", UTF-8, flushed.
// Line breaks inside a line are written escaped ("\n", "\r", "\u2028"), so a call is a line.
// Never pass a key, token, code, password or an authentication address's query here.
namespace Log {

void line(const QString& emoji, const QString& type, const QString& message);

// Writes a line as given, breaks escaped (for the few lines that carry no type name).
void raw(const QString& text);

// Tests capture lines with a sink; the sink receives the whole line without the newline.
// Passing an empty function restores standard output.
using Sink = std::function<void(const QString&)>;
void setSink(Sink sink);

} // namespace Log
