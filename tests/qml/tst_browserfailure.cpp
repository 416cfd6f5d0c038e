#include "BrokenDesktop.h"
#include "QmlTestSupport.h"
#include "StandinClient.h"
#include "StandinServer.h"
#include "TestSupport.h"
#include "models/AppConstants.h"
#include "viewmodels/BrowserNotice.h"
#include "platform/ClientConfig.h"
#include "services/AuthService.h"
#include "services/FirebaseService.h"

#include <QJsonArray>
#include <QQuickItem>
#include <QQuickView>
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <memory>

namespace {

const QUrl kShellUrl(QStringLiteral("qrc:/qt/qml/Quorvel/qml/Shell/MainShellView.qml"));
const QString kScience1 = QStringLiteral("توجيهي علمي فصل اول");
const QString kUid = QStringLiteral("uid-rana");

QJsonObject record(const QString& title, const QString& key, const QString& link) {
    return QJsonObject{{"title", title}, {"categoryId", kScience1}, {key, link}, {"order", 1}};
}

// Visible on screen: the item and every ancestor.
bool shown(QQuickItem* target) {
    for (QQuickItem* i = target; i; i = i->parentItem())
        if (!i->isVisible())
            return false;
    return target != nullptr;
}

} // namespace

// The signed-in shell on a desktop whose opener finds no browser: every button that hands a
// page to the browser ends with the shell telling the student so, over the section.
class TestBrowserFailure : public QObject {
    Q_OBJECT

    TempHome m_home; // before the sign-in service first reads its saved session
    StandinServer m_server;
    std::unique_ptr<BrokenDesktop> m_desktop;
    std::unique_ptr<QmlWarningsFail> m_warnings;
    std::unique_ptr<QQuickView> m_view;

    QQuickItem* find(const QString& name) const { return findItem(m_view->contentItem(), name); }
    QQuickItem* item(const QString& name) const {
        return requireItem(m_view->contentItem(), name);
    }
    void click(QQuickItem* target) {
        QVERIFY(target);
        clickCentre(m_view.get(), target);
    }
    // Scrolls the section so that the centre of `target` stands at `sceneY` in the window, as
    // near as the page's ends allow.
    static void scrollTo(QQuickItem* target, qreal sceneY) {
        for (QQuickItem* i = target->parentItem(); i; i = i->parentItem()) {
            if (!i->inherits("QQuickFlickable"))
                continue;
            auto* content = qvariant_cast<QQuickItem*>(i->property("contentItem"));
            const qreal y = target->mapToItem(content, QPointF(0, target->height() / 2)).y();
            const qreal top = sceneY - i->mapToScene(QPointF(0, 0)).y();
            const qreal end = i->property("contentHeight").toReal() - i->height();
            i->setProperty("contentY", qBound<qreal>(0, y - top, qMax<qreal>(0, end)));
            return;
        }
    }
    // Scrolls the section so that `target` stands in the middle of its scroll area.
    static void bringIntoView(QQuickItem* target) {
        for (QQuickItem* i = target->parentItem(); i; i = i->parentItem()) {
            if (!i->inherits("QQuickFlickable"))
                continue;
            auto* content = qvariant_cast<QQuickItem*>(i->property("contentItem"));
            const qreal y = target->mapToItem(content, QPointF(0, target->height() / 2)).y();
            const qreal end = i->property("contentHeight").toReal() - i->height();
            i->setProperty("contentY", qBound<qreal>(0, y - i->height() / 2, qMax<qreal>(0, end)));
            return;
        }
    }

private slots:
    void initTestCase() {
        QVERIFY(m_server.listen());
        // Enough files for the library's list to scroll at the smallest window.
        QJsonObject pdfs{{"pdf-1", record("ملخص النهايات", "driveUrl",
                                          "https://drive.google.com/file/d/L1/view?usp=sharing")}};
        for (int i = 2; i <= 9; ++i)
            pdfs.insert(QStringLiteral("pdf-%1").arg(i),
                        record(QStringLiteral("ملف %1").arg(i), QStringLiteral("driveUrl"),
                               QStringLiteral("https://drive.google.com/file/d/L%1/view").arg(i)));
        const QJsonObject collections{
            {"pdf_files", pdfs},
            {"questions", QJsonObject{{"exam-1", record("اختبار النهايات", "formUrl",
                                                        "https://forms.example.org/limits")}}},
            {"users",
             QJsonObject{{kUid, QJsonObject{{"uid", kUid},
                                            {"name", "رنا حداد"},
                                            {"email", "rana@example.org"},
                                            {"phone", "0790000003"},
                                            {"role", "student"},
                                            {"category", kScience1},
                                            {"isSubscribed", true},
                                            {"subscribedCategories", QJsonArray{kScience1}}}}}}};
        QString error;
        QVERIFY2(m_server.loadSeed(QJsonObject{{"apiKey", "browser-key"},
                                               {"projectId", "quorvel-browser"},
                                               {"collections", collections}},
                                   &error),
                 qPrintable(error));
        ClientConfig config = standinClientConfig(m_server, QStringLiteral("browser-key"),
                                                  QStringLiteral("quorvel-browser"));
        config.documentSharingHost = QStringLiteral("drive.google.com");
        config.platformWebsiteURL = QStringLiteral("https://www.quorvel.example");
        ClientConfig::setCurrent(config);
        FirebaseService::configureIfNeeded();
        m_desktop = std::make_unique<BrokenDesktop>();
        QVERIFY(m_desktop->ready());
    }
    void init() {
        m_warnings = std::make_unique<QmlWarningsFail>();
        AuthService::shared().setCurrentUser(UserModel(
            kUid, QStringLiteral("رنا حداد"), QStringLiteral("rana@example.org"),
            QStringLiteral("0790000003"), QStringLiteral("student"), kScience1, true, {kScience1}));
        BrowserNotice::shared().clear();
        m_desktop->forget();
    }
    void cleanup() {
        m_view.reset();
        BrowserNotice::shared().clear();
        m_warnings.reset();
    }
    void cleanupTestCase() { m_desktop.reset(); }

    void theShellTellsWhatCouldNotBeOpened_data() {
        QTest::addColumn<int>("section");  // the sidebar row that shows it
        QTest::addColumn<QString>("tab");  // a tab of the section to pick first, if any
        QTest::addColumn<QString>("card"); // the card that holds the button, if any
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("purpose");
        QTest::addColumn<QUrl>("address");
        const QUrl chat = AppConstants::whatsAppUrl().value_or(QUrl());
        QTest::newRow("PDF file") << 2 << ""
                                  << "pdfCard_pdf-1"
                                  << "cardButton"
                                  << "لمعاينة ملف PDF"
                                  << QUrl("https://drive.google.com/file/d/L1/preview?usp=sharing");
        QTest::newRow("exam") << 2 << "tabButton1"
                              << "examCard_exam-1"
                              << "cardButton"
                              << "لبدء الامتحان" << QUrl("https://forms.example.org/limits");
        QTest::newRow("privacy policy")
            << 3 << ""
            << ""
            << "privacyButton"
            << "لعرض سياسة الخصوصية" << QUrl("https://www.quorvel.example/privacy");
        QTest::newRow("refund policy")
            << 3 << ""
            << ""
            << "refundButton"
            << "لعرض سياسة الاسترجاع" << QUrl("https://www.quorvel.example/refund");
        QTest::newRow("profile's support chat") << 3 << ""
                                                << ""
                                                << "profileSupportButton"
                                                << "لفتح محادثة الدعم عبر واتساب" << chat;
        QTest::newRow("sidebar's support chat") << 0 << ""
                                                << ""
                                                << "supportButton"
                                                << "لفتح محادثة الدعم عبر واتساب" << chat;
    }
    void theShellTellsWhatCouldNotBeOpened() {
        QFETCH(int, section);
        QFETCH(QString, tab);
        QFETCH(QString, card);
        QFETCH(QString, button);
        QFETCH(QString, purpose);
        QFETCH(QUrl, address);
        QVERIFY2(loadModuleView(m_view, kShellUrl, QSize(1000, 650), {}, "playerSurfaceKeeper")
                     .isEmpty(),
                 "the shell did not load");
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        click(item(QStringLiteral("sidebarRow%1").arg(section)));
        if (!tab.isEmpty()) {
            QTRY_VERIFY(shown(find(QStringLiteral("tabSelectionBar"))));
            click(item(tab));
        }
        QQuickItem* target = nullptr;
        if (card.isEmpty()) {
            QTRY_VERIFY(shown(target = find(button)));
        } else {
            QTRY_VERIFY(shown(find(card)));
            target = findItem(find(card), button);
        }
        QVERIFY(target);
        bringIntoView(target);
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        QQuickItem* notice = item(QStringLiteral("browserFailureNotice"));
        QVERIFY(!shown(notice));

        const QPointF before = target->mapToScene(QPointF(0, 0));
        click(target);
        QTRY_VERIFY_WITH_TIMEOUT(shown(notice), 20000);
        QCOMPARE(m_desktop->lastAddress(), address);
        QCOMPARE(item(QStringLiteral("browserFailureText"))->property("text").toString(),
                 QStringLiteral("تعذر فتح المتصفح ") + purpose +
                     QStringLiteral(". تأكد من وجود متصفح افتراضي على الجهاز ثم حاول مرة أخرى."));
        // Over the section, within the window and off the sidebar; nothing beneath moved.
        QQuickItem* area = item(QStringLiteral("sectionArea"));
        const QRectF box(notice->mapToScene(QPointF(0, 0)), notice->size());
        const QRectF areaBox(area->mapToScene(QPointF(0, 0)), area->size());
        QVERIFY2(areaBox.contains(box), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                       .arg(box.x())
                                                       .arg(box.y())
                                                       .arg(box.width())
                                                       .arg(box.height())));
        QVERIFY(box.height() > 0 && box.width() > 0);
        QCOMPARE(target->mapToScene(QPointF(0, 0)), before);
        // It goes by itself after a few seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!shown(notice), BrowserNotice::kShownMs + 5000);
    }

    // The message lies over the section: a click on it puts it away at once and presses
    // nothing beneath. The library's list and the profile's page are scrolled so that each
    // button in turn stands under the message, as far as the page allows, and the click lands
    // on the button's own centre (or on the part of it that the message covers); then on the
    // message's centre. A link that a press beneath
    // had opened would reach the opener before the control link opened at the end does.
    void aClickOnTheMessagePressesNothingBeneath() {
        QVERIFY2(loadModuleView(m_view, kShellUrl, QSize(1000, 650), {}, "playerSurfaceKeeper")
                     .isEmpty(),
                 "the shell did not load");
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        QQuickItem* notice = item(QStringLiteral("browserFailureNotice"));
        const QString marker = QStringLiteral("clipboard before the click");
        QGuiApplication::clipboard()->setText(marker);

        // Shows the message (as a failed link does), then clicks `at` once.
        auto clickOnMessage = [&](QPoint at) {
            BrowserNotice::shared().reportFailure(QStringLiteral("لعرض سياسة الخصوصية"));
            QTRY_VERIFY(shown(notice));
            QTest::mouseMove(m_view.get(), at);
            QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, at);
            QVERIFY2(!shown(notice), "the click did not put the message away");
        };
        // Brings `control` under the message and clicks it there; false when the page cannot
        // bring it there.
        auto clickOver = [&](QQuickItem* control) {
            BrowserNotice::shared().reportFailure(QStringLiteral("لعرض سياسة الخصوصية"));
            if (!QTest::qWaitFor([&]() { return shown(notice); }))
                return false;
            scrollTo(control,
                     notice->mapToScene(QPointF(notice->width() / 2, notice->height() / 2)).y());
            QTest::qWait(50);
            const QPointF centre =
                control->mapToScene(QPointF(control->width() / 2, control->height() / 2));
            const QRectF box(notice->mapToScene(QPointF(0, 0)), notice->size());
            const QRectF overlap =
                box & QRectF(control->mapToScene(QPointF(0, 0)), control->size());
            BrowserNotice::shared().clear();
            if (!shown(control) || overlap.isEmpty())
                return false;
            // The button's own centre where the message covers it, else the middle of the
            // part it covers: a point of the button either way.
            clickOnMessage((box.contains(centre) ? centre : overlap.center()).toPoint());
            return true;
        };

        int covered = 0;
        click(item(QStringLiteral("sidebarRow2")));
        QTRY_VERIFY(shown(find(QStringLiteral("pdfCard_pdf-1"))));
        for (int i = 1; i <= 9; ++i) {
            QQuickItem* card = find(QStringLiteral("pdfCard_pdf-%1").arg(i));
            if (!card) // the list makes only the cards near its view
                continue;
            covered += clickOver(findItem(card, QStringLiteral("cardButton")));
            if (QTest::currentTestFailed())
                return;
        }

        click(item(QStringLiteral("sidebarRow3")));
        QQuickItem* privacy = nullptr;
        QTRY_VERIFY(shown(privacy = find(QStringLiteral("privacyButton"))));
        for (const char* name : {"profileSignOutButton", "profileSupportButton", "refundButton",
                                 "privacyButton", "copyAllButton", "copyUidButton",
                                 "editSaveButton"}) {
            covered += clickOver(item(QString::fromLatin1(name)));
            if (QTest::currentTestFailed())
                return;
        }
        // Or the clicks above prove nothing.
        QVERIFY2(covered > 0, "no button could be brought under the message");
        clickOnMessage(notice->mapToScene(QPointF(notice->width() / 2, notice->height() / 2))
                           .toPoint());
        if (QTest::currentTestFailed())
            return;

        // Nothing pressed: no dialog, the clipboard as it was, and no link opened before the
        // control link below.
        for (QQuickItem* modal : m_view->contentItem()->findChildren<QQuickItem*>(
                 QStringLiteral("signOutModal")))
            QVERIFY(!modal->property("isPresented").toBool());
        QCOMPARE(QGuiApplication::clipboard()->text(), marker);
        bringIntoView(privacy);
        QTest::qWait(50);
        click(privacy);
        const QUrl control(QStringLiteral("https://www.quorvel.example/privacy"));
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop->addresses().contains(control), 20000);
        QCOMPARE(m_desktop->addresses(), QList<QUrl>{control});
    }
};

QTEST_MAIN(TestBrowserFailure)
#include "tst_browserfailure.moc"
