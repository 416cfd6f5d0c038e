#include "BrokenDesktop.h"
#include "TestSupport.h"
#include "models/AppConstants.h"
#include "models/LibraryModels.h"
#include "viewmodels/BrowserNotice.h"
#include "platform/ClientConfig.h"
#include "platform/UrlOpener.h"
#include "services/AuthService.h"
#include "viewmodels/StudentFilesViewModel.h"
#include "viewmodels/StudentHomeViewModel.h"
#include "viewmodels/StudentProfileViewModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {

const QString kAdvice = QStringLiteral(". تأكد من وجود متصفح افتراضي على الجهاز ثم حاول مرة أخرى.");

// A home read that finds the settings with their own support number.
StudentHomeViewModel::SettingsRead settingsWithNumber(const QString& number) {
    return [number](QObject* context, auto done) {
        const AppSettingsModel settings({}, {}, {}, {}, number, {}, {});
        QMetaObject::invokeMethod(
            context,
            [done, settings] { done(Result<std::optional<AppSettingsModel>>::success(settings)); },
            Qt::QueuedConnection);
    };
}

} // namespace

// Every button that hands a page to the browser tells the student, through the one notice,
// when the browser could not take it.
class TestBrowserNotice : public QObject {
    Q_OBJECT

    TempHome m_home;
    std::unique_ptr<AuthService> m_auth;

    // Does what the button named `link` does.
    void press(const QString& link) {
        if (link == QLatin1String("pdf")) {
            StudentFilesViewModel vm(*m_auth);
            vm.openPdfInBrowser(
                PdfFileModel(QStringLiteral("pdf-1"), QStringLiteral("ملخص"), {},
                             QStringLiteral("https://drive.google.com/file/d/L1/view"), 1, true));
        } else if (link == QLatin1String("exam")) {
            StudentFilesViewModel vm(*m_auth);
            vm.openExamInBrowser(QuestionModel(QStringLiteral("exam-1"), QStringLiteral("اختبار"),
                                               {}, QStringLiteral("https://forms.example.org/v"), 1,
                                               true));
        } else if (link == QLatin1String("privacy")) {
            StudentProfileViewModel(*m_auth).openPrivacyPolicy();
        } else if (link == QLatin1String("refund")) {
            StudentProfileViewModel(*m_auth).openRefundPolicy();
        } else if (link == QLatin1String("support")) {
            BrowserNotice::openSupportChat();
        } else if (link == QLatin1String("support from a screen")) {
            // The sidebar, the course card's alert, the library's lock panel and the profile.
            BrowserNotice::shared().openWhatsApp(QString());
        } else if (link == QLatin1String("home support")) {
            StudentHomeViewModel vm(*m_auth, settingsWithNumber(QStringLiteral("962790000111")));
            QTRY_VERIFY(vm.hasSettings());
            vm.openWhatsAppSupport();
        } else {
            QFAIL(qPrintable(QStringLiteral("no button ") + link));
        }
    }

    static void links() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("purpose");
        QTest::addColumn<QUrl>("address");
        const QString chat = QStringLiteral("لفتح محادثة الدعم عبر واتساب");
        const QString host = QStringLiteral("https://") + ClientConfig::current().whatsAppHost;
        const QUrl support = AppConstants::whatsAppUrl().value_or(QUrl());
        QTest::newRow("PDF file") << "pdf"
                                  << "لمعاينة ملف PDF"
                                  << QUrl("https://drive.google.com/file/d/L1/preview");
        QTest::newRow("exam") << "exam"
                              << "لبدء الامتحان" << QUrl("https://forms.example.org/v");
        QTest::newRow("privacy policy")
            << "privacy"
            << "لعرض سياسة الخصوصية" << QUrl("https://www.quorvel.example/privacy");
        QTest::newRow("refund policy")
            << "refund"
            << "لعرض سياسة الاسترجاع" << QUrl("https://www.quorvel.example/refund");
        QTest::newRow("support chat") << "support" << chat << support;
        QTest::newRow("support chat of a screen") << "support from a screen" << chat << support;
        QTest::newRow("home's support chat")
            << "home support" << chat << QUrl(host + QStringLiteral("/962790000111"));
    }

private slots:
    // Nothing answers the reads that the view models start; nothing leaves the host.
    void initTestCase() {
        ClientConfig config = ClientConfig::builtIn();
        const QUrl nowhere(QStringLiteral("http://127.0.0.1:9"));
        config.authBaseUrl = config.secureTokenBaseUrl = config.firestoreBaseUrl = nowhere;
        config.googleAuthBaseUrl = config.googleTokenBaseUrl = nowhere;
        config.documentSharingHost = QStringLiteral("drive.google.com");
        config.platformWebsiteURL = QStringLiteral("https://www.quorvel.example");
        ClientConfig::setCurrent(config);
        m_auth = AuthService::createForTesting();
    }
    void init() {
        BrowserNotice::shared().clear();
        // Past the double-click time of the last case's hand-off: rows open the same links.
        QTest::qWait(BrowserNotice::repeatWindowMs() + 50);
    }
    void cleanup() {
        UrlOpener::setHandler({});
        BrowserNotice::shared().clear();
    }

    // The real opener run: it starts, finds no browser and exits 3.
    void aBrowserThatCannotBeOpenedIsTold_data() { links(); }
    void aBrowserThatCannotBeOpenedIsTold() {
        QFETCH(QString, link);
        QFETCH(QString, purpose);
        QFETCH(QUrl, address);
        BrokenDesktop desktop;
        QVERIFY(desktop.ready());
        BrowserNotice& notice = BrowserNotice::shared();
        QSignalSpy changed(&notice, &BrowserNotice::changed);
        press(link);
        QTRY_VERIFY_WITH_TIMEOUT(notice.shown(), 20000);
        QCOMPARE(notice.message(), QStringLiteral("تعذر فتح المتصفح ") + purpose + kAdvice);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(desktop.lastAddress(), address);
    }

    // A browser that took the link leaves the screen as it was.
    void aLinkTheBrowserTookShowsNothing_data() { links(); }
    void aLinkTheBrowserTookShowsNothing() {
        QFETCH(QString, link);
        QFETCH(QUrl, address);
        QList<QUrl> opened;
        UrlOpener::setHandler([&](const QUrl& url) {
            opened << url;
            return true;
        });
        press(link);
        QCOMPARE(opened, QList<QUrl>{address});
        // The opener's answer is delivered through the event loop.
        QCoreApplication::sendPostedEvents();
        QVERIFY(!BrowserNotice::shared().shown());
        QVERIFY(BrowserNotice::shared().message().isEmpty());
    }

    // The second click of a double-click hands nothing on again; a click after the
    // double-click time opens the link anew, and another link opens at once.
    void aDoubleClickOpensALinkOnce_data() { links(); }
    void aDoubleClickOpensALinkOnce() {
        QFETCH(QString, link);
        QFETCH(QUrl, address);
        QList<QUrl> opened;
        UrlOpener::setHandler([&](const QUrl& url) {
            opened << url;
            return true;
        });
        press(link);
        press(link);
        QCOMPARE(opened, QList<QUrl>{address});
        const QString other = link == QLatin1String("exam") ? QStringLiteral("privacy")
                                                             : QStringLiteral("exam");
        press(other);
        QCOMPARE(opened.size(), 2);
        QTest::qWait(BrowserNotice::repeatWindowMs() + 50);
        press(link);
        QCOMPARE(opened.size(), 3);
        QCOMPARE(opened.last(), address);
    }

    // The message stays for its time; a later failure replaces it and starts its time anew,
    // so it stays past the first one's end; then it goes by itself.
    void theMessageStaysForItsTimeAndASecondFailureRestartsIt() {
        BrowserNotice& notice = BrowserNotice::shared();
        QVERIFY(BrowserNotice::kShownMs >= 3000); // long enough to be read
        const int part = BrowserNotice::kShownMs * 3 / 5;
        notice.reportFailure(QStringLiteral("لبدء الامتحان"));
        QVERIFY(notice.shown());
        QTest::qWait(part);
        QVERIFY2(notice.shown(), "gone before its time");
        QCOMPARE(notice.message(), QStringLiteral("تعذر فتح المتصفح لبدء الامتحان") + kAdvice);

        QElapsedTimer sinceSecond;
        sinceSecond.start();
        notice.reportFailure(QStringLiteral("لعرض سياسة الخصوصية"));
        QCOMPARE(notice.message(),
                 QStringLiteral("تعذر فتح المتصفح لعرض سياسة الخصوصية") + kAdvice);
        // Past the first message's end: the second one's own time still runs.
        QTest::qWait(part);
        QVERIFY2(notice.shown(), "the second failure did not start its time anew");
        QTRY_VERIFY_WITH_TIMEOUT(!notice.shown(), BrowserNotice::kShownMs + 5000);
        // A coarse timer may fire up to 5 % early.
        QVERIFY2(sinceSecond.elapsed() >= BrowserNotice::kShownMs * 95 / 100 - 20,
                 qPrintable(QString::number(sinceSecond.elapsed())));
        QVERIFY(notice.message().isEmpty());
    }

    // A browser that xdg-open keeps in the foreground, closed 10 s later with an error: the
    // link was opened, and nothing is told.
    void aBrowserClosedLaterWithAnErrorTellsNothing() {
        BrokenDesktop desktop("sleep 10\nexit 1");
        QVERIFY(desktop.ready());
        BrowserNotice& notice = BrowserNotice::shared();
        QSignalSpy changed(&notice, &BrowserNotice::changed);
        press(QStringLiteral("privacy"));
        QTRY_COMPARE_WITH_TIMEOUT(desktop.lastAddress(),
                                  QUrl(QStringLiteral("https://www.quorvel.example/privacy")),
                                  10000);
        QTest::qWait(12000); // past the opener's end
        QCoreApplication::processEvents();
        QCOMPARE(changed.count(), 0);
        QVERIFY(!notice.shown());
    }
};

QTEST_MAIN(TestBrowserNotice)
#include "tst_browsernotice.moc"
