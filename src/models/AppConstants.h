#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// Fixed knowledge shared by the screens: the academic categories and the support chat.
namespace AppConstants {

// The four categories in the order of every picker; the first is the default.
const QStringList& academicCategories();

// The category of every category: an account made by registration gets it, and a list read
// for it is not filtered.
const QString& allCategory();

// The name given to an account whose name cannot be read (a Google account without one).
const QString& newUserName();

// The support chat number: digits, country code first. Starts as the configured number; the
// settings read replaces it (off the main thread), so reads and writes are guarded.
QString supportWhatsAppNumber();
void setSupportWhatsAppNumber(const QString& number);

// The chat address for the given number (or the support number when none or an empty one is
// given): "+" and U+0020 blanks removed. Absent when no valid address results. The screens
// open it through BrowserNotice, the one way a link is opened, which tells the student when no
// browser took it.
std::optional<QUrl> whatsAppUrl(const std::optional<QString>& customNumber = std::nullopt);

} // namespace AppConstants
