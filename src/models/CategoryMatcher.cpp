/*
 * Decides whether a stored category matches the selected one. Both texts are made canonical and
 * compared whole, then checked against four stream-and-term rules. A selection counts for a rule
 * when it names that rule's stream and its term. The stored text then matches when it carries one
 * of the rule's codes or names the same stream and term. Empty text on either side never matches.
 */
#include "models/CategoryMatcher.h"

#include <QStringList>

namespace {

// Canonically equivalent texts compare and search alike once both are in NFC.
QString canonical(const QString& text) {
    // Normalised again after toLower, whose case mapping need not keep NFC.
    return text.normalized(QString::NormalizationForm_C)
        .trimmed()
        .toLower()
        .normalized(QString::NormalizationForm_C);
}

bool containsAny(const QString& text, const QStringList& needles) {
    for (const QString& n : needles)
        if (text.contains(n))
            return true;
    return false;
}

// One category: the words naming its stream, the marks naming its term, and the codes that name
// both at once.
struct StreamTerm {
    QStringList streamWords;
    QStringList termMarks;
    QStringList codes;
};

const QList<StreamTerm>& rules() {
    static const QStringList scientific{QStringLiteral("علمي")};
    static const QStringList literary{QStringLiteral("ادبي"), QStringLiteral("أدبي")};
    static const QStringList first{QStringLiteral("اول"), QStringLiteral("أول"),
                                   QStringLiteral("1")};
    static const QStringList second{QStringLiteral("ثاني"), QStringLiteral("ثان"),
                                    QStringLiteral("2")};
    static const QList<StreamTerm> list{
        {scientific,
         first,
         {QStringLiteral("scientific_1"), QStringLiteral("scientific1"), QStringLiteral("علمي_1")}},
        {scientific,
         second,
         {QStringLiteral("scientific_2"), QStringLiteral("scientific2"), QStringLiteral("علمي_2")}},
        {literary,
         first,
         {QStringLiteral("literary_1"), QStringLiteral("literary1"), QStringLiteral("ادبي_1")}},
        {literary,
         second,
         {QStringLiteral("literary_2"), QStringLiteral("literary2"), QStringLiteral("ادبي_2")}},
    };
    return list;
}

} // namespace

namespace CategoryMatcher {

bool matches(const QString& docCategory, const QString& selectedCategory) {
    const QString doc = canonical(docCategory);
    const QString selected = canonical(selectedCategory);
    if (doc.isEmpty() || selected.isEmpty())
        return false;
    if (doc == selected)
        return true;
    // Example: selected "علمي 2" fits only the scientific second-term rule, so a course stored as
    // "scientific_2" matches. One stored as "scientific_1" holds none of that rule's codes or
    // stream words, so it does not match.
    for (const StreamTerm& rule : rules()) {
        const bool selectedFits =
            containsAny(selected, rule.streamWords) && containsAny(selected, rule.termMarks);
        if (!selectedFits)
            continue;
        const bool docFits = containsAny(doc, rule.codes) || (containsAny(doc, rule.streamWords) &&
                                                              containsAny(doc, rule.termMarks));
        if (docFits)
            return true;
    }
    return false;
}

} // namespace CategoryMatcher
