#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// Addresses from the platform's data that the program hands to the browser. Only web pages
// are opened: anything else (another scheme, no host, an empty or malformed text) is refused,
// so a stored link can never start a local program or open a local file.
namespace WebLink {

// The address when the text, taken exactly as it is, is a valid http or https URL with a host.
std::optional<QUrl> parse(const QString& text);

// Opens the address through BrowserNotice, which tells the student when the browser could not
// take it (`purpose` as there); false (and nothing opened) when parse() refuses it.
bool open(const QString& text, const QString& purpose);

} // namespace WebLink
