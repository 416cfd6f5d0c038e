/*
 * Checks LessonPath against a tree of lesson files built once in a temporary folder. initTestCase
 * lays out plain files, links that stay inside or lead out of their lesson folder, and files
 * placed beside the downloads folder. paths_data lists request paths with the folder and file name
 * lessonFile should give, the kind openTarget should report and the bytes a served file should
 * hold. paths checks both functions row by row, reading and closing each descriptor it gets.
 * missingRoot checks a root that does not exist.
 */
#include "services/LessonPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using LessonPath::Target;

// Registering Target::Kind lets it be a column of the data table and be fetched with QFETCH.
Q_DECLARE_METATYPE(Target::Kind)

namespace {

// Parent folders are made first so nested paths need no setup. A failed check marks the test
// failed but returns only from this helper, so the caller goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
}

// What is left to read on a descriptor, which this closes.
QByteArray readAndClose(int fd) {
    QFile f;
    // If QFile cannot take the descriptor, it is closed here so that none leaks. On success,
    // AutoCloseHandle makes QFile close it when f is destroyed.
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    return f.readAll();
}

const QByteArray kVideo = "the lesson's video";
const QByteArray kPlaylist = "#EXTM3U\n";

} // namespace

class TestLessonPath : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;
    // The downloads folder inside the temporary one. outside.txt and elsewhere/ sit beside it, so
    // a path escaping it has a real file to reach.
    QString m_root;

    // With m_root "<tmp>/downloads", "abc/video.mp4" gives "<tmp>/downloads/abc/video.mp4".
    QString lessonPath(const QString& rel) const { return m_root + QLatin1Char('/') + rel; }

private slots:
    void initTestCase() {
        QVERIFY(m_tmp.isValid());
        m_root = m_tmp.path() + QStringLiteral("/downloads");
        writeFile(lessonPath("abc/video.mp4"), kVideo);
        writeFile(lessonPath("abc/local.m3u8"), kPlaylist);
        writeFile(lessonPath("abc/space name.mp4"), "spaced");
        QVERIFY(QDir().mkpath(lessonPath("abc/sub")));
        writeFile(lessonPath("download_tasks.json"), "[]");
        writeFile(lessonPath("sys_cache.json"), "[]");
        writeFile(m_tmp.path() + "/outside.txt", "secret");
        writeFile(m_tmp.path() + "/elsewhere/secret.mp4", "secret");
        // The relative target resolves from abc, so this link stays in its own folder.
        QVERIFY(QFile::link(QStringLiteral("video.mp4"), lessonPath("abc/inner-link.mp4")));
        // An absolute link to a file outside the downloads folder.
        QVERIFY(QFile::link(m_tmp.path() + "/outside.txt", lessonPath("abc/escape.mp4")));
        QVERIFY(QDir().mkpath(lessonPath("other")));
        // Stays inside the downloads folder but leaves its own lesson folder for abc.
        QVERIFY(QFile::link(QStringLiteral("../abc/video.mp4"), lessonPath("other/steal.mp4")));
        // A linked folder, so "linked/secret.mp4" reads as a plain lesson file yet lies outside
        // the downloads folder.
        QVERIFY(QFile::link(m_tmp.path() + "/elsewhere", lessonPath("linked")));
    }

    // parts: the "<folder>/<file>" the path names, empty when it names none; content: the
    // bytes of the file opened.
    void paths_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<Target::Kind>("kind");
        QTest::addColumn<QByteArray>("content");

        // Each row is named by its path and expects Target::File, both parts, and the served
        // bytes.
        auto file = [](const char* path, const QString& folder, const QString& name,
                       const QByteArray& content) {
            QTest::newRow(path) << QString::fromLatin1(path) << QStringList{folder, name}
                                << Target::File << content;
        };
        const QString abc = QStringLiteral("abc");
        const QString video = QStringLiteral("video.mp4");

        file("/abc/video.mp4", abc, video, kVideo);
        // The query after '?' is dropped and %20 decodes to a space; ".", ".." and doubled slashes
        // below resolve to the same file.
        file("/abc/local.m3u8?x=1", abc, QStringLiteral("local.m3u8"), kPlaylist);
        file("/abc/space%20name.mp4", abc, QStringLiteral("space name.mp4"), "spaced");
        file("/abc/./video.mp4", abc, video, kVideo);
        file("/abc/../abc/video.mp4", abc, video, kVideo);
        file("//abc//video.mp4", abc, video, kVideo);
        // A link to a file of the same folder.
        file("/abc/inner-link.mp4", abc, QStringLiteral("inner-link.mp4"), kVideo);

        // A lesson file's form, but nothing to serve there.
        auto named = [](const char* path, const QString& folder, const QString& name,
                        Target::Kind kind) {
            QTest::newRow(path) << QString::fromLatin1(path) << QStringList{folder, name} << kind
                                << QByteArray();
        };
        // An encoding that cannot be undone is kept as it is.
        named("/abc/video%zz.mp4", abc, QStringLiteral("video%zz.mp4"), Target::NotFound);
        named("/abc/missing.mp4", abc, QStringLiteral("missing.mp4"), Target::NotFound);
        // A folder in the file position still has the lesson form, but is reported Unreadable
        // rather than File.
        named("/abc/sub", abc, QStringLiteral("sub"), Target::Unreadable);
        // Links that lead out of their lesson folder.
        named("/abc/escape.mp4", abc, QStringLiteral("escape.mp4"), Target::NotFound);
        named("/other/steal.mp4", QStringLiteral("other"), QStringLiteral("steal.mp4"),
              Target::NotFound);
        named("/linked/secret.mp4", QStringLiteral("linked"), QStringLiteral("secret.mp4"),
              Target::NotFound);

        // Not the form "/<lesson>/<file>" at all.
        const QList<const char*> refused{
            "/../outside.txt",
            "/abc/../../outside.txt",
            "/abc/%2e%2e/%2e%2e/outside.txt",
            "/%2E%2E/outside.txt",
            // The task list and its copy are not lessons.
            "/download_tasks.json",
            "/sys_cache.json",
            "/",
            "",
            "/abc",
            "/abc/sub/x.mp4",
            "abc/video.mp4",
            // Encoded separators, NUL and double-encoded dots.
            "/abc%2fvideo.mp4",
            "/abc%2Fvideo.mp4",
            "/abc%5cvideo.mp4",
            "/abc%5Cvideo.mp4",
            "/abc/video.mp4%00.m3u8",
            "/abc/%252e%252e/%252e%252e/outside.txt",
            "/%252e%252e/outside.txt",
            "/abc/%25%32%65%25%32%65/outside.txt",
            // The same in upper-case and mixed hex.
            "/abc/%252E%252E/%252E%252E/outside.txt",
            "/%252E%252E/outside.txt",
            "/abc/%252E%252e/%252e%252E/outside.txt",
            "/abc/%25%32%45%25%32%45/outside.txt",
            "/abc/%2E%2e/%2e%2E/outside.txt",
            // Encoded twice, yet inside the downloads folder once decoded twice: only a single
            // decoding refuses them.
            "/abc%252fvideo.mp4",
            "/abc/video%252emp4",
            "/abc/%252e%252e/abc/video.mp4",
            "/abc/%252e%252e/other/steal.mp4",
            "/abc%252Fvideo.mp4",
            "/abc/video%252Emp4",
            "/abc/%252E%252E/abc/video.mp4",
            "/abc/%252E%252e/other/steal.mp4",
            "/abc/%252Evideo.mp4",
            "/abc/video.mp4%252A",
            "/abc\\video.mp4",
        };
        // The "refused " prefix keeps these row names apart from the path-named rows above. An
        // empty parts list stands for no lesson file.
        for (const char* path : refused) {
            QTest::newRow(("refused " + QByteArray(path)).constData())
                << QString::fromLatin1(path) << QStringList() << Target::NotFound
                << QByteArray();
        }
    }

    void paths() {
        QFETCH(QString, path);
        QFETCH(QStringList, parts);
        QFETCH(Target::Kind, kind);
        QFETCH(QByteArray, content);

        // value_or turns an absent result into an empty list, which matches the refused rows.
        QCOMPARE(LessonPath::lessonFile(path).value_or(QStringList()), parts);

        const Target t = LessonPath::openTarget(m_root, path);
        QCOMPARE(t.kind, kind);
        // Any kind but File must carry fd -1, so nothing is left to close.
        if (kind != Target::File) {
            QCOMPARE(t.fd, -1);
            return;
        }
        QVERIFY(t.fd >= 0);
        // fileName is the decoded name, e.g. "space name.mp4" for "/abc/space%20name.mp4".
        QCOMPARE(t.fileName, parts.at(1));
        QCOMPARE(t.size, content.size());
        // readAndClose closes t.fd, so no row leaves a descriptor open.
        QCOMPARE(readAndClose(t.fd), content);
    }

    // Without its root nothing is found, whatever the path.
    void missingRoot() {
        // The lesson tree exists, but openTarget is given a root with nothing under it.
        const Target t = LessonPath::openTarget(m_tmp.path() + QStringLiteral("/none"),
                                                QStringLiteral("/abc/video.mp4"));
        QCOMPARE(t.kind, Target::NotFound);
        QCOMPARE(t.fd, -1);
    }
};

// The slots run under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestLessonPath)
#include "tst_lessonpath.moc"
