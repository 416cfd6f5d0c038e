// What a screen reader finds on each screen of the composed program, read through Qt's own
// accessibility interface as the platform's bridge reads it: every control that Tab reaches is
// in the tree with a control's role and a name, no two of them on one screen read the same
// (the lessons' buttons of a course above all), and the password is never published.
#include "NetworkState.h"
#include "QmlTestSupport.h"
#include "TestSupport.h"

#include "StandinClient.h"
#include "StandinServer.h"
#include "platform/ClientConfig.h"
#include "services/AuthService.h"
#include "services/VideoPlayerManager.h"

#include <QAccessible>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTest>
#include <memory>

namespace {

// One accessible node: its interface and what a reader hears of it.
struct Node {
    QAccessibleInterface* iface = nullptr;
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QString description;
};

// The whole tree under the window, keyed by the object each node stands for.
QHash<QObject*, Node> readTree(QQuickWindow* window) {
    QHash<QObject*, Node> nodes;
    std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* iface,
                                                              int depth) {
        if (!iface || !iface->isValid() || depth > 200)
            return;
        if (QObject* object = iface->object())
            nodes.insert(object, {iface, iface->role(), iface->text(QAccessible::Name),
                                  iface->text(QAccessible::Description)});
        for (int i = 0; i < iface->childCount(); ++i)
            walk(iface->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(window), 0);
    return nodes;
}

// The items Tab reaches, in its order, from the window's content; only those inside `within`
// when it is given (a dialog, which holds the keyboard while it is open).
QList<QQuickItem*> tabChain(QQuickWindow* window, const QQuickItem* within) {
    QList<QQuickItem*> chain;
    QQuickItem* start = window->contentItem();
    QQuickItem* item = start;
    for (int guard = 0; guard < 2000; ++guard) {
        item = item->nextItemInFocusChain(true);
        if (!item || item == start || chain.contains(item))
            break;
        bool inside = !within;
        for (const QQuickItem* it = item; it && !inside; it = it->parentItem())
            inside = it == within;
        if (inside && item->activeFocusOnTab() && item->isVisible() && item->isEnabled())
            chain << item;
    }
    return chain;
}

const QSet<QAccessible::Role> kControlRoles{
    QAccessible::Button,      QAccessible::CheckBox,    QAccessible::Link,
    QAccessible::EditableText, QAccessible::MenuItem,   QAccessible::Slider,
    QAccessible::ProgressBar, QAccessible::ComboBox,    QAccessible::PageTab,
    QAccessible::RadioButton, QAccessible::ScrollBar};

// The node a reader lands on when `item` takes the keyboard: the item's own, or that of the
// nearest ancestor in the tree (a field's entry stands for the text input inside it).
const Node* nodeFor(const QHash<QObject*, Node>& tree, QQuickItem* item) {
    for (QQuickItem* it = item; it; it = it->parentItem()) {
        const auto found = tree.constFind(it);
        if (found != tree.constEnd())
            return &found.value();
    }
    return nullptr;
}

QString describe(QQuickItem* item) {
    return QStringLiteral("%1 (%2)").arg(item->objectName(),
                                         QString::fromLatin1(item->metaObject()->className()));
}

// Every fault a reader meets on the screen shown: a control Tab reaches that is not in the
// tree, has no control's role or no name; and two controls that read the same.
QStringList faultsOnScreen(QQuickWindow* window, const QQuickItem* within) {
    const QHash<QObject*, Node> tree = readTree(window);
    QStringList faults;
    QHash<QString, QString> heard;
    for (QQuickItem* item : tabChain(window, within)) {
        // A web page (the home screen's introduction) is read through the web engine's own
        // tree, as a document.
        if (item->inherits("QQuickWebEngineView"))
            continue;
        const Node* node = nodeFor(tree, item);
        if (!node || !kControlRoles.contains(node->role)) {
            faults << QStringLiteral("no control in the tree for ") + describe(item);
            continue;
        }
        if (node->name.trimmed().isEmpty()) {
            faults << QStringLiteral("no name for ") + describe(item);
            continue;
        }
        const QString reading = QString::number(node->role) + '|' + node->name + '|' +
                                node->description;
        const auto earlier = heard.constFind(reading);
        if (earlier != heard.constEnd())
            faults << QStringLiteral("%1 and %2 both read \"%3 %4\"")
                          .arg(earlier.value(), describe(item), node->name, node->description);
        else
            heard.insert(reading, describe(item));
    }
    return faults;
}

// The shown node named `name` with `role`, or null.
QAccessibleInterface* findNode(QQuickWindow* window, QAccessible::Role role,
                               const QString& name) {
    for (const Node& node : readTree(window))
        if (node.role == role && node.name == name && !node.iface->state().invisible)
            return node.iface;
    return nullptr;
}

bool press(QQuickWindow* window, QAccessible::Role role, const QString& name) {
    QAccessibleInterface* node = findNode(window, role, name);
    if (!node || !node->actionInterface())
        return false;
    node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    return true;
}

// Qt's accessibility is on while the platform's bridge to the accessibility bus is (the test
// runs in a session with one, support/with-accessibility-bus), here whether a screen reader
// runs or not.
const bool kAlwaysOn = qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

    TempHome m_home;
    StandinServer m_standin;
    std::unique_ptr<QmlWarningsFail> m_warnings;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow* m_window = nullptr;

    QQuickItem* item(const QString& name) const {
        return requireItem(m_window->contentItem(), name);
    }
    // The screen shown is read once it has settled.
    void checkScreen(const char* screen, const QQuickItem* within = nullptr) {
        QTest::qWait(100);
        const QStringList faults = faultsOnScreen(m_window, within);
        QVERIFY2(faults.isEmpty(), qPrintable(QString::fromLatin1(screen) + QStringLiteral(": ") +
                                              faults.join(QStringLiteral("; "))));
    }
    bool pressNamed(QAccessible::Role role, const QString& name) {
        return QTest::qWaitFor([&] { return press(m_window, role, name); }, 5000);
    }

private slots:
    void initTestCase() {
        // Signing in needs the network, which the test may run without.
        holdNetworkState(true);
        QFile seedFile(QStringLiteral(QUORVEL_SOURCE_DIR "/standin/demo/seed.json"));
        QVERIFY(seedFile.open(QIODevice::ReadOnly));
        const QJsonObject seed = QJsonDocument::fromJson(seedFile.readAll()).object();
        QString error;
        QVERIFY2(m_standin.loadSeed(seed, &error), qPrintable(error));
        QVERIFY(m_standin.listen());
        ClientConfig::setCurrent(standinClientConfig(m_standin, seed.value("apiKey").toString(),
                                                     seed.value("projectId").toString()));
        QVERIFY(parkPointer());
    }
    void init() {
        QVERIFY(kAlwaysOn);
        QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000);
        m_warnings = std::make_unique<QmlWarningsFail>();
        AuthService::shared().setCurrentUser(std::nullopt);
        m_window = loadProgramWindow(m_engine);
        QVERIFY(m_window);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        focusWindowContent(m_window);
    }
    void cleanup() {
        VideoPlayerManager::shared().stop();
        m_engine.reset();
        m_window = nullptr;
        AuthService::shared().setCurrentUser(std::nullopt);
        m_warnings.reset();
    }

    // The signed-out screens, reached as a reader reaches them: by pressing their links.
    void signedOutScreens() {
        checkScreen("sign-in");
        QVERIFY(pressNamed(QAccessible::Link, QStringLiteral("إنشاء حساب جديد")));
        QTRY_VERIFY(findItem(m_window->contentItem(), QStringLiteral("registerView")));
        checkScreen("registration");
        QVERIFY(pressNamed(QAccessible::Link, QStringLiteral("تسجيل الدخول")));
        QTRY_VERIFY(findItem(m_window->contentItem(), QStringLiteral("loginView")));
        QVERIFY(pressNamed(QAccessible::Link, QStringLiteral("نسيت كلمة المرور؟")));
        QTRY_VERIFY(findItem(m_window->contentItem(), QStringLiteral("forgotPasswordView")));
        checkScreen("password reset");
    }

    // The password entry is named by its label and never gives out what was typed, shown or
    // hidden; the remember-me box says whether it is checked.
    void passwordIsNeverPublished() {
        QQuickItem* password = item(QStringLiteral("passwordField"));
        password->setProperty("text", QStringLiteral("s3cret-typed"));
        for (bool shown : {false, true}) {
            if (shown)
                QVERIFY(pressNamed(QAccessible::Button, QStringLiteral("إظهار كلمة المرور")));
            QTRY_COMPARE(password->property("echoMode").toInt() == 0, shown);
            QAccessibleInterface* entry =
                findNode(m_window, QAccessible::EditableText, QStringLiteral("كلمة المرور"));
            QVERIFY(entry);
            QVERIFY(entry->state().passwordEdit);
            QVERIFY(entry->textInterface());
            QCOMPARE(entry->textInterface()->characterCount(), 12);
            for (const Node& node : readTree(m_window)) {
                QVERIFY(!node.name.contains(QStringLiteral("s3cret")));
                QVERIFY(!node.iface->text(QAccessible::Value).contains(QStringLiteral("s3cret")));
                if (QAccessibleTextInterface* text = node.iface->textInterface())
                    QVERIFY(!text->text(0, text->characterCount()).contains(QStringLiteral("s3cret")));
            }
        }
        QAccessibleInterface* remember =
            findNode(m_window, QAccessible::CheckBox, QStringLiteral("تذكرني"));
        QVERIFY(remember);
        const bool before = remember->state().checked;
        remember->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QTRY_COMPARE(bool(remember->state().checked), !before);
    }

    // Signed in through the reader's presses, every section and the sign-out dialog.
    void signedInScreens() {
        item(QStringLiteral("emailField"))->setProperty("text", QStringLiteral("demo@quorvel.test"));
        item(QStringLiteral("passwordField"))->setProperty("text", QStringLiteral("demo1234"));
        QVERIFY(pressNamed(QAccessible::Button, QStringLiteral("تسجيل الدخول")));
        QTRY_VERIFY_WITH_TIMEOUT(findItem(m_window->contentItem(), QStringLiteral("mainShell")),
                                 30000);
        QTRY_VERIFY(findItem(m_window->contentItem(), QStringLiteral("studentHomeView")));
        checkScreen("home");

        QVERIFY(pressNamed(QAccessible::Button, QStringLiteral("الكورسات")));
        QTRY_VERIFY_WITH_TIMEOUT(findNode(m_window, QAccessible::Button, QStringLiteral("مشاهدة")),
                                 30000);
        checkScreen("catalogue");
        // A lesson's title is published as text, and its buttons carry it.
        QAccessibleInterface* watch =
            findNode(m_window, QAccessible::Button, QStringLiteral("مشاهدة"));
        QVERIFY(!watch->text(QAccessible::Description).isEmpty());
        QVERIFY(findNode(m_window, QAccessible::StaticText, watch->text(QAccessible::Description)));

        QVERIFY(pressNamed(QAccessible::Button, QStringLiteral("الملفات والامتحانات")));
        QTRY_VERIFY(findItem(m_window->contentItem(), QStringLiteral("studentFilesView")));
        QTRY_VERIFY_WITH_TIMEOUT(
            !findItem(m_window->contentItem(), QStringLiteral("loadingLabel"))->isVisible(), 30000);
        checkScreen("library");

        QVERIFY(pressNamed(QAccessible::Button, QStringLiteral("حسابي")));
        QTRY_VERIFY(findItem(m_window->contentItem(), QStringLiteral("studentProfileView")));
        checkScreen("profile");

        QVERIFY(pressNamed(QAccessible::Button, QStringLiteral("تسجيل الخروج")));
        QTRY_VERIFY(item(QStringLiteral("signOutModal"))->isVisible());
        QTRY_VERIFY(findNode(m_window, QAccessible::Dialog, QStringLiteral("تأكيد تسجيل الخروج")));
        // The dialog's opening moves the keyboard, and the reader, to its safe choice.
        QAccessibleInterface* cancel = findNode(m_window, QAccessible::Button, QStringLiteral("إلغاء"));
        QVERIFY(cancel);
        QTRY_VERIFY(cancel->state().focused);
        checkScreen("sign-out dialog", item(QStringLiteral("signOutModal")));
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
