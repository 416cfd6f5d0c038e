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
#include <utility>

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

// The share (0 to 1) of the pixels of `area` that differ between the two pictures, leaving out
// those in `except`.
double shareDiffering(const QImage& first, const QImage& second, const QRect& area,
                      const QRect& except = {}) {
    const QImage a = first.convertToFormat(QImage::Format_RGB32);
    const QImage b = second.convertToFormat(QImage::Format_RGB32);
    const QRect inside = area.intersected(a.rect()).intersected(b.rect());
    if (inside.isEmpty() || a.size() != b.size())
        return 1;
    qint64 differing = 0;
    qint64 counted = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (except.contains(x, y))
                continue;
            ++counted;
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (qAbs(qRed(p) - qRed(q)) > 8 || qAbs(qGreen(p) - qGreen(q)) > 8 ||
                qAbs(qBlue(p) - qBlue(q)) > 8)
                ++differing;
        }
    return counted ? double(differing) / counted : 1;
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
    // Opens the shell's sign-out dialog with `button` and waits until it is fully shown.
    void openTheDialog(const QString& button) {
        click(item(button));
        QQuickItem* dialog = item(QStringLiteral("signOutModal"));
        QTRY_COMPARE(dialog->opacity(), 1.0);
        QTRY_COMPARE(item(QStringLiteral("signOutCard"))->scale(), 1.0);
        QQuickItem* confirm = item(QStringLiteral("signOutConfirmButton"));
        QVERIFY(waitUntilSettled(confirm));
        // The pointer over "تسجيل الخروج" and the keyboard on it, as the click will leave them,
        // so that the dialog looks now as it will when the picture is taken.
        QTest::mouseMove(m_view.get(), centreOf(confirm));
        confirm->forceActiveFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(confirm->property("hovered").toBool());
        QTest::qWait(50);
    }
    // Confirms the sign-out in the open dialog; returns once the click on "تسجيل الخروج" is
    // delivered, with no turn of the event loop after it.
    void confirmInTheDialog() {
        click(item(QStringLiteral("signOutConfirmButton")));
        QVERIFY(!AuthService::shared().isAuthenticated());
    }
    void signOutThroughTheDialog(const QString& button) {
        openTheDialog(button);
        if (QTest::currentTestFailed())
            return;
        confirmInTheDialog();
    }
    // Where the open dialog's two buttons are. They are dimmed as it begins to leave (it takes
    // no input from then on), so the picture shows them so; the rest is as it was.
    QRect leavingButtons() const {
        return sceneRectOf(item(QStringLiteral("signOutCancelButton")))
            .united(sceneRectOf(item(QStringLiteral("signOutConfirmButton"))));
    }
    WindowPicture* picture() const {
        return qobject_cast<WindowPicture*>(item(QStringLiteral("leavingShellPicture")));
    }
    // The picture's fade, held or let run.
    void holdTheFade(bool held) {
        QObject* fade = item(QStringLiteral("leavingShellPicture"))
                            ->findChild<QObject*>(QStringLiteral("leavingShellFade"));
        QVERIFY(fade);
        QVERIFY(fade->setProperty("paused", held));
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
    // it last looked, the dialog in it: the student's name in the sidebar and the section
    // unchanged, under the dialog that leaves with it.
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
        const QRect headerRect = sceneRectOf(item(QStringLiteral("studentHeader")));
        const QRect sectionRect = sceneRectOf(item(QStringLiteral("sectionArea")));
        const QImage withoutDialog = m_view->grabWindow();
        QStringList textsBefore;
        collectShownTexts(m_view->contentItem(), textsBefore);
        QVERIFY(textsBefore.contains(subscriber().name));

        openTheDialog(button);
        if (QTest::currentTestFailed())
            return;
        const QRect cardRect = sceneRectOf(item(QStringLiteral("signOutCard")));
        const QRect buttons = leavingButtons();
        const QImage withDialog = m_view->grabWindow();
        confirmInTheDialog();
        if (QTest::currentTestFailed())
            return;
        QStringList shown;
        collectShownTexts(m_view->contentItem(), shown);
        for (const QString& text : kSignedOutDefaults)
            QVERIFY2(!shown.contains(text), qPrintable(text));

        WindowPicture* leaving = picture();
        QVERIFY(leaving);
        QVERIFY(leaving->isVisible());
        QVERIFY(leaving->hasPicture());
        QVERIFY(!leaving->picture().isNull());
        // The window as it was with the dialog shown: the dialog leaves in the picture.
        for (const auto& [area, name] : {std::pair{headerRect, "header"},
                                        std::pair{sectionRect, "section"},
                                        std::pair{cardRect, "dialog"}})
            QVERIFY2(shareDiffering(withDialog, leaving->picture(), area, buttons) < 0.01, name);
        // The dialog changes what is drawn where it lies, so the check above tells a picture
        // with it from one without.
        const double dialogShare = shareDiffering(withoutDialog, withDialog, cardRect, buttons);
        QVERIFY2(dialogShare > 0.05, qPrintable(QString::number(dialogShare)));

        QTRY_VERIFY(!leaving->isVisible());
        QVERIFY(!leaving->hasPicture());
        QVERIFY(findItem(m_view->contentItem(), QStringLiteral("loginView")));
        QVERIFY(!findItem(m_view->contentItem(), QStringLiteral("mainShell")));
    }

    // What the window draws while the shell leaves: first the window as it last looked, the
    // dialog in it; halfway, that picture at half over the sign-in screen; at the end the
    // sign-in screen alone.
    void theWindowDrawsTheFade() {
        showShell(QStringLiteral("sidebarRow0"), QStringLiteral("studentHomeView"));
        if (QTest::currentTestFailed())
            return;
        const QRect headerRect = sceneRectOf(item(QStringLiteral("studentHeader")));
        openTheDialog(QStringLiteral("signOutButton"));
        if (QTest::currentTestFailed())
            return;
        const QRect cardRect = sceneRectOf(item(QStringLiteral("signOutCard")));
        const QRect titleRect = sceneRectOf(item(QStringLiteral("signOutTitle")));
        const QRect buttons = leavingButtons();
        const QImage withDialog = m_view->grabWindow();
        confirmInTheDialog();
        if (QTest::currentTestFailed())
            return;
        holdTheFade(true);
        const QImage first = m_view->grabWindow();
        const QRect whole = first.rect();
        const double firstOff = shareDiffering(withDialog, first, whole, buttons);
        QVERIFY2(firstOff < 0.01, qPrintable(QStringLiteral("%1 of the first frame differs from "
                                                            "the window as it was")
                                                 .arg(firstOff)));

        picture()->setOpacity(0.5);
        const QImage half = m_view->grabWindow();
        holdTheFade(false);
        QTRY_VERIFY(!picture()->isVisible());
        const QImage signedOut = m_view->grabWindow();
        // The sign-in screen is not the shell: the halfway check below compares two pictures
        // that differ.
        QVERIFY(shareDiffering(withDialog, signedOut, cardRect) > 0.3);
        // Away from the pointer, whose hover may change the sign-in screen beneath meanwhile.
        for (const auto& [area, name] : {std::pair{headerRect, "header"},
                                        std::pair{titleRect, "dialog's title"}}) {
            QImage blend(area.size(), QImage::Format_RGB32);
            for (int y = 0; y < area.height(); ++y)
                for (int x = 0; x < area.width(); ++x) {
                    const QRgb a = withDialog.pixel(area.x() + x, area.y() + y);
                    const QRgb b = signedOut.pixel(area.x() + x, area.y() + y);
                    blend.setPixel(x, y, qRgb((qRed(a) + qRed(b)) / 2, (qGreen(a) + qGreen(b)) / 2,
                                              (qBlue(a) + qBlue(b)) / 2));
                }
            const QImage drawn = half.copy(area);
            const double off = shareDiffering(blend, drawn, blend.rect());
            QVERIFY2(off < 0.03, qPrintable(QStringLiteral("%1: %2 of the halfway frame is not "
                                                           "the picture at half")
                                                .arg(QLatin1String(name)).arg(off)));
        }
    }

    // Right after sign-out, while the shell fades, a click on the e-mail field gives it the
    // keyboard and the keys typed then land in it. The fade is held for the typing, so that
    // all of it happens while the picture lies over the field.
    void theSignInScreenTakesInputAtOnce() {
        showShell(QStringLiteral("sidebarRow0"), QStringLiteral("studentHomeView"));
        if (QTest::currentTestFailed())
            return;
        signOutThroughTheDialog(QStringLiteral("signOutButton"));
        if (QTest::currentTestFailed())
            return;
        holdTheFade(true);
        WindowPicture* leaving = picture();
        QVERIFY(leaving);
        const auto fading = [leaving] {
            return leaving->isVisible() && leaving->hasPicture() && leaving->opacity() > 0.5;
        };
        QVERIFY2(fading(), "the shell was not fading when the click came");
        QQuickItem* email = findItem(m_view->contentItem(), QStringLiteral("emailField"));
        QVERIFY(email);
        click(email);
        QVERIFY2(fading(), "the shell was not fading when the typing began");
        for (const char c : QByteArrayLiteral("salma@example.com"))
            QTest::keyClick(m_view.get(), c);
        QVERIFY(email->hasActiveFocus());
        QCOMPARE(email->property("text").toString(), QStringLiteral("salma@example.com"));
        QVERIFY2(fading(), "the shell was not fading while the keys were typed");
        holdTheFade(false);
        QTRY_VERIFY(!findItem(m_view->contentItem(), QStringLiteral("mainShell")));
        QTRY_VERIFY(!leaving->isVisible());
    }
};

QTEST_MAIN(TestSignOutFade)
#include "tst_signoutfade.moc"
