#include "platform/ClientConfig.h"
#include "platform/Log.h"
#include "TestSupport.h"
#include "platform/UrlOpener.h"

#include <QJsonObject>
#include <QTest>

class TestPlatform : public QObject {
    Q_OBJECT
private slots:
    void logLineForm() {
        LogCapture capture;
        Log::line(QStringLiteral("✅"), QStringLiteral("AuthService"), QStringLiteral("مرحبا"));
        QCOMPARE(capture.lines(), QStringList{QStringLiteral("✅ [AuthService] مرحبا")});
    }

    void urlOpenerCanBeReplaced() {
        QList<QUrl> opened;
        UrlOpener::setHandler([&](const QUrl& u) {
            opened << u;
            return true;
        });
        QVERIFY(UrlOpener::open(QUrl(QStringLiteral("https://example.org/x"))));
        UrlOpener::setHandler({});
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().host(), QStringLiteral("example.org"));
    }

    void configJoinKeepsPrefix_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no prefix") << "http://127.0.0.1:9" << "http://127.0.0.1:9/v1/a";
        QTest::newRow("prefix") << "http://127.0.0.1:9/auth" << "http://127.0.0.1:9/auth/v1/a";
        QTest::newRow("prefix slash") << "http://127.0.0.1:9/auth/" << "http://127.0.0.1:9/auth/v1/a";
    }
    void configJoinKeepsPrefix() {
        QFETCH(QString, base);
        QFETCH(QString, expected);
        QCOMPARE(ClientConfig::join(QUrl(base), QStringLiteral("/v1/a")).toString(), expected);
    }

    void configRejectsWrongTypes() {
        const ClientConfig ok = ClientConfig::fromJson(
            QJsonObject{{"apiKey", "k"}, {"authBaseUrl", "http://127.0.0.1:1/p"}}, "t");
        QVERIFY(ok.isValid());
        QCOMPARE(ok.apiKey, QStringLiteral("k"));
        QCOMPARE(ok.authBaseUrl.path(), QStringLiteral("/p"));
        QVERIFY(!ClientConfig::fromJson(QJsonObject{{"apiKey", 5}}, "t").isValid());
        QVERIFY(!ClientConfig::fromJson(QJsonObject{{"authBaseUrl", "not a url"}}, "t").isValid());
    }
};

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
