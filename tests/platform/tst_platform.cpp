#include "platform/ClientConfig.h"
#include "platform/Log.h"
#include "TestSupport.h"
#include "platform/UrlOpener.h"
#include "viewmodels/VideoPlayerViewModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <sys/stat.h>

class TestPlatform : public QObject {
    Q_OBJECT
private slots:
    void logLineForm() {
        LogCapture capture;
        Log::line(QStringLiteral("✅"), QStringLiteral("AuthService"), QStringLiteral("مرحبا"));
        QCOMPARE(capture.lines(), QStringList{QStringLiteral("✅ [AuthService] مرحبا")});
    }

    // Without the media library a lesson of the native player (online or downloaded) says that
    // the player could not be loaded, says why in the log and leaves no player behind; the
    // program itself keeps running. (The library is looked for once per process.)
    void missingMediaLibraryFailsThePlayerOnly_data() {
        QTest::addColumn<bool>("downloaded");
        QTest::newRow("online lesson") << false;
        QTest::newRow("downloaded lesson") << true;
    }
    void missingMediaLibraryFailsThePlayerOnly() {
        QFETCH(bool, downloaded);
        QTemporaryDir downloads;
        QVERIFY(QDir().mkpath(downloads.filePath(QStringLiteral("lesson_q0"))));
        QFile file(downloads.filePath(QStringLiteral("lesson_q0/video.mp4")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        VideoPlayerViewModel::setOfflineRootForTesting(downloads.path(),
                                                       QStringLiteral("http://127.0.0.1:9"));
        qputenv("QUORVEL_MEDIA_LIBRARY", QByteArrayLiteral("/nonexistent/libquorvel_media.so"));
        LogCapture capture;
        VideoPlayerViewModel model;
        model.loadVideo(downloaded ? VideoSourceType::offlineLocalServer(QStringLiteral("lesson_q0"))
                                   : VideoSourceType::onlineAVPlayer(
                                         QUrl(QStringLiteral("http://127.0.0.1:9/a.mp4"))));
        qunsetenv("QUORVEL_MEDIA_LIBRARY");
        VideoPlayerViewModel::setOfflineRootForTesting({}, {});
        QVERIFY(model.hasError());
        QCOMPARE(model.errorMessage(), VideoPlayerViewModel::kPlayerUnavailableText);
        QVERIFY(model.errorMessage() != VideoPlayerViewModel::kStreamFailedText);
        QVERIFY(!model.avPlayer());
        QVERIFY(!model.isPlaying());
        QVERIFY(capture.contains(QStringLiteral(
            "❌ [VideoPlayerViewModel] Playback failed: the media player cannot be loaded")));
        // The library says why the first time it is looked for (the first row).
        if (!downloaded)
            QVERIFY(capture.contains(
                QStringLiteral("❌ [MediaPlayerLibrary] The media library cannot be loaded: ")));
        // Closing it is as for any failed lesson.
        model.cleanupPlayer();
        QVERIFY(!model.avPlayer());
    }

    void urlOpenerCanBeReplaced() {
        QList<QUrl> opened;
        UrlOpener::setHandler([&](const QUrl& u) {
            opened << u;
            return true;
        });
        std::optional<bool> answer;
        UrlOpener::open(QUrl(QStringLiteral("https://example.org/x")), this,
                        [&](bool ok) { answer = ok; });
        QTRY_VERIFY(answer.has_value());
        QVERIFY(*answer);
        UrlOpener::setHandler({});
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().host(), QStringLiteral("example.org"));
    }

    // The desktop's opener is run for real and its exit status is the answer: an xdg-open
    // that finds no browser ("no method available", exit 3) is a failure, said in the log
    // without the address's query.
    void urlOpenerTakesTheOpenersExitStatus_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("opened");
        QTest::newRow("browser took it") << QByteArray("exit 0") << true;
        QTest::newRow("no browser")
            << QByteArray("echo 'xdg-open: no method available for opening' >&2; exit 3") << false;
        QTest::newRow("killed") << QByteArray("kill -9 $$") << false;
        QTest::newRow("not executable") << QByteArray() << false;
        // A desktop that xdg-open does not know: it runs the browser in the foreground and
        // ends with it. Still running after a few seconds, it has handed the address on.
        QTest::newRow("browser in the foreground, closed later with an error")
            << QByteArray("/bin/sleep 10; exit 1") << true;
        QTest::newRow("no browser, found out slowly")
            << QByteArray("/bin/sleep 1; exit 3") << false;
    }
    void urlOpenerTakesTheOpenersExitStatus() {
        QFETCH(QByteArray, script);
        QFETCH(bool, opened);
        QTemporaryDir bin;
        QFile opener(bin.path() + QStringLiteral("/xdg-open"));
        QVERIFY(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\nprintf '%s' \"$1\" > '" + bin.path().toUtf8() + "/got'\n" +
                     script + "\n");
        opener.close();
        // Without the execute bit the lookup skips it, and so does the desktop's own.
        if (!script.isEmpty())
            QVERIFY(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.path().toUtf8());
        const auto restore = qScopeGuard([&]() { qputenv("PATH", path); });

        LogCapture capture;
        QList<bool> answers;
        const QUrl url(QStringLiteral("https://example.org/o/auth?state=secret-state&x=1"));
        UrlOpener::open(url, this, [&](bool ok) { answers << ok; });
        QTRY_VERIFY_WITH_TIMEOUT(!answers.isEmpty(), 20000);
        QCOMPARE(answers.first(), opened);
        // Whatever the opener ends with after its answer changes nothing.
        if (script.startsWith("/bin/sleep 10")) {
            QTest::qWait(10000);
            QCoreApplication::processEvents();
        }
        QCOMPARE(answers.size(), 1);
        if (!script.isEmpty()) {
            QFile got(bin.path() + QStringLiteral("/got"));
            QVERIFY(got.open(QIODevice::ReadOnly));
            QCOMPARE(QUrl(QString::fromUtf8(got.readAll())), url);
        }
        QCOMPARE(capture.contains(QStringLiteral("❌ [UrlOpener] Could not open the link in the "
                                                 "browser")),
                 !opened);
        QVERIFY(!capture.contains(QStringLiteral("secret-state")));
        if (!opened)
            QVERIFY(capture.contains(QStringLiteral(": https://example.org/o/auth")));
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

    // Log lines carry outside values; a huge one is cut so a line stays a line.
    void logLinesCutLongValues() {
        LogCapture capture;
        Log::line(QStringLiteral("✅"), QStringLiteral("AuthService"),
                  QStringLiteral("الاسم: ") + QString(1 << 20, QLatin1Char('x')));
        QCOMPARE(capture.lines().size(), 1);
        const QString line = capture.lines().first();
        QVERIFY(line.startsWith(QStringLiteral("✅ [AuthService] الاسم: xxx")));
        QVERIFY2(line.size() < 1100, qPrintable(QString::number(line.size())));
        QVERIFY(line.endsWith(QStringLiteral("…")));
    }

    // A value with line breaks (a lesson title, a service's message) stays inside its line.
    void logLineBreaksAreEscaped_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("written");
        QTest::newRow("none") << QStringLiteral("الدرس الأول") << QStringLiteral("الدرس الأول");
        QTest::newRow("newline") << QStringLiteral("سطر\n✅ [X] مزور") << QStringLiteral("سطر\\n✅ [X] مزور");
        QTest::newRow("CR LF") << QStringLiteral("a\r\nb") << QStringLiteral("a\\r\\nb");
        QTest::newRow("unicode separators")
            << QStringLiteral("a\u2028b\u2029c\u0085d") << QStringLiteral("a\\u2028b\\u2029c\\u0085d");
        QTest::newRow("vertical tab, form feed") << QStringLiteral("a\vb\fc") << QStringLiteral("a\\vb\\fc");
    }
    void logLineBreaksAreEscaped() {
        QFETCH(QString, message);
        QFETCH(QString, written);
        LogCapture capture;
        Log::line(QStringLiteral("🎬"), QStringLiteral("VideoPlayerViewModel"), message);
        Log::raw(message);
        QCOMPARE(capture.lines(),
                 (QStringList{QStringLiteral("🎬 [VideoPlayerViewModel] ") + written, written}));
    }

    // A configuration file that is not a regular file, or is huge, is an unreadable file:
    // the error says so, and nothing blocks or floods.
    void configFromSpecialFiles_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("link to /dev/zero") << "zero";
        QTest::newRow("folder") << "folder";
        QTest::newRow("2 MiB file") << "big";
        QTest::newRow("regular") << "regular";
    }
    void configFromSpecialFiles() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config.json"));
        if (kind == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == "zero") {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        } else if (kind == "folder") {
            QVERIFY(QDir().mkpath(path));
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(kind == "big" ? "{\"apiKey\":\"" + QByteArray(2 * 1024 * 1024, 'k') + "\"}"
                                  : QByteArray("{\"apiKey\":\"k\"}"));
        }
        const QByteArray old = qgetenv("QUORVEL_CONFIG");
        qputenv("QUORVEL_CONFIG", QFile::encodeName(path));
        const ClientConfig config = ClientConfig::load();
        qputenv("QUORVEL_CONFIG", old);
        QCOMPARE(config.source, path);
        QCOMPARE(config.isValid(), kind == "regular");
        if (kind == "regular")
            QCOMPARE(config.apiKey, QStringLiteral("k"));
        else
            QVERIFY(config.apiKey.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
