#include "models/AppConstants.h"
#include "services/AuthService.h"
#include "services/CacheService.h"
#include "platform/ClientConfig.h"
#include "services/FirebaseService.h"
#include "StandinServer.h"
#include "viewmodels/AuthScreen.h"
#include "viewmodels/StudentProfileViewModel.h"
#include "TestSupport.h"
#include "platform/UrlOpener.h"
#include "StandinClient.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {

// The document key under "users", and the uid in both the record and the model, so the server, the
// session and the view model all refer to the same student.
const QString kUid = QStringLiteral("uid-sami");
// The cache key the auth service restores from when it is created. init saves the session under
// it, and the sign-out tests expect its file to be gone.
const QString kSessionKey = QStringLiteral("cached_user_session");
// The record and the model share this timestamp. A save proves it wrote a new time when the stored
// value differs from it, while the view model's copy keeps exactly this value after a save.
const QString kSeedUpdatedAt = QStringLiteral("2025-09-01T08:00:00Z");

QJsonObject samiRecord(const QString& category) {
    return QJsonObject{{"uid", kUid},
                       {"name", "سامي يوسف"},
                       {"email", "sami@example.org"},
                       {"phone", "0790000002"},
                       {"role", "student"},
                       {"category", category},
                       {"isSubscribed", true},
                       {"subscribedCategories", QJsonArray{"توجيهي علمي فصل اول"}},
                       {"createdAt", QJsonObject{{"$timestamp", "2025-08-01T08:00:00Z"}}},
                       {"updatedAt", QJsonObject{{"$timestamp", kSeedUpdatedAt}}}};
}

// The same student as a UserModel, field for field, so the cached session and the seeded record
// agree. Passing an empty phone gives a student with no phone.
UserModel sami(const QString& category = QStringLiteral("توجيهي علمي فصل اول"),
               const QString& phone = QStringLiteral("0790000002")) {
    return UserModel(kUid, QStringLiteral("سامي يوسف"), QStringLiteral("sami@example.org"), phone,
                     QStringLiteral("student"), category, true,
                     {QStringLiteral("توجيهي علمي فصل اول")},
                     QDateTime::fromString(QStringLiteral("2025-08-01T08:00:00Z"), Qt::ISODate),
                     QDateTime::fromString(kSeedUpdatedAt, Qt::ISODate));
}

// One call captured by a test scheduler: its delay and the action to run later. Tests fire these
// by hand and in a chosen order instead of waiting.
struct Pending {
    int delayMs;
    std::function<void()> action;
};

} // namespace

// The tests are isolated by TempHome, so the session cache is written under a temporary home
// rather than the real one.
class TestProfileViewModel : public QObject {
    Q_OBJECT

    TempHome m_home;
    // One server for the whole run. It listens once in initTestCase and is reseeded before each
    // test.
    StandinServer m_server;
    // Recreated in init after the session is saved, so every test starts with an authenticated,
    // restored student.
    std::unique_ptr<AuthService> m_auth;
    // Links handed to UrlOpener during a test. The handler returns true, so each open counts as
    // done.
    QList<QUrl> m_opened;

    // Replaces the server's collections with the users record, plus settings/app_config when
    // settings are given. Empty settings leave no settings collection at all, which is the "no
    // settings" case. A seed error fails the current test, but only returns from this helper; the
    // calling test goes on.
    void seed(const QString& category = QStringLiteral("توجيهي علمي فصل اول"),
              const QJsonObject& settings = {}) {
        QJsonObject collections{{"users", QJsonObject{{kUid, samiRecord(category)}}}};
        if (!settings.isEmpty())
            collections.insert("settings", QJsonObject{{"app_config", settings}});
        QString error;
        QVERIFY2(m_server.loadSeed(QJsonObject{{"apiKey", "profile-key"},
                                               {"projectId", "quorvel-profile"},
                                               {"collections", collections}},
                                   &error),
                 qPrintable(error));
    }

    // Returns an empty object when the document is missing. Comparing against it then fails
    // plainly instead of dereferencing nothing.
    QJsonObject stored() const { return m_server.documentPlain("users/" + kUid).value_or(QJsonObject{}); }

    // Counts each request whose path ends in ":commit". The bool adds 0 or 1, so two saves give 2.
    // The request log is cleared in init, so the count covers only the current test.
    int commits() const {
        int n = 0;
        for (const StandinRequest& r : m_server.requests())
            n += r.path.endsWith(QLatin1String(":commit"));
        return n;
    }

    // Polls with QTRY_VERIFY's default timeout until loading ends. A save that never started
    // passes at once, which is why tests also check commits().
    static void waitForSave(StudentProfileViewModel& vm) {
        QTRY_VERIFY(!vm.isLoading());
    }

private slots:
    // The server must listen before the config is built from its address. The config is made
    // current before the service is configured and the auth service created. The website URL set
    // here is the base that the policy links fall back to.
    void initTestCase() {
        QVERIFY(m_server.listen());
        ClientConfig config = standinClientConfig(m_server, QStringLiteral("profile-key"),
                                                  QStringLiteral("quorvel-profile"));
        config.platformWebsiteURL = QStringLiteral("https://www.quorvel.example");
        ClientConfig::setCurrent(config);
        FirebaseService::configureIfNeeded();
        m_auth = AuthService::createForTesting();
    }

    void init() {
        seed();
        // Faults set by an earlier test (a 500 error or a delay) must not reach this one.
        m_server.clearFaults();
        // Starts the log empty, so commits() and the request count in policyPages see only this
        // test's traffic.
        m_server.clearRequests();
        // Sami signed in earlier with "remember me": his session is restored at creation.
        QVERIFY(CacheService::shared().save(sami(), kSessionKey));
        // The old service is destroyed before the new one restores the session just saved.
        m_auth.reset();
        m_auth = AuthService::createForTesting();
        QVERIFY(m_auth->isAuthenticated());
        m_opened.clear();
        // The handler captures this, so it is removed again in cleanup.
        UrlOpener::setHandler([this](const QUrl& url) {
            m_opened.append(url);
            return true;
        });
    }

    // An empty handler undoes the recording one, so no later code calls into a finished test.
    void cleanup() { UrlOpener::setHandler({}); }

    // The view model takes its values from the auth service's current user when it is constructed.
    void takesACopyOfTheSignedInStudent() {
        StudentProfileViewModel vm(*m_auth);
        QVERIFY(vm.hasUser());
        QCOMPARE(vm.nameText(), QStringLiteral("سامي يوسف"));
        QCOMPARE(vm.phoneText(), QStringLiteral("0790000002"));
        QCOMPARE(vm.selectedCategory(), QStringLiteral("توجيهي علمي فصل اول"));
        QCOMPARE(vm.headerName(), QStringLiteral("سامي يوسف"));
        QCOMPARE(vm.subscriptionText(), QStringLiteral("حساب مفعل ومميز ✨"));
        QVERIFY(!vm.isEditing());
        QVERIFY(!vm.isLoading());
        QVERIFY(!vm.showCopiedAlert());
        QVERIFY(!vm.hasToastMessage());
        // Later changes elsewhere do not reach the copy.
        UserModel other = sami();
        other.name = QStringLiteral("اسم آخر");
        m_auth->setCurrentUser(other);
        QCOMPARE(vm.userName(), QStringLiteral("سامي يوسف"));
    }

    void withoutAStudentEverythingIsEmptyAndSaveDoesNothing() {
        // Clears the current user directly, without signing out, so the cached session is left
        // alone.
        m_auth->setCurrentUser(std::nullopt);
        StudentProfileViewModel vm(*m_auth);
        QVERIFY(!vm.hasUser());
        QCOMPARE(vm.headerName(), QStringLiteral("طالب كورفيل"));
        QCOMPARE(vm.phoneDisplay(), QStringLiteral("غير مسجل"));
        QCOMPARE(vm.subscriptionText(), QStringLiteral("حساب مجاني غير مشترك"));
        QVERIFY(vm.nameText().isEmpty() && vm.phoneText().isEmpty() &&
                vm.selectedCategory().isEmpty());
        // The account info keeps all three labels, each followed by an empty value.
        QCOMPARE(vm.accountInfoText(),
                 QStringLiteral("اسم الطالب: \nالبريد: \nرقم الحساب (UID): "));
        // The spy is attached before the save, so any start of loading would be counted. With no
        // user, nothing starts and nothing is written.
        QSignalSpy loading(&vm, &StudentProfileViewModel::isLoadingChanged);
        vm.saveProfileChanges();
        QCOMPARE(loading.count(), 0);
        QVERIFY(!vm.hasToastMessage());
        QCOMPARE(commits(), 0);
    }

    // The display shows the "not registered" text while the editable field stays empty, so the
    // placeholder never ends up in a save.
    void phoneShownAsNotRegisteredButEditedFromTheStoredValue() {
        m_auth->setCurrentUser(sami(QStringLiteral("توجيهي علمي فصل اول"), QString()));
        StudentProfileViewModel vm(*m_auth);
        QCOMPARE(vm.phoneDisplay(), QStringLiteral("غير مسجل"));
        QCOMPARE(vm.phoneText(), QString());
    }

    void saveWritesTheThreeFieldsAndANewUpdatedAt() {
        // Set one second early, so a stored timestamp written without its milliseconds still
        // counts as after it.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        StudentProfileViewModel vm(*m_auth);
        vm.setIsEditing(true);
        vm.setNameText(QStringLiteral("  سامي  "));
        vm.setPhoneText(QString());
        vm.setSelectedCategory(QStringLiteral("توجيهي ادبي فصل ثاني"));
        // The spy is created after construction, so it counts only the publication caused by the
        // save.
        QSignalSpy published(m_auth.get(), &AuthService::currentUserChanged);
        vm.saveProfileChanges();
        // Loading is already true when saveProfileChanges returns, because the write completes
        // later, through the event loop.
        QVERIFY(vm.isLoading());
        waitForSave(vm);

        const QJsonObject record = stored();
        // The name trimmed, the phone as typed.
        QCOMPARE(record.value("name").toString(), QStringLiteral("سامي"));
        QCOMPARE(record.value("phone").toString(), QString());
        QCOMPARE(record.value("category").toString(), QStringLiteral("توجيهي ادبي فصل ثاني"));
        const QDateTime updatedAt = QDateTime::fromString(
            record.value("updatedAt").toObject().value("$timestamp").toString(), Qt::ISODate);
        QVERIFY2(updatedAt.isValid() && updatedAt >= before,
                 qPrintable(QJsonDocument(record).toJson()));
        // Nothing else of the record changes.
        const QJsonObject seeded = samiRecord(QStringLiteral("توجيهي علمي فصل اول"));
        // Every other field the seed stored must come back identical, including the wrapped
        // createdAt.
        for (const char* key : {"uid", "email", "role", "isSubscribed", "subscribedCategories",
                                   "createdAt"})
            QCOMPARE(record.value(key), seeded.value(key));
        QCOMPARE(commits(), 1);

        // The copy and the signed-in student follow; the form closes.
        QCOMPARE(vm.userName(), QStringLiteral("سامي"));
        QCOMPARE(vm.userPhone(), QString());
        QCOMPARE(vm.userCategory(), QStringLiteral("توجيهي ادبي فصل ثاني"));
        // The copy's updatedAt keeps the seeded value even though the server now holds a newer
        // one.
        QVERIFY(vm.user()->updatedAt == sami().updatedAt);
        QVERIFY(!vm.isEditing());
        // Exactly one currentUserChanged signal for one save.
        QCOMPARE(published.count(), 1);
        QCOMPARE(m_auth->currentUser()->name, QStringLiteral("سامي"));
        QCOMPARE(m_auth->currentUser()->category, QStringLiteral("توجيهي ادبي فصل ثاني"));
        QVERIFY(m_auth->currentUser()->isSubscribed);
        QVERIFY(m_auth->isAuthenticated());
        QCOMPARE(vm.toastMessage(), QStringLiteral("تم حفظ البيانات بنجاح"));
        QVERIFY(!vm.toastIsError());
        QVERIFY(vm.showToast());
    }

    // The name is taken as registration takes it: trimmed, required, and 60 characters (as
    // seen) at most. A name refused writes nothing and keeps the form open with it.
    void theNameIsTrimmedRequiredAndLimited_data() {
        // Each row gives the typed name, the name expected in the record, and the error message
        // expected.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written"); // empty: refused
        QTest::addColumn<QString>("message");
        const QString missing = QStringLiteral("يرجى إدخال الاسم بالكامل.");
        const QString tooLong = QStringLiteral("يجب ألا يزيد الاسم عن 60 حرفًا.");
        // A family emoji is several code points but one character.
        const QString family = QStringLiteral("👨‍👩‍👧");
        // 58 letters, one space and one family emoji make 60 visible characters, though the string
        // holds more code units than that. The limit counts what is seen.
        const QString sixty = QString(QStringLiteral("س")).repeated(58) + QLatin1Char(' ') + family;
        QTest::newRow("empty") << QString() << QString() << missing;
        // The no-break space counts as a blank too, so this row trims down to nothing.
        QTest::newRow("blanks and line breaks") << QStringLiteral(" \t\n \u00a0") << QString()
                                                << missing;
        // Marks that draw nothing: the sidebar would show no name.
        QTest::newRow("a lone right-to-left mark") << QStringLiteral("\u200F") << QString()
                                                   << missing;
        QTest::newRow("Arabic letter mark, zero-width space, byte-order mark")
            << QStringLiteral("\u061C \u200B\uFEFF") << QString() << missing;
        QTest::newRow("blanks around") << QStringLiteral("\n  سامي  يوسف \t")
                                       << QStringLiteral("سامي  يوسف") << QString();
        QTest::newRow("sixty with an emoji") << sixty << sixty << QString();
        // Trimming happens before the length is counted, so surrounding blanks do not push 60 over
        // the limit.
        QTest::newRow("sixty inside blanks") << QStringLiteral("   ") + sixty + QStringLiteral(" ")
                                             << sixty << QString();
        // 61 visible characters, one over the limit.
        QTest::newRow("sixty-one") << sixty + QStringLiteral("ب") << QString() << tooLong;
        // 50 repeats of six visible characters make 300, or 299 after trimming the final blank.
        // Either way, well over 60.
        QTest::newRow("three hundred with emoji")
            << QStringLiteral("سامي😀 ").repeated(50) << QString()
            << tooLong;
    }
    void theNameIsTrimmedRequiredAndLimited() {
        QFETCH(QString, typed);
        QFETCH(QString, written);
        QFETCH(QString, message);
        StudentProfileViewModel vm(*m_auth);
        vm.setIsEditing(true);
        vm.setNameText(typed);
        // A valid phone is set, so a refusal can only come from the name, and an accepted save
        // would also change the phone.
        vm.setPhoneText(QStringLiteral("0791111111"));
        QSignalSpy published(m_auth.get(), &AuthService::currentUserChanged);
        QSignalSpy loading(&vm, &StudentProfileViewModel::isLoadingChanged);
        vm.saveProfileChanges();
        if (written.isEmpty()) {
            QCOMPARE(loading.count(), 0);
            // Waits briefly so that any stray request would already have reached the server before
            // the commits are counted.
            QTest::qWait(50);
            QCOMPARE(commits(), 0);
            QCOMPARE(stored().value("name").toString(), QStringLiteral("سامي يوسف"));
            QCOMPARE(stored().value("phone").toString(), QStringLiteral("0790000002"));
            QCOMPARE(published.count(), 0);
            QCOMPARE(vm.userName(), QStringLiteral("سامي يوسف"));
            QVERIFY(vm.isEditing());
            // The form keeps exactly what was typed, untrimmed, so the student can correct it.
            QCOMPARE(vm.nameText(), typed);
            QCOMPARE(vm.toastMessage(), message);
            QVERIFY(vm.toastIsError());
            QVERIFY(vm.showToast());
            return;
        }
        waitForSave(vm);
        QCOMPARE(commits(), 1);
        QCOMPARE(stored().value("name").toString(), written);
        QCOMPARE(vm.userName(), written);
        QCOMPARE(m_auth->currentUser()->name, written);
        QVERIFY(!vm.isEditing());
        QCOMPARE(vm.toastMessage(), QStringLiteral("تم حفظ البيانات بنجاح"));
    }

    // A name stored longer than the limit (from Google, or from before the limit) blocks no
    // other change while it is kept; changed, the new name must meet the limit.
    void aStoredLongNameBlocksNoOtherChange_data() {
        // Non-empty entries are formats whose %1 is replaced by the stored long name.
        QTest::addColumn<QString>("typed"); // empty: the stored name as the form shows it
        QTest::addColumn<bool>("written");
        QTest::newRow("kept") << QString() << true;
        QTest::newRow("kept, blanks added around") << QStringLiteral("  %1\n") << true;
        QTest::newRow("changed, still too long") << QStringLiteral("%1ب") << false;
    }
    void aStoredLongNameBlocksNoOtherChange() {
        QFETCH(QString, typed);
        QFETCH(bool, written);
        // Ten repeats of ten characters, trimmed to 99. That is over the 60 limit, which the next
        // line checks.
        const QString longName = QStringLiteral("سامي يوسف ").repeated(10).trimmed();
        QVERIFY(longName.size() > AuthForm::kMaximumNameLength);
        UserModel kept = sami();
        kept.name = longName;
        QJsonObject record = samiRecord(QStringLiteral("توجيهي علمي فصل اول"));
        record.insert("name", longName);
        QString error;
        // The server is reseeded with the long name, so the record starts out the same as the
        // session copy.
        QVERIFY2(m_server.loadSeed(QJsonObject{{"apiKey", "profile-key"},
                                               {"projectId", "quorvel-profile"},
                                               {"collections",
                                                QJsonObject{{"users", QJsonObject{{kUid, record}}}}}},
                                   &error),
                 qPrintable(error));
        m_auth->setCurrentUser(kept);
        StudentProfileViewModel vm(*m_auth);
        vm.setIsEditing(true);
        QCOMPARE(vm.nameText(), longName);
        // Blanks around an unchanged long name still count as keeping it. One added letter counts
        // as a change.
        if (!typed.isEmpty())
            vm.setNameText(typed.arg(longName));
        vm.setPhoneText(QStringLiteral("0791111111"));
        vm.saveProfileChanges();
        if (!written) {
            QVERIFY(!vm.isLoading());
            QCOMPARE(vm.toastMessage(), QStringLiteral("يجب ألا يزيد الاسم عن 60 حرفًا."));
            QTest::qWait(50);
            QCOMPARE(commits(), 0);
            QCOMPARE(stored().value("phone").toString(), QStringLiteral("0790000002"));
            return;
        }
        waitForSave(vm);
        QCOMPARE(vm.toastMessage(), QStringLiteral("تم حفظ البيانات بنجاح"));
        QCOMPARE(commits(), 1);
        QCOMPARE(stored().value("phone").toString(), QStringLiteral("0791111111"));
        // A kept long name is written back unchanged, together with the new phone.
        QCOMPARE(stored().value("name").toString(), longName);
    }

    // Saving with nothing changed still makes one commit, and that commit moves updatedAt.
    void anUnchangedFormStillWrites() {
        StudentProfileViewModel vm(*m_auth);
        vm.setIsEditing(true);
        vm.saveProfileChanges();
        waitForSave(vm);
        QCOMPARE(commits(), 1);
        QVERIFY(stored().value("updatedAt").toObject().value("$timestamp").toString() !=
                kSeedUpdatedAt);
        QCOMPARE(stored().value("name").toString(), QStringLiteral("سامي يوسف"));
    }

    // A restart restores what was saved, not the values of the last sign-in.
    void aSavedProfileSurvivesARestart() {
        // After the save, the cached session must hold the new values, not the ones saved at
        // sign-in.
        StudentProfileViewModel vm(*m_auth);
        vm.setIsEditing(true);
        vm.setNameText(QStringLiteral("سامي الخطيب"));
        vm.setPhoneText(QStringLiteral("0799999999"));
        vm.saveProfileChanges();
        waitForSave(vm);
        const auto saved = CacheService::shared().load<UserModel>(kSessionKey, 1825);
        QVERIFY(saved);
        QCOMPARE(saved->name, QStringLiteral("سامي الخطيب"));
        QCOMPARE(saved->phone, QStringLiteral("0799999999"));
        QCOMPARE(saved->email, QStringLiteral("sami@example.org"));
        QVERIFY(saved->isSubscribed);

        // A fresh service restores from the cache, standing in for a restart.
        const auto restarted = AuthService::createForTesting();
        QVERIFY(restarted->isAuthenticated());
        QCOMPARE(restarted->currentUser()->name, QStringLiteral("سامي الخطيب"));
    }

    void aFailedSaveChangesNothing_data() {
        QTest::addColumn<bool>("missingRecord");
        QTest::newRow("server error") << false;
        QTest::newRow("record gone") << true;
    }
    void aFailedSaveChangesNothing() {
        QFETCH(bool, missingRecord);
        // Removing the record makes the commit fail. The other row injects a 500 error on the
        // commit instead.
        if (missingRecord) {
            QVERIFY(m_server.removeDocument("users/" + kUid));
        } else {
            StandinFault fault;
            fault.status = 500;
            fault.body = R"({"error":{"code":500,"message":"Internal error.","status":"INTERNAL"}})";
            m_server.setFault(QStringLiteral(":commit"), fault);
        }
        // Taken before the save, so the record and the cached session can be compared byte for
        // byte afterwards.
        const QJsonObject before = stored();
        // Reads as empty if the session file cannot be opened.
        const QByteArray sessionBefore = [] {
            QFile f(CacheService::shared().filePath(kSessionKey));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        StudentProfileViewModel vm(*m_auth);
        vm.setIsEditing(true);
        vm.setNameText(QStringLiteral("اسم جديد"));
        vm.setSelectedCategory(QStringLiteral("توجيهي ادبي فصل اول"));
        QSignalSpy published(m_auth.get(), &AuthService::currentUserChanged);
        vm.saveProfileChanges();
        waitForSave(vm);

        // A failed save leaves the record, the service's user and the copy exactly as they were.
        QCOMPARE(stored(), before);
        QCOMPARE(published.count(), 0);
        QCOMPARE(m_auth->currentUser()->name, QStringLiteral("سامي يوسف"));
        QCOMPARE(vm.userName(), QStringLiteral("سامي يوسف"));
        QCOMPARE(vm.userCategory(), QStringLiteral("توجيهي علمي فصل اول"));
        // The form stays open with what was typed.
        QVERIFY(vm.isEditing());
        QCOMPARE(vm.nameText(), QStringLiteral("اسم جديد"));
        QCOMPARE(vm.selectedCategory(), QStringLiteral("توجيهي ادبي فصل اول"));
        QVERIFY(vm.toastIsError());
        QVERIFY(vm.showToast());
        // The message must have the failure prefix followed by some detail, not the prefix alone.
        QVERIFY2(vm.toastMessage().startsWith(QStringLiteral("فشل تحديث البيانات: ")) &&
                     vm.toastMessage().size() > QStringLiteral("فشل تحديث البيانات: ").size(),
                 qPrintable(vm.toastMessage()));
        QFile session(CacheService::shared().filePath(kSessionKey));
        QVERIFY(session.open(QIODevice::ReadOnly));
        // The session file is left as it was, byte for byte.
        QCOMPARE(session.readAll(), sessionBefore);
    }

    // The copy takes the values that were written, even when the form changed meanwhile.
    void theCopyHoldsWhatWasWritten() {
        StandinFault slow;
        // The 150 ms delay keeps the commit pending long enough for the name edit below to land in
        // the middle of the save.
        slow.delayMs = 150;
        m_server.setFault(QStringLiteral(":commit"), slow);
        StudentProfileViewModel vm(*m_auth);
        vm.setIsEditing(true);
        vm.setNameText(QStringLiteral("الاسم المحفوظ"));
        vm.saveProfileChanges();
        // Typed after the save has started, so it must appear neither in the record nor in the
        // copy.
        vm.setNameText(QStringLiteral("كتابة بعد الحفظ"));
        waitForSave(vm);
        QCOMPARE(stored().value("name").toString(), QStringLiteral("الاسم المحفوظ"));
        QCOMPARE(vm.userName(), QStringLiteral("الاسم المحفوظ"));
        QCOMPARE(m_auth->currentUser()->name, QStringLiteral("الاسم المحفوظ"));
    }

    // A save that ends after the student signed out does not sign him back in.
    void aSaveEndingAfterSignOutRestoresNobody() {
        StandinFault slow;
        // The delay makes the sign-out happen while the commit is still pending.
        slow.delayMs = 150;
        m_server.setFault(QStringLiteral(":commit"), slow);
        StudentProfileViewModel vm(*m_auth);
        vm.setIsEditing(true);
        vm.setNameText(QStringLiteral("اسم جديد"));
        vm.saveProfileChanges();
        m_auth->signOut();
        waitForSave(vm);
        // The save's late completion must not restore the user or write the session back.
        QVERIFY(!m_auth->currentUser());
        QVERIFY(!m_auth->isAuthenticated());
        QVERIFY(!QFile::exists(CacheService::shared().filePath(kSessionKey)));
    }

    // A category outside the offered choices survives a save that changes something else.
    void anUnknownCategoryIsKept() {
        seed(QStringLiteral("الكل"));
        m_auth->setCurrentUser(sami(QStringLiteral("الكل")));
        StudentProfileViewModel vm(*m_auth);
        QCOMPARE(vm.selectedCategory(), QStringLiteral("الكل"));
        // The kept value is not among categoryChoices, yet it is still shown as the selected
        // category.
        QVERIFY(!vm.categoryChoices().contains(QStringLiteral("الكل")));
        vm.setIsEditing(true);
        vm.setPhoneText(QStringLiteral("0791111111"));
        vm.saveProfileChanges();
        waitForSave(vm);
        QCOMPARE(stored().value("category").toString(), QStringLiteral("الكل"));
        QCOMPARE(vm.userCategory(), QStringLiteral("الكل"));
        QCOMPARE(vm.selectedCategory(), QStringLiteral("الكل"));
    }

    void copyTexts_data() {
        // Each row gives the student's name, whether everything is copied, the expected clipboard
        // text, and the field name shown in the notice.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("all");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("field");
        QTest::newRow("account number") << "سامي يوسف" << false << kUid << "رقم الحساب";
        QTest::newRow("everything")
            << "سامي يوسف" << true
            << "اسم الطالب: سامي يوسف\nالبريد: sami@example.org\nرقم الحساب (UID): uid-sami"
            << "معلومات الحساب كاملة";
        QTest::newRow("everything, empty name")
            << "" << true << "اسم الطالب: \nالبريد: sami@example.org\nرقم الحساب (UID): uid-sami"
            << "معلومات الحساب كاملة";
    }
    void copyTexts() {
        QFETCH(QString, name);
        QFETCH(bool, all);
        QFETCH(QString, text);
        QFETCH(QString, field);
        UserModel user = sami();
        user.name = name;
        m_auth->setCurrentUser(user);
        StudentProfileViewModel vm(*m_auth);
        // A scheduler that never runs its action, so the copied notice stays up for the checks
        // below.
        vm.setSchedulerForTesting([](int, std::function<void()>) {});
        // Something richer than text is on the clipboard before.
        auto* earlier = new QMimeData;
        earlier->setHtml(QStringLiteral("<b>old</b>"));
        earlier->setData(QStringLiteral("application/x-quorvel-test"), "x");
        QGuiApplication::clipboard()->setMimeData(earlier);
        if (all)
            vm.copyAccountInfo();
        else
            vm.copyAccountNumber();
        const QMimeData* now = QGuiApplication::clipboard()->mimeData();
        QVERIFY(now);
        QCOMPARE(now->text(), text);
        QVERIFY(!now->hasHtml());
        QVERIFY(!now->hasFormat(QStringLiteral("application/x-quorvel-test")));
        // The field name shown in the notice tells which of the two copies was made.
        QCOMPARE(vm.copiedFieldName(), field);
        QVERIFY(vm.showCopiedAlert());
    }

    // Every copy schedules its own hide 2.5 s later; an earlier one is not cancelled.
    void copiedNoticeTiming() {
        StudentProfileViewModel vm(*m_auth);
        QList<Pending> pending;
        // Records each hide instead of running it, so the tests can fire each one in order.
        vm.setSchedulerForTesting([&pending](int delayMs, std::function<void()> action) {
            pending.append({delayMs, std::move(action)});
        });
        vm.copyAccountNumber();
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending.at(0).delayMs, 2500);
        vm.copyAccountInfo();
        QCOMPARE(vm.copiedFieldName(), QStringLiteral("معلومات الحساب كاملة"));
        QVERIFY(vm.showCopiedAlert());
        QCOMPARE(pending.size(), 2);
        QCOMPARE(pending.at(1).delayMs, 2500);

        QSignalSpy shown(&vm, &StudentProfileViewModel::showCopiedAlertChanged);
        pending.at(0).action(); // 2.5 s after the first copy
        QVERIFY(!vm.showCopiedAlert());
        // The first hide already cleared the notice, so running the second one emits no further
        // change.
        pending.at(1).action(); // the second's own hide changes nothing visible
        QVERIFY(!vm.showCopiedAlert());
        QCOMPARE(shown.count(), 1);
        // The field name is kept after hiding, so the closing notice does not change its text.
        QCOMPARE(vm.copiedFieldName(), QStringLiteral("معلومات الحساب كاملة"));
    }

    // Uses the real scheduler. The 10 s wait leaves room beyond the 2.5 s hide.
    void theNoticeHidesByItself() {
        StudentProfileViewModel vm(*m_auth);
        vm.copyAccountNumber();
        QVERIFY(vm.showCopiedAlert());
        QTRY_VERIFY_WITH_TIMEOUT(!vm.showCopiedAlert(), 10000);
        // A model dropped with a hide pending takes no late call.
        auto dropped = std::make_unique<StudentProfileViewModel>(*m_auth);
        dropped->copyAccountNumber();
        dropped.reset();
    }

    void theSaveResultHidesAfterTheLastSave() {
        StudentProfileViewModel vm(*m_auth);
        QList<Pending> pending;
        // Captures both saves' hides, so the first one can be fired while the second is still
        // current.
        vm.setSchedulerForTesting([&pending](int delayMs, std::function<void()> action) {
            pending.append({delayMs, std::move(action)});
        });
        vm.setIsEditing(true);
        vm.saveProfileChanges();
        waitForSave(vm);
        vm.setIsEditing(true);
        vm.saveProfileChanges();
        waitForSave(vm);
        QCOMPARE(pending.size(), 2);
        QCOMPARE(pending.at(0).delayMs, StudentProfileViewModel::kToastMs);
        // The first hide runs after the second save has already shown its message, so the message
        // stays up.
        pending.at(0).action(); // the first save's hide does not cut the second's short
        QVERIFY(vm.showToast());
        pending.at(1).action();
        QVERIFY(!vm.showToast());
        // Hiding clears only the visibility. The message text is kept.
        QCOMPARE(vm.toastMessage(), QStringLiteral("تم حفظ البيانات بنجاح")); // kept
    }

    void policyPages_data() {
        // Each row says whether settings exist, the stored privacy and refund links, and the link
        // expected to open for each. An empty expected link means nothing opens.
        QTest::addColumn<bool>("hasSettings");
        QTest::addColumn<QString>("privacy");
        QTest::addColumn<QString>("refund");
        QTest::addColumn<QString>("openedPrivacy"); // empty: nothing opens
        QTest::addColumn<QString>("openedRefund");
        QTest::newRow("no settings") << false << "" << ""
                                     << "https://www.quorvel.example/privacy"
                                     << "https://www.quorvel.example/refund";
        QTest::newRow("empty privacy, stored refund on any host")
            << true << "" << "http://policies.example.net/r?lang=ar"
            << "https://www.quorvel.example/privacy" << "http://policies.example.net/r?lang=ar";
        // A stored link that is present but invalid opens nothing. There is no fall-back to the
        // website.
        QTest::newRow("stored but invalid: no fall-back")
            << true << "not a link" << "https:///refund"
            << "" << "";
        QTest::newRow("stored, not a web page") << true << "javascript:alert(1)"
                                                << "file:///etc/passwd"
                                                << "" << "";
        // A leading blank makes the privacy link unusable, because stored links are not trimmed.
        QTest::newRow("stored with blanks around: not trimmed")
            << true << " https://p.example/privacy" << "https://p.example/refund"
            << "" << "https://p.example/refund";
    }
    void policyPages() {
        QFETCH(bool, hasSettings);
        QFETCH(QString, privacy);
        QFETCH(QString, refund);
        QFETCH(QString, openedPrivacy);
        QFETCH(QString, openedRefund);
        if (hasSettings)
            seed(QStringLiteral("توجيهي علمي فصل اول"),
                 QJsonObject{{"privacyPolicyUrl", privacy},
                             {"refundPolicyUrl", refund},
                             {"introText", "x"}});
        StudentProfileViewModel vm(*m_auth);
        // The settings load asynchronously after construction, so the test waits for them.
        if (hasSettings)
            QTRY_VERIFY(vm.appSettings().has_value());
        else
            QTRY_VERIFY(m_server.requests().size() >= 3); // app_config, general, the collection
        QVERIFY(hasSettings == vm.appSettings().has_value());

        vm.openPrivacyPolicy();
        // At most one link opens per call, and it is removed from the list so the refund check
        // starts from an empty list.
        QCOMPARE(m_opened.size(), openedPrivacy.isEmpty() ? 0 : 1);
        if (!openedPrivacy.isEmpty())
            QCOMPARE(m_opened.takeFirst().toString(), openedPrivacy);
        vm.openRefundPolicy();
        QCOMPARE(m_opened.size(), openedRefund.isEmpty() ? 0 : 1);
        if (!openedRefund.isEmpty())
            QCOMPARE(m_opened.takeFirst().toString(), openedRefund);
    }

    // Signing out from the view model clears the service's user and deletes the cached session
    // file.
    void signOutGoesThroughTheService() {
        StudentProfileViewModel vm(*m_auth);
        vm.signOut();
        QVERIFY(!m_auth->currentUser());
        QVERIFY(!m_auth->isAuthenticated());
        QVERIFY(!QFile::exists(CacheService::shared().filePath(kSessionKey)));
    }
};

QTEST_MAIN(TestProfileViewModel)
#include "tst_profileviewmodel.moc"
