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

} // namespace AuthForm
