#include "services/AuthError.h"
#include "services/AuthService.h"
#include "platform/NetworkError.h"

#include <QTest>

Q_DECLARE_METATYPE(AuthError::Kind)

namespace {
const QString kInvalid =
    QStringLiteral("بيانات الدخول غير صحيحة. يرجى التثبت من البريد الإلكتروني وكلمة المرور.");
const QString kCancelled = QStringLiteral("تم إلغاء عملية تسجيل الدخول بواسطة جوجل.");
} // namespace

class TestAuthError : public QObject {
    Q_OBJECT
private slots:
    void descriptions_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<AuthError::Kind>("kind");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("description");
        QTest::newRow("google") << 0 << AuthError::Kind::googleSignInFailed
                                << QStringLiteral("رابط توثيق جوجل غير صحيح")
                                << QStringLiteral(
                                       "فشل تسجيل الدخول بواسطة جوجل: رابط توثيق جوجل غير صحيح");
        QTest::newRow("custom") << 1 << AuthError::Kind::custom << QStringLiteral("نص ما")
                                << QStringLiteral("نص ما");
        QTest::newRow("custom empty") << 1 << AuthError::Kind::custom << QString() << QString();
        QTest::newRow("no record")
            << 2 << AuthError::Kind::userNotFoundInFirestore << QString()
            << QStringLiteral("تعذر العثور على بيانات الحساب في قاعدة البيانات.");
        QTest::newRow("credentials")
            << 3 << AuthError::Kind::invalidCredentials << QString() << kInvalid;
    }
    void descriptions() {
        QFETCH(int, which);
        QFETCH(AuthError::Kind, kind);
        QFETCH(QString, detail);
        QFETCH(QString, description);
        const AuthError error = which == 0   ? AuthError::googleSignInFailed(detail)
                                : which == 1 ? AuthError::custom(detail)
                                : which == 2 ? AuthError::userNotFoundInFirestore()
                                             : AuthError::invalidCredentials();
        QCOMPARE(error.kind(), kind);
        QCOMPARE(error.detail(), detail);
        QCOMPARE(error.description(), description);

        const Error asError = error.toError();
        QCOMPARE(asError.domain, QStringLiteral("auth"));
        QCOMPARE(asError.code, static_cast<int>(kind));
        QCOMPARE(asError.description, description);
        const auto back = AuthError::fromError(asError);
        QVERIFY(back.has_value());
        QCOMPARE(back->kind(), kind);
        QCOMPARE(back->detail(), detail);
        QCOMPARE(back->description(), description);
    }

    void fromErrorRefusesOtherErrors() {
        QVERIFY(!AuthError::fromError(NetworkError::timedOut()).has_value());
        Error unknownCode;
        unknownCode.domain = QStringLiteral("auth");
        unknownCode.code = 42;
        QVERIFY(!AuthError::fromError(unknownCode).has_value());
    }

    void fromErrorOfHandBuiltErrors_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("detail");
        QTest::newRow("google with prefix")
            << 0 << QStringLiteral("فشل تسجيل الدخول بواسطة جوجل: تفصيل")
            << QStringLiteral("تفصيل");
        QTest::newRow("google without prefix") << 0 << QStringLiteral("نص") << QStringLiteral("نص");
        QTest::newRow("custom") << 1 << QStringLiteral("نص الخطأ") << QStringLiteral("نص الخطأ");
    }
    void fromErrorOfHandBuiltErrors() {
        QFETCH(int, code);
        QFETCH(QString, description);
        QFETCH(QString, detail);
        Error error;
        error.domain = QStringLiteral("auth");
        error.code = code;
        error.description = description;
        const auto auth = AuthError::fromError(error);
        QVERIFY(auth.has_value());
        QCOMPARE(static_cast<int>(auth->kind()), code);
        QCOMPARE(auth->detail(), detail);
    }

    void restErrorMessages_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("text");
        QTest::newRow("exists") << "EMAIL_EXISTS"
                                << QStringLiteral("البريد الإلكتروني مستخدم بالفعل بحساب آخر.");
        QTest::newRow("invalid email")
            << "INVALID_EMAIL" << QStringLiteral("البريد الإلكتروني المدخل غير صحيح.");
        QTest::newRow("weak with words")
            << "WEAK_PASSWORD : Password should be at least 6 characters"
            << QStringLiteral("كلمة المرور ضعيفة جداً. يجب أن تتكون من 6 أرقام/أحرف على الأقل.");
        QTest::newRow("not found") << "EMAIL_NOT_FOUND" << kInvalid;
        QTest::newRow("wrong password") << "INVALID_PASSWORD" << kInvalid;
        QTest::newRow("login credentials") << "INVALID_LOGIN_CREDENTIALS" << kInvalid;
        QTest::newRow("disabled") << "USER_DISABLED"
                                  << QStringLiteral("تم تعطيل هذا الحساب من قبل الإدارة.");
        QTest::newRow("too many") << "TOO_MANY_ATTEMPTS_TRY_LATER : Access disabled"
                                  << QStringLiteral("تم حظر محاولات الدخول مؤقتاً لكثرة "
                                                    "المحاولات الخاطئة. يرجى الانتظار قليلاً.");
        // The first code of the table wins, wherever it stands in the message.
        QTest::newRow("two codes") << "INVALID_EMAIL and EMAIL_EXISTS"
                                   << QStringLiteral("البريد الإلكتروني مستخدم بالفعل بحساب آخر.");
        QTest::newRow("weak before disabled")
            << "USER_DISABLED WEAK_PASSWORD"
            << QStringLiteral("كلمة المرور ضعيفة جداً. يجب أن تتكون من 6 أرقام/أحرف على الأقل.");
        QTest::newRow("unknown") << "OPERATION_NOT_ALLOWED : Password sign-in is disabled"
                                 << QStringLiteral("فشلت العملية: OPERATION_NOT_ALLOWED : "
                                                   "Password sign-in is disabled");
        QTest::newRow("case matters")
            << "email_exists" << QStringLiteral("فشلت العملية: email_exists");
        QTest::newRow("empty") << "" << QStringLiteral("فشلت العملية: ");
    }
    void restErrorMessages() {
        QFETCH(QString, message);
        QFETCH(QString, text);
        QCOMPARE(AuthService::parseRestErrorMessage(message), text);
    }

    void translate_data() {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("text");
        const Error google =
            AuthError::googleSignInFailed(QStringLiteral("فشل استخراج توكن توثيق جوجل")).toError();
        QTest::newRow("google prefix")
            << google.domain << google.code << google.description
            << QStringLiteral("فشل تسجيل الدخول بواسطة جوجل: فشل استخراج توكن توثيق جوجل");
        const Error timeout = NetworkError::timedOut();
        // A time-out (Qt aborts such a transfer) keeps its own text.
        QTest::newRow("time-out") << timeout.domain << timeout.code << timeout.description
                                  << timeout.description;
        QTest::newRow("database") << "database" << 500 << QStringLiteral("خطأ في قاعدة البيانات")
                                  << QStringLiteral("خطأ في قاعدة البيانات");
        QTest::newRow("cancelled")
            << "other" << 1 << "The operation was cancelled by the user" << kCancelled;
        QTest::newRow("canceled") << "other" << 1 << "request canceled" << kCancelled;
        QTest::newRow("Canceled capital") << "other" << 1 << "Canceled"
                                          << "Canceled";
        QTest::newRow("empty") << "other" << 1 << ""
                               << QStringLiteral("حدث خطأ غير متوقع. يرجى المحاولة مرة أخرى.");
    }
    void translate() {
        QFETCH(QString, domain);
        QFETCH(int, code);
        QFETCH(QString, description);
        QFETCH(QString, text);
        Error error;
        error.domain = domain;
        error.code = code;
        error.description = description;
        QCOMPARE(AuthService::translateError(error), text);
    }
};

QTEST_GUILESS_MAIN(TestAuthError)
#include "tst_autherror.moc"
