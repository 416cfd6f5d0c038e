/*
 * Provides the fixed Arabic texts for account operations and maps failures onto them. forError
 * works from an error's description, and forServiceMessage from the error codes found in the
 * accounts service's messages. Text that matches nothing is passed on, either as it is or
 * shortened behind a prefix.
 */
#include "services/AuthTexts.h"

#include "platform/NetworkError.h"
#include "services/AuthError.h"

#include <QList>
#include <QStringList>

namespace AuthTexts {

QString offlineRefusal() {
    return QStringLiteral("تعذر الاتصال بالشبكة (أنت في وضع الأوفلاين غير متصل بالإنترنت).");
}
QString googleCancelled() {
    return QStringLiteral("تم إلغاء عملية تسجيل الدخول بواسطة جوجل.");
}
QString badAddress() {
    return QStringLiteral("مسار السيرفر غير صحيح");
}
QString notHttp() {
    return QStringLiteral("تعذر الاتصال بالسيرفر");
}
QString badAnswer() {
    return QStringLiteral("استجابة غير صحيحة من السيرفر");
}
QString signUpFailed() {
    return QStringLiteral("فشلت عملية إنشاء الحساب");
}
QString noAccountId() {
    return QStringLiteral("تعذر استلام معرف الحساب");
}
QString resetFailed() {
    return QStringLiteral("تعذر إرسال رسالة استعادة كلمة المرور. يرجى المحاولة مرة أخرى.");
}
QString unexpectedFailure() {
    return QStringLiteral("حدث خطأ غير متوقع. يرجى المحاولة مرة أخرى.");
}
QString invalidConfiguration() {
    return QStringLiteral("ملف إعدادات البرنامج غير صالح، لذلك تعذر الاتصال بالخدمة. يرجى إعادة "
                          "تثبيت البرنامج أو التواصل مع الدعم الفني.");
}
QString badGoogleAddress() {
    return QStringLiteral("رابط الفايربيس غير صحيح");
}
QString googleRefused() {
    return QStringLiteral("فشل تسجيل الدخول بـ Google في قاعدة الفايربيس");
}
QString unreadableAnswer() {
    return QStringLiteral("تعذر قراءة بيانات الاستجابة من السيرفر.");
}
QString noGoogleAccountId() {
    return QStringLiteral("تعذر استخراج معرف المستخدم من الفايربيس");
}

QString forError(const Error& error) {
    const QString description = error.description;
    // The match is case-sensitive and can be anywhere in the description, so any error mentioning
    // cancellation is shown as a cancelled Google sign-in, whichever flow raised it.
    if (description.contains(QLatin1String("canceled")) ||
        description.contains(QLatin1String("cancelled")))
        return googleCancelled();
    // An empty description would show nothing, so the generic retry text replaces it.
    return description.isEmpty() ? unexpectedFailure() : description;
}

QString forServiceMessage(const QString& message) {
    struct Rule {
        QStringList codes;
        QString text;
    };
    // The rules are built once, on the first call. They are tried in order, and the first code
    // found anywhere in the message wins.
    static const QList<Rule> rules = {
        {{QStringLiteral("EMAIL_EXISTS")},
         QStringLiteral("البريد الإلكتروني مستخدم بالفعل بحساب آخر.")},
        {{QStringLiteral("INVALID_EMAIL")}, QStringLiteral("البريد الإلكتروني المدخل غير صحيح.")},
        {{QStringLiteral("WEAK_PASSWORD")},
         QStringLiteral("كلمة المرور ضعيفة جداً. يجب أن تتكون من 6 أرقام/أحرف على الأقل.")},
        {{QStringLiteral("EMAIL_NOT_FOUND"), QStringLiteral("INVALID_PASSWORD"),
          QStringLiteral("INVALID_LOGIN_CREDENTIALS")},
         AuthError::invalidCredentials().description()},
        {{QStringLiteral("USER_DISABLED")}, QStringLiteral("تم تعطيل هذا الحساب من قبل الإدارة.")},
        {{QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER")},
         QStringLiteral(
             "تم حظر محاولات الدخول مؤقتاً لكثرة المحاولات الخاطئة. يرجى الانتظار قليلاً.")},
    };
    for (const Rule& rule : rules)
        for (const QString& code : rule.codes)
            if (message.contains(code))
                return rule.text;
    // Unrecognised messages keep their own shortened wording behind a generic failure prefix.
    return QStringLiteral("فشلت العملية: ") + NetworkError::shortened(message);
}

} // namespace AuthTexts
