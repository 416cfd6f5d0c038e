#include "viewmodels/AuthScreen.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace AuthForm {

QString trimmed(const QString& text) {
    // QChar::isSpace covers the Unicode separators and the ASCII/NEL line breaks.
    return text.trimmed();
}

qsizetype characterCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

bool canonicallyEqual(const QString& a, const QString& b) {
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

bool hasVisibleCharacter(const QString& text) {
    // Format characters (direction marks, zero-width spaces and joiners, the byte-order mark)
    // and controls draw nothing: keyboards type some of them on their own.
    const QList<uint> codePoints = text.toUcs4();
    return std::any_of(codePoints.cbegin(), codePoints.cend(), [](uint c) {
        const QChar::Category category = QChar::category(char32_t(c));
        return !QChar::isSpace(char32_t(c)) && category != QChar::Other_Format &&
               category != QChar::Other_Control;
    });
}

QString nameProblem(const QString& name, NameLimit limit) {
    const QString given = trimmed(name);
    if (!hasVisibleCharacter(given))
        return QStringLiteral("يرجى إدخال الاسم بالكامل.");
    if (limit == NameLimit::Applies && characterCount(given) > kMaximumNameLength)
        return QStringLiteral("يجب ألا يزيد الاسم عن %1 حرفًا.").arg(kMaximumNameLength);
    return {};
}

} // namespace AuthForm
