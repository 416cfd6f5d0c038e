#include "models/AppConstants.h"
#include "services/AuthService.h"
#include "platform/ClientConfig.h"
#include "viewmodels/FilesTab.h"
#include "services/FirebaseService.h"
#include "StandinServer.h"
#include "viewmodels/StudentFilesViewModel.h"
#include "TestSupport.h"
#include "platform/UrlOpener.h"
#include "StandinClient.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <memory>

// Registers the optional tab type with the meta-type system so it can be a column in the data
// table of tabFromExactLabelOnly.
Q_DECLARE_METATYPE(std::optional<FilesTab>)

namespace {

// Full category names as stored on users and items. The filter and selection tests depend on exact
// matches, so a changed character here moves items between categories.
const QString kScience1 = QStringLiteral("توجيهي علمي فصل اول");
const QString kLiterary1 = QStringLiteral("توجيهي ادبي فصل اول");
const QString kScience2 = QStringLiteral("توجيهي علمي فصل ثاني");
const QString kLiterary2 = QStringLiteral("توجيهي ادبي فصل ثاني");

// Builds the one test student. Only the category, the subscription flag and the subscribed
// categories vary between tests.
UserModel student(const QString& category, bool subscribed,
                  const QStringList& subscribedCategories = {}) {
    return UserModel(QStringLiteral("uid-noor"), QStringLiteral("نور خليل"),
                     QStringLiteral("noor@example.org"), QStringLiteral("0790000001"),
                     QStringLiteral("student"), category, subscribed, subscribedCategories);
}

// Gives the items ids p1, p2, … and an order equal to their 1-based position. For example, the
// third pair gets id p3 and order 3, so filter output can be checked against the input order.
QList<PdfFileModel> pdfs(const QList<QPair<QString, QString>>& titleAndCategory) {
    QList<PdfFileModel> list;
    int n = 0;
    for (const auto& [title, category] : titleAndCategory) {
        ++n;
        list.append(PdfFileModel(QStringLiteral("p%1").arg(n), title, category, {}, n, true));
    }
    return list;
}

// Keeps list order, so comparing with an expected list checks both which titles are present and
// their order.
QStringList titlesOf(const QList<PdfFileModel>& list) {
    QStringList titles;
    for (const PdfFileModel& item : list)
        titles.append(item.title);
    return titles;
}

// Works for PdfFileModel and QuestionModel alike, because both provide id(); filter() uses this to
// compare its two overloads item for item.
template <typename T> QStringList idsOf(const QList<T>& list) {
    QStringList ids;
    for (const T& item : list)
        ids.append(item.id());
    return ids;
}

} // namespace

// All slots share one server, one auth service and one log of opened URLs. Per-test state is reset
// in init, not by building a new fixture.
class TestFilesViewModel : public QObject {
    Q_OBJECT

    TempHome m_home;
    // Listens once for the whole run; its data, faults and request log are reset per test.
    StandinServer m_server;
    // Created once after Firebase is configured; each test sets the current user through it.
    std::unique_ptr<AuthService> m_auth;
    // Filled by the handler installed in init; each call to UrlOpener appends one URL.
    QList<QUrl> m_opened;

    // The ids pdf-a … pdf-d, exam-a, exam-b and exam-empty, and their links, come from this seed
    // file.
    QJsonObject seed() const {
        return testDataSeed(QStringLiteral("files-viewmodel-seed.json"));
    }

    // The model starts its load in the constructor, so this only waits up to ten seconds for
    // isLoading to drop. On timeout it warns and still returns the model.
    std::unique_ptr<StudentFilesViewModel> loaded() {
        auto vm = std::make_unique<StudentFilesViewModel>(*m_auth);
        // Callers check what was loaded; a load that never ends fails there.
        if (!QTest::qWaitFor([&vm] { return !vm->isLoading(); }, 10000))
            qWarning("the library load did not end");
        return vm;
    }

private slots:
    // The server must be listening before the config is built, because the config points the
    // client at the server's address.
    void initTestCase() {
        QVERIFY(m_server.listen());
        ClientConfig config = standinClientConfig(m_server, QStringLiteral("files-key"),
                                                  QStringLiteral("quorvel-files"));
        // Preview rewriting only applies on this host; previewRewriteFollowsTheConfiguredHost
        // changes it for a moment and then restores it.
        config.documentSharingHost = QStringLiteral("drive.google.com");
        ClientConfig::setCurrent(config);
        FirebaseService::configureIfNeeded();
        m_auth = AuthService::createForTesting();
    }

    // Faults are cleared so a fault with a remaining count cannot reach the next test. Requests
    // are cleared so request counts start at zero.
    void init() {
        QString error;
        QVERIFY2(m_server.loadSeed(seed(), &error), qPrintable(error));
        m_server.clearFaults();
        m_server.clearRequests();
        m_auth->setCurrentUser(student(kScience1, true));
        m_opened.clear();
        // Returning true reports the link as opened, so the model takes the open as done.
        UrlOpener::setHandler([this](const QUrl& url) {
            m_opened.append(url);
            return true;
        });
    }

    void cleanup() { UrlOpener::setHandler({}); }

    // Tab order is pdfs then exams, and the rows from tabs() carry their symbol names in that same
    // order.
    void tabsInOrder() {
        QCOMPARE(allFilesTabs(), (QList<FilesTab>{FilesTab::pdfs, FilesTab::exams}));
        QCOMPARE(filesTabTitle(FilesTab::pdfs), QStringLiteral("ملفات PDF"));
        QCOMPARE(filesTabTitle(FilesTab::exams), QStringLiteral("الامتحانات أونلاين"));
        const QVariantList rows = StudentFilesViewModel::tabs();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).toMap().value("symbol").toString(), QStringLiteral("doc.fill"));
        QCOMPARE(rows.at(1).toMap().value("symbol").toString(),
                 QStringLiteral("doc.text.magnifyingglass"));
    }

    // Only the exact Arabic labels map to a tab. Case is not folded and blanks are not trimmed,
    // and enum names and the empty text give no tab.
    void tabFromExactLabelOnly_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<FilesTab>>("expected");
        QTest::newRow("pdfs") << "ملفات PDF" << std::optional<FilesTab>(FilesTab::pdfs);
        QTest::newRow("exams") << "الامتحانات أونلاين" << std::optional<FilesTab>(FilesTab::exams);
        QTest::newRow("case name") << "pdfs" << std::optional<FilesTab>();
        QTest::newRow("lower-case pdf") << "ملفات pdf" << std::optional<FilesTab>();
        QTest::newRow("trailing blank") << "ملفات PDF " << std::optional<FilesTab>();
        QTest::newRow("empty") << "" << std::optional<FilesTab>();
    }
    void tabFromExactLabelOnly() {
        QFETCH(QString, text);
        QFETCH(std::optional<FilesTab>, expected);
        QCOMPARE(filesTabFromTitle(text), expected);
    }

    // Only a category that matches a listed academic category exactly is adopted. The "all" label,
    // a code, a name with a trailing blank, an empty text or no user at all leave kScience1
    // selected.
    void adoptsTheStudentsListedCategoryOnly_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("selected");
        QTest::newRow("literary second term") << true << kLiterary2 << kLiterary2;
        QTest::newRow("scientific second term") << true << kScience2 << kScience2;
        QTest::newRow("all") << true << "الكل" << kScience1;
        QTest::newRow("empty") << true << "" << kScience1;
        QTest::newRow("trailing blank") << true << kLiterary2 + " " << kScience1;
        QTest::newRow("code") << true << "literary_2" << kScience1;
        QTest::newRow("nobody signed in") << false << "" << kScience1;
    }
    void adoptsTheStudentsListedCategoryOnly() {
        QFETCH(bool, signedIn);
        QFETCH(QString, category);
        QFETCH(QString, selected);
        if (signedIn)
            m_auth->setCurrentUser(student(category, true));
        else
            m_auth->setCurrentUser(std::nullopt);
        StudentFilesViewModel vm(*m_auth);
        QCOMPARE(vm.categories(), AppConstants::academicCategories());
        QCOMPARE(vm.selectedCategory(), selected);
        QCOMPARE(vm.selectedTab(), FilesTab::pdfs);
        QVERIFY(vm.searchQuery().isEmpty());
        // The load runs whoever is signed in.
        QVERIFY(vm.isLoading());
        QTRY_VERIFY(!vm.isLoading());
        // pdfFiles is the unfiltered list, so all four seeded files appear whatever category is
        // selected.
        QCOMPARE(vm.pdfFiles().size(), 4);
    }

    // The category is taken once, at construction; a later change of the signed-in user leaves it
    // where it was.
    void laterChangesOfTheStudentDoNotMoveTheCategory() {
        StudentFilesViewModel vm(*m_auth);
        QCOMPARE(vm.selectedCategory(), kScience1);
        m_auth->setCurrentUser(student(kLiterary1, true));
        QCOMPARE(vm.selectedCategory(), kScience1);
    }

    // For kScience1 an item matches by the full name, by the code scientific_1, or by the free
    // text " علمي 1 " with its blanks. A category with no items, kLiterary2 here, shows all seven
    // items. Any other text, including "الكل" and "", matches only items stored with exactly that
    // text.
    void filter_data() {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        const QString s1 = kScience1;
        const QStringList all{"نهايات", "Limits quiz", "متجهات", "إحصاء",
                              "اشتقاق", "كل شيء",      "بلا قسم"};
        QTest::newRow("name, code and free text of the category")
            << s1 << "" << QStringList{"نهايات", "Limits quiz", "اشتقاق"};
        QTest::newRow("other category") << kLiterary1 << "" << QStringList{"إحصاء"};
        QTest::newRow("category without items falls back to all") << kLiterary2 << "" << all;
        QTest::newRow("text outside the list") << "الكل" << "" << QStringList{"كل شيء"};
        QTest::newRow("empty matches empty exactly") << "" << "" << QStringList{"بلا قسم"};
        // A query made only of blanks, tabs or no-break spaces counts as empty. Any other query is
        // searched as it stands, blanks and line breaks included, as a case-insensitive part of
        // the title.
        QTest::newRow("blanks and tabs only filter nothing")
            << s1 << " \t  " << QStringList{"نهايات", "Limits quiz", "اشتقاق"};
        QTest::newRow("no-break blank counts as blank")
            << s1 << "\u00A0" << QStringList{"نهايات", "Limits quiz", "اشتقاق"};
        QTest::newRow("a line break is searched for") << s1 << "\n" << QStringList{};
        QTest::newRow("word with trailing blank") << s1 << "Limits " << QStringList{"Limits quiz"};
        // Because the query is not trimmed, "quiz " needs a blank after quiz, which the title
        // lacks.
        QTest::newRow("word followed by no blank") << s1 << "quiz " << QStringList{};
        QTest::newRow("one letter") << kLiterary2 << "ت"
                                    << QStringList{"نهايات", "متجهات", "اشتقاق"};
        QTest::newRow("letter case ignored") << s1 << "LIMITS" << QStringList{"Limits quiz"};
        QTest::newRow("title only, never the category") << s1 << "علمي" << QStringList{};
        // The category kScience1 has items, so the search runs only over them and finds nothing.
        // The fallback to all items depends only on the category being empty of items.
        QTest::newRow("search has no fall-back") << s1 << "متجهات" << QStringList{};
        QTest::newRow("search after fall-back") << kLiterary2 << "متجهات" << QStringList{"متجهات"};
    }
    void filter() {
        QFETCH(QString, category);
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        // Seven items covering every way a category can be written: full name, code, short form
        // with blanks, another term, the "all" text and an empty text.
        const QList<PdfFileModel> items = pdfs({{"نهايات", kScience1},
                                                {"Limits quiz", "scientific_1"},
                                                {"متجهات", kScience2},
                                                {"إحصاء", "أدبي أول"},
                                                {"اشتقاق", " علمي 1 "},
                                                {"كل شيء", "الكل"},
                                                {"بلا قسم", ""}});
        QCOMPARE(titlesOf(StudentFilesViewModel::filter(items, category, query)), expected);
        // One rule serves both lists.
        QList<QuestionModel> exams;
        for (const PdfFileModel& p : items)
            exams.append(QuestionModel(p.id(), p.title, p.categoryId, {}, p.order, true));
        QCOMPARE(idsOf(StudentFilesViewModel::filter(exams, category, query)),
                 idsOf(StudentFilesViewModel::filter(items, category, query)));
    }

    // The lists keep the order the server returned (pdf-c before pdf-b), not an order by id. The
    // filtered lists drop the second-term items pdf-c and exam-b for the selected kScience1.
    void loadsBothListsInTheGatewaysOrder() {
        LogCapture log;
        auto vm = loaded();
        QCOMPARE(idsOf(vm->pdfFiles()), (QStringList{"pdf-a", "pdf-c", "pdf-b", "pdf-d"}));
        QCOMPARE(idsOf(vm->questions()), (QStringList{"exam-a", "exam-b", "exam-empty"}));
        QCOMPARE(idsOf(vm->filteredPdfFiles()), (QStringList{"pdf-a", "pdf-b", "pdf-d"}));
        QCOMPARE(idsOf(vm->filteredExams()), (QStringList{"exam-a", "exam-empty"}));
        // The stored link is kept as read; rewriting to a preview happens only when a file is
        // opened.
        QCOMPARE(vm->pdfFiles().at(1).driveUrl,
                 QStringLiteral("https://drive.google.com/file/d/C?usp=sharing"));
        QCOMPARE(vm->questions().at(1).formUrl, QStringLiteral("https://forms.example.org/b"));
        QVERIFY(!log.contains(QStringLiteral("⚠️")));

        // Rows are maps with the keys id, title and categoryId, in the order of filteredPdfFiles.
        const QVariantMap row = vm->filteredPdfFileRows().at(0).toMap();
        QCOMPARE(row.value("id").toString(), QStringLiteral("pdf-a"));
        QCOMPARE(row.value("title").toString(), QStringLiteral("ملخص النهايات"));
        QCOMPARE(row.value("categoryId").toString(), kScience1);
    }

    // PDF files first, exams after; the flag stays up until both ended.
    void pdfFilesArriveFirstAndLoadingWaitsForTheExams() {
        // Proves the check inside the handler ran at all; without it, a load that never issued a
        // second query would pass.
        bool checked = false;
        std::unique_ptr<StudentFilesViewModel> vm;
        int queries = 0;
        QMetaObject::Connection c = connect(
            &m_server, &StandinServer::requestReceived, this,
            [&](const StandinRequest& request) {
                // Only runQuery requests count, and the second one is the exam read. The !vm test
                // skips requests that arrive before make_unique has stored the model.
                if (!request.path.endsWith(QLatin1String(":runQuery")) || ++queries != 2 || !vm)
                    return;
                // The exam read is on its way: the files are shown, the spinner stays.
                QCOMPARE(vm->pdfFiles().size(), 4);
                QVERIFY(vm->questions().isEmpty());
                QVERIFY(vm->isLoading());
                QCOMPARE(vm->contentState(), QStringLiteral("loading"));
                checked = true;
            });
        vm = std::make_unique<StudentFilesViewModel>(*m_auth);
        QSignalSpy loading(vm.get(), &StudentFilesViewModel::isLoadingChanged);
        QTRY_VERIFY(!vm->isLoading());
        disconnect(c);
        QVERIFY(checked);
        // One change only, from true to false: the flag is already up when the spy connects, and
        // it does not drop between the two reads.
        QCOMPARE(loading.count(), 1);
        QCOMPARE(vm->questions().size(), 3);
        QCOMPARE(vm->contentState(), QStringLiteral("list"));
    }

    void aFailedReadGivesAnEmptyListAndOneWarning_data() {
        QTest::addColumn<int>("failingRequests"); // from the first read of the files
        QTest::addColumn<bool>("pdfsFail");
        QTest::addColumn<bool>("examsFail");
        // Each list is read ordered, then once more without the order when that fails.
        QTest::newRow("files fail") << 2 << true << false;
        QTest::newRow("both fail") << 4 << true << true;
    }
    void aFailedReadGivesAnEmptyListAndOneWarning() {
        QFETCH(int, failingRequests);
        QFETCH(bool, pdfsFail);
        QFETCH(bool, examsFail);
        StandinFault fault;
        // A 503 with an error body, answered for the number of requests given by the test row.
        fault.status = 503;
        fault.body = R"({"error":{"code":503,"message":"The service is currently unavailable.","status":"UNAVAILABLE"}})";
        // With 2, the ordered read of the files and its unordered retry fail and the exam reads
        // succeed; with 4, both reads of both lists fail.
        fault.remaining = failingRequests;
        m_server.setFault(QStringLiteral(":runQuery"), fault);
        LogCapture log;
        auto vm = loaded();
        QCOMPARE(vm->pdfFiles().isEmpty(), pdfsFail);
        QCOMPARE(vm->questions().isEmpty(), examsFail);
        QCOMPARE(log.count(QStringLiteral("⚠️ تعذر جلب ملفات PDF من فيربيس: ")), pdfsFail ? 1 : 0);
        QCOMPARE(log.count(QStringLiteral("⚠️ تعذر جلب الامتحانات من فيربيس: ")), examsFail ? 1 : 0);
        // Each failing list logs exactly one warning, even though two of its requests fail.
        QCOMPARE(log.count(QStringLiteral("⚠️")), int(pdfsFail) + int(examsFail));
        // The warning lines carry no type name.
        for (const QString& line : log.lines())
            if (line.startsWith(QStringLiteral("⚠️")))
                QVERIFY2(!line.contains(QLatin1Char('[')), qPrintable(line));
        // An empty list shows all of nothing: the screen's empty card.
        QCOMPARE(vm->filteredPdfFiles().isEmpty(), pdfsFail);
    }

    void examsFailAfterTheFiles() {
        StandinFault fault;
        fault.status = 500;
        fault.body = R"({"error":{"code":500,"message":"internal","status":"INTERNAL"}})";
        int queries = 0;
        // Lets the files through, then fails both reads of the exams (a fault set while a
        // request is announced applies to that request already).
        QMetaObject::Connection c = connect(&m_server, &StandinServer::requestReceived, this,
                                            [&](const StandinRequest& request) {
                                                if (request.path.endsWith(":runQuery") &&
                                                    ++queries == 2) {
                                                    // Two failures cover the exam's ordered read and its
                                                    // retry. The files were the first query and already
                                                    // got through.
                                                    fault.remaining = 2;
                                                    m_server.setFault(":runQuery", fault);
                                                }
                                            });
        LogCapture log;
        auto vm = loaded();
        disconnect(c);
        QCOMPARE(vm->pdfFiles().size(), 4);
        QVERIFY(vm->questions().isEmpty());
        QCOMPARE(log.count(QStringLiteral("⚠️ تعذر جلب الامتحانات من فيربيس: ")), 1);
        QCOMPARE(log.count(QStringLiteral("⚠️")), 1);
    }

    // Category, search and tab changes filter the already loaded lists again; the request count is
    // compared at the end to show that nothing was read.
    void choicesChangeTheListsWithoutReading() {
        auto vm = loaded();
        const int requests = m_server.requests().size();
        QSignalSpy lists(vm.get(), &StudentFilesViewModel::listsChanged);
        vm->setSelectedCategory(kScience2);
        QCOMPARE(idsOf(vm->filteredPdfFiles()), QStringList{"pdf-c"});
        QCOMPARE(idsOf(vm->filteredExams()), QStringList{"exam-b"});
        // No second-term item has this word in its title, so the file list becomes empty.
        vm->setSearchQuery(QStringLiteral("النهايات"));
        QVERIFY(vm->filteredPdfFiles().isEmpty());
        vm->setSelectedCategory(kScience1);
        QCOMPARE(idsOf(vm->filteredPdfFiles()), QStringList{"pdf-a"});
        QCOMPARE(idsOf(vm->filteredExams()), QStringList{"exam-a"});
        // Three emissions, one for each actual change; choosing the category already selected
        // emits nothing.
        QCOMPARE(lists.count(), 3);
        vm->setSelectedCategory(kScience1); // the one already selected
        QCOMPARE(lists.count(), 3);
        vm->setSelectedTabTitle(QStringLiteral("الامتحانات أونلاين"));
        QCOMPARE(vm->selectedTab(), FilesTab::exams);
        // An unknown title gives no tab, so the selection stays on exams.
        vm->setSelectedTabTitle(QStringLiteral("exams"));
        QCOMPARE(vm->selectedTab(), FilesTab::exams);
        QCOMPARE(m_server.requests().size(), requests);
    }

    // Only the subscription flag opens the list. Subscribed categories, even all of them, leave
    // the screen restricted, and no user is restricted too.
    void contentState_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("subscribed");
        QTest::addColumn<QStringList>("subscribedCategories");
        QTest::addColumn<QString>("state");
        QTest::newRow("subscribed") << true << true << QStringList{} << "list";
        QTest::newRow("every category but no subscription")
            << true << false << AppConstants::academicCategories() << "restricted";
        QTest::newRow("own category only") << true << false << QStringList{kScience1}
                                           << "restricted";
        QTest::newRow("nobody signed in") << false << false << QStringList{} << "restricted";
    }
    void contentState() {
        QFETCH(bool, signedIn);
        QFETCH(bool, subscribed);
        QFETCH(QStringList, subscribedCategories);
        QFETCH(QString, state);
        if (signedIn)
            m_auth->setCurrentUser(student(kScience1, subscribed, subscribedCategories));
        else
            m_auth->setCurrentUser(std::nullopt);
        StudentFilesViewModel vm(*m_auth);
        // The panel stands before the spinner; the load runs behind it.
        QCOMPARE(vm.contentState(), state == "list" ? QStringLiteral("loading") : state);
        QTRY_VERIFY(!vm.isLoading());
        QCOMPARE(vm.contentState(), state);
        QCOMPARE(vm.isRestricted(), state == "restricted");
        // The files are loaded even for a restricted student; restriction only changes the state
        // the screen shows.
        QCOMPARE(vm.pdfFiles().size(), 4);
    }

    // Unlike the category, restriction follows every later change of the signed-in user. At least
    // one emission is required, since more may come.
    void restrictionFollowsTheSignedInStudent() {
        auto vm = loaded();
        QSignalSpy state(vm.get(), &StudentFilesViewModel::contentStateChanged);
        m_auth->setCurrentUser(student(kScience1, false));
        QVERIFY(state.count() >= 1);
        QCOMPARE(vm->contentState(), QStringLiteral("restricted"));
        m_auth->setCurrentUser(student(kScience1, true));
        QCOMPARE(vm->contentState(), QStringLiteral("list"));
    }

    // Only links on the configured host (compared case-sensitively) change. Each "/view" becomes
    // "/preview". Without "view" but with "usp=sharing", everything from "?" is dropped and
    // "/preview" is appended. With no "?", "/preview" goes after the whole link.
    void previewRewrite_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("expected");
        QTest::newRow("view with sharing query keeps the query")
            << "https://drive.google.com/file/d/ID/view?usp=sharing"
            << "https://drive.google.com/file/d/ID/preview?usp=sharing";
        QTest::newRow("sharing without view loses the query")
            << "https://drive.google.com/file/d/ID?usp=sharing&x=1"
            << "https://drive.google.com/file/d/ID/preview";
        QTest::newRow("sharing without any query mark")
            << "https://drive.google.com/open/IDusp=sharing"
            << "https://drive.google.com/open/IDusp=sharing/preview";
        QTest::newRow("neither text") << "https://drive.google.com/file/d/ID/edit"
                                      << "https://drive.google.com/file/d/ID/edit";
        QTest::newRow("other host with view") << "https://example.org/file/d/ID/view?usp=sharing"
                                              << "https://example.org/file/d/ID/view?usp=sharing";
        QTest::newRow("view twice") << "https://drive.google.com/view/file/d/ID/view"
                                    << "https://drive.google.com/preview/file/d/ID/preview";
        QTest::newRow("host test is case-sensitive")
            << "https://DRIVE.GOOGLE.COM/file/d/ID/view" << "https://DRIVE.GOOGLE.COM/file/d/ID/view";
        QTest::newRow("view test is case-sensitive") << "https://drive.google.com/file/d/ID/View"
                                                     << "https://drive.google.com/file/d/ID/View";
        QTest::newRow("empty") << "" << "";
    }
    void previewRewrite() {
        QFETCH(QString, link);
        QFETCH(QString, expected);
        QCOMPARE(StudentFilesViewModel::convertToDrivePreviewUrl(link), expected);
    }

    // The host comes from the config and may carry a path. The old config is restored before the
    // comparisons, so a failing QCOMPARE, which returns at once, cannot leave the test host
    // behind.
    void previewRewriteFollowsTheConfiguredHost() {
        const ClientConfig saved = ClientConfig::current();
        ClientConfig config = saved;
        config.documentSharingHost = QStringLiteral("127.0.0.1:9/media/drive");
        ClientConfig::setCurrent(config);
        const QString onHost = StudentFilesViewModel::convertToDrivePreviewUrl(
            QStringLiteral("http://127.0.0.1:9/media/drive/file/d/X/view"));
        const QString google = StudentFilesViewModel::convertToDrivePreviewUrl(
            QStringLiteral("https://drive.google.com/file/d/X/view"));
        ClientConfig::setCurrent(saved);
        QCOMPARE(onHost, QStringLiteral("http://127.0.0.1:9/media/drive/file/d/X/preview"));
        QCOMPARE(google, QStringLiteral("https://drive.google.com/file/d/X/view"));
    }

    // Only http or https links with a host, with no blanks inside or around them, are opened. File
    // links pass through the preview rewrite, exam links never do.
    void opensOnlyWebLinks_data() {
        QTest::addColumn<bool>("exam");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("opened"); // empty: nothing opens
        QTest::newRow("file, share link rewritten")
            << false << "https://drive.google.com/file/d/A/view?usp=sharing"
            << "https://drive.google.com/file/d/A/preview?usp=sharing";
        QTest::newRow("file elsewhere unchanged") << false << "http://example.org/a/view.pdf"
                                                  << "http://example.org/a/view.pdf";
        QTest::newRow("exam never rewritten") << true << "https://drive.google.com/forms/d/E/view"
                                              << "https://drive.google.com/forms/d/E/view";
        QTest::newRow("file empty") << false << "" << "";
        QTest::newRow("exam empty") << true << "" << "";
        QTest::newRow("file, local file") << false << "file:///etc/passwd" << "";
        QTest::newRow("exam, script") << true << "javascript:alert(1)" << "";
        QTest::newRow("exam, other scheme") << true << "ftp://example.org/exam" << "";
        QTest::newRow("file, no scheme") << false << "drive.google.com/file/d/A/view" << "";
        QTest::newRow("exam, blank around") << true << " https://forms.example.org/a " << "";
        QTest::newRow("file, no host") << false << "https:///file.pdf" << "";
        QTest::newRow("file, blanks inside") << false << "https://example.org/a b.pdf" << "";
    }
    void opensOnlyWebLinks() {
        QFETCH(bool, exam);
        QFETCH(QString, link);
        QFETCH(QString, opened);
        StudentFilesViewModel vm(*m_auth);
        if (exam)
            vm.openExamInBrowser(QuestionModel("e", "t", kScience1, link, 1, true));
        else
            vm.openPdfInBrowser(PdfFileModel("p", "t", kScience1, link, 1, true));
        if (opened.isEmpty()) {
            QVERIFY(m_opened.isEmpty());
        } else {
            QCOMPARE(m_opened.size(), 1);
            QCOMPARE(m_opened.first().toString(), opened);
        }
        // Lets the load started by the constructor end before the model goes out of scope.
        QTRY_VERIFY(!vm.isLoading());
    }

    // Ids are looked up only in the loaded list of the matching kind. pdf-c's sharing link without
    // "view" loses its query and gains "/preview". Empty links, unknown ids and a file's id used
    // as an exam open nothing, so only two URLs open.
    void opensTheLoadedItemById() {
        auto vm = loaded();
        vm->openPdf(QStringLiteral("pdf-c"));
        vm->openExam(QStringLiteral("exam-b"));
        vm->openPdf(QStringLiteral("pdf-d")); // empty link
        vm->openExam(QStringLiteral("exam-empty"));
        vm->openPdf(QStringLiteral("no-such-file"));
        vm->openExam(QStringLiteral("pdf-a")); // a file's id is no exam
        QCOMPARE(m_opened.size(), 2);
        QCOMPARE(m_opened.at(0).toString(),
                 QStringLiteral("https://drive.google.com/file/d/C/preview"));
        QCOMPARE(m_opened.at(1).toString(), QStringLiteral("https://forms.example.org/b"));
    }

    void aDiscardedModelTakesNoLateAnswer() {
        StandinFault slow;
        // Every query answer is held back 200 ms, so the reads are still pending when the model is
        // destroyed.
        slow.delayMs = 200;
        m_server.setFault(QStringLiteral(":runQuery"), slow);
        auto vm = std::make_unique<StudentFilesViewModel>(*m_auth);
        QVERIFY(vm->isLoading());
        vm.reset();
        // The pending answers arrive with nobody to take them.
        // The next model's reads queue behind the discarded one's delayed answer.
        auto next = loaded();
        // All four files still arrive, so the late answers for the destroyed model neither crash
        // nor take this model's place.
        QCOMPARE(next->pdfFiles().size(), 4);
    }
};

// QTEST_MAIN creates the application object that the event loop and signals in these tests need.
QTEST_MAIN(TestFilesViewModel)
#include "tst_filesviewmodel.moc"
