#pragma once

#include <QString>
#include <QStringList>

// The screens' emoji (💬 📄 💰 ✨ 🔐 💾 …) are drawn from the colour emoji face. Left to the
// system's fallback order, a text font without them borrows some from a symbol face that has
// them as monochrome outlines; naming the colour face as the first substitute of the program's
// families makes it the first fallback for every glyph they lack.
namespace ColourEmoji {

// The installed colour emoji family, or an empty text when there is none.
QString family();

// Puts the colour emoji family first among the substitutes of each of `families` (each once)
// that is installed. Does nothing when no colour emoji family is installed.
void preferFor(const QStringList& families);

// For the program: the Cairo family, the application's font and the system's general font.
void install();

} // namespace ColourEmoji
