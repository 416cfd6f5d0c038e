#include "viewmodels/AuthScreen.h"

#include <QTextBoundaryFinder>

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

QString nameProblem(const QString& name) {
    const QString given = trimmed(name);
    if (given.isEmpty())
        return QStringLiteral("يرجى إدخال الاسم بالكامل.");
    if (characterCount(given) > kMaximumNameLength)
        return QStringLiteral("يجب ألا يزيد الاسم عن %1 حرفًا.").arg(kMaximumNameLength);
    return {};
}

} // namespace AuthForm
