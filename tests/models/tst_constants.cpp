/*
 * Tests AppConstants and CategoryMatcher against a client configuration that is installed once,
 * before any test runs. initTestCase sets a known support number and link host, so each expected
 * address can be written as a literal. Tests that change the stored support number put kSupport
 * back, so later tests still see it. The data-driven pairs (a _data slot and its test) feed rows
 * through QFETCH, one pair for link cleaning and one for category matching. One test races a
 * writer thread against reads of the support number, and one loads QML to check what the
 * AppConstants singleton exposes.
 */
#include "models/AppConstants.h"
#include "models/CategoryMatcher.h"
#include "platform/ClientConfig.h"
#include "QmlTestSupport.h"
#include "TestSupport.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>
#include <QThread>
#include <atomic>

namespace {

const QString kSupport = QStringLiteral("962790000001");
const QString kHost = QStringLiteral("chat.test");

} // namespace

class TestConstants : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first test. setCurrent replaces the built-in support number and host,
    // so results don't depend on the shipped configuration.
    void initTestCase() {
        ClientConfig config = ClientConfig::builtIn();
        config.supportWhatsAppNumber = kSupport;
        config.whatsAppHost = kHost;
        ClientConfig::setCurrent(config);
    }

    void academicCategoriesInPickerOrder() {
        const QStringList& c = AppConstants::academicCategories();
        QCOMPARE(c.size(), 4);
        QCOMPARE(c.at(0), QStringLiteral("توجيهي علمي فصل اول"));
        QCOMPARE(c.at(1), QStringLiteral("توجيهي ادبي فصل اول"));
        QCOMPARE(c.at(2), QStringLiteral("توجيهي علمي فصل ثاني"));
        QCOMPARE(c.at(3), QStringLiteral("توجيهي ادبي فصل ثاني"));
    }

    // When "given" is false, the test passes std::nullopt, and the rows expect the support number.
    // A given empty number falls back the same way. Plus signs and spaces are dropped: "+962 79
    // 123 4567" gives 962791234567, and "++1+2" gives 12. Hyphens and brackets are kept. A tab, a
    // no-break space, "?" or "#" makes whatsAppUrl return no address.
    void chatLinkCleaning_data() {
        QTest::addColumn<bool>("given");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("expected"); // empty: nothing is opened
        QTest::newRow("no number") << false << ""
                                   << "https://chat.test/962790000001";
        QTest::newRow("empty number") << true << ""
                                      << "https://chat.test/962790000001";
        QTest::newRow("plus and blanks") << true << "+962 79 123 4567"
                                         << "https://chat.test/962791234567";
        QTest::newRow("several plus signs") << true << "++1+2"
                                            << "https://chat.test/12";
        QTest::newRow("hyphen and brackets stay") << true << "962-79(123)"
                                                  << "https://chat.test/962-79(123)";
        QTest::newRow("tab stays, no valid address") << true << "962\t79"
                                                     << "";
        QTest::newRow("no-break space stays, no valid address") << true << "962\u00a079"
                                                                << "";
        QTest::newRow("query refused") << true << "962?text=hi"
                                       << "";
        QTest::newRow("fragment refused") << true << "962#x"
                                          << "";
        // " + " is given but cleans to nothing, and unlike the empty-number row it does not fall
        // back to support: the link is the bare host with a trailing slash.
        QTest::newRow("only blanks: support host alone") << true << " + "
                                                         << "https://chat.test/";
    }
    void chatLinkCleaning() {
        QFETCH(bool, given);
        QFETCH(QString, number);
        QFETCH(QString, expected);
        // The bool column decides between an optional holding the (possibly empty) number and no
        // value at all, which are two different cases for whatsAppUrl.
        const auto url = AppConstants::whatsAppUrl(given ? std::optional<QString>(number)
                                                         : std::nullopt);
        // An empty expected text means the optional itself must be empty, not a URL that converts
        // to an empty string.
        if (expected.isEmpty())
            QVERIFY(!url);
        else
            QCOMPARE(url.value_or(QUrl()).toString(QUrl::FullyEncoded), expected);
    }

    // A stored number overrides the configured one for the support link only; an explicit number
    // argument still wins. The stored value is reset to kSupport before either QCOMPARE, because a
    // failing comparison returns at once and would leave the override behind for later tests.
    void storedNumberReplacesTheConfiguredOne() {
        QCOMPARE(AppConstants::supportWhatsAppNumber(), kSupport);
        AppConstants::setSupportWhatsAppNumber(QStringLiteral("+44 20 7946"));
        const auto support = AppConstants::whatsAppUrl();
        const auto given = AppConstants::whatsAppUrl(QStringLiteral("777"));
        AppConstants::setSupportWhatsAppNumber(kSupport);
        QCOMPARE(support.value_or(QUrl()).toString(), QStringLiteral("https://chat.test/44207946"));
        QCOMPARE(given.value_or(QUrl()).toString(), QStringLiteral("https://chat.test/777"));
    }

    // The writer alternates between a short number and a long one, up to 20000 times, while this
    // thread keeps reading. Any read that is neither of them nor the starting kSupport counts as
    // torn. Because the two lengths differ widely, a partly written value would differ from both.
    void supportNumberIsReadWhole() {
        const QString a = QStringLiteral("111");
        const QString b = QStringLiteral("2222222222222222222222222222222222");
        std::atomic<bool> stop{false};
        QThread* writer = QThread::create([&] {
            for (int i = 0; i < 20000 && !stop; ++i)
                AppConstants::setSupportWhatsAppNumber(i % 2 ? a : b);
        });
        writer->start();
        int torn = 0;
        while (!writer->isFinished()) {
            const QString seen = AppConstants::supportWhatsAppNumber();
            if (seen != a && seen != b && seen != kSupport)
                ++torn;
        }
        stop = true;
        writer->wait();
        delete writer;
        // Puts the configured number back before the comparison, for the same reason as in
        // storedNumberReplacesTheConfiguredOne.
        AppConstants::setSupportWhatsAppNumber(kSupport);
        QCOMPARE(torn, 0);
    }

    // The screens open links only through BrowserNotice; QML is offered no second way that
    // would skip its notice.
    void qmlSingleton() {
        QmlWarningsFail failOnWarnings;
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // The QML imports the AppConstants singleton from the Quorvel module. academicCategories
        // must reach QML as the same list C++ returns, and typeof on openWhatsApp must give
        // "undefined", meaning no callable of that name is reachable.
        component.setData("import QtQml\nimport Quorvel\nQtObject {\n"
                          "  property var categories: AppConstants.academicCategories\n"
                          "  property string opener: typeof AppConstants.openWhatsApp\n}\n",
                          QUrl(QStringLiteral("qrc:/test/Constants.qml")));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("categories").toStringList(), AppConstants::academicCategories());
        QCOMPARE(object->property("opener").toString(), QStringLiteral("undefined"));
    }

    // As the rows expect, a code such as scientific_1 matches regardless of case and surrounding
    // blanks, and its term number must agree with the selected text. A stream word with no term
    // does not match. A free phrase holding both stream and term matches. Hamza spellings and
    // their decomposed forms compare equal, and doc and selected texts that are empty or blank
    // never match, even against each other.
    void categoryMatching_data() {
        QTest::addColumn<QString>("doc");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("expected");
        const QString sci1 = QStringLiteral("توجيهي علمي فصل اول");
        const QString sci2 = QStringLiteral("توجيهي علمي فصل ثاني");
        const QString lit1 = QStringLiteral("توجيهي ادبي فصل اول");
        const QString lit2 = QStringLiteral("توجيهي ادبي فصل ثاني");
        QTest::newRow("code in capitals with blanks") << "  SCIENTIFIC_1 \n" << sci1 << true;
        QTest::newRow("equal texts") << lit2 << lit2 << true;
        QTest::newRow("empty doc") << "" << sci1 << false;
        QTest::newRow("blank doc") << " \t\u3000 " << sci1 << false;
        QTest::newRow("empty selected") << "scientific_1"
                                        << "" << false;
        QTest::newRow("blank selected and doc") << "  "
                                                << "  " << false;
        QTest::newRow("other term code") << "scientific_2" << sci1 << false;
        QTest::newRow("arabic code") << "علمي_2" << sci2 << true;
        QTest::newRow("literary1 against hamza forms")
            << "literary1" << QStringLiteral("توجيهي أدبي فصل أول") << true;
        QTest::newRow("stream without term") << "ادبي" << lit1 << false;
        QTest::newRow("free phrase") << "مادة علمي الفصل الثاني" << sci2 << true;
        QTest::newRow("code prefix") << "scientific_1_extra_stuff" << sci1 << true;
        QTest::newRow("literary code against scientific") << "literary_1" << sci1 << false;
        QTest::newRow("scientific code against literary") << "scientific_1" << lit1 << false;
        QTest::newRow("literary second code") << "Literary_2" << lit2 << true;
        QTest::newRow("digit term in doc") << "علمي 1" << sci1 << true;
        QTest::newRow("selected with two terms")
            << "scientific_2" << QStringLiteral("علمي 1 و 2") << true;
        QTest::newRow("unrelated text") << "math" << sci1 << false;
        // Canonical equivalence: the hamza as a combining mark equals the precomposed letter.
        QTest::newRow("decomposed hamza in doc")
            << QStringLiteral("ادبي \u0627\u0654ول") << lit1 << true;
        QTest::newRow("decomposed hamza equal text") << QStringLiteral("توجيهي \u0627\u0654دبي")
                                                     << QStringLiteral("توجيهي \u0623دبي") << true;
        QTest::newRow("decomposed hamza in selected")
            << "literary_1" << QStringLiteral("\u0627\u0654دبي \u0627\u0654ول") << true;
    }
    void categoryMatching() {
        QFETCH(QString, doc);
        QFETCH(QString, selected);
        QFETCH(bool, expected);
        QCOMPARE(CategoryMatcher::matches(doc, selected), expected);
    }
};

QTEST_MAIN(TestConstants)
#include "tst_constants.moc"
