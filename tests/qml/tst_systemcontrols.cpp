// The system's controls in the program's window take its dark appearance: a text field, a
// menu with an entry under the pointer, the category picker's kind of list, a scroll bar, a
// check box and a hover tip, each drawn in the style's own look over the window's palette, show
// no large light area (only their text and marks are light).
#include "QmlTestSupport.h"
#include "TestSupport.h"

#include "platform/ClientConfig.h"
#include "platform/RenderSetup.h"
#include "services/AuthService.h"

#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <memory>

namespace {

// Every control the program takes from the style, in the style's own drawing: the states a
// student brings them into (typed in, pointed at, opened, pressed, ticked).
const QByteArray kControls = R"(
import QtQuick
import QtQuick.Controls.Basic
Item {
    anchors.fill: parent
    z: 100000
    TextField { objectName: "textField"; x: 40; y: 40; width: 240; text: "abc"; focus: true }
    CheckBox { objectName: "checkBox"; x: 40; y: 100; checked: true; text: "x" }
    CheckBox { objectName: "checkBoxDown"; x: 120; y: 100; down: true }
    ScrollBar {
        objectName: "scrollBar"; x: 320; y: 40; width: 14; height: 300
        orientation: Qt.Vertical; policy: ScrollBar.AlwaysOn; size: 0.3; pressed: true
    }
    Button { objectName: "opener"; x: 40; y: 160; width: 200; text: "m"
        Menu {
            objectName: "menu"; y: parent.height
            MenuItem { objectName: "menuEntry0"; text: "1.0x" }
            MenuItem { objectName: "menuEntry1"; text: "1.5x"; highlighted: true }
            MenuItem { objectName: "menuEntry2"; text: "2.0x"; down: true }
        }
        ToolTip { objectName: "tip"; text: "help"; delay: 0; x: 260; y: 0 }
    }
    ComboBox {
        objectName: "picker"; x: 520; y: 40; width: 240
        model: ["a", "b", "c"]
    }
}
)";

} // namespace

class TestSystemControls : public QObject {
    Q_OBJECT

    TempHome m_home;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow* m_window = nullptr;
    std::unique_ptr<QQuickItem> m_controls;

    // The share of the pixels of `item`'s area that are light.
    double lightShare(const QImage& image, const QQuickItem* item) const {
        const QRect r = sceneRectOf(item).intersected(image.rect());
        if (r.isEmpty())
            return 1;
        qint64 light = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                light += image.pixelColor(x, y).lightness() > 170;
        return double(light) / (qint64(r.width()) * r.height());
    }
    QQuickItem* named(const QString& name) const {
        return requireItem(m_window->contentItem(), name);
    }

private slots:
    void initTestCase() {
        ClientConfig::setCurrent(ClientConfig::builtIn());
        AuthService::shared().signOut();
        RenderSetup::configure();
        QVERIFY(parkPointer());
        m_window = loadProgramWindow(m_engine);
        QVERIFY(m_window);
        m_window->resize(1000, 650);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));

        QQmlComponent component(m_engine.get());
        component.setData(kControls, QUrl(QStringLiteral("qrc:/systemcontrols.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        m_controls.reset(qobject_cast<QQuickItem*>(component.create()));
        QVERIFY(m_controls);
        m_controls->setParentItem(m_window->contentItem());
    }
    void cleanupTestCase() {
        m_controls.reset();
        m_engine.reset();
        m_window = nullptr;
    }

    void drawnDark_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("opens"); // a popup to open first, by its control's name
        QTest::newRow("text field") << "textField" << QString();
        QTest::newRow("check box, ticked") << "checkBox" << QString();
        QTest::newRow("check box, pressed") << "checkBoxDown" << QString();
        QTest::newRow("scroll bar, pressed") << "scrollBar" << QString();
        QTest::newRow("menu entry") << "menuEntry0" << "menu";
        QTest::newRow("menu entry under the pointer") << "menuEntry1" << "menu";
        QTest::newRow("menu entry pressed") << "menuEntry2" << "menu";
        QTest::newRow("hover tip") << "tip" << "tip";
        QTest::newRow("picker") << "picker" << QString();
        QTest::newRow("picker's open list") << "picker" << "picker";
    }
    void drawnDark() {
        QFETCH(QString, control);
        QFETCH(QString, opens);
        QObject* popup = nullptr;
        if (opens == QLatin1String("picker")) {
            popup = named(QStringLiteral("picker"))->property("popup").value<QObject*>();
        } else if (!opens.isEmpty()) {
            popup = m_controls->findChild<QObject*>(opens);
        }
        if (popup) {
            QMetaObject::invokeMethod(popup, "open");
            QTRY_VERIFY(popup->property("opened").toBool());
        }
        QQuickItem* target = nullptr;
        if (opens == QLatin1String("tip") || opens == QLatin1String("picker"))
            target = qvariant_cast<QQuickItem*>(popup->property("background"));
        else
            target = named(control);
        QVERIFY(target && target->isVisible());
        QTest::qWait(100); // drawn
        const QImage image = m_window->grabWindow();
        const double share = lightShare(image, target);
        if (popup)
            QMetaObject::invokeMethod(popup, "close");
        QVERIFY2(share < 0.25, qPrintable(QStringLiteral("%1: %2 % light")
                                              .arg(control)
                                              .arg(qRound(share * 100))));
        if (popup)
            QTRY_VERIFY(!popup->property("visible").toBool());
    }
};

QTEST_MAIN(TestSystemControls)
#include "tst_systemcontrols.moc"
