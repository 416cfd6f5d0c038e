// The delegate's placement of the first window on the test's display, where no window manager
// runs: the window is centred and maximised once the launch has finished, unless it was moved,
// resized, minimised or restored in the meantime, which then stands.
#include "app/AppDelegate.h"
#include "TestSupport.h"

#include <QGuiApplication>
#include <QRasterWindow>
#include <QScreen>
#include <QTest>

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

QTEST_MAIN(TestAppDelegate)
#include "tst_appdelegate.moc"
