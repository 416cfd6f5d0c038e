// The signed-out screens as drawn: every control reachable by scrolling in the smallest window,
// and the measures of the cards, the reset screen's symbol and the password dots.
#include "QmlTestSupport.h"
#include "TestSupport.h"

#include "platform/ClientConfig.h"
#include "services/AuthService.h"
#include "viewmodels/AuthScreen.h"
#include "StandinServer.h"
#include "StandinClient.h"
#include "NetworkState.h"

#include <QImage>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>

namespace {

struct Scene {
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QObject> root;
    QQuickWindow* window = nullptr;
    QQuickItem* view = nullptr;

    QQuickItem* find(const QString& name) const { return window->findChild<QQuickItem*>(name); }
    QObject* viewModel() const { return view->property("viewModel").value<QObject*>(); }
};

std::unique_ptr<Scene> makeScene(const QString& type, const QSize& size, QString* error) {
    auto scene = std::make_unique<Scene>();
    scene->window = createModuleWindow(
        scene->engine, scene->root,
        QStringLiteral("import QtQuick\nimport Quorvel\n"
                       "Window { width: %2; height: %3; visible: true\n"
                       "  color: Theme.appBackground\n"
                       "  %1 { objectName: 'subject'; anchors.fill: parent } }")
            .arg(type)
            .arg(size.width())
            .arg(size.height())
            .toUtf8(),
        QUrl(QStringLiteral("qrc:/layout.qml")), error);
    if (!scene->window)
        return nullptr;
    scene->view = scene->window->findChild<QQuickItem*>(QStringLiteral("subject"));
    return scene;
}

// What the student can act on: the text fields, and buttons, links and the checkbox (each
// emits a plain clicked()).
void collectControls(QQuickItem* item, QList<QQuickItem*>& out) {
    if (!item->isVisible())
        return;
    if (item->metaObject()->indexOfSignal("clicked()") >= 0 ||
        item->inherits("QQuickTextInput")) {
        out << item;
        return;
    }
    for (QQuickItem* child : item->childItems())
        collectControls(child, out);
}

QRectF sceneRect(const QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

QRectF viewportOf(const QQuickItem* scroller, const QQuickWindow* window) {
    return sceneRect(scroller).intersected(QRectF(QPointF(0, 0), QSizeF(window->size())));
}

bool fullyInside(const QRectF& inner, const QRectF& outer) {
    return inner.adjusted(0.5, 0.5, -0.5, -0.5).intersected(outer) ==
           inner.adjusted(0.5, 0.5, -0.5, -0.5);
}

// One notch of the mouse wheel over `at`; waits until the scroll area stops moving.
void wheel(QQuickWindow* window, QQuickItem* scroller, QPoint at, int notches) {
    QWheelEvent event(QPointF(at), window->mapToGlobal(QPointF(at)), QPoint(),
                      QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QCoreApplication::sendEvent(window, &event);
    for (int i = 0; i < 100 && scroller->property("moving").toBool(); ++i)
        QTest::qWait(10);
}

QColor over(const QColor& top, const QColor& bottom) {
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

// Bounding box of the pixels of `image` inside `area` for which `hit` holds.
QRect inkBox(const QImage& image, const QRect& area, const std::function<bool(QColor)>& hit) {
    QRect box;
    for (int y = qMax(0, area.top()); y <= qMin(image.height() - 1, area.bottom()); ++y)
        for (int x = qMax(0, area.left()); x <= qMin(image.width() - 1, area.right()); ++x)
            if (hit(image.pixelColor(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

QColor themeColor(Scene& scene, const char* name) {
    QQmlComponent component(scene.engine.get());
    component.setData("import QtQuick\nimport Quorvel\nQtObject { property color c: Theme." +
                          QByteArray(name) + " }",
                      QUrl(QStringLiteral("qrc:/theme.qml")));
    std::unique_ptr<QObject> object(component.create());
    return object ? object->property("c").value<QColor>() : QColor();
}

// The name of the item holding the keyboard: its own, or its nearest named ancestor's.
QString focusName(QQuickWindow* window) {
    for (QQuickItem* it = window->activeFocusItem(); it; it = it->parentItem())
        if (!it->objectName().isEmpty())
            return it->objectName();
    return {};
}

// Whether the focused control shows that it has the keyboard: a control's own focus ring, or a
// field's box drawn highlighted.
bool showsFocus(QQuickWindow* window) {
    QQuickItem* item = window->activeFocusItem();
    if (!item)
        return false;
    for (auto* ring : item->findChildren<QQuickItem*>(QStringLiteral("focusRing")))
        if (ring->isVisible())
            return true;
    for (QQuickItem* it = item->parentItem(); it; it = it->parentItem())
        if (it->property("highlighted").toBool())
            return true;
    return false;
}

// Shows the validation's banner of a signed-out screen.
void showBanner(QObject* vm, const QString& type) {
    const char* action = type == QLatin1String("LoginView")      ? "login"
                         : type == QLatin1String("RegisterView") ? "registerAccount"
                                                                 : "sendResetLink";
    QMetaObject::invokeMethod(vm, action);
}

} // namespace

class TestSignedOutLayout : public QObject {
    Q_OBJECT
    TempHome m_home;
    StandinServer m_standin;

private slots:
    void initTestCase() {
        QVERIFY(
            m_standin.loadSeed(QJsonObject{{QStringLiteral("apiKey"), QStringLiteral("k")},
                                           {QStringLiteral("projectId"), QStringLiteral("p")}}));
        QVERIFY(m_standin.listen());
        // The requests reach the stand-in whatever the machine's network.
        holdNetworkState(true);
        ClientConfig::setCurrent(standinClientConfig(m_standin, QStringLiteral("k"),
                                                     QStringLiteral("p"), StandinServices::google));
    }
    void cleanup() { m_standin.clearFaults(); }

    // In the smallest window, with or without a banner and while a request runs, the wheel
    // brings each control of the screen wholly into view.
    void everyControlCanBeScrolledIntoView_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("mustHave");
        const QStringList login{"emailField",   "passwordField", "rememberMeCheckBox",
                                "loginButton",  "googleButton",  "forgotPasswordLink",
                                "registerLink", "passwordVisibilityButton"};
        const QStringList reg{"nameField",     "emailField",     "phoneField",
                              "passwordField", "confirmPasswordField",
                              "registerButton", "loginLink"};
        const QStringList reset{"emailField", "sendButton", "backLink"};
        for (const char* state : {"idle", "error", "loading"}) {
            QTest::addRow("login %s", state) << "LoginView" << state << login;
            QTest::addRow("register %s", state) << "RegisterView" << state << reg;
            QTest::addRow("reset %s", state) << "ForgotPasswordView" << state << reset;
        }
        QTest::newRow("reset sent") << "ForgotPasswordView"
                                    << "sent" << reset;
    }
    void everyControlCanBeScrolledIntoView() {
        QFETCH(QString, type);
        QFETCH(QString, state);
        QFETCH(QStringList, mustHave);
        QmlWarningsFail warnings;
        QString error;
        auto scene = makeScene(type, QSize(1000, 650), &error);
        QVERIFY2(scene, qPrintable(error));
        QVERIFY(QTest::qWaitForWindowExposed(scene->window));
        QObject* vm = scene->viewModel();

        const QString action = type == QLatin1String("LoginView")      ? "login"
                               : type == QLatin1String("RegisterView") ? "registerAccount"
                                                                       : "sendResetLink";
        if (state == QLatin1String("error")) {
            // The validation's banner above the card.
            vm->setProperty("email", QStringLiteral("not-an-address"));
            vm->setProperty("name", QStringLiteral("سارة"));
            QMetaObject::invokeMethod(vm, qPrintable(action));
            QTRY_VERIFY(scene->find(QStringLiteral("errorBanner"))->isVisible());
        } else if (state == QLatin1String("loading") || state == QLatin1String("sent")) {
            StandinFault slow;
            slow.delayMs = state == QLatin1String("loading") ? 3000 : 0;
            m_standin.setFault(QStringLiteral("accounts:"), slow);
            vm->setProperty("name", QStringLiteral("سارة أحمد"));
            vm->setProperty("email", QStringLiteral("sara@example.com"));
            vm->setProperty("phone", QStringLiteral("0790000000"));
            vm->setProperty("password", QStringLiteral("secret1"));
            vm->setProperty("confirmPassword", QStringLiteral("secret1"));
            QMetaObject::invokeMethod(vm, qPrintable(action));
            QVERIFY(vm->property("isLoading").toBool());
            if (state == QLatin1String("sent"))
                QTRY_VERIFY(scene->find(QStringLiteral("successBanner"))->isVisible());
        }

        QQuickItem* scroller = scene->find(type == QLatin1String("RegisterView")
                                               ? QStringLiteral("registerScroll")
                                               : QStringLiteral("screenFlick"));
        QVERIFY(scroller);
        const QRectF viewport = viewportOf(scroller, scene->window);
        const QPoint wheelAt(40, 40); // over the background, clear of every control

        QList<QQuickItem*> controls;
        collectControls(scene->view, controls);
        QStringList names;
        for (QQuickItem* control : controls)
            names << control->objectName();
        for (const QString& name : mustHave)
            QVERIFY2(names.contains(name), qPrintable(name + " missing among " + names.join(',')));

        // The top: a banner's lifted header lies in the margin above the content.
        const qreal top = -scroller->property("topMargin").toReal();
        for (QQuickItem* control : controls) {
            for (int i = 0; i < 30 && scroller->property("contentY").toReal() > top; ++i)
                wheel(scene->window, scroller, wheelAt, 1);
            QCOMPARE(scroller->property("contentY").toReal(), top);
            bool shown = fullyInside(sceneRect(control), viewport);
            for (int i = 0; i < 40 && !shown; ++i) {
                wheel(scene->window, scroller, wheelAt, -1);
                shown = fullyInside(sceneRect(control), viewport);
            }
            QVERIFY2(shown, qPrintable(QStringLiteral("%1 (%2) cannot be scrolled into view")
                                           .arg(control->objectName(),
                                                control->metaObject()->className())));
        }
    }

    // In the composed window, a banner that shows or goes moves none of the fields: the
    // validation's banner, then none while a request runs, then the request's own banner (an
    // error, or the reset screen's success). After each change a click on where a field was
    // gives that field the keyboard.
    void fieldsStayWhileBannersComeAndGo_data() {
        QTest::addColumn<int>("screen");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("finalBanner");
        const QStringList login{"emailField", "passwordField"};
        const QStringList reg{"nameField", "emailField", "phoneField", "passwordField",
                              "confirmPasswordField"};
        const QStringList reset{"emailField"};
        for (const QSize size : {QSize(1440, 900), QSize(1000, 650)}) {
            const QByteArray at = QByteArray::number(size.width()) + "x" +
                                  QByteArray::number(size.height());
            QTest::newRow("login " + at) << int(AuthScreen::Login) << "loginButton" << login
                                         << size << "errorBanner";
            QTest::newRow("register " + at) << int(AuthScreen::Register) << "registerButton" << reg
                                            << size << "errorBanner";
            QTest::newRow("reset " + at) << int(AuthScreen::ForgotPassword) << "sendButton"
                                         << reset << size << "successBanner";
        }
    }
    void fieldsStayWhileBannersComeAndGo() {
        QFETCH(int, screen);
        QFETCH(QString, action);
        QFETCH(QStringList, fields);
        QFETCH(QSize, size);
        QFETCH(QString, finalBanner);
        // Signed out before the window is made: the report of a sign-out brings the sign-in
        // screen back.
        if (AuthService::shared().isAuthenticated())
            AuthService::shared().signOut();
        QTest::qWait(50);
        QmlWarningsFail warnings;
        QString error;
        auto scene = makeScene(QStringLiteral("RootView"), size, &error);
        QVERIFY2(scene, qPrintable(error));
        QVERIFY(QTest::qWaitForWindowExposed(scene->window));
        // An earlier row's sign-up may answer only now: sign out again until the sign-in
        // screen stands.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                if (AuthService::shared().isAuthenticated())
                    AuthService::shared().signOut();
                return scene->find(QStringLiteral("loginView")) != nullptr;
            }(),
            15000);
        QMetaObject::invokeMethod(scene->view->property("viewModel").value<QObject*>(),
                                  "showAuthScreen", Q_ARG(int, screen));
        const QString viewName = screen == AuthScreen::Login      ? QStringLiteral("loginView")
                                 : screen == AuthScreen::Register ? QStringLiteral("registerView")
                                                                  : QStringLiteral("forgotPasswordView");
        QQuickItem* view = nullptr;
        QTRY_VERIFY((view = scene->find(viewName)) != nullptr);
        // Looked up in the screen shown: the one before may not be deleted yet.
        QQuickItem* button = findItem(view, action);
        QVERIFY2(button, qPrintable(action));
        QQuickItem* scroller = findItem(view, screen == AuthScreen::Register
                                                  ? QStringLiteral("registerScroll")
                                                  : QStringLiteral("screenFlick"));
        QVERIFY(scroller);
        // The button in view, by the wheel, as the student brings it there.
        const QRectF viewport = viewportOf(scroller, scene->window);
        for (int i = 0; i < 40 && !fullyInside(sceneRect(button), viewport); ++i)
            wheel(scene->window, scroller, QPoint(40, 40), -1);
        QVERIFY(fullyInside(sceneRect(button), viewport));

        QList<QPointer<QQuickItem>> items{button};
        for (const QString& name : fields) {
            QQuickItem* field = findItem(view, name);
            QVERIFY2(field, qPrintable(name));
            items << field;
        }
        // Laid out and still before the positions are taken.
        for (QQuickItem* item : items)
            QVERIFY(waitUntilSettled(item));
        QList<QRectF> where;
        for (QQuickItem* item : items)
            where << sceneRect(item);
        // Fields clear of the viewport's edges: a click there scrolls nothing into view.
        const QRectF clear = viewport.adjusted(0, 24, 0, -24);
        int clickable = 0;
        for (int i = 1; i < items.size(); ++i)
            clickable += fullyInside(where.at(i), clear) ? 1 : 0;
        QVERIFY2(clickable > 0, "no field in view to click");

        const auto checkStill = [&](const char* when) {
            if (QTest::currentTestFailed())
                return;
            QTest::qWait(50); // laid out and drawn
            for (int i = 0; i < items.size(); ++i)
                QVERIFY2(items.at(i), qPrintable(QStringLiteral("%1: the screen went away")
                                                     .arg(QLatin1String(when))));
            // (Within a pixel's rounding: the banner's height need not be whole.)
            for (int i = 1; i < items.size(); ++i)
                QVERIFY2(qAbs(sceneRect(items.at(i)).y() - where.at(i).y()) <= 1 &&
                             qAbs(sceneRect(items.at(i)).x() - where.at(i).x()) <= 1,
                         qPrintable(QStringLiteral("%1: %2 moved from y %3 to y %4")
                                        .arg(QLatin1String(when), items.at(i)->objectName())
                                        .arg(where.at(i).y())
                                        .arg(sceneRect(items.at(i)).y())));
            for (int i = 1; i < items.size(); ++i) {
                // (The reset screen locks its field once the mail is sent.)
                if (!fullyInside(where.at(i), clear) || !items.at(i)->isEnabled())
                    continue;
                QTest::mouseClick(scene->window, Qt::LeftButton, {},
                                  where.at(i).center().toPoint());
                QVERIFY2(items.at(i)->hasActiveFocus(),
                         qPrintable(QStringLiteral("%1: a click on %2 missed it")
                                        .arg(QLatin1String(when), items.at(i)->objectName())));
            }
        };

        // Empty fields: the validation's banner.
        QTest::mouseClick(scene->window, Qt::LeftButton, {}, where.at(0).center().toPoint());
        QTRY_VERIFY(findItem(view, QStringLiteral("errorBanner"))->isVisible());
        checkStill("banner shown");
        if (QTest::currentTestFailed())
            return;

        // Valid fields and a slow answer: the banner goes while the request runs.
        StandinFault slow;
        slow.delayMs = 1500;
        if (screen != AuthScreen::ForgotPassword) {
            slow.status = 400;
            slow.body = R"({"error":{"code":400,"message":"EMAIL_EXISTS"}})";
        }
        m_standin.setFault(QStringLiteral("accounts:"), slow);
        QObject* vm = view->property("viewModel").value<QObject*>();
        vm->setProperty("name", QStringLiteral("سارة أحمد"));
        vm->setProperty("email", QStringLiteral("sara@example.com"));
        vm->setProperty("phone", QStringLiteral("0790000000"));
        vm->setProperty("password", QStringLiteral("secret1"));
        vm->setProperty("confirmPassword", QStringLiteral("secret1"));
        QTest::mouseClick(scene->window, Qt::LeftButton, {}, where.at(0).center().toPoint());
        QVERIFY2(vm->property("isLoading").toBool(),
                 qPrintable(QStringLiteral("no request: %1; the button at y %2, was at %3")
                                .arg(vm->property("errorMessage").toString())
                                .arg(sceneRect(items.at(0)).y())
                                .arg(where.at(0).y())));
        QVERIFY(!findItem(view, QStringLiteral("errorBanner"))->isVisible());
        checkStill("banner gone");
        if (QTest::currentTestFailed())
            return;

        // The request's own banner.
        QTRY_VERIFY_WITH_TIMEOUT(findItem(view, finalBanner)->isVisible(), 10000);
        checkStill("answer's banner shown");
        QVERIFY(!AuthService::shared().isAuthenticated());
    }

    // At the smallest size, the registration link at the bottom of the sign-in screen with the
    // banner shown can be scrolled to and clicked.
    void bottomLinkWorksInTheSmallestWindow() {
        AuthService::shared().signOut(); // an earlier row's sign-up may have signed a student in
        QmlWarningsFail warnings;
        QString error;
        auto scene = makeScene(QStringLiteral("RootView"), QSize(1000, 650), &error);
        QVERIFY2(scene, qPrintable(error));
        QVERIFY(QTest::qWaitForWindowExposed(scene->window));
        // On a busy machine that sign-up may answer only now: sign out again until the sign-in
        // screen stands.
        const auto signInScreenStands = [&scene]() {
            if (AuthService::shared().isAuthenticated())
                AuthService::shared().signOut();
            return scene->find(QStringLiteral("loginView")) != nullptr;
        };
        QTRY_VERIFY_WITH_TIMEOUT(signInScreenStands(), 15000);
        QObject* login = scene->find(QStringLiteral("loginView"))->property("viewModel").value<QObject*>();
        QMetaObject::invokeMethod(login, "login");
        QTRY_VERIFY(scene->find(QStringLiteral("errorBanner"))->isVisible());
        QQuickItem* scroller = scene->find(QStringLiteral("screenFlick"));
        QQuickItem* link = scene->find(QStringLiteral("registerLink"));
        const QRectF viewport = viewportOf(scroller, scene->window);
        for (int i = 0; i < 40 && !fullyInside(sceneRect(link), viewport); ++i)
            wheel(scene->window, scroller, QPoint(40, 40), -1);
        QVERIFY(fullyInside(sceneRect(link), viewport));
        const QPointF centre = sceneRect(link).center();
        QTest::mouseClick(scene->window, Qt::LeftButton, {}, centre.toPoint());
        QTRY_VERIFY(scene->find(QStringLiteral("registerView")));
    }

    // A field that takes the keyboard is scrolled into view.
    void focusedFieldIsScrolledIntoView() {
        QmlWarningsFail warnings;
        QString error;
        // Shorter than the smallest window, so the button starts out of view whatever the font.
        auto scene = makeScene(QStringLiteral("RegisterView"), QSize(1000, 420), &error);
        QVERIFY2(scene, qPrintable(error));
        QVERIFY(QTest::qWaitForWindowExposed(scene->window));
        QQuickItem* scroller = scene->find(QStringLiteral("registerScroll"));
        QQuickItem* confirm = scene->find(QStringLiteral("registerButton"));
        const QRectF viewport = viewportOf(scroller, scene->window);
        QVERIFY(!fullyInside(sceneRect(confirm), viewport));
        confirm->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(fullyInside(sceneRect(confirm), viewport));
        QQuickItem* name = scene->find(QStringLiteral("nameField"));
        QVERIFY(!fullyInside(sceneRect(name), viewport));
        name->forceActiveFocus(Qt::BacktabFocusReason);
        QTRY_VERIFY(fullyInside(sceneRect(name), viewport));
    }

    // The scroll bar's thumb follows the screen and moves it: dragged to the bottom it shows
    // the end, a press on the track above it brings its middle there.
    void scrollBarThumbMovesTheScreen() {
        QmlWarningsFail warnings;
        QString error;
        auto scene = makeScene(QStringLiteral("RegisterView"), QSize(1000, 420), &error);
        QVERIFY2(scene, qPrintable(error));
        QVERIFY(QTest::qWaitForWindowExposed(scene->window));
        QQuickItem* scroller = scene->find(QStringLiteral("registerScroll"));
        QQuickItem* bar = scene->find(QStringLiteral("screenScrollBar"));
        QVERIFY(bar && bar->isVisible());
        const qreal end = scroller->property("contentHeight").toReal() - scroller->height();
        QVERIFY(end > 0);
        // At the window's right edge, over the content and not scrolled with it.
        QCOMPARE(sceneRect(bar).right(), sceneRect(scroller).right());
        QCOMPARE(sceneRect(bar).height(), scroller->height());

        const QRectF track = sceneRect(bar);
        const qreal size = bar->property("size").toReal();
        QVERIFY(size > 0 && size < 1);
        const QPoint thumbMiddle(qRound(track.center().x()),
                                 qRound(track.top() + 2 + size * (track.height() - 4) / 2));
        QTest::mousePress(scene->window, Qt::LeftButton, {}, thumbMiddle);
        // Taken by its middle, it does not jump.
        QCOMPARE(scroller->property("contentY").toReal(), 0.0);
        QTest::mouseMove(scene->window, thumbMiddle + QPoint(0, 40));
        const qreal partWay = scroller->property("contentY").toReal();
        QVERIFY(partWay > 0 && partWay < end);
        QTest::mouseMove(scene->window, QPoint(thumbMiddle.x(), qRound(track.bottom()) + 50));
        QTest::mouseRelease(scene->window, Qt::LeftButton, {},
                            QPoint(thumbMiddle.x(), qRound(track.bottom()) + 50));
        QCOMPARE(scroller->property("contentY").toReal(), end);
        QVERIFY(fullyInside(sceneRect(scene->find(QStringLiteral("loginLink"))),
                            viewportOf(scroller, scene->window)));

        QTest::mouseClick(scene->window, Qt::LeftButton, {},
                          QPoint(thumbMiddle.x(), qRound(track.top()) + 3));
        QCOMPARE(scroller->property("contentY").toReal(), 0.0);
    }

    // A button shows its focus ring for the keyboard's focus only, and Space presses it.
    void buttonRingAndSpaceAreTheKeyboards() {
        QmlWarningsFail warnings;
        QString error;
        auto scene = makeScene(QStringLiteral("ForgotPasswordView"), QSize(1440, 900), &error);
        QVERIFY2(scene, qPrintable(error));
        QVERIFY(QTest::qWaitForWindowExposed(scene->window));
        QQuickItem* send = scene->find(QStringLiteral("sendButton"));
        QQuickItem* ring = send->findChild<QQuickItem*>(QStringLiteral("focusRing"));
        QQuickItem* field = scene->find(QStringLiteral("emailField"));
        QVERIFY(send && ring && field);

        // A click gives it the keyboard without the ring (and sends the empty address).
        QTest::mouseClick(scene->window, Qt::LeftButton, {}, sceneRect(send).center().toPoint());
        QVERIFY(send->hasActiveFocus());
        QVERIFY(!ring->isVisible());
        QTRY_VERIFY(scene->find(QStringLiteral("errorBanner"))->isVisible());

        // From the field, Tab reaches it with the ring; Space there sends again.
        field->forceActiveFocus(Qt::MouseFocusReason);
        QVERIFY(!ring->isVisible());
        QTest::keyClick(scene->window, Qt::Key_Tab);
        QVERIFY(send->hasActiveFocus());
        QVERIFY(ring->isVisible());
        // Leaving it takes the ring away.
        QTest::keyClick(scene->window, Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(field->hasActiveFocus());
        QVERIFY(!ring->isVisible());
        QTest::keyClick(scene->window, Qt::Key_Tab);
        QVERIFY(ring->isVisible());
        QObject* vm = scene->viewModel();
        vm->setProperty("email", QStringLiteral("sara@example.com"));
        QTest::keyPress(scene->window, Qt::Key_Space);
        QVERIFY(send->property("down").toBool());
        QVERIFY(!vm->property("isLoading").toBool());
        QTest::keyRelease(scene->window, Qt::Key_Space);
        QVERIFY(!send->property("down").toBool());
        QVERIFY(vm->property("isLoading").toBool());
        QTRY_VERIFY(!vm->property("isLoading").toBool());
    }

    // Tab walks every control of a screen in the order a right-to-left page is read (each row
    // from the right), showing that each has the keyboard; Shift+Tab walks it back.
    void tabReadsTheScreenFromTheRight_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("sign-in") << "LoginView"
                                 << QStringList{"emailField",         "passwordField",
                                                "passwordVisibilityButton", "rememberMeCheckBox",
                                                "forgotPasswordLink", "loginButton",
                                                "googleButton",       "registerLink"};
        QTest::newRow("registration")
            << "RegisterView"
            << QStringList{"nameField",      "emailField",
                           "phoneField",     "passwordField",
                           "passwordVisibilityButton", "confirmPasswordField",
                           "confirmPasswordVisibilityButton", "registerButton",
                           "loginLink"};
        QTest::newRow("reset") << "ForgotPasswordView"
                               << QStringList{"emailField", "sendButton", "backLink"};
    }
    void tabReadsTheScreenFromTheRight() {
        QFETCH(QString, type);
        QFETCH(QStringList, order);
        QmlWarningsFail warnings;
        QString error;
        auto scene = makeScene(type, QSize(1000, 650), &error);
        QVERIFY2(scene, qPrintable(error));
        QVERIFY(QTest::qWaitForWindowExposed(scene->window));
        scene->window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(scene->window, 30000));
        QStringList walked;
        for (int i = 0; i < order.size(); ++i) {
            QTest::keyClick(scene->window, Qt::Key_Tab);
            walked << focusName(scene->window);
            QVERIFY2(showsFocus(scene->window),
                     qPrintable(walked.last() + QStringLiteral(" shows no focus")));
        }
        QCOMPARE(walked, order);
        // Past the last control it starts again at the first.
        QTest::keyClick(scene->window, Qt::Key_Tab);
        QCOMPARE(focusName(scene->window), order.first());
        QStringList back;
        for (int i = 0; i < order.size(); ++i) {
            QTest::keyClick(scene->window, Qt::Key_Backtab, Qt::ShiftModifier);
            back.prepend(focusName(scene->window));
        }
        QCOMPARE(back, order);
    }

    // Space presses the check box, the show/hide button and the links that Tab brought the
    // keyboard to, as a click does.
    void spacePressesWhatTabReached_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("property"); // of the view model; empty: a screen asked for
        QTest::addColumn<QVariant>("after");
        QTest::newRow("check box") << "rememberMeCheckBox" << "rememberMe" << QVariant(false);
        QTest::newRow("show/hide") << "passwordVisibilityButton" << "isPasswordVisible"
                                   << QVariant(true);
        QTest::newRow("reset link") << "forgotPasswordLink" << QString()
                                    << QVariant(int(AuthScreen::ForgotPassword));
        QTest::newRow("registration link")
            << "registerLink" << QString() << QVariant(int(AuthScreen::Register));
    }
    void spacePressesWhatTabReached() {
        QFETCH(QString, control);
        QFETCH(QString, property);
        QFETCH(QVariant, after);
        QmlWarningsFail warnings;
        QString error;
        auto scene = makeScene(QStringLiteral("LoginView"), QSize(1000, 650), &error);
        QVERIFY2(scene, qPrintable(error));
        QVERIFY(QTest::qWaitForWindowExposed(scene->window));
        scene->window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(scene->window, 30000));
        QSignalSpy asked(scene->view, SIGNAL(showScreen(int)));
        for (int i = 0; i < 10 && focusName(scene->window) != control; ++i)
            QTest::keyClick(scene->window, Qt::Key_Tab);
        QCOMPARE(focusName(scene->window), control);
        QObject* vm = scene->viewModel();
        const QVariant before = property.isEmpty() ? QVariant() : vm->property(qPrintable(property));
        QTest::keyPress(scene->window, Qt::Key_Space);
        QCOMPARE(asked.size(), 0);
        if (!property.isEmpty())
            QCOMPARE(vm->property(qPrintable(property)), before);
        QTest::keyRelease(scene->window, Qt::Key_Space);
        if (property.isEmpty()) {
            QCOMPARE(asked.size(), 1);
            QCOMPARE(asked.first().first().toInt(), after.toInt());
        } else {
            QCOMPARE(vm->property(qPrintable(property)), after);
            QCOMPARE(asked.size(), 0);
        }
    }

    // A click on a control that stands close to the edge of the scroll area scrolls nothing:
    // the fields stay under the pointer while the banner shows. Tab to the same control brings
    // it into view with room to spare.
    void aClickNearTheEdgeScrollsNothing() {
        QmlWarningsFail warnings;
        QString error;
        // Shorter than the smallest window, so it scrolls whatever the font.
        auto scene = makeScene(QStringLiteral("RegisterView"), QSize(1000, 480), &error);
        QVERIFY2(scene, qPrintable(error));
        QVERIFY(QTest::qWaitForWindowExposed(scene->window));
        QQuickItem* scroller = scene->find(QStringLiteral("registerScroll"));
        QQuickItem* button = scene->find(QStringLiteral("registerButton"));
        QQuickItem* name = scene->find(QStringLiteral("nameField"));
        QVERIFY(scroller && button && name);
        QVERIFY(scroller->property("scrolls").toBool());
        // The button's foot 4 pixels above the viewport's foot.
        const QRectF viewport = viewportOf(scroller, scene->window);
        const qreal shift = sceneRect(button).bottom() - (viewport.bottom() - 4);
        scroller->setProperty("contentY", qRound(scroller->property("contentY").toReal() + shift));
        QVERIFY(fullyInside(sceneRect(button), viewport));
        const qreal at = scroller->property("contentY").toReal();
        const QRectF nameWas = sceneRect(name);
        QVERIFY(fullyInside(nameWas, viewport));
        QTest::mouseClick(scene->window, Qt::LeftButton, {},
                          sceneRect(button).center().toPoint());
        QTRY_VERIFY(scene->find(QStringLiteral("errorBanner"))->isVisible());
        QTest::qWait(50);
        // (Within a pixel's rounding: the scroll area aligns its content to whole pixels.)
        QVERIFY2(qAbs(scroller->property("contentY").toReal() - at) <= 1,
                 qPrintable(QStringLiteral("scrolled from %1 to %2")
                                .arg(at)
                                .arg(scroller->property("contentY").toReal())));
        QVERIFY(qAbs(sceneRect(name).y() - nameWas.y()) <= 1);

        // By the keyboard: away and back again.
        QTest::keyClick(scene->window, Qt::Key_Backtab, Qt::ShiftModifier);
        QTest::keyClick(scene->window, Qt::Key_Tab);
        QCOMPARE(focusName(scene->window), QStringLiteral("registerButton"));
        QTRY_VERIFY(sceneRect(button).bottom() <= viewport.bottom() - 16 + 0.5);
    }

    // At the large size the banner lifts the header into the room above the centred column:
    // the header stays whole in view and the fields stay where they were.
    void headerStaysInViewWhenTheBannerShows_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("field");
        QTest::newRow("sign-in") << "LoginView" << "emailField";
        QTest::newRow("registration") << "RegisterView" << "nameField";
        QTest::newRow("reset") << "ForgotPasswordView" << "emailField";
    }
    void headerStaysInViewWhenTheBannerShows() {
        QFETCH(QString, type);
        QFETCH(QString, field);
        QmlWarningsFail warnings;
        QString error;
        auto scene = makeScene(type, QSize(1440, 900), &error);
        QVERIFY2(scene, qPrintable(error));
        QVERIFY(QTest::qWaitForWindowExposed(scene->window));
        QQuickItem* header = scene->find(QStringLiteral("screenHeader"));
        QQuickItem* input = scene->find(field);
        QVERIFY(header && input);
        QVERIFY(waitUntilSettled(input));
        const QRectF was = sceneRect(input);
        showBanner(scene->viewModel(), type);
        QTRY_VERIFY(scene->find(QStringLiteral("errorBanner"))->isVisible());
        QTest::qWait(50);
        const QRectF window(QPointF(0, 0), QSizeF(scene->window->size()));
        QVERIFY2(fullyInside(sceneRect(header), window),
                 qPrintable(QStringLiteral("header at y %1").arg(sceneRect(header).y())));
        QCOMPARE(sceneRect(input).y(), was.y());
    }

    // In the smallest window the header that a banner lifts lies in the margin above the
    // content: scrolled to the top, the logo and the title are wholly in view.
    void liftedHeaderScrollsIntoView_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("scroll");
        QTest::newRow("sign-in") << "LoginView" << "screenFlick";
        QTest::newRow("registration") << "RegisterView" << "registerScroll";
    }
    void liftedHeaderScrollsIntoView() {
        QFETCH(QString, type);
        QFETCH(QString, scroll);
        QmlWarningsFail warnings;
        QString error;
        auto scene = makeScene(type, QSize(1000, 650), &error);
        QVERIFY2(scene, qPrintable(error));
        QVERIFY(QTest::qWaitForWindowExposed(scene->window));
        QQuickItem* scroller = scene->find(scroll);
        QQuickItem* header = scene->find(QStringLiteral("screenHeader"));
        QVERIFY(scroller && header);
        showBanner(scene->viewModel(), type);
        QTRY_VERIFY(scene->find(QStringLiteral("errorBanner"))->isVisible());
        QTest::qWait(50);
        const QRectF viewport = viewportOf(scroller, scene->window);
        // The banner has lifted the header above the viewport.
        QVERIFY(!fullyInside(sceneRect(header), viewport));
        for (int i = 0; i < 30 && !fullyInside(sceneRect(header), viewport); ++i)
            wheel(scene->window, scroller, QPoint(40, 40), 1);
        QVERIFY2(fullyInside(sceneRect(header), viewport),
                 qPrintable(QStringLiteral("header at y %1").arg(sceneRect(header).y())));
        // Each of its parts, the logo of the sign-in screen included.
        for (QQuickItem* part : header->childItems())
            QVERIFY(fullyInside(sceneRect(part), viewport));
    }

    // The card's outline is the theme's border laid over the card's own fill.
    void cardOutlineIsTheBorderOverTheCard_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("card");
        QTest::addColumn<double>("width");
        QTest::newRow("login") << "LoginView"
                               << "loginCard" << 440.0;
        QTest::newRow("register") << "RegisterView"
                                  << "registerCard" << 460.0;
        QTest::newRow("reset") << "ForgotPasswordView"
                               << "resetCard" << 440.0;
    }
    void cardOutlineIsTheBorderOverTheCard() {
        QFETCH(QString, type);
        QFETCH(QString, card);
        QFETCH(double, width);
        QmlWarningsFail warnings;
        QString error;
        auto scene = makeScene(type, QSize(1440, 900), &error);
        QVERIFY2(scene, qPrintable(error));
        QVERIFY(QTest::qWaitForWindowExposed(scene->window));
        QQuickItem* cardItem = scene->find(card);
        QVERIFY(cardItem);
        QCOMPARE(cardItem->width(), width);
        QTest::qWait(100);
        const QImage image = scene->window->grabWindow();
        const QRectF r = sceneRect(cardItem);
        const QColor expected =
            over(themeColor(*scene, "appBorder"), themeColor(*scene, "appCardBackground"));
        const QColor edge = image.pixelColor(qRound(r.left()), qRound(r.center().y()));
        const auto near = [](int a, int b) { return qAbs(a - b) <= 3; };
        QVERIFY2(near(edge.red(), expected.red()) && near(edge.green(), expected.green()) &&
                     near(edge.blue(), expected.blue()),
                 qPrintable(QStringLiteral("edge %1, expected %2")
                                .arg(edge.name(), expected.name())));
        // One pixel further in lies the card's fill.
        const QColor fill = image.pixelColor(qRound(r.left()) + 3, qRound(r.center().y()));
        const QColor cardFill = themeColor(*scene, "appCardBackground");
        QVERIFY2(near(fill.red(), cardFill.red()) && near(fill.green(), cardFill.green()) &&
                     near(fill.blue(), cardFill.blue()),
                 qPrintable(fill.name()));
    }

    // The reset screen's key symbol is drawn at its size, 48 points across.
    void resetKeySymbolIsDrawnAtItsSize() {
        QmlWarningsFail warnings;
        QString error;
        auto scene = makeScene(QStringLiteral("ForgotPasswordView"), QSize(1440, 900), &error);
        QVERIFY2(scene, qPrintable(error));
        QVERIFY(QTest::qWaitForWindowExposed(scene->window));
        QQuickItem* symbol = scene->find(QStringLiteral("resetKeySymbol"));
        QVERIFY(symbol);
        QTest::qWait(100);
        const QImage image = scene->window->grabWindow();
        const QColor primary = themeColor(*scene, "appPrimary");
        const QRect area = sceneRect(symbol).toAlignedRect().adjusted(-4, -4, 4, 4);
        const QRect ink = inkBox(image, area, [&](QColor c) {
            return qAbs(c.red() - primary.red()) + qAbs(c.green() - primary.green()) +
                       qAbs(c.blue() - primary.blue()) <
                   90;
        });
        QVERIFY2(ink.width() >= 46 && ink.width() <= 50, qPrintable(QString::number(ink.width())));
    }

    // The typed password's dots are the placeholder's dots, not heavier ones.
    void typedPasswordDotsMatchThePlaceholder() {
        QmlWarningsFail warnings;
        QString error;
        auto scene = makeScene(QStringLiteral("LoginView"), QSize(1440, 900), &error);
        QVERIFY2(scene, qPrintable(error));
        QVERIFY(QTest::qWaitForWindowExposed(scene->window));
        QQuickItem* field = scene->find(QStringLiteral("passwordField"));
        const QRect area = sceneRect(field).toAlignedRect();
        // The dots' ink: pixels brighter than half-way between the box and the dots' peak, so
        // the dim placeholder and the white text are measured alike.
        const auto ink = [&](const QImage& image) {
            int low = 255, high = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x) {
                    const int l = image.pixelColor(x, y).lightness();
                    low = qMin(low, l);
                    high = qMax(high, l);
                }
            const int cut = (low + high) / 2;
            return inkBox(image, area, [cut](QColor c) { return c.lightness() > cut; });
        };
        QTest::qWait(100);
        const QRect placeholder = ink(scene->window->grabWindow());
        field->setProperty("text", QStringLiteral("12345678"));
        QTest::qWait(100);
        const QRect typed = ink(scene->window->grabWindow());
        QVERIFY(!placeholder.isEmpty());
        QVERIFY(!typed.isEmpty());
        QVERIFY2(qAbs(typed.height() - placeholder.height()) <= 1,
                 qPrintable(QStringLiteral("typed %1 px high, placeholder %2 px")
                                .arg(typed.height())
                                .arg(placeholder.height())));
    }
};

QTEST_MAIN(TestSignedOutLayout)
#include "tst_signedout_layout.moc"
