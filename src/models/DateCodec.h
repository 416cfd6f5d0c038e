#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// The one date form of the JSON the program keeps on disk: ISO 8601 in UTC with whole seconds
// and the designator "Z" (2025-03-01T09:30:00Z). Reading is strict: fractions, offsets and
// other forms are refused.
namespace DateCodec {

QString toIso8601(const QDateTime& dateTime);
std::optional<QDateTime> fromIso8601(const QString& text);

} // namespace DateCodec
