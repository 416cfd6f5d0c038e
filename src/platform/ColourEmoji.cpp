#include "platform/ColourEmoji.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>

namespace ColourEmoji {

QString family() {
    // The faces that draw emoji in colour on the systems the program ships for.
    static const QStringList known{QStringLiteral("Noto Color Emoji"),
                                   QStringLiteral("Twemoji"),
                                   QStringLiteral("JoyPixels")};
    const QStringList installed = QFontDatabase::families();
    for (const QString& name : known)
        for (const QString& present : installed)
            if (present.compare(name, Qt::CaseInsensitive) == 0)
                return present;
    return {};
}

void preferFor(const QStringList& families) {
    const QString emoji = family();
    if (emoji.isEmpty())
        return;
    const QStringList installed = QFontDatabase::families();
    for (const QString& name : families) {
        // Only a family that is there: for a name that no face answers to (an alias such as
        // "Sans Serif") the substitute would become the text's own face, digits and all.
        if (name.isEmpty() || name.compare(emoji, Qt::CaseInsensitive) == 0 ||
            !installed.contains(name, Qt::CaseInsensitive))
            continue;
        QStringList substitutes = QFont::substitutes(name);
        if (!substitutes.isEmpty() && substitutes.first() == emoji)
            continue;
        substitutes.removeAll(emoji);
        substitutes.prepend(emoji);
        QFont::removeSubstitutions(name);
        QFont::insertSubstitutions(name, substitutes);
    }
}

void install() {
    // The families the fonts resolve to, not the names they ask for.
    preferFor({QStringLiteral("Cairo"), QFontInfo(QGuiApplication::font()).family(),
               QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family()});
}

} // namespace ColourEmoji
