// The program as `cmake --install` lays it out under a prefix of its own: the desktop entry,
// the scheme-handler entry the program writes at start, the metainfo (each checked by Debian's
// own validators), the icon in every size, the package's copyright and changelog, and the Cairo
// faces, which the installed program finds beside its prefix. Also the window icon and the
// font-folder lookup on their own.
#include "app/DesktopEntry.h"
#include "platform/AppIdentity.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Exit code and merged output of one child process; exitCode stays -1 after a timeout or a crash,
// so any caller that tests for 0 treats both as failure.
struct Run {
    int exitCode = -1;
    QString output;
};

// Runs a program to its end with stdout and stderr merged, so a failing tool's own diagnostics
// reach the QVERIFY2 messages. The two-minute default leaves room for `cmake --install` and a full
// program start. waitForFinished also returns false when the program could not be started, so that
// case is reported as a timeout with exit code -1 as well.
Run run(const QString& program, const QStringList& args,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
        int timeoutMs = 120000) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    Run result;
    if (!process.waitForFinished(timeoutMs)) {
        // Killed, then waited on briefly so the child is reaped before the QProcess goes out of
        // scope; the output then names only the program, not what it had printed.
        process.kill();
        process.waitForFinished(5000);
        result.output = QStringLiteral("timed out: ") + program;
        return result;
    }
    result.output = QString::fromUtf8(process.readAll());
    // After a crash exitCode() carries no meaning, so a CrashExit maps to -1, like a timeout.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

// Finds a validator on PATH; qFatal ends the whole run instead of failing one row, since every
// check that needs the tool would fail for the same reason.
QString tool(const char* name) {
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (path.isEmpty())
        qFatal("%s is missing (scripts/bootstrap installs it)", name);
    return path;
}

// Names only, not paths, in QDir's default name order, so the build tree's and the prefix's lists
// can be compared directly.
QStringList fontFiles(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf"),
                                   QStringLiteral("*.woff"), QStringLiteral("*.woff2")},
                                  QDir::Files);
}

// "Loaded N font files" from the program's log, or -1.
int fontsLoadedBy(const QString& program, const QString& dataHome) {
    // Both overrides are removed so the program has to find its fonts and configuration by its own
    // lookup, and the XDG data and config homes point into the temporary folder, away from the
    // user's own files.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QUORVEL_FONTS_DIR"));
    env.remove(QStringLiteral("QUORVEL_CONFIG"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dataHome + QStringLiteral("/config"));
    // A runtime folder of its own: with the shared one, a program that another test runs
    // meanwhile is the running copy, and this start only hands off to it and ends.
    const QString runtime = dataHome + QStringLiteral("/run");
    // The XDG base directory rules ask for a runtime folder only its owner can use; if it cannot
    // be made so, the count is -1, as for a failed start.
    if (!QDir().mkpath(runtime) ||
        !QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return -1;
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // Makes the started program end on its own; the exit-code check below needs it to finish with
    // 0 within run's timeout.
    env.insert(QStringLiteral("QUORVEL_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
    const Run started = run(program, {}, env);
    if (started.exitCode != 0) {
        qWarning("%s ended with %d:\n%s", qPrintable(program), started.exitCode,
                 qPrintable(started.output));
        return -1;
    }
    // A finished run whose log lacks the line gives 0, kept apart from -1 so a missing message
    // shows as a count mismatch; "Loaded 4 font files" gives 4.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("Loaded (\\d+) font files")).match(started.output);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

} // namespace

// initTestCase installs the build once into the temporary prefix, and every later slot reads that
// tree through installed(); QTemporaryDir removes the prefix when the test object is destroyed.
class TestInstalledTree : public QObject {
    Q_OBJECT

    QTemporaryDir m_prefix;
    QString m_installLog;

    // Only joins the relative path onto the prefix; the file need not exist.
    QString installed(const QString& relative) const { return m_prefix.filePath(relative); }

private slots:
    void initTestCase() {
        QVERIFY(m_prefix.isValid());
        // --prefix puts the install into the temporary folder instead of the configured prefix;
        // the two macros must expand to string literals for QStringLiteral.
        const Run install = run(QStringLiteral(QUORVEL_CMAKE_COMMAND),
                                {QStringLiteral("--install"), QStringLiteral(QUORVEL_BINARY_DIR),
                                 QStringLiteral("--prefix"), m_prefix.path()});
        // A failing initTestCase makes QtTest skip every test function after it, so none of them
        // reads a partial tree.
        QVERIFY2(install.exitCode == 0, qPrintable(install.output));
    }

    void installsTheProgramAndItsFiles_data() {
        QTest::addColumn<QString>("path");
        const QString id = AppIdentity::applicationId();
        QTest::newRow("program") << QStringLiteral("bin/quorvel");
        QTest::newRow("media library") << QStringLiteral("lib/quorvel/libquorvel_media.so");
        QTest::newRow("desktop entry") << QStringLiteral("share/applications/%1.desktop").arg(id);
        QTest::newRow("metainfo") << QStringLiteral("share/metainfo/%1.metainfo.xml").arg(id);
        QTest::newRow("scalable icon")
            << QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg").arg(id);
        QTest::newRow("copyright") << QStringLiteral("share/doc/quorvel/copyright");
        QTest::newRow("changelog") << QStringLiteral("share/doc/quorvel/changelog.gz");
    }
    void installsTheProgramAndItsFiles() {
        QFETCH(QString, path);
        // isFile is false for a missing path and for a folder; the message names the relative path
        // of the row.
        QVERIFY2(QFileInfo(installed(path)).isFile(), qPrintable(path));
    }

    void iconInEverySize_data() {
        QTest::addColumn<int>("side");
        // One row per hicolor size, each named by its side, such as "48".
        for (const int side : {16, 22, 24, 32, 48, 64, 128, 256, 512})
            QTest::addRow("%d", side) << side;
    }
    void iconInEverySize() {
        QFETCH(int, side);
        // arg(side) fills both %1 markers, e.g. share/icons/hicolor/48x48/apps/<id>.png.
        const QString path = installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png")
                                           .arg(side)
                                           .arg(AppIdentity::applicationId()));
        const QImage image(path);
        QVERIFY2(!image.isNull(), qPrintable(path));
        QCOMPARE(image.size(), QSize(side, side));
        // The tile: transparent at the rounded corner, the gradient's indigo near the top left.
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        // For side 48 the sample is pixel (14, 4): 48*3/10 = 14 and 48/10 = 4, well inside the
        // tile past the rounded corner.
        const QColor nearStart = image.pixelColor(side * 3 / 10, side / 10);
        QCOMPARE(nearStart.alpha(), 255);
        QVERIFY2(nearStart.blue() > 2 * nearStart.green(), qPrintable(nearStart.name()));
    }

    // Machine-readable, with a licence for every file: the program's, the metainfo's CC0 and
    // the Cairo faces' OFL with its full text (Debian's common licences do not hold it).
    void copyrightNamesEveryLicence() {
        QFile file(installed(QStringLiteral("share/doc/quorvel/copyright")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(text.startsWith(QLatin1String(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")));
        // Paragraphs of the machine-readable format are separated by blank lines.
        const QStringList paragraphs = text.split(QStringLiteral("\n\n"));
        QMap<QString, QString> licenceOfFiles;
        QMap<QString, QString> licenceText;
        for (const QString& paragraph : paragraphs) {
            // With MultilineOption, ^ and $ match at each line, so the Files field can sit on any
            // line of its paragraph.
            const QRegularExpressionMatch files =
                QRegularExpression(QStringLiteral("^Files: (.+)$"), QRegularExpression::MultilineOption)
                    .match(paragraph);
            // Captures the short licence name and the indented continuation lines after it, which
            // carry the full text in a stand-alone licence paragraph.
            const QRegularExpressionMatch licence =
                QRegularExpression(QStringLiteral("^License: (\\S+)\n?((?:^ .*\n?)*)"),
                                   QRegularExpression::MultilineOption)
                    .match(paragraph);
            // Every paragraph but the Format header must have a License field.
            QVERIFY2(licence.hasMatch() || paragraph.startsWith(QLatin1String("Format:")),
                     qPrintable(paragraph));
            // A paragraph with Files maps its pattern to its licence name; one with only License
            // supplies the text for that name. A repeated pattern or name keeps the later
            // paragraph.
            if (files.hasMatch()) {
                QVERIFY2(paragraph.contains(QLatin1String("\nCopyright: ")), qPrintable(paragraph));
                licenceOfFiles.insert(files.captured(1), licence.captured(1));
            } else if (licence.hasMatch()) {
                licenceText.insert(licence.captured(1), licence.captured(2));
            }
        }
        // The installed fonts must be OFL-1.1, and a "*" paragraph must cover everything else.
        QCOMPARE(licenceOfFiles.value(QStringLiteral("usr/share/quorvel/fonts/*")),
                 QStringLiteral("OFL-1.1"));
        QVERIFY(licenceOfFiles.contains(QStringLiteral("*")));
        // Text is looked up only among stand-alone licence paragraphs, so each licence a Files
        // paragraph names needs one with a non-empty body.
        for (const QString& licence : licenceOfFiles)
            QVERIFY2(!licenceText.value(licence).trimmed().isEmpty(), qPrintable(licence));
        const QString ofl = licenceText.value(QStringLiteral("OFL-1.1"));
        QVERIFY(ofl.contains(QLatin1String("SIL OPEN FONT LICENSE Version 1.1")));
        QVERIFY(ofl.contains(QLatin1String("OTHER DEALINGS IN THE FONT SOFTWARE.")));
    }

    // A Debian changelog whose newest entry is this version, compressed without a timestamp.
    void changelogIsThisVersion() {
        QFile file(installed(QStringLiteral("share/doc/quorvel/changelog.gz")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray gz = file.readAll();
        // A gzip stream starts with a fixed two-byte signature; header bytes 4 to 7 hold its
        // modification time, all zero when none was stored.
        QVERIFY(gz.startsWith("\x1f\x8b"));
        QCOMPARE(gz.mid(4, 4), QByteArray(4, '\0'));
        const QString plain = QDir(m_prefix.path()).filePath(QStringLiteral("changelog"));
        // Run through sh for the redirect; the two paths arrive as $0 and $1, outside the script
        // text, so the shell never parses them.
        const Run unzip = run(QStringLiteral("/bin/sh"),
                              {QStringLiteral("-c"), QStringLiteral("gzip -dc \"$0\" >\"$1\""),
                               file.fileName(), plain});
        QVERIFY2(unzip.exitCode == 0, qPrintable(unzip.output));
        // -S Version prints only the newest entry's version, which must equal the build's version
        // macro.
        const Run parsed = run(tool("dpkg-parsechangelog"),
                               {QStringLiteral("-l"), plain, QStringLiteral("-S"),
                                QStringLiteral("Version")});
        QVERIFY2(parsed.exitCode == 0, qPrintable(parsed.output));
        QCOMPARE(parsed.output.trimmed(), QStringLiteral(QUORVEL_VERSION));
    }

    void desktopEntryNamesTheIconAndTheWindow() {
        QSettings entry(installed(QStringLiteral("share/applications/com.quorvel.mac.desktop")),
                        QSettings::IniFormat);
        entry.beginGroup(QStringLiteral("Desktop Entry"));
        // The Icon key must be the application id, the name the icon files are installed under.
        QCOMPARE(entry.value(QStringLiteral("Icon")).toString(), AppIdentity::applicationId());
        // Qt's X11 window class is the application name.
        QCOMPARE(entry.value(QStringLiteral("StartupWMClass")).toString(),
                 QStringLiteral("QuorvelMac"));
        // The Arabic name and comment, keys with the [ar] locale suffix, must both be present.
        QVERIFY(!entry.value(QStringLiteral("Name[ar]")).toString().isEmpty());
        QVERIFY(!entry.value(QStringLiteral("Comment[ar]")).toString().isEmpty());
    }

    void desktopEntriesValidate_data() {
        QTest::addColumn<QString>("entry");
        QTest::newRow("menu entry")
            << installed(QStringLiteral("share/applications/com.quorvel.mac.desktop"));
        // The scheme handler the installed program writes at start, for a client id's scheme.
        const QString handler = m_prefix.filePath(DesktopEntry::schemeHandlerFileName());
        QFile file(handler);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(DesktopEntry::schemeHandlerEntry(
                       installed(QStringLiteral("bin/quorvel")),
                       QStringLiteral("com.googleusercontent.apps.123-abc"))
                       .toUtf8());
        file.close();
        QTest::newRow("scheme handler") << handler;
    }
    void desktopEntriesValidate() {
        QFETCH(QString, entry);
        const Run check = run(tool("desktop-file-validate"), {entry});
        // Exit code 0 is not enough: any message containing "error" also fails the row, while
        // other messages, such as hints, pass.
        QVERIFY2(check.exitCode == 0 && !check.output.contains(QLatin1String("error")),
                 qPrintable(check.output));
    }

    void metainfoValidates() {
        const QString metainfo = installed(QStringLiteral("share/metainfo/com.quorvel.mac.metainfo.xml"));
        // --no-net keeps validation offline, so no address in the metainfo is fetched.
        const Run check = run(tool("appstreamcli"),
                              {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo});
        QVERIFY2(check.exitCode == 0, qPrintable(check.output));
        QFile file(metainfo);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray xml = file.readAll();
        // The launchable must name the installed desktop entry, and the component id must match
        // it.
        QVERIFY(xml.contains("<launchable type=\"desktop-id\">com.quorvel.mac.desktop</launchable>"));
        QVERIFY(xml.contains("<id>com.quorvel.mac</id>"));
    }

    // The faces of the build tree are installed with their licence, and the installed program
    // loads them from its prefix, as the build tree's program loads them from the build folder.
    void installedProgramLoadsTheInstalledFonts() {
        const QString source = QStringLiteral(QUORVEL_SOURCE_DIR "/build/fonts");
        const QStringList faces = fontFiles(source);
        // Skipped, not failed, when the faces were never fetched into the build folder.
        if (faces.isEmpty())
            QSKIP("no Cairo faces in build/fonts (scripts/fetch-fonts needs npm)");
        const QString target = installed(QStringLiteral("share/quorvel/fonts"));
        // Equal sorted lists: the install copies every face and adds none.
        QCOMPARE(fontFiles(target), faces);
        // The licence file is required in the prefix only when the build folder has one.
        if (QFileInfo::exists(source + QStringLiteral("/OFL.txt")))
            QVERIFY(QFileInfo(target + QStringLiteral("/OFL.txt")).isFile());

        QTemporaryDir data;
        QVERIFY(data.isValid());
        // Both programs, the installed one and the build tree's, must report exactly as many files
        // as were fetched; they run one after the other in the same temporary folder.
        QCOMPARE(fontsLoadedBy(installed(QStringLiteral("bin/quorvel")), data.path()),
                 faces.size());
        QCOMPARE(fontsLoadedBy(QStringLiteral(QUORVEL_APP_EXE), data.path()), faces.size());
    }

    // Each row gives the folders to create, whether a CMakeCache.txt marks a build tree, and the
    // folder expected, relative to its base.
    void fontsFolderLookup_data() {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<bool>("buildTree");
        QTest::addColumn<QString>("expected");
        QTest::newRow("installed") << QStringList{QStringLiteral("share/quorvel/fonts")} << false
                                   << QStringLiteral("share/quorvel/fonts");
        QTest::newRow("build tree") << QStringList{QStringLiteral("fonts")} << true
                                    << QStringLiteral("fonts");
        QTest::newRow("installed before build tree")
            << QStringList{QStringLiteral("fonts"), QStringLiteral("share/quorvel/fonts")} << true
            << QStringLiteral("share/quorvel/fonts");
        // /usr/bin/quorvel without installed faces: ../../fonts would be /fonts.
        QTest::newRow("two up from an installed program")
            << QStringList{QStringLiteral("fonts")} << false << QString();
        // No folder at all: the lookup must return an empty string.
        QTest::newRow("none") << QStringList{} << true << QString();
    }
    void fontsFolderLookup() {
        QFETCH(QStringList, folders);
        QFETCH(bool, buildTree);
        QFETCH(QString, expected);
        // <root>/bin beside <root>/share (installed); <root>/x/bin two below <root>/fonts
        // needs the program two levels down, as the build puts it in <build>/src, and a build
        // tree is one with CMake's cache in <build>.
        QTemporaryDir root;
        QVERIFY(root.isValid());
        // The program folder is <root>/build/bin; installed faces go under <root>/build/share, the
        // build tree's faces in <root>/fonts.
        const QString inner = root.filePath(QStringLiteral("build"));
        QVERIFY(QDir().mkpath(inner + QStringLiteral("/bin")));
        if (buildTree) {
            QFile cache(inner + QStringLiteral("/CMakeCache.txt"));
            QVERIFY(cache.open(QIODevice::WriteOnly));
        }
        for (const QString& folder : folders) {
            // "fonts" is made at the root, two levels above bin; any other folder goes under
            // build, beside bin.
            const QString base = folder == QLatin1String("fonts") ? root.path() : inner;
            QVERIFY(QDir().mkpath(base + QLatin1Char('/') + folder));
        }
        // Cleared so the first lookup goes by the folders alone.
        qunsetenv("QUORVEL_FONTS_DIR");
        // For "installed before build tree" both folders exist and
        // <root>/build/share/quorvel/fonts must win.
        const QString found = AppIdentity::fontsFolder(inner + QStringLiteral("/bin"));
        if (expected.isEmpty()) {
            QCOMPARE(found, QString());
            return;
        }
        const QString base = expected == QLatin1String("fonts") ? root.path() : inner;
        // The result is compared after cleanPath, so fontsFolder must return a cleaned absolute
        // path.
        QCOMPARE(found, QDir::cleanPath(base + QLatin1Char('/') + expected));

        // The environment names the folder before either.
        const QString named = root.filePath(QStringLiteral("named"));
        QVERIFY(QDir().mkpath(named));
        qputenv("QUORVEL_FONTS_DIR", named.toLocal8Bit());
        // The named folder comes back exactly as given, ahead of both folders made above.
        QCOMPARE(AppIdentity::fontsFolder(inner + QStringLiteral("/bin")), named);
        qunsetenv("QUORVEL_FONTS_DIR");
    }

    void windowIconIsTheTile_data() {
        QTest::addColumn<int>("side");
        // One row per side; each drawn image is scaled to 64 pixels so one set of sample points
        // serves all three.
        for (const int side : {16, 64, 512})
            QTest::addRow("%d", side) << side;
    }
    void windowIconIsTheTile() {
        QFETCH(int, side);
        const QIcon icon = AppIdentity::windowIcon();
        QVERIFY(!icon.isNull());
        // Nothing is drawn before a size is asked for.
        QVERIFY2(icon.availableSizes().isEmpty(), qPrintable(QDebug::toString(icon.availableSizes())));
        const QImage drawn = icon.pixmap(QSize(side, side)).toImage();
        QCOMPARE(drawn.size(), QSize(side, side));
        const QImage image = drawn.scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        // Top left the gradient's indigo (#6366F1 to #3730A3), bottom right its darker end.
        const QColor light = image.pixelColor(20, 6);
        // Besides blue over twice green, red must lie strictly between 0x40 and 0x64 at the light
        // sample.
        QVERIFY2(light.blue() > 2 * light.green() && light.red() > 0x40 && light.red() < 0x64,
                 qPrintable(light.name()));
        const QColor dark = image.pixelColor(50, 58);
        // The bottom-right sample must be darker than the top-left one and still lean blue over
        // green.
        QVERIFY2(dark.lightness() < light.lightness() && dark.blue() > dark.green(),
                 qPrintable(dark.name()));
    }

    // The window gets its icon only after it has shown its first frame.
    void windowIconFollowsTheFirstFrame() {
        // Cleared first, so an icon set by an earlier test cannot pass the checks; cleared again
        // at the end for later tests.
        QGuiApplication::setWindowIcon(QIcon());
        QQuickWindow window;
        window.resize(120, 80);
        // Set up before show, so the hook is in place when the first frame is prepared.
        AppIdentity::setWindowIconAfterFirstFrame(&window);
        // Read while the first frame is prepared (on the render thread the main thread waits).
        bool iconBeforeFirstFrame = true;
        // DirectConnection runs the lambda on the render thread during the first synchronization;
        // SingleShotConnection disconnects it after that, so only the first frame's state is
        // recorded.
        QObject::connect(
            &window, &QQuickWindow::beforeSynchronizing, &window,
            [&iconBeforeFirstFrame] {
                iconBeforeFirstFrame = !QGuiApplication::windowIcon().isNull();
            },
            static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::SingleShotConnection));
        QVERIFY(QGuiApplication::windowIcon().isNull());
        window.show();
        // QTRY_VERIFY runs the event loop until the icon appears or its default timeout passes.
        QTRY_VERIFY(!QGuiApplication::windowIcon().isNull());
        QVERIFY(!iconBeforeFirstFrame);
        const QImage image = window.icon().pixmap(QSize(32, 32)).toImage();
        QCOMPARE(image.size(), QSize(32, 32));
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        // At 32 pixels the centre must be opaque while the corner stays transparent.
        QCOMPARE(qAlpha(image.pixel(16, 16)), 255);
        QGuiApplication::setWindowIcon(QIcon());
    }
};

// QTEST_MAIN builds the GUI application object that the image, icon and window tests need.
QTEST_MAIN(TestInstalledTree)
#include "tst_installedtree.moc"
