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
// What is wrong with `name` as a student's full name (taken trimmed), or an empty text when
// nothing is: registration and the profile ask for the same.
QString nameProblem(const QString& name);

} // namespace AuthForm
