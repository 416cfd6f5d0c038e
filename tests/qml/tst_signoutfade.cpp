// Signing out of the composed window: the shell fades out as it last looked, over a sign-in
// screen that takes the pointer and the keyboard at once.
#include "QmlTestSupport.h"
#include "TestSupport.h"

#include "platform/WindowPicture.h"
#include "services/AuthService.h"
#include "services/VideoPlayerManager.h"
#include "viewmodels/MainShellViewModel.h"

#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <memory>

namespace {

const QUrl kRootUrl(QStringLiteral("qrc:/qt/qml/Quorvel/qml/RootView.qml"));
// What the shell's views show with nobody signed in.
const QStringList kSignedOutDefaults{QStringLiteral("طالب كورفيل"),
                                     QStringLiteral("باقة الاشتراك المميز ✨")};

UserModel subscriber() {
    return UserModel(QStringLiteral("uid-4"), QStringLiteral("سلمى ناصر"),
                     QStringLiteral("salma@example.com"), QStringLiteral("0790000004"),
                     QStringLiteral("student"), QStringLiteral("توجيهي علمي فصل اول"), true, {});
}

// The texts of the items that are drawn (shown, not fully transparent), from `item` down.
void collectShownTexts(const QQuickItem* item, QStringList& texts) {
    if (!item->isVisible() || item->opacity() <= 0)
        return;
    const QVariant text = item->property("text");
    if (text.metaType() == QMetaType::fromType<QString>())
        texts << text.toString();
    for (const QQuickItem* child : item->childItems())
        collectShownTexts(child, texts);
}

// The share (0 to 1) of the pixels of `area` that differ between the two pictures.
double shareDiffering(const QImage& first, const QImage& second, const QRect& area) {
    const QImage a = first.convertToFormat(QImage::Format_RGB32);
    const QImage b = second.convertToFormat(QImage::Format_RGB32);
    const QRect inside = area.intersected(a.rect()).intersected(b.rect());
    if (inside.isEmpty() || a.size() != b.size())
        return 1;
    qint64 differing = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (qAbs(qRed(p) - qRed(q)) > 8 || qAbs(qGreen(p) - qGreen(q)) > 8 ||
                qAbs(qBlue(p) - qBlue(q)) > 8)
                ++differing;
        }
    return double(differing) / (qint64(inside.width()) * inside.height());
}

} // namespace

class TestSignOutFade : public QObject {
    Q_OBJECT

    TempHome m_home; // before the sign-in service first reads its saved session
    std::unique_ptr<QmlWarningsFail> m_warnings;
    std::unique_ptr<QQuickView> m_view;

    QQuickItem* item(const QString& name) const {
        return requireItem(m_view->contentItem(), name);
    }
    void click(const QQuickItem* target) {
        QVERIFY(target);
        clickCentre(m_view.get(), target);
    }
    // The window with the shell of the signed-in student, on the section of `row`, settled.
    void showShell(const QString& row, const QString& section) {
        QVERIFY2(loadModuleView(m_view, kRootUrl, QSize(1000, 650)).isEmpty(),
                 "the view did not load");
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        focusWindowContent(m_view.get());
        QTRY_COMPARE(item(QStringLiteral("shellLoader"))->opacity(), 1.0);
        click(item(row));
        QTRY_VERIFY(findItem(m_view->contentItem(), section));
        QVERIFY(waitUntilSettled(item(section)));
    }
    // Confirms the sign-out in the shell's dialog, opened with `button`; returns once the click
    // on "تسجيل الخروج" is delivered, with no turn of the event loop after it.
    void signOutThroughTheDialog(const QString& button) {
        click(item(button));
        QQuickItem* dialog = item(QStringLiteral("signOutModal"));
        QVERIFY(dialog);
        QTRY_COMPARE(dialog->opacity(), 1.0);
        QQuickItem* confirm = item(QStringLiteral("signOutConfirmButton"));
        QVERIFY(confirm);
        QVERIFY(waitUntilSettled(confirm));
        click(confirm);
        QVERIFY(!AuthService::shared().isAuthenticated());
    }

private slots:
    void initTestCase() { QVERIFY(parkPointer()); }
    void init() {
        m_warnings = std::make_unique<QmlWarningsFail>();
        AuthService::shared().setCurrentUser(subscriber());
        VideoPlayerManager::shared().stop();
        MainShellViewModel::setLogoPathForTesting(QStringLiteral("/nonexistent/logo.png"));
    }
    void cleanup() {
        m_view.reset();
        AuthService::shared().setCurrentUser(std::nullopt);
        MainShellViewModel::setLogoPathForTesting({});
        m_warnings.reset();
    }

    // While it fades, nothing drawn shows the signed-out defaults; what fades is the window as
    // it was beneath the dialog: the student's name in the sidebar and the section unchanged.
    void theLeavingShellLooksAsItLastDid_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("button");
        QTest::newRow("home, sidebar") << "sidebarRow0"
                                       << "studentHomeView"
                                       << "signOutButton";
        QTest::newRow("profile, its own button") << "sidebarRow3"
                                                 << "studentProfileView"
                                                 << "profileSignOutButton";
    }
    void theLeavingShellLooksAsItLastDid() {
        QFETCH(QString, row);
        QFETCH(QString, section);
        QFETCH(QString, button);
        showShell(row, section);
        if (QTest::currentTestFailed())
            return;
        QQuickItem* header = item(QStringLiteral("studentHeader"));
        QQuickItem* sectionArea = item(QStringLiteral("sectionArea"));
        QVERIFY(header && sectionArea);
        const QRect headerRect = sceneRectOf(header);
        const QRect sectionRect = sceneRectOf(sectionArea);
        const QImage before = m_view->grabWindow();
        QStringList textsBefore;
        collectShownTexts(m_view->contentItem(), textsBefore);
        QVERIFY(textsBefore.contains(subscriber().name));

        signOutThroughTheDialog(button);
        if (QTest::currentTestFailed())
            return;
        QStringList shown;
        collectShownTexts(m_view->contentItem(), shown);
        for (const QString& text : kSignedOutDefaults)
            QVERIFY2(!shown.contains(text), qPrintable(text));

        auto* picture = qobject_cast<WindowPicture*>(item(QStringLiteral("leavingShellPicture")));
        QVERIFY(picture);
        QVERIFY(picture->isVisible());
        QVERIFY(picture->hasPicture());
        QVERIFY(!picture->picture().isNull());
        // Neither the dialog's dimmer nor a changed name or section is in the picture.
        QVERIFY2(shareDiffering(before, picture->picture(), headerRect) < 0.01, "header");
        QVERIFY2(shareDiffering(before, picture->picture(), sectionRect) < 0.01, "section");

        QTRY_VERIFY(!picture->isVisible());
        QVERIFY(!picture->hasPicture());
        QVERIFY(findItem(m_view->contentItem(), QStringLiteral("loginView")));
        QVERIFY(!findItem(m_view->contentItem(), QStringLiteral("mainShell")));
    }

    // Right after sign-out, while the shell fades, a click on the e-mail field gives it the
    // keyboard and the keys typed then land in it.
    void theSignInScreenTakesInputAtOnce() {
        showShell(QStringLiteral("sidebarRow0"), QStringLiteral("studentHomeView"));
        if (QTest::currentTestFailed())
            return;
        signOutThroughTheDialog(QStringLiteral("signOutButton"));
        if (QTest::currentTestFailed())
            return;
        QQuickItem* email = findItem(m_view->contentItem(), QStringLiteral("emailField"));
        QVERIFY(email);
        click(email);
        for (const char c : QByteArrayLiteral("salma@example.com"))
            QTest::keyClick(m_view.get(), c);
        QVERIFY(email->hasActiveFocus());
        QCOMPARE(email->property("text").toString(), QStringLiteral("salma@example.com"));
        QTRY_VERIFY(!findItem(m_view->contentItem(), QStringLiteral("mainShell")));
        QTRY_VERIFY(!item(QStringLiteral("leavingShellPicture"))->isVisible());
    }
};

QTEST_MAIN(TestSignOutFade)
#include "tst_signoutfade.moc"
