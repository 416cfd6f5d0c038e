#pragma once

#include "platform/Error.h"

#include <QString>

// The Arabic texts of the account operations, and the mapping of failures to them.
namespace AuthTexts {

QString offlineRefusal();
QString googleCancelled();
QString badAddress();
QString notHttp();
QString badAnswer();
QString signUpFailed();
QString noAccountId();
QString resetFailed();
QString unexpectedFailure();
QString invalidConfiguration();
QString badGoogleAddress();
QString googleRefused();
QString unreadableAnswer();
QString noGoogleAccountId();

// The text shown to the student for any failure.
QString forError(const Error& error);
// The text of an error message of the accounts service ("EMAIL_EXISTS", ...).
QString forServiceMessage(const QString& message);

} // namespace AuthTexts
