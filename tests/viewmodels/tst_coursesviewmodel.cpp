/*
 * Tests StudentCoursesViewModel and its CourseListModel: the category and search filter,
 * row-change signals, how the signed-in student sets the category and access answers, loading from
 * the seeded local server m_standin, and handing a lesson to the shared player. The server and the
 * client configuration are set up once in initTestCase and shared by every test. init clears
 * server faults and creates a fresh AuthService with no user, and cleanup releases it. Each test
 * builds its own view model over that AuthService and destroys it before cleanup runs.
 */
#include "models/AppConstants.h"
#include "services/AuthService.h"
#include "platform/ClientConfig.h"
#include "viewmodels/CourseListModel.h"
#include "services/FirebaseService.h"
#include "StandinServer.h"
#include "viewmodels/StudentCoursesViewModel.h"
#include "TestSupport.h"
#include "services/VideoPlayerManager.h"
#include "StandinClient.h"

#include <QJsonArray>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {

// The four academic categories, in the order the view model lists them and the first of which it
// selects by default.
const QString kScience1 = QStringLiteral("توجيهي علمي فصل اول");
const QString kLiterary1 = QStringLiteral("توجيهي ادبي فصل اول");
const QString kScience2 = QStringLiteral("توجيهي علمي فصل ثاني");
const QString kLiterary2 = QStringLiteral("توجيهي ادبي فصل ثاني");
// Prefix of errorMessageText after a failed load; the service's own error description follows it
// directly.
const QString kLoadFailed = QStringLiteral("حدث خطأ أثناء تحميل الكورسات: ");

CourseModel course(const QString& id, const QString& title, const QString& description,
                   const QString& categoryId, bool isFree = false) {
    // Courses built here differ only in id, title, description, category and the free flag; every
    // other constructor argument is the same for each.
    return CourseModel(id, title, description, categoryId, {}, {}, {}, isFree, 1, true, {});
}

// The catalogue of the filter table, in loaded order.
QList<CourseModel> catalogue() {
    // kScience1 must match three entries written three ways (its name and two codes), kScience2
    // and the literary_1 code one each, and the last category only by its exact text, so each
    // filter row can tell name-or-code matching from exact matching.
    return {
        course("limits", "Limits and Continuity", "مقدمة في النهايات", kScience1),
        course("derive", "الاشتقاق", "Derivative rules and the chain rule", "scientific_1"),
        course("blanks", "مراجعة   سريعة", "ثلاث مسافات في العنوان", "علمي_1"),
        course("vectors", "المتجهات", "vectors in space", kScience2),
        course("stats", "الإحصاء", "", "literary_1"),
        course("summer", "دورة صيفية", "", "دورات صيفية"),
    };
}

// Keeps the order of the courses, so comparisons also check that filtering preserves loaded order.
QStringList idsOf(const QList<CourseModel>& courses) {
    QStringList ids;
    for (const CourseModel& c : courses)
        ids << c.id();
    return ids;
}

// Only the category and the two subscription fields vary, which are the inputs the category
// adoption and access tests need.
UserModel student(const QString& category, bool isSubscribed = false,
                  const QStringList& subscribedCategories = {}) {
    return UserModel(QStringLiteral("u-1"), QStringLiteral("سارة"),
                     QStringLiteral("sara@example.com"), QStringLiteral("0790000000"),
                     QStringLiteral("student"), category, isSubscribed, subscribedCategories);
}

} // namespace

class TestCoursesViewModel : public QObject {
    Q_OBJECT

    TempHome m_home;
    // One server for the whole suite, seeded once; faults set by a test persist until init clears
    // them before the next test.
    StandinServer m_standin;
    // Recreated per test; the view model keeps a reference to it, so every view model must be
    // destroyed before cleanup resets this pointer, which each test's local unique_ptr ensures.
    std::unique_ptr<AuthService> m_auth;

    std::unique_ptr<StudentCoursesViewModel> makeViewModel() {
        return std::make_unique<StudentCoursesViewModel>(*m_auth);
    }
    // Spins the event loop for up to 10 seconds until the load finishes; on timeout it returns
    // false so the caller's QVERIFY fails rather than hangs.
    static bool waitLoaded(StudentCoursesViewModel& vm) {
        return QTest::qWaitFor([&] { return !vm.isLoading(); }, 10000);
    }

private slots:
    void initTestCase() {
        // A failed seed load aborts the suite here with the server's error text, since every
        // loading test depends on the seeded courses.
        const QJsonObject seed = testDataSeed(QStringLiteral("courses-viewmodel-seed.json"));
        QString error;
        QVERIFY2(m_standin.loadSeed(seed, &error), qPrintable(error));
        QVERIFY(m_standin.listen());
        // Client configuration is process-wide, so setting it once here points every
        // FirebaseService created later, including the view model's, at m_standin.
        ClientConfig::setCurrent(standinClientConfig(m_standin, QStringLiteral("courses-key"),
                                                     QStringLiteral("courses-project"),
                                                     StandinServices::database));
    }

    void init() {
        // Without this, a delay or failure left by the previous test would answer this test's
        // reads.
        m_standin.clearFaults();
        m_auth = AuthService::createForTesting();
        // Every test starts signed out; tests that need a student set one before creating the view
        // model.
        m_auth->setCurrentUser(std::nullopt);
    }
    void cleanup() {
        m_auth.reset();
        // The player is a process-wide singleton, so a lesson started by one test would otherwise
        // still be playing in the next.
        VideoPlayerManager::shared().stop();
    }

    // ---- construction and the filter ----------------------------------------------------

    void startsEmptyOnTheFirstCategory() {
        // Before any fetch the list is empty and not loading: creating a view model starts no
        // read.
        auto vm = makeViewModel();
        QCOMPARE(vm->categories(), AppConstants::academicCategories());
        QCOMPARE(vm->categories(), (QStringList{kScience1, kLiterary1, kScience2, kLiterary2}));
        QCOMPARE(vm->selectedCategory(), kScience1);
        QCOMPARE(vm->searchText(), QString());
        QVERIFY(!vm->isLoading());
        QVERIFY(!vm->hasErrorMessage());
        QCOMPARE(vm->filteredCount(), 0);
        QVERIFY(vm->filteredCourses().isEmpty());
    }

    // Rules shown by the rows: a category matches courses by its name or its codes; a category
    // with no courses shows every course; search is case-insensitive over title and description
    // only, with blanks kept as typed and only within the category's courses.
    void filter_data() {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");
        const QStringList science1{"limits", "derive", "blanks"};
        const QStringList all{"limits", "derive", "blanks", "vectors", "stats", "summer"};
        QTest::newRow("category by name and by codes") << kScience1 << "" << science1;
        QTest::newRow("second term") << kScience2 << "" << QStringList{"vectors"};
        QTest::newRow("literary code") << kLiterary1 << "" << QStringList{"stats"};
        // kLiterary2 matches none of the six, so the whole catalogue is shown rather than an empty
        // list.
        QTest::newRow("no course of the category: all") << kLiterary2 << "" << all;
        QTest::newRow("no course of the category, then searched")
            << kLiterary2 << "vectors" << QStringList{"vectors"};
        QTest::newRow("exact category text") << "دورات صيفية"
                                             << "" << QStringList{"summer"};
        QTest::newRow("capitals find small letters in a title")
            << kScience1 << "LIMITS" << QStringList{"limits"};
        QTest::newRow("capitals find small letters in a description")
            << kScience1 << "DERIVATIVE" << QStringList{"derive"};
        QTest::newRow("small letters find capitals") << kScience1 << "continuity"
                                                     << QStringList{"limits"};
        QTest::newRow("arabic part of a title") << kScience1 << "الاشتقا"
                                                << QStringList{"derive"};
        // A single blank is not trimmed away: all three kScience1 courses have a space in their
        // title or description.
        QTest::newRow("one blank is a search") << kScience1 << " "
                                               << QStringList{"limits", "derive", "blanks"};
        // Only the title with three consecutive blanks contains the three-blank text.
        QTest::newRow("three blanks only where three blanks are")
            << kScience1 << "   " << QStringList{"blanks"};
        // Leading and trailing blanks are kept: the title starts with Limits, so " limits " with
        // surrounding spaces appears nowhere.
        QTest::newRow("blanks around a word are kept") << kScience1 << " LIMITS "
                                                       << QStringList{};
        // derive's category code contains this word, yet nothing is found, so category text is
        // never searched.
        QTest::newRow("category code is not searched") << kScience1 << "scientific"
                                                       << QStringList{};
        QTest::newRow("search limited to the category") << kScience1 << "vectors"
                                                        << QStringList{};
    }
    // Checks that three views of one filter agree: the view model's list, the rows of the list
    // model the screen binds to, and the static filterPositions rule.
    void filter() {
        QFETCH(QString, category);
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        auto vm = makeViewModel();
        // Categories and search are set after the courses, so each setter must refilter an already
        // loaded list.
        vm->setCoursesForTesting(catalogue());
        vm->setSelectedCategory(category);
        vm->setSearchText(search);
        QCOMPARE(idsOf(vm->filteredCourses()), expected);
        QCOMPARE(vm->filteredCount(), expected.size());
        // The list model the screen shows holds the same rows.
        CourseListModel* model = vm->filteredCourseModel();
        QCOMPARE(model->rowCount(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(model->data(model->index(i), CourseListModel::CourseIdRole).toString(),
                     expected.at(i));
        // The pure rule agrees.
        const QList<qsizetype> positions =
            StudentCoursesViewModel::filterPositions(catalogue(), category, search);
        QCOMPARE(positions.size(), expected.size());
    }

    void lessonTitlesAreNotSearched() {
        auto vm = makeViewModel();
        // The only text matching the search is in the course's QualityItem list, which the filter
        // must not search.
        CourseModel withVariants("q", "التكامل", "", kScience1, {}, {}, {}, false, 1, true,
                                 {QualityItem("1080p", "", "http://127.0.0.1:1/a.mp4")});
        vm->setCoursesForTesting({withVariants});
        vm->setSearchText("1080p");
        QCOMPARE(vm->filteredCount(), 0);
    }

    void emptyCatalogueFiltersToNothing_data() {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("search");
        QTest::newRow("first") << kScience1 << "";
        QTest::newRow("last, searched") << kLiterary2 << "x";
        QTest::newRow("blank") << kScience2 << " ";
    }
    // Even the show-everything fallback for a category with no courses yields nothing when the
    // list itself is empty.
    void emptyCatalogueFiltersToNothing() {
        QFETCH(QString, category);
        QFETCH(QString, search);
        auto vm = makeViewModel();
        vm->setCoursesForTesting({});
        vm->setSelectedCategory(category);
        vm->setSearchText(search);
        QCOMPARE(vm->filteredCount(), 0);
    }

    void everyChangeFiltersAtOnce() {
        auto vm = makeViewModel();
        // Counted from before loading, so the load plus the four later changes give at least four
        // emissions; the exact number is not fixed.
        QSignalSpy changed(vm.get(), &StudentCoursesViewModel::filteredCoursesChanged);
        vm->setCoursesForTesting(catalogue());
        QCOMPARE(vm->filteredCount(), 3);
        // Each setter refilters at once, with no event loop turn between the call and the check.
        vm->setSearchText("ا");
        QCOMPARE(idsOf(vm->filteredCourses()), (QStringList{"limits", "derive", "blanks"}));
        vm->setSearchText("الاش");
        QCOMPARE(idsOf(vm->filteredCourses()), QStringList{"derive"});
        // The search text stays when the category changes, so the kScience2 course is filtered by
        // the same text and none match.
        vm->setSelectedCategory(kScience2);
        QCOMPARE(vm->filteredCount(), 0);
        vm->setSearchText("");
        QCOMPARE(idsOf(vm->filteredCourses()), QStringList{"vectors"});
        // At least the four search and category changes each emitted; a lower bound, since a
        // setter may emit more than once.
        QVERIFY(changed.count() >= 4);
    }

    // A keystroke changes rows in place: cards of courses that stay listed are kept.
    void narrowingRemovesRowsWithoutReset() {
        auto vm = makeViewModel();
        // kScience1 keeps limits, derive and blanks as rows 0 to 2.
        vm->setCoursesForTesting(catalogue());
        CourseListModel* model = vm->filteredCourseModel();
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        // Leaving only derive takes two separate removals, row 0 and then the row after derive,
        // instead of a reset that would rebuild every card.
        vm->setSearchText("الاشتقاق");
        QCOMPARE(resets.count(), 0);
        QCOMPARE(removed.count(), 2); // "limits" before it, "blanks" after it
        vm->setSearchText("");
        QCOMPARE(resets.count(), 0);
        QCOMPARE(inserted.count(), 2);
        QCOMPARE(idsOf(vm->filteredCourses()), (QStringList{"limits", "derive", "blanks"}));
        // A new loaded list replaces everything.
        vm->setCoursesForTesting(catalogue());
        // Only a newly loaded list resets the model; changes of search or category never do.
        QCOMPARE(resets.count(), 1);
    }

    // Many scattered changes: the first runs are told one by one, so the rows at the top
    // (and their cards) stay; the rest is replaced in one removal and one insertion. No
    // reset, and the same rows as a reset would give.
    void scatteredChangesKeepTheTopRows() {
        QList<CourseModel> many;
        // Even ids get the title "even" and odd ids "odd", so searching "odd" removes every other
        // row and creates 1500 separate runs of removals.
        for (int i = 0; i < 3000; ++i)
            many << course(QString::number(i), i % 2 ? "odd" : "even", "", kScience1);
        auto vm = makeViewModel();
        vm->setCoursesForTesting(many);
        CourseListModel* model = vm->filteredCourseModel();
        // Held across the change: it stays valid and moves to row 0 only if row 0 is removed on
        // its own rather than in a reset or one bulk replacement.
        const QPersistentModelIndex firstOdd = model->index(1);
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        vm->setSearchText("odd");
        QCOMPARE(resets.count(), 0);
        // The first kMaxRuns removal runs are told one by one, then one more removal drops
        // everything below them.
        QCOMPARE(removed.count(), CourseListModel::kMaxRuns + 1);
        // The single insertion puts back the odd rows that the bulk removal took out below the
        // runs told one by one.
        QCOMPARE(inserted.count(), 1);
        QVERIFY(firstOdd.isValid());
        QCOMPARE(firstOdd.row(), 0);
        QCOMPARE(vm->filteredCount(), 1500);
        QCOMPARE(vm->filteredCourses().first().id(), QStringLiteral("1"));
        QCOMPARE(vm->filteredCourses().last().id(), QStringLiteral("2999"));
    }

    // The texts are folded once per loaded list: a new list, of the same length or not, is
    // searched by its own titles and descriptions.
    void searchFollowsANewList_data() {
        // Each row starts from courses a and b with search "vec", then loads next; the result must
        // come from next's own texts, not from folded texts kept for the old list's positions.
        QTest::addColumn<QList<CourseModel>>("next");
        QTest::addColumn<QStringList>("expected");
        // Same length as the old list but the match moves from position 1 to position 0, so
        // reusing folded texts by index would give the wrong row.
        QTest::newRow("same length, other titles")
            << QList<CourseModel>{course("c", "Vector spaces", "", kScience1),
                                  course("d", "Series", "", kScience1)}
            << QStringList{"c"};
        QTest::newRow("found in a description")
            << QList<CourseModel>{course("e", "Series", "VECTORS again", kScience1)}
            << QStringList{"e"};
        QTest::newRow("no longer found")
            << QList<CourseModel>{course("f", "Limits", "", kScience1),
                                  course("g", "Series", "", kScience1),
                                  course("h", "Matrices", "", kScience1)}
            << QStringList{};
        QTest::newRow("emptied") << QList<CourseModel>{} << QStringList{};
    }
    void searchFollowsANewList() {
        QFETCH(QList<CourseModel>, next);
        QFETCH(QStringList, expected);
        auto vm = makeViewModel();
        vm->setCoursesForTesting({course("a", "Limits", "", kScience1),
                                  course("b", "Vectors", "", kScience1)});
        // Lower case "vec" finds "Vectors", showing the search ignores case.
        vm->setSearchText("vec");
        QCOMPARE(idsOf(vm->filteredCourses()), QStringList{"b"});
        vm->setCoursesForTesting(next);
        QCOMPARE(idsOf(vm->filteredCourses()), expected);
        // The static rule, given the same inputs, finds the same number of matches as the view
        // model.
        QCOMPARE(StudentCoursesViewModel::filterPositions(next, kScience1, "vec").size(),
                 expected.size());
    }

    // The folded texts follow a change of the default locale: Turkish lower-cases I to a
    // dotless i, so "INTEGRAL" no longer holds "integral".
    void searchFollowsTheLocale() {
        const QLocale before;
        // The default locale is process-wide; the guard restores it even on a failure or QSKIP so
        // later tests keep lower-casing as before.
        const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        auto vm = makeViewModel();
        vm->setCoursesForTesting({course("i", "INTEGRAL", "", kScience1)});
        vm->setSearchText("integral");
        QCOMPARE(vm->filteredCount(), 1);
        QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
        // Some Qt builds lower-case without the locale's rules; there the Turkish case cannot be
        // told apart, so the rest is skipped.
        if (QLocale().toLower(QStringLiteral("I")) == QLatin1String("i"))
            QSKIP("this Qt lower-cases without the locale's own rules");
        // Changing the search refilters under the new default locale; zero matches shows the title
        // was lower-cased again, now with a dotless first letter.
        vm->setSearchText("integra");
        QCOMPARE(vm->filteredCount(), 0);
        // The search with a dotless first letter matches the title as the Turkish locale
        // lower-cases it.
        vm->setSearchText(QStringLiteral("ıntegra"));
        QCOMPARE(vm->filteredCount(), 1);
    }

    // A new selection over the same list is told to the views as removals and insertions
    // that, replayed on a copy of the old rows, give the new rows in their order; the rows
    // the model shows agree at every step.
    void rowChangesReplayToTheNewRows_data() {
        QTest::addColumn<QList<qsizetype>>("from");
        QTest::addColumn<QList<qsizetype>>("to");
        // Each row gives positions into one source list before and after; both lists are
        // ascending, as the size computation in the test relies on.
        QTest::newRow("narrowed at both ends") << QList<qsizetype>{0, 1, 2, 3, 4, 5}
                                               << QList<qsizetype>{2, 3};
        QTest::newRow("widened") << QList<qsizetype>{2, 4} << QList<qsizetype>{0, 1, 2, 3, 4, 5};
        QTest::newRow("head out, tail in") << QList<qsizetype>{0, 1, 2}
                                           << QList<qsizetype>{2, 3, 4, 5};
        // Alternating keeps and changes force removals and insertions to interleave, so each
        // signal's row numbers must account for earlier ones.
        QTest::newRow("interleaved") << QList<qsizetype>{0, 2, 4, 6} << QList<qsizetype>{1, 2, 5, 6};
        QTest::newRow("from nothing") << QList<qsizetype>{} << QList<qsizetype>{1, 3};
        QTest::newRow("to nothing") << QList<qsizetype>{0, 3, 5} << QList<qsizetype>{};
        QTest::newRow("disjoint") << QList<qsizetype>{0, 1} << QList<qsizetype>{4, 5};
        // More runs than are told one by one: the rest is replaced at once.
        QList<qsizetype> all, everyThird;
        // Keeps positions with i % 3 == 1: 1, 4, ..., 3199, which is 1067 rows, and the removed
        // positions form 1067 runs ([0], then [2,3], [5,6], ... up to [3197,3198]), more than are
        // told one by one.
        for (qsizetype i = 0; i < 3200; ++i) {
            all << i;
            if (i % 3 == 1)
                everyThird << i;
        }
        QTest::newRow("beyond the runs told one by one") << all << everyThird;
        // The reverse inserts in the same number of separate runs, testing the bulk path for
        // widening.
        QTest::newRow("and back") << everyThird << all;
    }
    void rowChangesReplayToTheNewRows() {
        QFETCH(QList<qsizetype>, from);
        QFETCH(QList<qsizetype>, to);
        QList<CourseModel> source;
        // Both lists are ascending, so the last entries give the largest position; for
        // "interleaved" that is 6, so size is 7.
        const qsizetype size = std::max(from.isEmpty() ? 0 : from.last(), to.isEmpty() ? 0 : to.last()) + 1;
        // At least 8 courses are made, so every position in every row exists in the source.
        for (qsizetype i = 0; i < std::max<qsizetype>(size, 8); ++i)
            source << course(QString::number(i), QStringLiteral("t"), {}, kScience1);
        // Access is always false here; only row bookkeeping is under test.
        CourseListModel model([](const CourseModel&) { return false; });
        model.setSource(source, from);
        // A copy of the old rows' ids; each removal and insertion signal is applied to it in turn.
        QStringList mirror;
        for (qsizetype r : from)
            mirror << source.at(r).id();
        auto idAt = [&](int row) {
            return model.data(model.index(row), CourseListModel::CourseIdRole).toString();
        };
        bool agreed = true;
        // Removal signals arrive after the rows are gone, so the model's count must equal the
        // mirror's size once the same range is dropped.
        connect(&model, &QAbstractItemModel::rowsRemoved, this, [&](const QModelIndex&, int a, int b) {
            mirror.remove(a, b - a + 1);
            agreed = agreed && model.rowCount() == mirror.size();
        });
        // Insertion signals give only a range, so the new ids are read from the model; after each
        // one, every row of the model must equal the mirror.
        connect(&model, &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex&, int a, int b) {
            for (int r = a; r <= b; ++r)
                mirror.insert(r, idAt(r));
            agreed = agreed && model.rowCount() == mirror.size();
            for (int r = 0; r < mirror.size(); ++r)
                agreed = agreed && idAt(r) == mirror.at(r);
        });
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        // The whole change must be told as removals and insertions without a reset.
        model.setRows(to);
        QCOMPARE(resets.count(), 0);
        QVERIFY(agreed);
        QStringList expected;
        for (qsizetype r : to)
            expected << source.at(r).id();
        // The final mirror equals the target rows in order, which checks the ids read during
        // insertions landed at the right places.
        QCOMPARE(mirror, expected);
        QCOMPARE(model.rows(), to);
        QCOMPARE(model.count(), int(to.size()));
    }

    void localizedContains_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("part");
        QTest::addColumn<bool>("expected");
        QTest::newRow("capitals") << "calculus basics" << "CALCULUS" << true;
        QTest::newRow("mixed") << "Chain RULE" << "chain rule" << true;
        QTest::newRow("arabic") << "الاشتقاق وتطبيقاته" << "تطبيق" << true;
        QTest::newRow("absent") << "النهايات" << "التكامل" << false;
        // Blanks are not ignored or removed: "a b" is not a substring of "ab".
        QTest::newRow("not folded further") << "ab" << "a b" << false;
    }
    void localizedContains() {
        QFETCH(QString, text);
        QFETCH(QString, part);
        QFETCH(bool, expected);
        // Called statically, with no view model or loaded list.
        QCOMPARE(StudentCoursesViewModel::localizedContains(text, part), expected);
    }

    // ---- the student --------------------------------------------------------------------

    void adoptsTheStudentsCategory_data() {
        // The signed-in student's category is taken as the first selection only when it equals one
        // of the four exactly; anything else falls back to kScience1.
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one of the four") << true << kLiterary2 << kLiterary2;
        // A value outside the four categories is not adopted, so the default stays.
        QTest::newRow("all") << true << "الكل" << kScience1;
        QTest::newRow("empty") << true << "" << kScience1;
        // A trailing blank makes the text differ from kLiterary2, so it is not adopted.
        QTest::newRow("extra blank") << true << (kLiterary2 + " ") << kScience1;
        // A code is not mapped to its category name here, unlike the filter's matching.
        QTest::newRow("a code") << true << "literary_2" << kScience1;
        QTest::newRow("no student") << false << "" << kScience1;
    }
    void adoptsTheStudentsCategory() {
        QFETCH(bool, signedIn);
        QFETCH(QString, category);
        QFETCH(QString, expected);
        if (signedIn)
            m_auth->setCurrentUser(student(category));
        auto vm = makeViewModel();
        QCOMPARE(vm->selectedCategory(), expected);
    }

    void aRepublishedStudentReplacesTheChoice() {
        m_auth->setCurrentUser(student(kLiterary1));
        auto vm = makeViewModel();
        vm->setSelectedCategory(kScience2);
        QCOMPARE(vm->selectedCategory(), kScience2);
        // Setting the same student again replaces the choice made by hand, since each new current
        // user re-applies its category.
        m_auth->setCurrentUser(student(kLiterary1)); // as after a profile save
        QCOMPARE(vm->selectedCategory(), kLiterary1);
        // A category outside the four, or signing out, leaves the selection.
        vm->setSelectedCategory(kScience2);
        // A student whose category is outside the four, like signing out, keeps whatever is
        // selected.
        m_auth->setCurrentUser(student("الكل"));
        QCOMPARE(vm->selectedCategory(), kScience2);
        m_auth->setCurrentUser(std::nullopt);
        QCOMPARE(vm->selectedCategory(), kScience2);
    }

    // ---- the access rule ----------------------------------------------------------------

    void accessRule_data() {
        QTest::addColumn<bool>("courseFree");
        QTest::addColumn<QString>("courseCategory");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("studentCategory");
        QTest::addColumn<bool>("isSubscribed");
        QTest::addColumn<QStringList>("subscribedCategories");
        QTest::addColumn<bool>("expected");
        // Rules shown by the rows: a free course is open to anyone; a paid one only to a signed-in
        // student who is fully subscribed, lists the course's category among subscribedCategories,
        // or has it as own category, each compared as exact text.
        QTest::newRow("free, no student") << true << kScience1 << false << "" << false
                                          << QStringList{} << true;
        QTest::newRow("paid, no student") << false << kScience1 << false << "" << false
                                          << QStringList{} << false;
        QTest::newRow("free, unsubscribed elsewhere")
            << true << kScience2 << true << kLiterary1 << false << QStringList{} << true;
        QTest::newRow("full subscription")
            << false << kScience2 << true << kLiterary1 << true << QStringList{} << true;
        QTest::newRow("subscribed category")
            << false << "scientific_1" << true << kLiterary1 << false
            << QStringList{"scientific_1"} << true;
        QTest::newRow("own category") << false << kScience1 << true << kScience1 << false
                                      << QStringList{} << true;
        // The student's own category and subscription list hold the name kScience1 while the
        // course holds a code, and exact comparison does not equate them, unlike the filter.
        QTest::newRow("code listed for the category but not opened")
            << false << "scientific_1" << true << kScience1 << false << QStringList{kScience1}
            << false;
        // Comparison is case-sensitive: "Scientific_1" does not match "scientific_1".
        QTest::newRow("subscribed category compared exactly")
            << false << "Scientific_1" << true << kLiterary1 << false
            << QStringList{"scientific_1"} << false;
        // A trailing blank on the student's category fails the exact comparison.
        QTest::newRow("own category compared exactly")
            << false << kScience1 << true << (kScience1 + " ") << false << QStringList{}
            << false;
        QTest::newRow("other category") << false << kScience2 << true << kScience1 << false
                                        << QStringList{kLiterary1} << false;
    }
    void accessRule() {
        QFETCH(bool, courseFree);
        QFETCH(QString, courseCategory);
        QFETCH(bool, signedIn);
        QFETCH(QString, studentCategory);
        QFETCH(bool, isSubscribed);
        QFETCH(QStringList, subscribedCategories);
        QFETCH(bool, expected);
        if (signedIn)
            m_auth->setCurrentUser(student(studentCategory, isSubscribed, subscribedCategories));
        auto vm = makeViewModel();
        const CourseModel c = course("c", "عنوان", "", courseCategory, courseFree);
        // The course-object overload works without the course being loaded.
        QCOMPARE(vm->isUserSubscribed(c), expected);
        vm->setCoursesForTesting({c});
        // The id overload looks the course up among the loaded ones and then gives the same
        // answer.
        QCOMPARE(vm->isUserSubscribed(QStringLiteral("c")), expected);
        // An id not among the loaded courses is false in every row, even those where a free course
        // is open.
        QVERIFY(!vm->isUserSubscribed(QStringLiteral("not-loaded")));
    }

    // The list's access answers follow a change of the student.
    void accessFollowsTheStudent() {
        m_auth->setCurrentUser(student(kScience1));
        auto vm = makeViewModel();
        // The course holds a code while the student holds the name, so only a full subscription
        // opens it.
        vm->setCoursesForTesting({course("paid", "مدفوع", "", "scientific_1")});
        CourseListModel* model = vm->filteredCourseModel();
        QCOMPARE(model->rowCount(), 1);
        QVERIFY(!model->data(model->index(0), CourseListModel::IsSubscribedRole).toBool());
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        // A new current user re-evaluates access for the listed rows, telling the change by one
        // dataChanged rather than a reset.
        m_auth->setCurrentUser(student(kScience1, true));
        QCOMPARE(changed.count(), 1);
        QVERIFY(model->data(model->index(0), CourseListModel::IsSubscribedRole).toBool());
    }

    // ---- loading against the stand-in ---------------------------------------------------

    void loadsAllActiveCourses() {
        m_auth->setCurrentUser(student(kScience1));
        auto vm = makeViewModel();
        QSignalSpy loading(vm.get(), &StudentCoursesViewModel::isLoadingChanged);
        // Loading starts at once and the error is cleared before the read returns.
        vm->fetchCourses();
        QVERIFY(vm->isLoading());
        QVERIFY(!vm->hasErrorMessage());
        QVERIFY(vm->filteredCourses().isEmpty()); // nothing before the read ends
        QVERIFY(waitLoaded(*vm));
        QVERIFY(!vm->hasErrorMessage());
        // All three seeded courses are kept, while the filter for kScience1 shows only the first
        // two.
        QCOMPARE(idsOf(vm->courses()), (QStringList{"c-limits", "c-derive", "c-stats"}));
        QCOMPARE(idsOf(vm->filteredCourses()), (QStringList{"c-limits", "c-derive"}));
        QCOMPARE(vm->categories(), AppConstants::academicCategories());
        // Exactly two changes: on at the call and off when the answer arrives.
        QCOMPARE(loading.count(), 2);
    }

    void aFailedLoadShowsTheErrorAndKeepsTheCourses() {
        auto vm = makeViewModel();
        vm->fetchCourses();
        QVERIFY(waitLoaded(*vm));
        QCOMPARE(vm->courseCount(), 3);

        // The same failure the gateway reports, for both its reads.
        StandinFault fault;
        // No remaining count is set, so the fault stays until cleared and answers both the direct
        // read below and the view model's read.
        fault.status = 503;
        fault.body = R"({"error":{"code":503,"message":"down","status":"UNAVAILABLE"}})";
        m_standin.setFault(QStringLiteral("/documents"), fault);
        // Shared so the callback can fill it whenever it runs; an empty string marks success, so
        // the later isEmpty check confirms the read failed.
        auto expected = std::make_shared<std::optional<QString>>();
        QObject context;
        // Reads through the service directly to obtain the exact error description it gives for
        // this fault, which the view model's message must end with.
        FirebaseService().fetchCourses(std::nullopt, &context,
                                       [expected](Result<QList<CourseModel>> r) {
                                           *expected = r.ok() ? QString() : r.error().description;
                                       });
        QVERIFY(QTest::qWaitFor([&] { return expected->has_value(); }, 10000));
        QVERIFY(!expected->value().isEmpty());

        vm->fetchCourses();
        QVERIFY(vm->isLoading());
        QVERIFY(waitLoaded(*vm));
        QVERIFY(vm->hasErrorMessage());
        // The message is the prefix followed by the service's description, without other text in
        // between.
        QCOMPARE(vm->errorMessageText(), kLoadFailed + expected->value());
        // A failed reload keeps the earlier courses and their filtered view instead of clearing
        // them.
        QCOMPARE(vm->courseCount(), 3);
        QCOMPARE(vm->filteredCount(), 2);

        // The retry clears the error before its read and leaves none on success.
        m_standin.clearFaults();
        // With the fault removed, the same call succeeds.
        vm->fetchCourses();
        QVERIFY(vm->isLoading());
        // The old error is cleared as the retry starts, before its answer arrives.
        QVERIFY(!vm->hasErrorMessage());
        QVERIFY(waitLoaded(*vm));
        QVERIFY(!vm->hasErrorMessage());
        QCOMPARE(vm->courseCount(), 3);
    }

    void aFailedFirstLoadLeavesTheListEmpty() {
        // An answer of the service (a dropped connection would be served from the client's
        // local copy of earlier reads).
        StandinFault down;
        // A server answer rather than a dropped connection, so the failure is reported instead of
        // being served from earlier reads.
        down.status = 500;
        down.body = R"({"error":{"code":500,"message":"boom","status":"INTERNAL"}})";
        m_standin.setFault(QStringLiteral("/documents"), down);
        auto vm = makeViewModel();
        vm->fetchCourses();
        QVERIFY(waitLoaded(*vm));
        // The message has the load-failure prefix and some description after it.
        QVERIFY(vm->errorMessageText().startsWith(kLoadFailed));
        // Nothing was loaded before, so the failure leaves the list empty.
        QVERIFY(vm->errorMessageText().size() > kLoadFailed.size());
        QCOMPARE(vm->courseCount(), 0);
        QCOMPARE(vm->filteredCount(), 0);
    }

    // A second load started while the first is under way is the one that counts: the first
    // one's late answer does not overwrite the second one's outcome.
    void aLaterLoadSupersedesAnEarlierOne() {
        StandinFault slow;
        // Delays the answer well beyond the second request's quick failure.
        slow.delayMs = 700;
        // Only the first request is delayed; the fault then stops applying.
        slow.remaining = 1;
        m_standin.setFault(QStringLiteral("/documents"), slow);
        m_standin.clearRequests();
        auto vm = makeViewModel();
        vm->fetchCourses();
        // Waiting until the server has received the first request ensures the delayed fault
        // applies to it, not to the second.
        QVERIFY(QTest::qWaitFor([&] { return !m_standin.requests().isEmpty(); }, 5000));
        StandinFault failing;
        failing.status = 503;
        failing.body = R"({"error":{"code":503,"message":"down","status":"UNAVAILABLE"}})";
        // Replaces the delay, so the second load fails at once.
        m_standin.setFault(QStringLiteral("/documents"), failing);
        vm->fetchCourses();
        QVERIFY(waitLoaded(*vm));
        QVERIFY(vm->hasErrorMessage());
        // The delayed success arrives during this wait and must be dropped.
        QTest::qWait(1200); // the first, successful answer arrives meanwhile
        QVERIFY(!vm->isLoading());
        QVERIFY(vm->hasErrorMessage());
        // The ignored answer added no courses, so the second load's failure stands.
        QCOMPARE(vm->courseCount(), 0);
    }

    void aReleasedModelIgnoresALateAnswer() {
        StandinFault slow;
        slow.delayMs = 300;
        // Without a remaining count every request is delayed, so the answer comes after the view
        // model is gone.
        m_standin.setFault(QStringLiteral("/documents"), slow);
        m_standin.clearRequests();
        {
            auto vm = makeViewModel();
            vm->fetchCourses();
            // The request has reached the server before the view model is destroyed at the end of
            // this block.
            QVERIFY(QTest::qWaitFor([&] { return !m_standin.requests().isEmpty(); }, 5000));
        }
        // The answer comes after the model is gone; nothing may touch it (the sanitizer
        // build turns a late delivery into a failure).
        QTest::qWait(800);
        // Exactly one request: destroying the view model sends no further reads.
        QCOMPARE(m_standin.requests().size(), 1);
    }

    // ---- playing ------------------------------------------------------------------------

    void playHandsTheLessonToThePlayer() {
        auto vm = makeViewModel();
        // A lesson with id l-1 and a stream URL; the player is only asked to play it.
        const VideoItem lesson("l-1", "درس", "http://127.0.0.1:1/a.m3u8", "", 0, 1, true,
                               std::nullopt, std::nullopt);
        QSignalSpy played(&VideoPlayerManager::shared(), &VideoPlayerManager::playingVideoChanged);
        // A QVariant holding a VideoItem is handed to the shared player, which reports one change
        // and takes the lesson's id.
        vm->playVideo(QVariant::fromValue(lesson));
        QCOMPARE(played.count(), 1);
        QCOMPARE(VideoPlayerManager::shared().playingId(), QStringLiteral("l-1"));
        // A QVariant of another type is ignored: the player emits nothing more.
        vm->playVideo(QVariant(QStringLiteral("not a lesson")));
        QCOMPARE(played.count(), 1);
    }
};

// Creates the application object and runs the private slots in declaration order, with
// initTestCase first and init and cleanup around each test.
QTEST_MAIN(TestCoursesViewModel)
#include "tst_coursesviewmodel.moc"
