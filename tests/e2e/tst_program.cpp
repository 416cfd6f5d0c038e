// The whole program against the stand-in: it starts without QML errors, restores a saved
// student, and a second start with the sign-in redirect hands the URL to the running one.
#include "services/CacheService.h"
#include "services/GoogleAuthHelper.h"
#include "StandinServer.h"
#include "TestSupport.h"
#include "models/UserModel.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>
#include <unistd.h>

class TestProgram : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> m_home;
    StandinServer m_standin;
    QString m_configPath;
    QString m_clientId;

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home->dataHome());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home->path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home->path() + QStringLiteral("/run"));
        env.insert(QStringLiteral("QUORVEL_CONFIG"), m_configPath);
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QUICK_CONTROLS_STYLE"), QStringLiteral("Basic"));
        return env;
    }

    std::unique_ptr<QProcess> start(const QStringList& args = {}) const {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(environment());
        p->start(QStringLiteral(QUORVEL_APP_EXE), args);
        return p;
    }

    static void stop(QProcess& p) {
        if (p.state() == QProcess::NotRunning)
            return;
        p.terminate();
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished(5000);
        }
    }

    // QML problems reach standard error as "qrc:/…" lines.
    static QStringList qmlProblems(const QByteArray& err) {
        QStringList out;
        for (const QString& line : QString::fromUtf8(err).split(QLatin1Char('\n')))
            if (line.contains(QLatin1String("qrc:/")) || line.contains(QLatin1String(".qml:")))
                out << line;
        return out;
    }

private slots:
    void init() {
        m_home = std::make_unique<TempHome>();
        const QString run = m_home->path() + QStringLiteral("/run");
        QDir().mkpath(run);
        QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QString error;
        QVERIFY2(m_standin.loadSeedFile(
                     QStringLiteral(QUORVEL_SOURCE_DIR "/standin/demo/seed.json"), &error),
                 qPrintable(error));
        QVERIFY(m_standin.listen());
        m_clientId = m_standin.oauthClientId();
        QVERIFY(!m_clientId.isEmpty());
        m_configPath = m_home->path() + QStringLiteral("/config.json");
        QFile config(m_configPath);
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QJsonDocument(m_standin.clientConfig()).toJson());
    }

    void cleanup() {
        m_standin.close();
        m_home.reset();
    }

    void startsCleanAndTakesTheRedirectFromASecondStart() {
        auto first = start();
        QVERIFY(first->waitForStarted());
        // The window is up once the program's hand-off server answers; until then a second
        // start finds nobody and would run on its own, so wait for the socket first.
        const QString socket =
            m_home->path() + QStringLiteral("/run/quorvel-") + QString::number(getuid());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket), 30000);

        const QString redirect = GoogleAuthHelper::redirectSchemeFor(m_clientId) +
                                 QStringLiteral(":/oauth2redirect?state=s&code=c");
        auto second = start({redirect});
        QVERIFY(second->waitForFinished(60000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);

        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT(
            (out += first->readAllStandardOutput(),
             out.contains("🔗 [GoogleAuthHelper] Received URL callback in app: ")),
            15000);
        // The redirect's query (code and state) never reaches the log.
        QVERIFY(!out.contains("code=c"));
        QVERIFY(!out.contains("state=s"));
        QCOMPARE(first->state(), QProcess::Running);

        stop(*first);
        const QStringList problems = qmlProblems(first->readAllStandardError());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    void restoresTheSavedStudent() {
        QDir().mkpath(CacheService::shared().cacheDirectory());
        const UserModel student(QStringLiteral("u1"), QStringLiteral("طالب محفوظ"),
                                QStringLiteral("saved@quorvel.test"), QStringLiteral("0100"),
                                QStringLiteral("student"), QStringLiteral("توجيهي علمي فصل اول"),
                                false, {});
        QVERIFY(CacheService::shared().save(student, QStringLiteral("cached_user_session")));

        auto program = start();
        QVERIFY(program->waitForStarted());
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT(
            (out += program->readAllStandardOutput(),
             out.contains(QStringLiteral("✅ [AuthService] تم استعادة الجلسة المحفوظة أوفلاين "
                                         "للمستخدم: طالب محفوظ")
                              .toUtf8())),
            30000);
        // A restored session sends nothing to the accounts service.
        for (const StandinRequest& r : m_standin.requests())
            QVERIFY2(!r.path.contains(QLatin1String("accounts:")), qPrintable(r.path));
        stop(*program);
        const QStringList problems = qmlProblems(program->readAllStandardError());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
