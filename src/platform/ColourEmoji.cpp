#include "platform/ColourEmoji.h"

#include <QFont>
#include <QFontDatabase>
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
    for (const QString& name : families) {
        if (name.isEmpty() || name.compare(emoji, Qt::CaseInsensitive) == 0)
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
    preferFor({QStringLiteral("Cairo"), QGuiApplication::font().family(),
               QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()});
}

} // namespace ColourEmoji
