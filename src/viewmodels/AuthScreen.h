#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// Which signed-out screen the root view shows. QML sees AuthScreen.Login, AuthScreen.Register
// and AuthScreen.ForgotPassword (QML enumerators start with a capital letter).
namespace AuthScreen {
Q_NAMESPACE
QML_ELEMENT

enum Value { Login, Register, ForgotPassword };
Q_ENUM_NS(Value)

} // namespace AuthScreen

// Text rules shared by the sign-in, registration and reset forms.
namespace AuthForm {

// Removes Unicode white space and line breaks at both ends; inner ones stay.
QString trimmed(const QString& text);
// Characters as the student sees them (extended grapheme clusters).
qsizetype characterCount(const QString& text);
// Equal under canonical equivalence (composed and decomposed forms of the same text).
bool canonicallyEqual(const QString& a, const QString& b);

// The longest full name a student may give, in characters as seen: one that fits the places
// the name is shown in (two lines at most) and still reads as a name.
inline constexpr qsizetype kMaximumNameLength = 60;
// Whether `text` holds a character that is drawn: white space, format characters (such as
// U+200F, U+061C, U+200B, U+FEFF) and controls alone show nothing.
bool hasVisibleCharacter(const QString& text);
// What is wrong with `name` as a student's full name (taken trimmed), or an empty text when
// nothing is: registration and the profile ask for the same. A name that shows nothing is
// missing. The length limit may be waived for a name kept as it was stored (one that came
// from Google, or was stored before the limit), so that it blocks no other change.
enum class NameLimit { Applies, Waived };
QString nameProblem(const QString& name, NameLimit limit = NameLimit::Applies);

} // namespace AuthForm
