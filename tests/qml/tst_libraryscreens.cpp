#include "services/AuthService.h"
#include "services/CacheService.h"
#include "platform/ClientConfig.h"
#include "services/FirebaseService.h"
#include "viewmodels/MainShellViewModel.h"
#include "QmlTestSupport.h"
#include "StandinServer.h"
#include "viewmodels/StudentFilesViewModel.h"
#include "viewmodels/StudentProfileViewModel.h"
#include "TestSupport.h"
#include "viewmodels/BrowserNotice.h"
#include "platform/UrlOpener.h"
#include "models/AppConstants.h"
#include "StandinClient.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QMimeData>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Category names as stored and shown: kScience1 is the student's own category in rana() and in the
// seed, and pdf-3 and exam-1 belong to kScience2.
const QString kScience1 = QStringLiteral("توجيهي علمي فصل اول");
const QString kScience2 = QStringLiteral("توجيهي علمي فصل ثاني");
// Same uid as the key of the seeded users document; the save cases read users/uid-rana back from
// the server after saving.
const QString kUid = QStringLiteral("uid-rana");

// Resolves a screen path such as Student/StudentFilesView.qml against the QML module's resource
// prefix; show() also tests the unresolved path to decide whether to pass the shell's extra
// argument.
QUrl screen(const QString& path) {
    return QUrl(QStringLiteral("qrc:/qt/qml/Quorvel/qml/") + path);
}

// Three hundred characters as seen, an emoji in every sixth.
const QString kLongName = QStringLiteral("رنا حداد😀 ").repeated(30);

// The signed-in student, matching the seeded users document, with only the subscription flag and
// the phone varying; profileViewingRows passes QString() to see how a missing phone is shown.
// kScience1 is the single subscribed category.
UserModel rana(bool subscribed, const QString& phone = QStringLiteral("0790000003")) {
    return UserModel(kUid, QStringLiteral("رنا حداد"), QStringLiteral("rana@example.org"), phone,
                     QStringLiteral("student"), kScience1, subscribed, {kScience1});
}

// The WCAG contrast ratio of two opaque colours (1 to 21).
double contrast(const QColor& a, const QColor& b) {
    // Relative luminance: each sRGB channel is linearised, then weighted 0.2126, 0.7152 and 0.0722
    // for red, green and blue, so white gives 1 and black gives 0.
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            // Values at or below 0.04045 lie on the linear toe and are divided by 12.92; above it
            // the gamma curve applies, e.g. 0.5 becomes (0.555 / 1.055)^2.4, about 0.214.
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter luminance goes on top and each is offset by 0.05, so the ratio is never below 1:
    // white on black gives 1.05 / 0.05 = 21, and two equal colours give 1.
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// `top` laid over the opaque `under`.
QColor over(const QColor& top, const QColor& under) {
    // Source-over blending of straight components; the result is built opaque and the alpha of
    // `under` is ignored. Example: red at alpha 0.25 over white gives (1, 0.75, 0.75).
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + under.redF() * (1 - a),
                            top.greenF() * a + under.greenF() * (1 - a),
                            top.blueF() * a + under.blueF() * (1 - a));
}

// One seeded document; `key` names the link field, driveUrl for files and formUrl for exams, and
// `order` is stored as given.
QJsonObject record(const QString& title, const QString& category, const QString& key,
                 const QString& link, int order) {
    return QJsonObject{{"title", title}, {"categoryId", category}, {key, link}, {"order", order}};
}

} // namespace

// Each private slot is one case, run by QTest between init and cleanup. The server lives for the
// whole run, while the view, the warning guard and the list of opened addresses belong to a single
// case.
class TestLibraryScreens : public QObject {
    Q_OBJECT

    TempHome m_home; // before the sign-in service first reads its saved session
    // Listens once in initTestCase; in init it is reseeded and its faults and request log are
    // cleared.
    StandinServer m_server;
    // Created in init and reset in cleanup after the view has been destroyed, so its lifetime
    // spans exactly one case.
    std::unique_ptr<QmlWarningsFail> m_warnings;
    // Replaced by every show() through loadModuleView and destroyed in cleanup; the item helpers
    // dereference it, so they can only be used after show().
    std::unique_ptr<QQuickView> m_view;
    // Addresses received by the test URL handler, in order; cleared in init, and checked by
    // cleanup to decide whether to wait out the repeat window.
    QList<QUrl> m_opened;

    // Loads the whole data set into the server. There are three files: pdf-1 in kScience1 by name,
    // pdf-2 under the code form scientific_1, and pdf-3 in kScience2. The student's users document
    // and the app settings complete it. Called from init before every case, and again with false
    // by noExamsAtAllShowsTheEmptyCard.
    void seed(bool withExams = true) {
        QJsonObject collections{
            {"pdf_files",
             QJsonObject{{"pdf-1", record("ملخص النهايات", kScience1, "driveUrl",
                                        "https://drive.google.com/file/d/L1/view?usp=sharing", 1)},
                         {"pdf-2", record("أوراق عمل الاشتقاق", "scientific_1", "driveUrl",
                                        "https://example.org/derivatives.pdf", 2)},
                         {"pdf-3", record("ملخص المتجهات", kScience2, "driveUrl",
                                        "https://example.org/vectors.pdf", 1)}}},
            {"users",
             QJsonObject{{kUid, QJsonObject{{"uid", kUid},
                                            {"name", "رنا حداد"},
                                            {"email", "rana@example.org"},
                                            {"phone", "0790000003"},
                                            {"role", "student"},
                                            {"category", kScience1},
                                            {"isSubscribed", true},
                                            {"subscribedCategories", QJsonArray{kScience1}}}}}},
            {"settings", QJsonObject{{"app_config",
                                      QJsonObject{{"privacyPolicyUrl", ""},
                                                  {"refundPolicyUrl",
                                                   "https://pages.example.org/refund"}}}}}};
        // Without this collection the exam tab has nothing to list at all, which is the state
        // noExamsAtAllShowsTheEmptyCard checks.
        if (withExams)
            collections.insert(
                "questions",
                QJsonObject{{"exam-1", record("اختبار المتجهات", kScience2, "formUrl",
                                            "https://forms.example.org/vectors", 1)}});
        QString error;
        // The key and project id match those given to standinClientConfig in initTestCase. A
        // failure here prints the server's error but only returns from seed, so the calling case
        // goes on.
        QVERIFY2(m_server.loadSeed(QJsonObject{{"apiKey", "screens-key"},
                                               {"projectId", "quorvel-screens"},
                                               {"collections", collections}},
                                   &error),
                 qPrintable(error));
    }

    // find may return null, which shown() treats as not shown, so it serves where an item may be
    // absent; item goes through requireItem and serves where the case expects the item to be
    // there.
    QQuickItem* find(const QString& name) const { return findItem(m_view->contentItem(), name); }
    QQuickItem* item(const QString& name) const {
        return requireItem(m_view->contentItem(), name);
    }
    // Visible on screen: the item and every ancestor.
    static bool shown(QQuickItem* target) {
        // Climbs from the item to the root; a single invisible ancestor hides it. A null target
        // skips the loop and the final test returns false.
        for (QQuickItem* i = target; i; i = i->parentItem())
            if (!i->isVisible())
                return false;
        return target != nullptr;
    }
    // A null target fails the case here instead of silently clicking nothing.
    void click(QQuickItem* target) {
        QVERIFY(target);
        clickCentre(m_view.get(), target);
    }
    // Loads a screen into a fresh view at `size` (1100x760 unless given), shows it and waits until
    // the window is exposed. loadModuleView's result must be empty; otherwise the path is printed
    // as the failure.
    void show(const QString& path, QSize size = QSize(1100, 760)) {
        // The shell takes the window's keeper of the player's surface.
        QVERIFY2(loadModuleView(m_view, screen(path), size, {},
                                path.startsWith(QLatin1String("Shell/MainShellView"))
                                    ? "playerSurfaceKeeper"
                                    : nullptr)
                     .isEmpty(),
                 qPrintable(path));
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }
    // The entry of the open category list that shows `text`.
    QQuickItem* entryShowing(const QString& text) const {
        // Depth-first search for the first visible item delegate whose text equals `text`.
        // Invisible subtrees are skipped, so a closed list yields nothing, and the search stops at
        // the first match. Returns null until the list has built the entry, which is why callers
        // retry it with QTRY_VERIFY.
        QQuickItem* found = nullptr;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* i) {
            if (found || !i->isVisible())
                return;
            // inherits() tests the C++ class, so only delegates match, not plain labels that carry
            // the same text.
            if (i->inherits("QQuickItemDelegate") && i->property("text").toString() == text) {
                found = i;
                return;
            }
            for (QQuickItem* c : i->childItems())
                walk(c);
        };
        walk(m_view->contentItem());
        return found;
    }
    // Reads the root item's viewModel property; for the profile nested in the shell,
    // showProfileInShell reads the property of studentProfileView instead.
    template <typename T> T* viewModel() const {
        return qvariant_cast<T*>(m_view->rootObject()->property("viewModel"));
    }
    // The shell at `size`, on the profile section; the profile's view model.
    StudentProfileViewModel* showProfileInShell(QSize size) {
        show(QStringLiteral("Shell/MainShellView.qml"), size);
        // The fourth sidebar row brings up the profile section.
        click(item("sidebarRow3"));
        // Waits with qWaitFor's default timeout; if the profile never appears the helper returns
        // null, and the callers' QVERIFY(vm) fails.
        if (!QTest::qWaitFor([this] { return find("studentProfileView"); }))
            return nullptr;
        return qvariant_cast<StudentProfileViewModel*>(
            find("studentProfileView")->property("viewModel"));
    }
    // Shared data rows for the shell cases: a large window and 1000x650, the smallest size tested.
    static void windowSizes() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1440x900") << QSize(1440, 900);
        QTest::newRow("1000x650, the smallest window") << QSize(1000, 650);
    }
    // The item's own bounds in scene coordinates, so that items with different parents can be
    // compared.
    static QRectF sceneRect(const QQuickItem* i) {
        return i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
    }
    // Counts items anywhere in the view whose object name starts with `prefix` and that are shown.
    // Unlike entryShowing it also descends into hidden subtrees and relies on shown() to leave
    // them out.
    int cardsShown(const QString& prefix) const {
        int n = 0;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* i) {
            if (i->objectName().startsWith(prefix) && shown(i))
                ++n;
            for (QQuickItem* c : i->childItems())
                walk(c);
        };
        walk(m_view->contentItem());
        return n;
    }

private slots:
    // Runs once: the server starts listening, then the client config is built from its address
    // with the same key and project id the seed uses.
    void initTestCase() {
        QVERIFY(m_server.listen());
        ClientConfig config = standinClientConfig(m_server, QStringLiteral("screens-key"),
                                                  QStringLiteral("quorvel-screens"));
        // Matches the host of pdf-1's link, which cardButtonOpensTheRewrittenLink expects to open
        // rewritten; the other files' links use other hosts.
        config.documentSharingHost = QStringLiteral("drive.google.com");
        // The site under which profileLinksAndSupport expects the privacy button to open /privacy.
        config.platformWebsiteURL = QStringLiteral("https://www.quorvel.example");
        ClientConfig::setCurrent(config);
        FirebaseService::configureIfNeeded();
    }

    // The per-case state is set in a fixed order: fresh data, no injected faults, an empty request
    // log, a new warning guard, the subscribed student, and a handler that records each address
    // and returns true.
    void init() {
        seed();
        m_server.clearFaults();
        m_server.clearRequests();
        m_warnings = std::make_unique<QmlWarningsFail>();
        AuthService::shared().setCurrentUser(rana(true));
        m_opened.clear();
        UrlOpener::setHandler([this](const QUrl& url) {
            m_opened.append(url);
            return true;
        });
    }

    // The view is destroyed first, while the recording handler and the warning guard are still
    // installed.
    void cleanup() {
        m_view.reset();
        UrlOpener::setHandler({});
        m_warnings.reset();
        // An address just handed to the browser is not handed on again within the double-click
        // time: the next case, which may click the same button, starts after it.
        if (!m_opened.isEmpty())
            QTest::qWait(BrowserNotice::repeatWindowMs() + 1);
    }

    // Two ways to lack access: a signed-in student whose subscription flag is false although every
    // category is listed, and no user at all.
    void subscribersOnlyPanel_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("not subscribed, every category") << true;
        QTest::newRow("nobody signed in") << false;
    }
    void subscribersOnlyPanel() {
        // The data column chooses between the two users; everything after the sign-in is shared.
        QFETCH(bool, signedIn);
        if (signedIn) {
            // rana(false) clears the flag; listing all four categories afterwards shows that the
            // list alone does not lift the lock.
            UserModel user = rana(false);
            user.subscribedCategories = QStringList{kScience1, kScience2,
                                                    QStringLiteral("توجيهي ادبي فصل اول"),
                                                    QStringLiteral("توجيهي ادبي فصل ثاني")};
            AuthService::shared().setCurrentUser(user);
        } else {
            AuthService::shared().setCurrentUser(std::nullopt);
        }
        show(QStringLiteral("Student/StudentFilesView.qml"));
        // Before the load ends and after it: the panel, never the spinner or the lists.
        QVERIFY(shown(item("restrictedLockOverlay")));
        QVERIFY(!shown(find("loadingIndicator")));
        auto* vm = viewModel<StudentFilesViewModel>();
        // Waits for the reads to end, so the second round of checks sees the finished state.
        QTRY_VERIFY(!vm->isLoading());
        QVERIFY(shown(item("restrictedLockOverlay")));
        QVERIFY(!shown(find("pdfFilesGrid")));
        // No file card is shown, although the seed holds files of the student's category.
        QCOMPARE(cardsShown("pdfCard_"), 0);
        QCOMPARE(item("lockTitle")->property("text").toString(),
                 QStringLiteral("🔒 المحتوى للمشتركين فقط"));
        // Header, tabs and categories stay, and stay usable.
        QVERIFY(shown(item("headerSection")));
        QVERIFY(shown(item("tabSelectionBar")));
        QVERIFY(shown(item("categorySidebar")));
        // The sidebar still changes the selection under the lock: the third button selects
        // kScience2.
        click(item("categoryButton2"));
        QCOMPARE(vm->selectedCategory(), kScience2);
        // The subscribe button goes through UrlOpener, so exactly one address is recorded, on the
        // configured messaging host.
        click(item("subscribeWhatsAppButton"));
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(m_opened.first().host(), ClientConfig::current().whatsAppHost);
    }

    // The spinner stays until the exam read has ended, also when the files are in.
    void spinnerUntilBothReadsEnded() {
        // Set inside the request hook. A failed check there returns only from the lambda, so the
        // flag stays false and QVERIFY(checked) below fails the case as well.
        bool checked = false;
        int queries = 0;
        QMetaObject::Connection c = connect(
            &m_server, &StandinServer::requestReceived, this, [&](const StandinRequest& r) {
                // Only the second :runQuery request is inspected. At that moment all three files
                // must already be in the view model, while the spinner and its loading text still
                // cover the grid.
                if (!r.path.endsWith(QLatin1String(":runQuery")) || ++queries != 2)
                    return;
                auto* vm = viewModel<StudentFilesViewModel>();
                QCOMPARE(vm->pdfFiles().size(), 3);
                QVERIFY(shown(item("loadingIndicator")));
                QCOMPARE(item("loadingLabel")->property("text").toString(),
                         QStringLiteral("جاري تحميل البيانات..."));
                QVERIFY(!shown(find("pdfFilesGrid")));
                checked = true;
            });
        show(QStringLiteral("Student/StudentFilesView.qml"));
        QVERIFY(shown(item("loadingIndicator")));
        QTRY_VERIFY(!viewModel<StudentFilesViewModel>()->isLoading());
        // Disconnected before the locals captured by reference go out of scope.
        disconnect(c);
        QVERIFY(checked);
        QVERIFY(!shown(find("loadingIndicator")));
        QVERIFY(!shown(find("restrictedLockOverlay")));
        QTRY_VERIFY(shown(find("pdfFilesGrid")));
        // The student's category: the file by name and the one by code.
        QTRY_COMPARE(cardsShown("pdfCard_"), 2);
        QVERIFY(shown(item("pdfCard_pdf-1")));
        QVERIFY(shown(item("pdfCard_pdf-2")));
    }

    void tabsCategoriesAndSearch() {
        show(QStringLiteral("Student/StudentFilesView.qml"));
        auto* vm = viewModel<StudentFilesViewModel>();
        QTRY_VERIFY(!vm->isLoading());

        // Tab buttons at the right end of their bar, the file tab left of the exam tab.
        QQuickItem* pdfTab = item("tabButton0");
        QQuickItem* examTab = item("tabButton1");
        QQuickItem* bar = item("tabSelectionBar");
        QVERIFY(pdfTab->mapToScene({0, 0}).x() < examTab->mapToScene({0, 0}).x());
        // The exam tab's right edge, mapped into the bar, equals the bar's width, so it touches
        // the bar's right end.
        QCOMPARE(examTab->mapToItem(bar, {examTab->width(), 0}).x(), bar->width());

        // Only exams of another category: all exams are shown.
        click(examTab);
        QCOMPARE(vm->selectedTab(), FilesTab::exams);
        QTRY_VERIFY(shown(find("examsGrid")));
        // exam-1 belongs to kScience2, not to the student's kScience1, yet it is shown as the
        // single exam card.
        QTRY_COMPARE(cardsShown("examCard_"), 1);
        QCOMPARE(cardsShown("pdfCard_"), 0);

        // The third category button selects kScience2 for both tabs.
        click(item("categoryButton2"));
        QCOMPARE(vm->selectedCategory(), kScience2);
        click(pdfTab);
        // pdf-3 is the only file in kScience2.
        QTRY_COMPARE(cardsShown("pdfCard_"), 1);
        QVERIFY(shown(item("pdfCard_pdf-3")));

        // Typing filters at each keystroke, one text for both tabs.
        click(item("categoryButton0"));
        // The first category button brings back the two cards of the default view before typing
        // starts.
        QTRY_COMPARE(cardsShown("pdfCard_"), 2);
        click(item("searchField"));
        // Two presses into the focused search field; the query must already read zz, with no
        // submit key pressed.
        QTest::keyClick(m_view.get(), Qt::Key_Z, Qt::NoModifier);
        QTest::keyClick(m_view.get(), Qt::Key_Z, Qt::NoModifier);
        QCOMPARE(vm->searchQuery(), QStringLiteral("zz"));
        // No title contains zz, so the file tab shows its empty card; switching tabs keeps the
        // query, and the exam tab shows its own empty text.
        QTRY_VERIFY(shown(find("emptyState")));
        QCOMPARE(item("emptyMessage")->property("text").toString(),
                 QStringLiteral("لا توجد ملفات PDF متاحة حالياً"));
        QCOMPARE(cardsShown("pdfCard_"), 0);
        click(examTab);
        QTRY_COMPARE(item("emptyMessage")->property("text").toString(),
                     QStringLiteral("لا توجد امتحانات مخصصة حالياً"));
    }

    void noExamsAtAllShowsTheEmptyCard() {
        // Reseeds without the exam collection, replacing init's seed for this case only.
        seed(false);
        show(QStringLiteral("Student/StudentFilesView.qml"));
        auto* vm = viewModel<StudentFilesViewModel>();
        QTRY_VERIFY(!vm->isLoading());
        click(item("tabButton1"));
        QTRY_VERIFY(shown(find("emptyState")));
        QCOMPARE(item("emptyMessage")->property("text").toString(),
                 QStringLiteral("لا توجد امتحانات مخصصة حالياً"));
    }

    void cardButtonOpensTheRewrittenLink() {
        show(QStringLiteral("Student/StudentFilesView.qml"));
        QTRY_VERIFY(!viewModel<StudentFilesViewModel>()->isLoading());
        // pdf-1 is the file whose link host matches documentSharingHost.
        QTRY_VERIFY(shown(find("pdfCard_pdf-1")));
        QQuickItem* card = item("pdfCard_pdf-1");
        QCOMPARE(findItem(card, "cardTitle")->property("text").toString(),
                 QStringLiteral("ملخص النهايات"));
        QCOMPARE(findItem(card, "cardCategory")->property("text").toString(), kScience1);
        // Only the button reacts.
        click(findItem(card, "cardTitle"));
        // The click on the title opened nothing; only the button's click reaches the opener.
        QVERIFY(m_opened.isEmpty());
        click(findItem(card, "cardButton"));
        QCOMPARE(m_opened.size(), 1);
        // The query string is kept and the last path part is replaced: .../L1/view?usp=sharing
        // becomes .../L1/preview?usp=sharing.
        QCOMPARE(m_opened.first().toString(),
                 QStringLiteral("https://drive.google.com/file/d/L1/preview?usp=sharing"));
    }

    void profileViewingRows() {
        // An empty phone: the read-only row shows its placeholder, and the edit field later starts
        // empty rather than holding that placeholder.
        AuthService::shared().setCurrentUser(rana(true, QString()));
        show(QStringLiteral("Student/StudentProfileView.qml"));
        QCOMPARE(item("headerName")->property("text").toString(), QStringLiteral("رنا حداد"));
        QCOMPARE(item("nameFieldValue")->property("text").toString(), QStringLiteral("رنا حداد"));
        QCOMPARE(item("emailFieldValue")->property("text").toString(),
                 QStringLiteral("rana@example.org"));
        QCOMPARE(item("phoneFieldValue")->property("text").toString(), QStringLiteral("غير مسجل"));
        QCOMPARE(item("categoryValue")->property("text").toString(), kScience1);
        QCOMPARE(item("uidValue")->property("text").toString(), kUid);
        QCOMPARE(item("subscriptionStatus")->property("text").toString(),
                 QStringLiteral("حساب مفعل ومميز ✨"));
        // In viewing mode none of the edit controls and neither notice is shown.
        QVERIFY(!shown(find("nameField")));
        QVERIFY(!shown(find("categoryPicker")));
        QVERIFY(!shown(find("copiedAlertView")));
        QVERIFY(!shown(find("saveResultView")));
        // The first layout already gives both columns their half and each value its line.
        const qreal half = (item("leftColumnPoliciesView")->width() +
                            item("rightColumnProfileView")->width()) / 2;
        // half is the mean of the two column widths; the left column within 1 pixel of it means an
        // even split, and more than 300 rules out a collapsed layout.
        QVERIFY(half > 300);
        QVERIFY(qAbs(item("leftColumnPoliciesView")->width() - half) < 1);
        // A line count of 1 means each value fits on one line already in the first layout.
        for (const char* value : {"nameFieldValue", "emailFieldValue", "categoryValue"})
            QVERIFY2(item(value)->property("lineCount").toInt() == 1, value);

        // Editing starts from the stored (empty) phone; the e-mail stays text.
        click(item("editSaveButton"));
        QVERIFY(shown(item("nameField")));
        QVERIFY(shown(item("phoneField")));
        QVERIFY(shown(item("categoryPicker")));
        // The e-mail has no edit field; its text row stays shown while editing.
        QVERIFY(!shown(find("emailField")));
        QVERIFY(shown(item("emailFieldValue")));
        QCOMPARE(item("nameField")->property("text").toString(), QStringLiteral("رنا حداد"));
        // The phone field starts from the stored empty value, not from the placeholder shown in
        // viewing mode.
        QCOMPARE(item("phoneField")->property("text").toString(), QString());
        QCOMPARE(item("categoryPicker")->property("displayText").toString(), kScience1);
    }

    // The open category list: every entry, highlighted or not, reads clearly in the dark theme
    // and stands at the right, where the field shows its value. In a narrow window the field
    // is narrower than the list, which then reaches out to the left of it.
    void profileCategoryPickerWhenOpen_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("listWider");
        QTest::newRow("wide, the list as wide as the field") << QSize(1100, 760) << false;
        // At 560 pixels wide, the picker field is narrower than the list's own width.
        QTest::newRow("narrow, the list wider than the field") << QSize(560, 760) << true;
    }
    void profileCategoryPickerWhenOpen() {
        QFETCH(QSize, size);
        QFETCH(bool, listWider);
        show(QStringLiteral("Student/StudentProfileView.qml"), size);
        click(item("editSaveButton"));
        QQuickItem* picker = item("categoryPicker");
        QTRY_VERIFY(shown(picker));
        // The picker's layout must settle before its position and size are read.
        QVERIFY(waitUntilSettled(picker));
        click(picker);
        // The combo box's popup, read as a QObject; its opened and width properties are polled
        // below.
        auto* popup = picker->property("popup").value<QObject*>();
        QVERIFY(popup);
        // The popup must be open before its width is compared: more than one pixel wider than the
        // field only in the narrow row.
        QTRY_VERIFY(popup->property("opened").toBool());
        // The narrow row is there for the list wider than its field.
        QTRY_VERIFY((popup->property("width").toReal() > picker->width() + 1) == listWider);
        // Every academic category must appear as a visible entry; entryShowing is retried until
        // the list has built each one.
        const QStringList categories = AppConstants::academicCategories();
        QList<QQuickItem*> entries;
        for (const QString& category : categories) {
            QQuickItem* entry = nullptr;
            QTRY_VERIFY((entry = entryShowing(category)));
            entries << entry;
        }
        // The popup's fill must be fully opaque, since it serves as the opaque `under` of over().
        const QColor popupFill =
            popup->property("background").value<QQuickItem*>()->property("color").value<QColor>();
        QCOMPARE(popupFill.alphaF(), 1.0);
        auto* field = picker->property("contentItem").value<QQuickItem*>();
        // For each entry h in turn: hover it, wait until the combo box reports it highlighted,
        // then check every entry's colours and alignment against that highlight.
        for (int h = 0; h < entries.size(); ++h) {
            QVERIFY(waitUntilSettled(entries.at(h)));
            // Where the field's own value ends at the right.
            const qreal fieldRight =
                field->mapToScene({field->width() - field->property("rightPadding").toReal(), 0})
                    .x();
            // Hovering moves highlightedIndex to h without choosing the entry.
            QTest::mouseMove(m_view.get(), centreOf(entries.at(h)));
            QTRY_COMPARE(picker->property("highlightedIndex").toInt(), h);
            for (int i = 0; i < entries.size(); ++i) {
                QQuickItem* entry = entries.at(i);
                // Exactly one entry is highlighted, the hovered one.
                QCOMPARE(entry->property("highlighted").toBool(), i == h);
                auto* text = entry->property("contentItem").value<QQuickItem*>();
                auto* fill = entry->property("background").value<QQuickItem*>();
                // The colour behind the text is the entry's fill blended over the popup when the
                // fill is visible, and otherwise the popup itself.
                const QColor behind = fill && fill->isVisible()
                                          ? over(fill->property("color").value<QColor>(), popupFill)
                                          : popupFill;
                // The text colour is blended over that background too, so semi-transparent text is
                // judged by what is drawn.
                const QColor ink = over(text->property("color").value<QColor>(), behind);
                const double ratio = contrast(ink, behind);
                // 4.5 is the WCAG minimum for normal text; for example #777777 on white gives
                // about 4.48 and would fail.
                QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("entry %1 (highlighted %2): %3 "
                                                                 "on %4, contrast %5")
                                                      .arg(i).arg(h).arg(ink.name(), behind.name())
                                                      .arg(ratio)));
                // Text items expose horizontalAlignment while some controls use alignment;
                // whichever property is valid is read.
                const QVariant align = text->property("horizontalAlignment").isValid()
                                           ? text->property("horizontalAlignment")
                                           : text->property("alignment");
                // A bit test: AlignRight must be set, whatever the vertical flags are.
                QVERIFY2(align.toInt() & Qt::AlignRight, qPrintable(categories.at(i)));
                // The text's right edge in the scene must lie within 1 pixel of where the field's
                // value ends, that is, the field's width minus its right padding.
                const qreal right = text->mapToScene({text->width(), 0}).x();
                QVERIFY2(qAbs(right - fieldRight) <= 1,
                         qPrintable(QStringLiteral("entry ends at %1, the field's value at %2")
                                        .arg(right).arg(fieldRight)));
            }
        }
        // Choosing an entry shows it in the field.
        click(entries.at(2));
        // Choosing closes the popup; the third category then becomes both the view model's
        // selection and the field's display text.
        QTRY_VERIFY(!popup->property("visible").toBool());
        QCOMPARE(viewModel<StudentProfileViewModel>()->selectedCategory(), categories.at(2));
        QCOMPARE(picker->property("displayText").toString(), categories.at(2));
    }

    // Beside the shell's sidebar, the field shows every category whole, and so does every entry
    // of the open list, inside the window.
    void profileCategoriesShownWhole_data() { windowSizes(); }
    void profileCategoriesShownWhole() {
        QFETCH(QSize, size);
        // Shown inside the shell, beside the sidebar, at each size from windowSizes.
        StudentProfileViewModel* vm = showProfileInShell(size);
        QVERIFY(vm);
        click(item("editSaveButton"));
        QQuickItem* picker = item("categoryPicker");
        QTRY_VERIFY(shown(picker));
        QVERIFY(waitUntilSettled(picker));
        auto* field = picker->property("contentItem").value<QQuickItem*>();
        const QStringList categories = AppConstants::academicCategories();
        for (const QString& category : categories) {
            // Each category is set through the view model rather than the list, so the field is
            // measured with every value.
            vm->setSelectedCategory(category);
            QCOMPARE(field->property("text").toString(), category);
            // Not truncated, and an implicit width no larger than the given width: the whole text
            // fits.
            QVERIFY2(!field->property("truncated").toBool() &&
                         field->implicitWidth() <= field->width(),
                     qPrintable(QStringLiteral("%1 needs %2, the field gives %3")
                                    .arg(category).arg(field->implicitWidth())
                                    .arg(field->width())));
        }
        // Back to the student's category before the list is opened.
        vm->setSelectedCategory(kScience1);
        click(picker);
        auto* popup = picker->property("popup").value<QObject*>();
        QVERIFY(popup);
        QTRY_VERIFY(popup->property("opened").toBool());
        // The window's rectangle in scene coordinates, taken from the data row's size.
        const QRectF window(QPointF(0, 0), QSizeF(size));
        for (const QString& category : categories) {
            QQuickItem* entry = nullptr;
            QTRY_VERIFY((entry = entryShowing(category)));
            QVERIFY(waitUntilSettled(entry));
            auto* text = entry->property("contentItem").value<QQuickItem*>();
            QVERIFY2(!text->property("truncated").toBool() &&
                         text->implicitWidth() <= text->width(),
                     qPrintable(QStringLiteral("%1 needs %2, the entry gives %3")
                                    .arg(category).arg(text->implicitWidth())
                                    .arg(text->width())));
            // The entry's whole rectangle must lie in the window, so no entry is cut off at an
            // edge.
            QVERIFY2(window.contains(sceneRect(entry)), qPrintable(category));
        }
    }

    // Either message, and both at once, lie over the header's free part left of its title, on
    // the page unscrolled and scrolled: no control moves while they show, they cover none of
    // them nor the header's title, name or logo, they stay above the columns, and the clicks
    // beside them reach the controls meant.
    // The page scrolls with a name stored before names were limited: it wraps in its row.
    void profileMessagesMoveNothing_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("scrolled");
        QTest::newRow("1440x900") << QSize(1440, 900) << false;
        QTest::newRow("1000x650, the smallest window") << QSize(1000, 650) << false;
        // Only this row scrolls, with the long name set before the shell loads.
        QTest::newRow("1000x650, a long stored name, scrolled") << QSize(1000, 650) << true;
    }
    void profileMessagesMoveNothing() {
        QFETCH(QSize, size);
        QFETCH(bool, scrolled);
        // The long name replaces the stored one before the shell is shown, so the page is laid out
        // with it from the start.
        if (scrolled) {
            UserModel user = rana(true);
            user.name = kLongName;
            AuthService::shared().setCurrentUser(user);
        }
        StudentProfileViewModel* vm = showProfileInShell(size);
        QVERIFY(vm);
        QQuickItem* scroller = item("profileScroll");
        // The page must settle before any position is measured.
        QVERIFY(waitUntilSettled(item("copyAllButton")));
        if (scrolled) {
            // end is the largest contentY, the content height minus the view's height; more than
            // 20 pixels is required so that scrolling visibly moves things.
            const qreal end = scroller->property("contentHeight").toReal() - scroller->height();
            QVERIFY2(end > 20, qPrintable(QStringLiteral("the page scrolls by %1 only").arg(end)));
            // To its end: the header partly above the view, the cards higher than they were.
            QVERIFY(scroller->setProperty("contentY", end));
            QVERIFY(waitUntilSettled(item("copyAllButton")));
        }
        // These controls and header parts are measured before and after each message appears.
        // places() returns them in the order of controls + headerParts, which the failure messages
        // index again.
        const QStringList controls{"editSaveButton",  "nameFieldValue",      "categoryValue",
                                   "privacyButton",   "refundButton",        "profileSupportButton",
                                   "copyUidButton",   "profileSignOutButton", "copyAllButton"};
        const QStringList headerParts{"headerTitle", "headerName", "headerLogo"};
        const auto places = [&] {
            QList<QRectF> rects;
            for (const QString& name : controls + headerParts)
                rects << sceneRect(item(name));
            return rects;
        };
        // before0 is the unedited layout, kept for the last check after the form closes; before is
        // retaken whenever editing changes the layout.
        const QList<QRectF> before0 = places();
        QList<QRectF> before = before0;
        // The scroll view's visible rectangle, used to tell whether a control can be clicked where
        // it stands.
        const QRectF viewRect = sceneRect(scroller);
        // The messages stay until the test hides them, however long a step takes.
        std::vector<std::function<void()>> hides;
        // The test scheduler stores each hide callback instead of starting a timer, so the
        // messages stay until hideAll runs them.
        vm->setSchedulerForTesting(
            [&hides](int, std::function<void()> hide) { hides.push_back(std::move(hide)); });
        // std::exchange empties hides before the callbacks run, so a hide that schedules another
        // does not extend this loop.
        const auto hideAll = [&hides] {
            for (const auto& hide : std::exchange(hides, {}))
                hide();
        };
        // Checks one or two shown notices. Every control and header part must keep its place, and
        // no notice may overlap them or the other notice. Each notice must lie in the header's
        // free part and end above the columns, and a single notice must be centred there. A failed
        // check only returns from the lambda, hence the currentTestFailed tests after each call.
        const auto check = [&](const QStringList& noticeNames) {
            QList<QRectF> noticeRects;
            for (const QString& name : noticeNames) {
                QQuickItem* notice = item(name);
                QTRY_VERIFY(shown(notice));
                QVERIFY(waitUntilSettled(notice));
                noticeRects << sceneRect(notice);
            }
            // Waiting on copyAllButton lets the layout settle before positions are retaken.
            QVERIFY(waitUntilSettled(item("copyAllButton")));
            const QString under = noticeNames.join(QStringLiteral(" and "));
            const QList<QRectF> after = places();
            // Rectangles must be exactly equal: any shift, even a fraction of a pixel, fails.
            for (int i = 0; i < after.size(); ++i)
                QVERIFY2(after.at(i) == before.at(i),
                         qPrintable(QStringLiteral("%1 moved from %2,%3 to %4,%5 under %6")
                                        .arg((controls + headerParts).at(i))
                                        .arg(before.at(i).x()).arg(before.at(i).y())
                                        .arg(after.at(i).x()).arg(after.at(i).y()).arg(under)));
            QQuickItem* header = item("headerView");
            const QRectF headerRect = sceneRect(header);
            // freeWidth is measured from the header's left edge; more than 100 pixels is required,
            // and the bounds below allow 0.5 pixel.
            const qreal freeWidth = header->property("freeWidth").toReal();
            QVERIFY(freeWidth > 100);
            const qreal columnsTop = sceneRect(item("profileColumns")).top();
            for (int n = 0; n < noticeRects.size(); ++n) {
                const QRectF r = noticeRects.at(n);
                const QString name = noticeNames.at(n);
                for (int i = 0; i < after.size(); ++i)
                    QVERIFY2(!r.intersects(after.at(i)),
                             qPrintable((controls + headerParts).at(i) +
                                        QStringLiteral(" lies under ") + name));
                // In the header's free part, centred on it, and above the columns.
                QVERIFY2(r.left() >= headerRect.left() - 0.5 &&
                             r.right() <= headerRect.left() + freeWidth + 0.5,
                         qPrintable(name + QStringLiteral(" leaves the header's free part")));
                // Both values are in scene coordinates, so in the scrolled row the notice is
                // compared with the columns' moved top.
                QVERIFY2(r.bottom() <= columnsTop,
                         qPrintable(QStringLiteral("%1 reaches down to %2, the columns begin at %3")
                                        .arg(name).arg(r.bottom()).arg(columnsTop)));
                // Centring is checked only when one message shows; two messages sit side by side
                // and need only not overlap.
                if (noticeNames.size() == 1)
                    QVERIFY2(qAbs(r.center().x() - (headerRect.left() + freeWidth / 2)) <= 1,
                             qPrintable(name + QStringLiteral(" is not centred on the free part")));
                // Each pair of notices is compared once, the later one against the earlier.
                for (int m = 0; m < n; ++m)
                    QVERIFY2(!r.intersects(noticeRects.at(m)), "the two messages overlap");
            }
            // Still shown: everything above was checked under them.
            for (const QString& name : noticeNames)
                QVERIFY(shown(item(name)));
        };

        // The clicked signal is invoked directly, so the copy happens even when the button is
        // scrolled out of view.
        QMetaObject::invokeMethod(item("copyUidButton"), "clicked");
        QCOMPARE(QGuiApplication::clipboard()->text(), kUid);
        check({"copiedAlertView"});
        if (QTest::currentTestFailed())
            return;
        // While it shows, clicks on the controls beside it reach them: the edit button just
        // below it, and the copy button where it is in view.
        QVERIFY(viewRect.contains(sceneRect(item("editSaveButton"))));
        click(item("editSaveButton"));
        QVERIFY(vm->isEditing());
        QVERIFY(shown(item("copiedAlertView")));
        // In the scrolled row the copy button may be out of view, so it is clicked only when fully
        // visible, after the clipboard is cleared so the copied uid proves the click landed.
        if (viewRect.contains(sceneRect(item("copyUidButton")))) {
            QGuiApplication::clipboard()->clear();
            click(item("copyUidButton"));
            QCOMPARE(QGuiApplication::clipboard()->text(), kUid);
        }
        // A save refused for its empty name while the copied notice shows: both at once, over
        // the form as it is while editing.
        QVERIFY(waitUntilSettled(item("copyAllButton")));
        // Editing changed the layout, so the reference positions are retaken before the two
        // messages appear.
        before = places();
        // The empty name is refused, so the save keeps editing and shows its error while the copy
        // notice, reopened just before, still shows.
        vm->setNameText(QString());
        QMetaObject::invokeMethod(item("copyUidButton"), "clicked");
        click(item("editSaveButton"));
        QVERIFY(vm->isEditing());
        QCOMPARE(item("saveResultText")->property("text").toString(),
                 QStringLiteral("يرجى إدخال الاسم بالكامل."));
        check({"copiedAlertView", "saveResultView"});
        // The save-result part runs only unscrolled; the scrolled row ends after the two-message
        // check.
        if (QTest::currentTestFailed() || scrolled)
            return;
        // Saved: the form closes as it was, and the result shows alone over it.
        hideAll();
        // Running every stored hide removes both notices before the valid save.
        QVERIFY(!shown(item("copiedAlertView")));
        QVERIFY(!shown(item("saveResultView")));
        vm->setNameText(QStringLiteral("رنا حداد"));
        click(item("editSaveButton"));
        // A valid name saves and leaves editing; the layout returns to before0 with only the
        // result message over it.
        QTRY_VERIFY(!vm->isEditing());
        QCOMPARE(item("saveResultText")->property("text").toString(),
                 QStringLiteral("تم حفظ البيانات بنجاح"));
        before = before0;
        check({"saveResultView"});
    }

    // A message lies opaque over whatever is beneath it: a bright probe laid under it does not
    // show through, in the drawn pixels.
    void profileNoticeHidesWhatLiesBeneath_data() {
        QTest::addColumn<QString>("notice");
        QTest::newRow("copied") << "copiedAlertView";
        QTest::newRow("save result") << "saveResultView";
    }
    void profileNoticeHidesWhatLiesBeneath() {
        QFETCH(QString, notice);
        StudentProfileViewModel* vm = showProfileInShell(QSize(1000, 650));
        QVERIFY(vm);
        // A scheduler that drops the hide callback keeps the notice up for the rest of the case.
        vm->setSchedulerForTesting([](int, std::function<void()>) {}); // shown until the end
        if (notice == QLatin1String("copiedAlertView")) {
            // Triggered through the view model, not by clicks.
            vm->copyAccountNumber();
        } else {
            // Saving an empty name in editing mode produces the refusal, which shows as the
            // save-result notice.
            vm->setIsEditing(true);
            vm->setNameText(QString());
            vm->saveProfileChanges();
        }
        QQuickItem* shownNotice = item(notice);
        QTRY_VERIFY(shown(shownNotice));
        QVERIFY(waitUntilSettled(shownNotice));
        // The reference image, with the notice alone.
        const QImage plain = m_view->grabWindow();

        // A plain magenta rectangle created in the view's own engine; the unique_ptr destroys it
        // at the end of the case, before cleanup destroys the view.
        QQmlComponent component(qmlEngine(m_view->rootObject()));
        component.setData("import QtQuick\nRectangle { color: \"#ff00ff\" }", QUrl());
        std::unique_ptr<QQuickItem> probe(qobject_cast<QQuickItem*>(component.create()));
        QVERIFY2(probe, qPrintable(component.errorString()));
        QQuickItem* notices = item("profileNotices");
        // Same parent as the notices container and a z half a step below it, so the probe draws
        // beneath the notices.
        probe->setParentItem(notices->parentItem());
        probe->setZ(notices->z() - 0.5);
        // The notices' rectangle in the parent's coordinates; the probe extends 8 pixels beyond it
        // on every side.
        const QRectF r = notices->mapRectToItem(notices->parentItem(),
                                                QRectF(0, 0, notices->width(), notices->height()));
        probe->setPosition(r.topLeft() - QPointF(8, 8));
        probe->setSize(r.size() + QSizeF(16, 16));
        QTRY_VERIFY(probe->isVisible());
        const QImage overProbe = m_view->grabWindow();

        // Inside the notice's rounded corners, not a pixel changes with the probe beneath;
        // around it the probe is drawn (it lies where the test meant it).
        const QRect inner = sceneRectOf(shownNotice).adjusted(6, 6, -6, -6);
        // Counts the pixels that differ between the two grabs inside the notice, inset 6 pixels
        // from each edge to leave out the rounded corners.
        int changed = 0;
        for (int y = inner.top(); y <= inner.bottom(); ++y)
            for (int x = inner.left(); x <= inner.right(); ++x)
                changed += plain.pixel(x, y) != overProbe.pixel(x, y);
        QVERIFY2(changed == 0, qPrintable(QStringLiteral("%1 of %2 pixels of the notice show the "
                                                         "probe beneath")
                                              .arg(changed).arg(inner.width() * inner.height())));
        // Three pixels left of the notice at its vertical centre lies inside the probe's 8-pixel
        // margin, so that pixel must be the probe's colour.
        const QRect outside = sceneRectOf(shownNotice);
        const QColor beside = overProbe.pixelColor(outside.left() - 3, outside.center().y());
        QCOMPARE(beside, QColor("#ff00ff"));
    }

    // With a name of three hundred characters, emoji among them, the header keeps it to two
    // lines under the title, the sidebar to two lines in its width, and every control of the
    // profile and the sidebar stays inside the window, where a click reaches it. The student
    // edits the name back through the form.
    void aLongNameKeepsEveryControlReachable_data() { windowSizes(); }
    void aLongNameKeepsEveryControlReachable() {
        QFETCH(QSize, size);
        UserModel user = rana(true);
        user.name = kLongName;
        AuthService::shared().setCurrentUser(user);
        StudentProfileViewModel* vm = showProfileInShell(size);
        QVERIFY(vm);
        QQuickItem* scroller = item("profileScroll");
        QVERIFY(waitUntilSettled(item("copyAllButton")));
        const QRectF window(QPointF(0, 0), QSizeF(size));
        // The shell's section area; every profile control must fit inside it as well as inside the
        // window.
        const QRectF section = sceneRect(item("sectionLoader"));

        QQuickItem* headerName = item("headerName");
        QCOMPARE(headerName->property("text").toString(), kLongName);
        // At most two lines and reported truncated: the name is elided rather than allowed to grow
        // the header.
        QVERIFY(headerName->property("lineCount").toInt() <= 2);
        QVERIFY(headerName->property("truncated").toBool());
        // No wider than the title above it, with 1 pixel of tolerance.
        QVERIFY(headerName->width() <= item("headerTitle")->width() + 1);
        QVERIFY(sceneRect(item("headerView")).right() <= section.right() + 0.5);
        QQuickItem* sidebarName = item("studentName");
        // The shell's model cuts a stored name of any length before layout.
        QVERIFY(sidebarName->property("text").toString().startsWith(kLongName.left(200)));
        QVERIFY(sidebarName->property("lineCount").toInt() <= 2);
        QVERIFY(sidebarName->property("truncated").toBool());
        QVERIFY(sceneRect(item("sidebar")).contains(sceneRect(sidebarName)));

        // Each control within the section's width, reachable by scrolling the page.
        const QStringList controls{"editSaveButton", "copyUidButton",        "copyAllButton",
                                   "privacyButton",  "refundButton",         "profileSupportButton",
                                   "profileSignOutButton"};
        // The furthest the page can scroll, or zero if it fits.
        const qreal end = qMax<qreal>(0, scroller->property("contentHeight").toReal() -
                                             scroller->height());
        for (const QString& name : controls) {
            QQuickItem* control = item(name);
            // The control's top in the page content's coordinates, which does not depend on the
            // current scroll.
            const QPointF inPage = control->mapToItem(
                qvariant_cast<QQuickItem*>(scroller->property("contentItem")), QPointF(0, 0));
            // Scrolls so the control sits 40 pixels below the view's top, clamped to the page: a
            // control at 900 with end 500 gives contentY 500.
            scroller->setProperty("contentY", qBound<qreal>(0, inPage.y() - 40, end));
            QVERIFY(waitUntilSettled(control));
            const QRectF r = sceneRect(control);
            QVERIFY2(section.contains(r) && window.contains(r),
                     qPrintable(QStringLiteral("%1 at %2,%3 %4x%5, outside the section")
                                    .arg(name).arg(r.x()).arg(r.y()).arg(r.width())
                                    .arg(r.height())));
        }
        // Sidebar controls do not scroll with the page, so they must be inside the window as laid
        // out.
        for (const char* name : {"signOutButton", "supportButton", "sidebarRow0", "sidebarRow3"})
            QVERIFY2(window.contains(sceneRect(item(name))), name);

        // The name is edited back to a short one, through the pointer and the keyboard.
        scroller->setProperty("contentY", 0);
        QVERIFY(waitUntilSettled(item("editSaveButton")));
        click(item("editSaveButton"));
        QVERIFY(vm->isEditing());
        QQuickItem* field = item("nameField");
        QTRY_VERIFY(shown(field));
        QVERIFY(waitUntilSettled(field));
        QVERIFY2(section.contains(sceneRect(field)),
                 qPrintable(QStringLiteral("the name field at %1,%2 %3x%4")
                                .arg(sceneRect(field).x()).arg(sceneRect(field).y())
                                .arg(sceneRect(field).width()).arg(sceneRect(field).height())));
        QCOMPARE(field->property("text").toString(), kLongName);
        // Kept as stored, it would pass; made longer still, it is refused with its message, and
        // nothing changes.
        vm->setNameText(kLongName + QStringLiteral("ب"));
        // Saving the stored name with one letter appended is refused with the length message, and
        // the signed-in user keeps the long name.
        click(item("editSaveButton"));
        QVERIFY(vm->isEditing());
        QCOMPARE(item("saveResultText")->property("text").toString(),
                 QStringLiteral("يجب ألا يزيد الاسم عن 60 حرفًا."));
        QCOMPARE(AuthService::shared().currentUser()->name, kLongName);
        click(field);
        // Ctrl+A, then Delete clears the field from the keyboard, and the view model's text
        // follows.
        QTest::keyClick(m_view.get(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(m_view.get(), Qt::Key_Delete);
        QCOMPARE(vm->nameText(), QString());
        // Emptied: refused as well, and the sidebar keeps the name.
        click(item("editSaveButton"));
        QVERIFY(vm->isEditing());
        QCOMPARE(item("saveResultText")->property("text").toString(),
                 QStringLiteral("يرجى إدخال الاسم بالكامل."));
        QVERIFY(sidebarName->property("text").toString().startsWith(kLongName.left(200)));
        // None of the refused saves sent a :commit request to the server.
        int commits = 0;
        for (const StandinRequest& r : m_server.requests())
            commits += r.path.endsWith(QLatin1String(":commit"));
        QCOMPARE(commits, 0);
        click(field);
        // Typed with spaces around it; the stored and shown name must be the text between them.
        for (const char c : QByteArrayLiteral("  Rana Haddad "))
            QTest::keyClick(m_view.get(), c);
        click(item("editSaveButton"));
        QTRY_VERIFY(!vm->isEditing());
        QCOMPARE(item("saveResultText")->property("text").toString(),
                 QStringLiteral("تم حفظ البيانات بنجاح"));
        // The stored document, the sidebar and the header all show the new name, and the short
        // name is no longer truncated.
        QCOMPARE(m_server.documentPlain("users/" + kUid)->value("name").toString(),
                 QStringLiteral("Rana Haddad"));
        QCOMPARE(sidebarName->property("text").toString(), QStringLiteral("Rana Haddad"));
        QCOMPARE(headerName->property("text").toString(), QStringLiteral("Rana Haddad"));
        QVERIFY(!headerName->property("truncated").toBool());
    }

    void profileWithoutStudent() {
        AuthService::shared().setCurrentUser(std::nullopt);
        show(QStringLiteral("Student/StudentProfileView.qml"));
        // With nobody signed in, the header shows a fixed default name, the phone row its
        // placeholder, the status the unsubscribed text, and the name row nothing.
        QCOMPARE(item("headerName")->property("text").toString(), QStringLiteral("طالب كورفيل"));
        QCOMPARE(item("phoneFieldValue")->property("text").toString(), QStringLiteral("غير مسجل"));
        QCOMPARE(item("subscriptionStatus")->property("text").toString(),
                 QStringLiteral("حساب مجاني غير مشترك"));
        QCOMPARE(item("nameFieldValue")->property("text").toString(), QString());
    }

    void profileEditAndSave() {
        // Delaying each commit by 300 ms keeps the save in progress long enough to check the
        // loading state.
        StandinFault slow;
        slow.delayMs = 300;
        m_server.setFault(QStringLiteral(":commit"), slow);
        show(QStringLiteral("Student/StudentProfileView.qml"));
        auto* vm = viewModel<StudentProfileViewModel>();
        click(item("editSaveButton"));
        click(item("phoneField"));
        // End moves the cursor past the stored 0790000003, so the two 9s make 079000000399.
        QTest::keyClick(m_view.get(), Qt::Key_End);
        QTest::keyClick(m_view.get(), Qt::Key_9, Qt::NoModifier);
        QTest::keyClick(m_view.get(), Qt::Key_9, Qt::NoModifier);
        QCOMPARE(vm->phoneText(), QStringLiteral("079000000399"));
        // While editing, the button shows the save label.
        QCOMPARE(item("editSaveButton")->property("text").toString(), QStringLiteral("حفظ"));
        click(item("editSaveButton"));
        QVERIFY(vm->isLoading());
        // While it is written, the button takes no click and the fields no typing.
        QVERIFY(!item("editSaveButton")->isEnabled());
        QVERIFY(!item("phoneField")->isEnabled());
        // This click on the disabled button must do nothing: the commit count below stays at 1.
        click(item("editSaveButton"));
        QTRY_VERIFY(!vm->isLoading());
        QCOMPARE(m_server.documentPlain("users/" + kUid)->value("phone").toString(),
                 QStringLiteral("079000000399"));
        int commits = 0;
        for (const StandinRequest& r : m_server.requests())
            commits += r.path.endsWith(QLatin1String(":commit"));
        QCOMPARE(commits, 1);
        QVERIFY(!shown(find("phoneField")));
        QCOMPARE(item("phoneFieldValue")->property("text").toString(),
                 QStringLiteral("079000000399"));
        QCOMPARE(item("editSaveButton")->property("text").toString(), QStringLiteral("تعديل"));
        QVERIFY(shown(item("saveResultView")));
        QCOMPARE(item("saveResultText")->property("text").toString(),
                 QStringLiteral("تم حفظ البيانات بنجاح"));
        // Green tint on success; profileFailedSaveIsShown expects red on failure.
        QCOMPARE(item("saveResultView")->property("tint").value<QColor>(), QColor("#10B981"));
        // The signed-in user is updated along with the stored document.
        QCOMPARE(AuthService::shared().currentUser()->phone, QStringLiteral("079000000399"));
    }

    void profileFailedSaveIsShown() {
        // Every :commit request is answered with a 500 and an error body.
        StandinFault fault;
        fault.status = 500;
        fault.body = R"({"error":{"code":500,"message":"Internal error.","status":"INTERNAL"}})";
        m_server.setFault(QStringLiteral(":commit"), fault);
        show(QStringLiteral("Student/StudentProfileView.qml"));
        auto* vm = viewModel<StudentProfileViewModel>();
        // Enter editing, then save unchanged.
        click(item("editSaveButton"));
        click(item("editSaveButton"));
        QTRY_VERIFY(!vm->isLoading());
        // A failed save keeps the form open and the button enabled.
        QVERIFY(shown(item("nameField")));
        QVERIFY(item("editSaveButton")->isEnabled());
        QVERIFY(shown(item("saveResultView")));
        // Only the fixed prefix is compared; more text follows it.
        QVERIFY(item("saveResultText")->property("text").toString().startsWith(
            QStringLiteral("فشل تحديث البيانات: ")));
        QCOMPARE(item("saveResultView")->property("tint").value<QColor>(), QColor("#EF4444"));
    }

    void profileCopiesAndNotice() {
        show(QStringLiteral("Student/StudentProfileView.qml"));
        click(item("copyUidButton"));
        QCOMPARE(QGuiApplication::clipboard()->text(), kUid);
        QVERIFY(shown(item("copiedAlertView")));
        QCOMPARE(item("copiedAlertText")->property("text").toString(),
                 QStringLiteral("تم نسخ رقم الحساب إلى الحافظة بنجاح!"));
        // A second copy replaces the text of the notice while it is still shown.
        click(item("copyAllButton"));
        // Name, e-mail and uid, in that order, each on its own labelled line.
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("اسم الطالب: رنا حداد\nالبريد: rana@example.org\nرقم الحساب "
                                "(UID): uid-rana"));
        QCOMPARE(item("copiedAlertText")->property("text").toString(),
                 QStringLiteral("تم نسخ معلومات الحساب كاملة إلى الحافظة بنجاح!"));
        // Here the normal scheduler runs, so the notice must hide by itself within 10 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!shown(find("copiedAlertView")), 10000);
    }

    void profileLinksAndSupport() {
        // Tall enough that every button of the profile is on screen without scrolling.
        show(QStringLiteral("Student/StudentProfileView.qml"), QSize(1100, 1600));
        auto* vm = viewModel<StudentProfileViewModel>();
        // Waits until the app settings have been read, so the seeded refund address is known
        // before the clicks.
        QTRY_VERIFY(vm->appSettings().has_value());
        click(item("privacyButton"));
        click(item("refundButton"));
        // The support row ends the page; press it through its signal wherever it scrolled to.
        QMetaObject::invokeMethod(item("profileSupportButton"), "clicked");
        // Exactly three addresses in click order; on failure all of them are printed.
        QVERIFY2(m_opened.size() == 3, qPrintable(QUrl::toStringList(m_opened).join(QLatin1Char(' '))));
        QCOMPARE(m_opened.at(0).toString(), QStringLiteral("https://www.quorvel.example/privacy"));
        QCOMPARE(m_opened.at(1).toString(), QStringLiteral("https://pages.example.org/refund"));
        QCOMPARE(m_opened.at(2).host(), ClientConfig::current().whatsAppHost);
    }

    void profileSignOutAsksTheShell() {
        show(QStringLiteral("Student/StudentProfileView.qml"));
        // Shown on its own, the profile only emits the request once; the student stays signed in.
        QSignalSpy asked(m_view->rootObject(), SIGNAL(signOutRequested()));
        click(item("profileSignOutButton"));
        QCOMPARE(asked.count(), 1);
        QVERIFY(AuthService::shared().isAuthenticated());
    }

    void signOutFromTheProfileThroughTheShellDialog() {
        show(QStringLiteral("Shell/MainShellView.qml"), QSize(1280, 800));
        click(item("sidebarRow3"));
        QTRY_VERIFY(find("studentProfileView"));
        click(item("profileSignOutButton"));
        // The shell answers with its sign-out modal: cancelling closes it and keeps the profile,
        // while confirming signs the student out.
        QQuickItem* modal = item("signOutModal");
        QVERIFY(modal->property("isPresented").toBool());
        QTRY_VERIFY(shown(item("signOutCancelButton")));
        click(item("signOutCancelButton"));
        QVERIFY(!modal->property("isPresented").toBool());
        QVERIFY(AuthService::shared().isAuthenticated());
        QVERIFY(find("studentProfileView"));

        click(item("profileSignOutButton"));
        QTRY_VERIFY(shown(item("signOutConfirmButton")));
        click(item("signOutConfirmButton"));
        QVERIFY(!AuthService::shared().currentUser());
        QVERIFY(!AuthService::shared().isAuthenticated());
    }

    void sidebarFollowsASavedName() {
        show(QStringLiteral("Shell/MainShellView.qml"), QSize(1280, 800));
        click(item("sidebarRow3"));
        QTRY_VERIFY(find("studentProfileView"));
        auto* profile = qvariant_cast<StudentProfileViewModel*>(
            find("studentProfileView")->property("viewModel"));
        QVERIFY(profile);
        profile->setIsEditing(true);
        profile->setNameText(QStringLiteral("رنا الحداد"));
        // Saved directly through the profile's view model; the shell's sidebar must then show the
        // new name.
        profile->saveProfileChanges();
        QTRY_VERIFY(!profile->isLoading());
        QCOMPARE(item("studentName")->property("text").toString(), QStringLiteral("رنا الحداد"));
    }
};

// Generates main, which creates the application object needed by the windows and the clipboard and
// runs each private slot as a case.
QTEST_MAIN(TestLibraryScreens)
#include "tst_libraryscreens.moc"
