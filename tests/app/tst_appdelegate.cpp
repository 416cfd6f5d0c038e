// The delegate's placement of the first window on the test's display, where no window manager
// runs: the window is centred and maximised once the launch has finished, unless it was moved,
// resized, minimised or restored in the meantime, which then stands. The placement runs no
// event loop of its own: nothing else that is due runs inside it.
#include "app/AppDelegate.h"
#include "TestSupport.h"

#include <QGuiApplication>
#include <QRasterWindow>
#include <QScreen>
#include <QTest>
#include <algorithm>

namespace {

// Counts how deep deliveries are nested. A posted event is delivered only by an event loop, so
// one that arrives inside another delivery came from a loop run inside that delivery.
class NestingApp : public QGuiApplication {
public:
    using QGuiApplication::QGuiApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        ++depth;
        const bool done = QGuiApplication::notify(receiver, event);
        --depth;
        return done;
    }
    int depth = 0;
};

// Keeps a queued call waiting at every moment, and notes the deepest delivery it had.
class PendingCall : public QObject {
public:
    PendingCall() { post(); }
    int deepest = 0;

private:
    void post() {
        QMetaObject::invokeMethod(
            this,
            [this] {
                deepest = std::max(deepest, static_cast<NestingApp*>(qApp)->depth);
                post();
            },
            Qt::QueuedConnection);
    }
};

} // namespace

class TestAppDelegate : public QObject {
    Q_OBJECT

    TempHome m_home;

private slots:
    void placement_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("shownMaximised");
        QTest::newRow("none, shown at its size") << QString() << false;
        QTest::newRow("none, shown maximised") << QString() << true;
        QTest::newRow("moved") << QStringLiteral("moved") << true;
        QTest::newRow("resized") << QStringLiteral("resized") << false;
        QTest::newRow("minimised") << QStringLiteral("minimised") << true;
        QTest::newRow("restored") << QStringLiteral("restored") << true;
    }
    void placement() {
        QFETCH(QString, change);
        QFETCH(bool, shownMaximised);
        QRasterWindow window;
        window.setGeometry(0, 0, 1000, 650);
        shownMaximised ? window.showMaximized() : window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        PendingCall pending;
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        // What the student (or the window manager) does before the placement is due.
        if (change == QLatin1String("moved"))
            window.setPosition(70, 80);
        else if (change == QLatin1String("resized"))
            window.resize(1100, 700);
        else if (change == QLatin1String("minimised"))
            window.showMinimized();
        else if (change == QLatin1String("restored"))
            window.showNormal();
        const QRect geometry = window.geometry();
        const Qt::WindowStates states = window.windowStates();
        QTest::qWait(AppDelegate::kPlaceWindowDelayMs * 4);
        QVERIFY(pending.deepest >= 1);
        QCOMPARE(pending.deepest, 1);
        if (change.isEmpty()) {
            QTRY_VERIFY(window.windowStates() & Qt::WindowMaximized);
            const QPoint centre = window.screen()->availableGeometry().center();
            QTRY_VERIFY2((window.frameGeometry().center() - centre).manhattanLength() <= 2,
                         qPrintable(QStringLiteral("the window is at %1,%2")
                                        .arg(window.frameGeometry().x())
                                        .arg(window.frameGeometry().y())));
            return;
        }
        QCOMPARE(window.windowStates(), states);
        QCOMPARE(window.geometry(), geometry);
    }
};

int main(int argc, char** argv) {
    NestingApp app(argc, argv);
    TestAppDelegate test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}


#include "tst_appdelegate.moc"
