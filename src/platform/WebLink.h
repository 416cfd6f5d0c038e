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

} // namespace WebLink
