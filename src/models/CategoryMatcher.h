#pragma once

#include <QString>

// The one rule that decides whether the category stored on a course, PDF file or exam belongs
// to the category the student selected. Accepts full Arabic names, codes such as
// "scientific_1" or "علمي_1", and free text. Pure; any thread.
namespace CategoryMatcher {

bool matches(const QString& docCategory, const QString& selectedCategory);

} // namespace CategoryMatcher
