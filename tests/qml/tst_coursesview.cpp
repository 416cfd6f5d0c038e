#include "QmlTestSupport.h"
#include "TestSupport.h"

#include "services/AuthService.h"
#include "platform/ClientConfig.h"
#include "StandinServer.h"
#include "StandinClient.h"
#include "viewmodels/StudentCoursesViewModel.h"
#include "services/VideoPlayerManager.h"

#include <QJSValue>
#include <QJsonArray>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <memory>

namespace {

// The four categories in the order of categoryButton0 to categoryButton3;
// exactlyOneCategoryIsMarked compares each button's text with this order.
const QString kScience1 = QStringLiteral("توجيهي علمي فصل اول");
const QString kLiterary1 = QStringLiteral("توجيهي ادبي فصل اول");
const QString kScience2 = QStringLiteral("توجيهي علمي فصل ثاني");
const QString kLiterary2 = QStringLiteral("توجيهي ادبي فصل ثاني");
// Colour the selected category's text must have; unselected ones must be white.
const QColor kPrimary(QStringLiteral("#6366F1"));

QJsonObject courseDoc(const QString& title, const QString& categoryId, int order, bool isFree,
                      const QJsonArray& qualities = {}) {
    return QJsonObject{{"title", title},
                       {"description", QStringLiteral("وصف ") + title},
                       {"categoryId", categoryId},
                       {"hlsUrl", "http://127.0.0.1:9/" + QString::number(order) + "/index.m3u8"},
                       {"mp4Url", "http://127.0.0.1:9/" + QString::number(order) + ".mp4"},
                       {"isFree", isFree},
                       {"order", order},
                       {"isActive", true},
                       {"qualities", qualities}};
}

// Every test's student differs only in category, which the screen takes as its selected category,
// as aNewVisitStartsAfresh and theStudentsCategoryFollowsTheRecord check.
UserModel student(const QString& category) {
    return UserModel(QStringLiteral("u-1"), QStringLiteral("سارة"),
                     QStringLiteral("sara@example.com"), QStringLiteral("0790000000"),
                     QStringLiteral("student"), category, false, {});
}

} // namespace

class TestCoursesView : public QObject {
    Q_OBJECT

    TempHome m_home;
    // Seeded and listening once for the whole run; tests only change its faults and clear its
    // request log.
    StandinServer m_standin;
    std::unique_ptr<QmlWarningsFail> m_warnings;
    std::unique_ptr<LogCapture> m_log;
    // Declared last, so it is destroyed before the captures; cleanup also resets it first
    // explicitly.
    std::unique_ptr<QQuickView> m_view;

    // Searches from the view's content item; tests treat a null result as "this card does not
    // exist", as with c-vectors.
    QQuickItem* item(const QString& name) const {
        return findItem(m_view->contentItem(), name);
    }
    // Read from the loaded root each time, so after m_view is replaced the model of the new view
    // is returned.
    StudentCoursesViewModel* viewModel() const {
        return m_view->rootObject()->property("viewModel").value<StudentCoursesViewModel*>();
    }
    QString state() const { return m_view->rootObject()->property("contentState").toString(); }
    // Checks the blocks in a fixed order, so comparing with a one-element list asserts that
    // exactly that block is visible; all four blocks must exist, or item() returns null here.
    QStringList shownBlocks() const {
        QStringList shown;
        for (const char* block : {"loadingBlock", "errorBlock", "emptyBlock", "courseList"})
            if (item(QString::fromLatin1(block))->isVisible())
                shown << QString::fromLatin1(block);
        return shown;
    }
    // A failing QVERIFY here returns only from this helper, so the calling test goes on with
    // whatever view it has.
    void showView() {
        QVERIFY2(loadModuleView(
                     m_view,
                     QUrl(QStringLiteral("qrc:/qt/qml/Quorvel/qml/Student/StudentCoursesView.qml")),
                     QSize(1000, 700))
                     .isEmpty(),
                 "the course screen did not load");
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }
    // Passes as soon as isLoading is false, so it only waits for a load that has already started;
    // timeout is 10 s.
    void waitLoaded() {
        QTRY_VERIFY_WITH_TIMEOUT(!viewModel()->isLoading(), 10000);
    }
    // Requires visibility, so a hidden button fails the test instead of being clicked through.
    void click(QQuickItem* target) {
        QVERIFY(target);
        QVERIFY(target->isVisible());
        clickCentre(m_view.get(), target);
    }
    // Focus must reach the field before keys are sent; each character goes through toLatin1, so
    // only Latin-1 text types as written, and every test types ASCII.
    void type(const QString& text) {
        QQuickItem* field = item("searchField");
        click(field);
        QTRY_VERIFY(field->hasActiveFocus());
        for (const QChar c : text)
            QTest::keyClick(m_view.get(), c.toLatin1());
    }
    // The cards the screen keeps for the next rows, and how many it makes once typing pauses.
    int spareCardCount() const {
        // spareCards is a JavaScript array on the root, so its size is read through the array's
        // length property.
        const QJSValue spares = m_view->rootObject()->property("spareCards").value<QJSValue>();
        return spares.property("length").toInt();
    }
    // Counts list slots that currently hold a card and caps the count at the root's maxSpareCards;
    // the wide-change test waits until the spares reach this number.
    int sparesWanted() const {
        auto* rows = item("courseList")->property("contentItem").value<QQuickItem*>();
        int withCards = 0;
        for (QQuickItem* slot : rows->childItems())
            withCards += slot->property("card").value<QQuickItem*>() != nullptr;
        return std::min(withCards, m_view->rootObject()->property("maxSpareCards").toInt());
    }
    // Keeps the model's filtered order, so comparisons with these lists check order as well as
    // membership.
    QStringList listedCourses() const {
        QStringList ids;
        for (const CourseModel& c : viewModel()->filteredCourses())
            ids << c.id();
        return ids;
    }

private slots:
    void initTestCase() {
        // Two quality variants for c-limits only; aLessonPlaysOnce expects its second lesson row
        // to be the 480p one.
        const QJsonArray variants{
            QJsonObject{{"qualityName", "720p"}, {"hlsUrl", ""}, {"mp4Url", "http://127.0.0.1:9/v7.mp4"}},
            QJsonObject{{"qualityName", "480p"}, {"hlsUrl", ""}, {"mp4Url", "http://127.0.0.1:9/v4.mp4"}}};
        const QJsonObject seed{
            {"apiKey", "view-key"},
            {"projectId", "view-project"},
            {"collections",
             QJsonObject{{"courses",
                          QJsonObject{{"c-limits", courseDoc("النهايات", kScience1, 1, true, variants)},
                                      {"c-derive", courseDoc("Derivatives", "scientific_1", 2, false)},
                                      {"c-vectors", courseDoc("المتجهات", kScience2, 3, true)},
                                      {"c-stats", courseDoc("الإحصاء", kLiterary1, 4, false)}}}}},
        };
        QString error;
        QVERIFY2(m_standin.loadSeed(seed, &error), qPrintable(error));
        QVERIFY(m_standin.listen());
        ClientConfig::setCurrent(standinClientConfig(m_standin, QStringLiteral("view-key"),
                                                     QStringLiteral("view-project"),
                                                     StandinServices::database));
    }
    // Faults from an earlier test are cleared, and the kScience1 student is published before the
    // view exists, so each test's first load lists c-limits and c-derive.
    void init() {
        m_warnings = std::make_unique<QmlWarningsFail>();
        m_log = std::make_unique<LogCapture>();
        m_standin.clearFaults();
        AuthService::shared().setCurrentUser(student(kScience1));
        VideoPlayerManager::shared().stop();
    }
    // The view goes first, so it never sees the user cleared or the player stopped by this
    // teardown.
    void cleanup() {
        m_view.reset();
        VideoPlayerManager::shared().stop();
        AuthService::shared().setCurrentUser(std::nullopt);
        m_log.reset();
        m_warnings.reset();
    }

    void loadsThenListsTheCategory() {
        // A 700 ms delay on every documents read keeps the first load pending long enough to see
        // the loading block.
        StandinFault slow;
        slow.delayMs = 700;
        m_standin.setFault(QStringLiteral("/documents"), slow);
        showView();
        QCOMPARE(shownBlocks(), QStringList{"loadingBlock"});
        // The header and the category column stay while loading.
        QVERIFY(item("searchField")->isVisible());
        QCOMPARE(item("coursesTitle")->property("text").toString(), QStringLiteral("الكورسات المتاحة"));
        QCOMPARE(item("categoriesHeading")->property("text").toString(),
                 QStringLiteral("الأقسام التعليمية"));
        QVERIFY(item("categoryButton0")->isVisible());
        QCOMPARE(item("searchField")->property("placeholderText").toString(),
                 QStringLiteral("بحث عن كورس..."));
        waitLoaded();
        QCOMPARE(shownBlocks(), QStringList{"courseList"});
        QCOMPARE(listedCourses(), (QStringList{"c-limits", "c-derive"}));
        // Cards are created after the list becomes visible, so their existence is polled rather
        // than checked once.
        QTRY_VERIFY(item("courseCard_c-limits"));
        QTRY_VERIFY(item("courseCard_c-derive"));
        QVERIFY(!item("courseCard_c-vectors"));
        // Each card got the access answer: free, and paid but not opened for this student.
        QCOMPARE(findItem(item("courseCard_c-limits"), "courseBadgeLabel")->property("text").toString(),
                 QStringLiteral("مجاني ومفتوح"));
        QCOMPARE(findItem(item("courseCard_c-derive"), "courseBadgeLabel")->property("text").toString(),
                 QStringLiteral("غير مشترك"));
    }

    void aFailedLoadOffersARetry() {
        // A 503 with an error body makes the first load fail; the shown text must be the model's
        // errorMessageText, which starts with the fixed prefix.
        StandinFault down;
        down.status = 503;
        down.body = R"({"error":{"code":503,"message":"down","status":"UNAVAILABLE"}})";
        m_standin.setFault(QStringLiteral("/documents"), down);
        showView();
        waitLoaded();
        QCOMPARE(shownBlocks(), QStringList{"errorBlock"});
        const QString text = item("errorText")->property("text").toString();
        QVERIFY(text.startsWith(QStringLiteral("حدث خطأ أثناء تحميل الكورسات: ")));
        QCOMPARE(text, viewModel()->errorMessageText());
        QCOMPARE(findItem(item("retryButton"), "buttonText")->property("text").toString(),
                 QStringLiteral("إعادة المحاولة"));
        // Searching and choosing a category still work on the error screen.
        QVERIFY(item("searchField")->isVisible());
        click(item("categoryButton2"));
        QCOMPARE(viewModel()->selectedCategory(), kScience2);

        // The retry gets a delay instead of the 503, so it succeeds and the loading block can be
        // seen in between.
        StandinFault slow;
        slow.delayMs = 500;
        m_standin.setFault(QStringLiteral("/documents"), slow);
        click(item("retryButton"));
        QCOMPARE(shownBlocks(), QStringList{"loadingBlock"});
        waitLoaded();
        QCOMPARE(shownBlocks(), QStringList{"courseList"});
        // The retry loads with the category chosen on the error screen, kScience2, so only
        // c-vectors is listed.
        QCOMPARE(listedCourses(), QStringList{"c-vectors"});
    }

    void aSearchWithoutMatchesShowsTheEmptyBlock() {
        showView();
        waitLoaded();
        // No seeded title contains "zzz", so the filtered list is empty and the empty block
        // replaces the list.
        type("zzz");
        QCOMPARE(viewModel()->searchText(), QStringLiteral("zzz"));
        QCOMPARE(shownBlocks(), QStringList{"emptyBlock"});
        // Capitals in the field find small letters in a title.
        viewModel()->setSearchText(QString());
        // "DERIV" matches the title "Derivatives" only, which shows the filter ignores case.
        type("DERIV");
        QCOMPARE(listedCourses(), QStringList{"c-derive"});
        QCOMPARE(shownBlocks(), QStringList{"courseList"});
    }

    void aCategoryWithoutCoursesListsAll() {
        showView();
        waitLoaded();
        // kLiterary2 has no seeded course; instead of the empty block every course is listed.
        click(item("categoryButton3"));
        QCOMPARE(viewModel()->selectedCategory(), kLiterary2);
        QCOMPARE(listedCourses(), (QStringList{"c-limits", "c-derive", "c-vectors", "c-stats"}));
        QCOMPARE(shownBlocks(), QStringList{"courseList"});
    }

    void exactlyOneCategoryIsMarked() {
        showView();
        waitLoaded();
        const QStringList categories{kScience1, kLiterary1, kScience2, kLiterary2};
        // The click order 1, 3, 0, 2 moves the mark from a different button each time, and all
        // four buttons are checked after every click.
        for (int clicked : {1, 3, 0, 2}) {
            click(item(QStringLiteral("categoryButton%1").arg(clicked)));
            QCOMPARE(viewModel()->selectedCategory(), categories.at(clicked));
            for (int i = 0; i < 4; ++i) {
                QQuickItem* button = item(QStringLiteral("categoryButton%1").arg(i));
                const bool marked = i == clicked;
                QCOMPARE(button->property("selected").toBool(), marked);
                QCOMPARE(findItem(button, "categoryCheck")->isVisible(), marked);
                QQuickItem* text = findItem(button, "categoryText");
                QCOMPARE(text->property("text").toString(), categories.at(i));
                QCOMPARE(text->property("font").value<QFont>().bold(), marked);
                QCOMPARE(text->property("color").value<QColor>(),
                         marked ? kPrimary : QColor(Qt::white));
            }
        }
    }

    void aLessonPlaysOnce() {
        showView();
        waitLoaded();
        // The lesson rows appear after the card, so the row is polled for before it is read.
        QTRY_VERIFY(findItem(item("courseCard_c-limits"), "lessonRow_c-limits_q1"));
        QQuickItem* row = findItem(item("courseCard_c-limits"), "lessonRow_c-limits_q1");
        QSignalSpy played(&VideoPlayerManager::shared(), &VideoPlayerManager::playingVideoChanged);
        click(findItem(row, "watchButton"));
        QCOMPARE(played.count(), 1);
        QCOMPARE(VideoPlayerManager::shared().playingId(), QStringLiteral("c-limits_q1"));
        // Row q1 of c-limits plays the 480p variant, and the playing title is the course title
        // followed by the quality in brackets.
        QCOMPARE(VideoPlayerManager::shared().playingTitle(), QStringLiteral("النهايات - (480p)"));
    }

    // A keystroke that keeps a course listed keeps its card.
    void keystrokesKeepTheCardsThatStay() {
        showView();
        waitLoaded();
        QTRY_VERIFY(item("courseCard_c-derive"));
        // QPointer turns a destroyed card into null instead of a dangling pointer, so the last
        // check can tell deletion apart from reuse.
        QPointer<QQuickItem> card = item("courseCard_c-derive");
        type("Der");
        QCOMPARE(listedCourses(), QStringList{"c-derive"});
        // Waiting for c-limits' card to go ensures the list has applied the search before the kept
        // card is compared.
        QTRY_VERIFY(!item("courseCard_c-limits"));
        QCOMPARE(item("courseCard_c-derive"), card.data());
        QVERIFY(!card.isNull());
    }

    // A search that replaces most of the list (more runs of change than are told one by one)
    // hands the cards of the old rows, and the spare ones, to the new rows: every card shown
    // afterwards shows its own course, with as many lesson rows as it has.
    void cardsAfterAWideChangeShowTheirOwnCourses() {
        showView();
        waitLoaded();
        QList<CourseModel> many;
        QHash<QString, int> byId;
        // Titles alternate between "even" and "odd", so the "odd" search removes every other row.
        // With N = 2 * kMaxRuns + 200 courses that makes about kMaxRuns + 100 separate removals,
        // more than kMaxRuns. Lesson counts cycle 0, 1, 2 via i % 3, and every fourth course is
        // free.
        for (int i = 0; i < 2 * CourseListModel::kMaxRuns + 200; ++i) {
            QList<QualityItem> qualities;
            for (int q = 0; q < i % 3; ++q)
                qualities << QualityItem(QString::number(720 - 240 * q) + "p", "",
                                         "http://127.0.0.1:9/m.mp4");
            const CourseModel c(QStringLiteral("m-%1").arg(i),
                                QStringLiteral("%1 %2").arg(i % 2 ? "odd" : "even").arg(i),
                                QStringLiteral("وصف %1").arg(i), kScience1, {},
                                "http://127.0.0.1:9/m.mp4", {}, i % 4 == 0, i, true, qualities);
            // The index is taken before appending, so it is the position the course gets in many.
            byId.insert(c.id(), int(many.size()));
            many << c;
        }
        viewModel()->setCoursesForTesting(many);
        QTRY_VERIFY(item("courseCard_m-0"));
        // Let the screen make its spare cards: one for each row the list holds, up to its cap.
        QTRY_VERIFY_WITH_TIMEOUT(spareCardCount() > 0 && spareCardCount() >= sparesWanted(),
                                 20000);
        viewModel()->setSearchText("odd");
        QTRY_VERIFY(item("courseCard_m-1"));
        QTRY_VERIFY(!item("courseCard_m-0"));
        int shown = 0;
        QQuickItem* list = item("courseList");
        // Each list slot may hold a card among its children; only children named courseCard_ count
        // as shown cards.
        for (QQuickItem* slot : list->property("contentItem").value<QQuickItem*>()->childItems()) {
            for (QQuickItem* card : slot->childItems()) {
                if (!card->objectName().startsWith(QLatin1String("courseCard_")))
                    continue;
                ++shown;
                const QString id = card->property("courseId").toString();
                QVERIFY2(byId.contains(id), qPrintable(id));
                const CourseModel& c = many.at(byId.value(id));
                QVERIFY(c.title.startsWith(QLatin1String("odd")));
                QCOMPARE(findItem(card, "courseTitle")->property("text").toString(), c.title);
                QCOMPARE(findItem(card, "courseDescription")->property("text").toString(),
                         c.description);
                // Free courses show the free label; paid ones show subscribed or not according to
                // the model's isUserSubscribed for this student.
                QCOMPARE(findItem(card, "courseBadgeLabel")->property("text").toString(),
                         c.isFree ? QStringLiteral("مجاني ومفتوح")
                         : viewModel()->isUserSubscribed(c) ? QStringLiteral("مشترك")
                                                            : QStringLiteral("غير مشترك"));
                for (const VideoItem& lesson : c.videos())
                    QVERIFY2(findItem(card, "lessonRow_" + lesson.id()), qPrintable(lesson.id()));
                QCOMPARE(findItem(card, "lessonRows")->childItems().size() - 1,
                         c.videos().size()); // and the Repeater
            }
        }
        // At least two cards must have been checked, so the test cannot pass on an empty list.
        QVERIFY(shown >= 2);
    }

    void aNewVisitStartsAfresh() {
        showView();
        waitLoaded();
        click(item("categoryButton1"));
        type("x");
        QCOMPARE(viewModel()->selectedCategory(), kLiterary1);
        // Destroying the view ends the visit; the new student has kScience2, and the cleared
        // request log lets a fresh load be proved.
        m_view.reset();
        AuthService::shared().setCurrentUser(student(kScience2));
        m_standin.clearRequests();
        showView();
        // Checked before loading finishes: the search is empty and the category comes from the new
        // student, not from the earlier visit.
        QCOMPARE(viewModel()->searchText(), QString());
        QCOMPARE(item("searchField")->property("text").toString(), QString());
        QCOMPARE(viewModel()->selectedCategory(), kScience2);
        waitLoaded();
        QVERIFY(!m_standin.requests().isEmpty()); // loaded again
        QCOMPARE(listedCourses(), QStringList{"c-vectors"});
    }

    // The student's record published again replaces the category chosen on the screen.
    void theStudentsCategoryFollowsTheRecord() {
        showView();
        waitLoaded();
        // kLiterary2 is chosen by hand first, so the later check shows that the republished record
        // overrides it.
        click(item("categoryButton3"));
        AuthService::shared().setCurrentUser(student(kLiterary1));
        QCOMPARE(viewModel()->selectedCategory(), kLiterary1);
        QVERIFY(item("categoryButton1")->property("selected").toBool());
        QCOMPARE(listedCourses(), QStringList{"c-stats"});
    }
};

QTEST_MAIN(TestCoursesView)
#include "tst_coursesview.moc"
