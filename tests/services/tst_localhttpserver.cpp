/*
 * Tests a loopback HTTP server that serves a downloads folder only under a path prefix drawn fresh
 * at each start. Helpers speak raw HTTP through QTcpSocket or blocking POSIX sockets, turn what
 * comes back into a Reply, and compare status, headers and body with files written into a
 * temporary root. One shared server, started in initTestCase on a port the system picks, answers
 * most rows. Tests that need other limits, a fixed port or a process of its own start their own
 * server. The last tests drive curl, ffprobe, ffmpeg, gst-launch-1.0 and QMediaPlayer against
 * media made by ffmpeg, so those tools must be installed.
 */
#include "services/LocalHTTPServer.h"

#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMediaPlayer>
#include <QNetworkInterface>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QVideoSink>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

// One answer as received. status stays 0 unless a blank line ended the head and the status line
// began with "HTTP/1.1" and had at least three words; answered() relies on that.
struct Reply {
    // Every byte read, kept so that failure messages can show what actually arrived.
    QByteArray raw;
    // True when the connection ended before the reader gave up waiting; tests demand it because
    // every answer is expected to close its connection.
    bool closed = false;
    int status = 0;
    QByteArray statusLine;
    // Kept as a list in arrival order rather than a map, so a name sent twice stays visible to
    // values(); answers() uses this to require exactly one Content-Length.
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    bool answered() const { return status != 0; }
    // Matches names without regard to case, as HTTP header names are case-insensitive; an absent
    // name gives an empty list.
    QList<QByteArray> values(const QByteArray& name) const {
        QList<QByteArray> out;
        for (const auto& h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                out << h.second;
        return out;
    }
    // The first value, or an empty QByteArray when the header is absent, because value(0) on an
    // empty list yields a default; tests use isEmpty() to assert that a header was not sent.
    QByteArray header(const QByteArray& name) const { return values(name).value(0); }
};

// Splits at the first blank line. Head lines are split on '\n' and trimmed, which also strips the
// '\r'. Example: "HTTP/1.1 206 Partial Content\r\nContent-Length: 2\r\n\r\nab" gives status 206,
// the header pair ("Content-Length", "2") and body "ab".
Reply parse(const QByteArray& raw, bool closed) {
    Reply r;
    r.raw = raw;
    r.closed = closed;
    // Without a blank line the head never ended, so only raw and closed are filled and status
    // stays 0.
    const qsizetype end = raw.indexOf("\r\n\r\n");
    if (end < 0)
        return r;
    const QList<QByteArray> lines = raw.left(end).split('\n');
    r.statusLine = lines.first().trimmed();
    // A reason phrase with spaces yields more than three words; only the second word, the code, is
    // read.
    const QList<QByteArray> parts = r.statusLine.split(' ');
    if (parts.size() < 3 || parts.at(0) != "HTTP/1.1")
        return r;
    r.status = parts.at(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        // mid(colon + 2) skips the colon and the one space after it, the form in which the server
        // writes its headers.
        r.headers.append({line.left(colon), line.mid(colon + 2)});
    }
    // The body is everything after the blank line, not cut to Content-Length, so comparing it with
    // the expected bytes also catches extra bytes sent after the body.
    r.body = raw.mid(end + 4);
    return r;
}

// Sends the pieces one after another (pausing between them so that they travel as packets of
// their own) and reads until the server closes the connection.
Reply talk(quint16 port, const QList<QByteArray>& pieces, int pauseMs = 0,
           int timeoutMs = 20000) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    // A connection that cannot be made yields a default Reply with status 0, which the callers'
    // status checks then report.
    if (!s.waitForConnected(5000))
        return {};
    for (const QByteArray& piece : pieces) {
        s.write(piece);
        // Each piece is flushed before the pause, so together with pauseMs the pieces leave as
        // separate writes.
        s.waitForBytesWritten(5000);
        if (pauseMs > 0)
            QTest::qWait(pauseMs);
    }
    QByteArray raw;
    const QDeadlineTimer deadline(timeoutMs);
    // Reads until the server ends the connection or the deadline passes. qMax keeps the wait at 1
    // ms or more, since a negative value would make waitForReadyRead wait without limit.
    while (s.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        s.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        raw += s.readAll();
    }
    // Picks up bytes that arrived together with the disconnect and were not read inside the loop.
    raw += s.readAll();
    // closed is true only when the socket left ConnectedState, meaning the server hung up rather
    // than the deadline running out.
    return parse(raw, s.state() != QAbstractSocket::ConnectedState);
}

Reply talk(quint16 port, const QByteArray& request) {
    return talk(port, QList<QByteArray>{request});
}

// "/<secret>": the part every path a running server serves starts with.
QByteArray secretOf(const LocalHTTPServer& server) {
    // The base URL's path, fully encoded; urlsCarryTheSecret shows that this is a single segment,
    // "/" followed by the secret.
    return server.baseUrl().path(QUrl::FullyEncoded).toUtf8();
}

// Byte i is (i*7 + seed) mod 251. Because 251 is prime and 7 is not a multiple of it, the values
// repeat only every 251 bytes, so a body taken from a wrong offset differs from the expected slice
// unless that offset is off by a multiple of 251. Example pattern(1000, 3): bytes 3, 10, 17, and
// byte 36 is 255 mod 251 = 4.
QByteArray pattern(int size, int seed) {
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + seed) % 251);
    return b;
}

// Creates missing parent folders first. A failed QVERIFY or QCOMPARE here returns from this helper
// only; the test is marked failed, but the caller goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as empty, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// exitCode stays -1 when the tool did not start, timed out or crashed, so callers that compare it
// with 0 fail in each of those cases.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a tool to its end, bounded; a tool that is not installed fails the test that needs it.
Run run(const QString& program, const QStringList& args, int timeoutMs = 60000) {
    Run r;
    QProcess p;
    p.start(program, args);
    // A program that is not installed never starts; the Run comes back with exitCode -1 and empty
    // output.
    if (!p.waitForStarted(10000))
        return r;
    // On timeout the process is killed and given 5 s to be reaped; its output is discarded and err
    // says "timed out".
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        r.err = "timed out";
        return r;
    }
    // A crash counts as -1 rather than whatever exit code Qt reports for it.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// A blocking client socket on the loopback address, for use on any thread; -1 on failure.
int connectBlocking(quint16 port) {
    // SOCK_CLOEXEC keeps the descriptor out of child processes, which this test starts with
    // QProcess.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // 20 s send and receive timeouts make a stuck server end a recv with EAGAIN instead of
    // blocking the thread forever.
    timeval tv{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On a failed connect the descriptor is closed here, so the caller only ever owns descriptors
    // that are connected.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads until the server closes; *closed tells whether it did (rather than the wait ran out).
QByteArray readToEnd(int fd, bool* closed) {
    *closed = false;
    QByteArray received;
    char buffer[1 << 16];
    // The guard bounds the loop; each recv takes at most 64 KiB.
    for (int guard = 0; guard < 1000000; ++guard) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // A signal interrupting recv is not an end, so the read is retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
            break;
        }
        received.append(buffer, n);
    }
    return received;
}

// Sends the request and reads the answer to its end, on the calling thread.
QByteArray fetchBlocking(quint16 port, const QByteArray& request, bool* closed) {
    *closed = false;
    const int fd = connectBlocking(port);
    if (fd < 0)
        return {};
    QByteArray received;
    // MSG_NOSIGNAL turns a send on a closed connection into an error rather than a SIGPIPE that
    // would end the test process. A short or failed send leaves the result empty and *closed
    // false.
    if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) ==
        ssize_t(request.size()))
        received = readToEnd(fd, closed);
    ::close(fd);
    return received;
}

// Looks the name up on PATH only.
bool haveTool(const QString& name) { return !QStandardPaths::findExecutable(name).isEmpty(); }

// A master playlist naming "video.m3u8" relative to itself; it is stored as each lesson's
// local.m3u8 and is expected back with the playlist content type and its exact length.
const QByteArray kEntryPlaylist =
    "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-STREAM-INF:BANDWIDTH=1280000,RESOLUTION=1280x720\n"
    "video.m3u8";

} // namespace

// Test cases share one server and one root built in initTestCase; rows build their requests from
// m_secret and m_port, so they can run only after that setup.
class TestLocalHTTPServer : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> m_home;
    // Holds the downloads root plus outside.txt beside it, one level above the root, for the
    // path-escape row.
    QTemporaryDir m_tmp;
    // Root the shared server serves: the "downloads" folder inside m_tmp.
    QString m_root;
    QByteArray m_video; // abc/video.mp4
    // Started once with port 0 and kept for the whole run; destroyed in cleanupTestCase.
    std::unique_ptr<LocalHTTPServer> m_server;
    // Port the system gave the shared server.
    quint16 m_port = 0;
    QByteArray m_secret; // "/<secret>", the start of every path m_server serves

    // The Host value the server accepts: loopback address with the port. Rows in answers show that
    // a value without the port, or with another port, is refused.
    QByteArray host() const { return "127.0.0.1:" + QByteArray::number(m_port); }
    QByteArray get(const QByteArray& path, const QByteArray& extra = {},
                   const QByteArray& method = "GET") const {
        return method + ' ' + m_secret + path + " HTTP/1.1\r\nHost: " + host() + "\r\n" + extra +
               "\r\n";
    }
    QString lessonPath(const QString& rel) const { return m_root + QLatin1Char('/') + rel; }

    // An MP4 of a few seconds with video and audio, its index at the end so that a reader
    // must ask for a range to find it.
    QString makeMp4(const QString& lesson) {
        const QString out = lessonPath(lesson + QStringLiteral("/video.mp4"));
        QDir().mkpath(QFileInfo(out).path());
        // Four seconds of lavfi test picture and a 440 Hz tone, encoded as H.264 and AAC with a
        // key frame every 25 frames, one per second at 25 fps. An empty path is returned if ffmpeg
        // fails or is missing.
        const Run r = run(QStringLiteral("ffmpeg"),
                          {"-v", "error", "-y", "-f", "lavfi", "-i",
                           "testsrc=duration=4:size=320x240:rate=25", "-f", "lavfi", "-i",
                           "sine=frequency=440:duration=4", "-c:v", "libx264", "-preset",
                           "ultrafast", "-pix_fmt", "yuv420p", "-g", "25", "-c:a", "aac",
                           "-shortest", out});
        return r.exitCode == 0 ? out : QString();
    }

    // A stream stored the way a download keeps it: "segment_<i>.mp4" files, "video.m3u8" and
    // "audio.m3u8" listing them, and the fixed entry playlist "local.m3u8".
    bool makeHls(const QString& lesson) {
        const QString dir = lessonPath(lesson);
        QDir().mkpath(dir);
        const QString source = dir + QStringLiteral("/source.m3u8");
        // Six seconds cut into 2 s pieces; list size 0 keeps every piece in the list, and the
        // pieces are MPEG-TS even though named "segment_<n>.mp4".
        const Run r = run(QStringLiteral("ffmpeg"),
                          {"-v", "error", "-y", "-f", "lavfi", "-i",
                           "testsrc=duration=6:size=320x240:rate=25", "-f", "lavfi", "-i",
                           "sine=frequency=440:duration=6", "-c:v", "libx264", "-preset",
                           "ultrafast", "-pix_fmt", "yuv420p", "-g", "25", "-c:a", "aac",
                           "-shortest", "-f", "hls", "-hls_time", "2", "-hls_list_size", "0",
                           "-hls_segment_type", "mpegts", "-hls_segment_filename",
                           dir + QStringLiteral("/segment_%d.mp4"), source});
        // A failing or missing ffmpeg makes this false without writing any playlist.
        if (r.exitCode != 0)
            return false;
        // Rebuilds the media playlist from ffmpeg's, keeping only the duration lines and segment
        // names under a fixed header and an end marker. The same list is written as video and as
        // audio playlist, since each segment carries both streams.
        QByteArray media = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n"
                           "#EXT-X-MEDIA-SEQUENCE:0\n";
        int segments = 0;
        for (const QByteArray& line : readFile(source).split('\n')) {
            if (line.startsWith("#EXTINF:")) {
                media += line + '\n';
            } else if (line.startsWith("segment_")) {
                media += line + '\n';
                ++segments;
            }
        }
        media += "#EXT-X-ENDLIST\n";
        // ffmpeg's own playlist is removed so that only the stored layout named above stays in the
        // lesson folder.
        QFile::remove(source);
        writeFile(dir + QStringLiteral("/video.m3u8"), media);
        writeFile(dir + QStringLiteral("/audio.m3u8"), media);
        writeFile(dir + QStringLiteral("/local.m3u8"), kEntryPlaylist);
        // True only when ffmpeg succeeded and the list names at least two segments.
        return segments >= 2;
    }

private slots:
    // Writes the fixtures: a 1000-byte patterned video, an entry playlist, a name with a space, an
    // empty file, a .ts piece, a subfolder and a file above the root. The server is created with
    // port 0 so the system chooses a free port, and is checked to be stopped until start() is
    // called.
    void initTestCase() {
        m_home = std::make_unique<TempHome>();
        QVERIFY(m_tmp.isValid());
        m_root = m_tmp.path() + QStringLiteral("/downloads");
        m_video = pattern(1000, 3);
        writeFile(lessonPath("abc/video.mp4"), m_video);
        writeFile(lessonPath("abc/local.m3u8"), kEntryPlaylist);
        writeFile(lessonPath("abc/space name.mp4"), "spaced");
        writeFile(lessonPath("abc/empty.mp4"), {});
        writeFile(lessonPath("abc/segment_0.ts"), pattern(300, 5));
        QVERIFY(QDir().mkpath(lessonPath("abc/sub")));
        writeFile(m_tmp.path() + "/outside.txt", "secret");

        m_server = LocalHTTPServer::create(m_root, 0);
        QVERIFY(!m_server->isRunning());
        m_server->start();
        QVERIFY(m_server->isRunning());
        m_port = m_server->port();
        QVERIFY(m_port != 0);
        // Every request path built by get() begins with this prefix.
        m_secret = secretOf(*m_server);
    }

    // Stops the shared server at the end of the run.
    void cleanupTestCase() { m_server.reset(); }

    // shared() must return one object on every call, bound to port 8765 and to the downloads
    // folder under TempHome's application data folder.
    void programInstance() {
        LocalHTTPServer& server = LocalHTTPServer::shared();
        QCOMPARE(&server, &LocalHTTPServer::shared());
        QCOMPARE(server.port(), quint16(8765));
        QCOMPARE(server.rootDir(), m_home->appDataDir() + QStringLiteral("/downloads"));
        // Not started here: the program on this computer may hold the port. Until it runs it
        // names no address a player could be sent to.
        QVERIFY(!server.isRunning());
        // Before start, baseUrl and fileUrl give empty URLs, while origin already names the fixed
        // port.
        QVERIFY(server.baseUrl().isEmpty());
        QVERIFY(server.fileUrl(QStringLiteral("lesson 1"), QStringLiteral("local.m3u8")).isEmpty());
        QCOMPARE(server.origin(), QUrl(QStringLiteral("http://127.0.0.1:8765")));
    }

    // The URLs carry the port listened on and the secret, in a form the player sends back as
    // it is; a lesson's playlist names its files relative to itself, so they keep the secret.
    void urlsCarryTheSecret() {
        // The path "/<secret>/lesson 1/local.m3u8" splits on '/' into four parts: empty, secret,
        // lesson, file name.
        const QUrl url = m_server->fileUrl(QStringLiteral("lesson 1"), QStringLiteral("local.m3u8"));
        QCOMPARE(url.port(), int(m_port));
        QCOMPARE(url.host(), QStringLiteral("127.0.0.1"));
        const QStringList parts = url.path().split(QLatin1Char('/'));
        QCOMPARE(parts.size(), 4);
        QCOMPARE(parts.at(1).toUtf8(), m_secret.mid(1));
        // Requires a secret of at least 32 characters.
        QVERIFY2(parts.at(1).size() >= 32, qPrintable(parts.at(1)));
        QCOMPARE(parts.at(2), QStringLiteral("lesson 1"));
        // Resolving a name against the entry playlist's URL replaces only the last segment, so the
        // secret and lesson stay in the resolved URL.
        QCOMPARE(url.resolved(QUrl(QStringLiteral("video.m3u8"))),
                 m_server->fileUrl(QStringLiteral("lesson 1"), QStringLiteral("video.m3u8")));
        // fileUrl is baseUrl's string with "/lesson/file" appended.
        QCOMPARE(m_server->baseUrl().toString() + QStringLiteral("/abc/video.mp4"),
                 m_server->fileUrl(QStringLiteral("abc"), QStringLiteral("video.mp4")).toString());
    }

    // A request without this run's secret reads nothing, whatever else it gets right.
    void requestsWithoutTheSecret_data() {
        QTest::addColumn<QByteArray>("target");
        // A second server exists only to draw another secret; it is destroyed when this function
        // returns, and its secret is then sent to the shared server.
        auto other = LocalHTTPServer::create(m_root, 0);
        other->start();
        QVERIFY(other->isRunning());
        const QByteArray otherRun = secretOf(*other);
        QVERIFY(otherRun != m_secret);
        const QByteArray secret = m_secret.mid(1);
        QTest::newRow("no secret") << QByteArray("/abc/video.mp4");
        QTest::newRow("another run's secret") << otherRun + "/abc/video.mp4";
        // The secret must match with case respected.
        QTest::newRow("secret in capitals") << "/" + secret.toUpper() + "/abc/video.mp4";
        QTest::newRow("secret cut short") << "/" + secret.chopped(1) + "/abc/video.mp4";
        QTest::newRow("secret with more after it") << m_secret + "0/abc/video.mp4";
        // The first character is written as a percent escape of its code, for example '3' (0x33)
        // as "%33"; the secret must not match after decoding.
        QTest::newRow("secret encoded")
            << "/%" + QByteArray::number(secret.at(0), 16) + secret.mid(1) + "/abc/video.mp4";
        // A secret in the query string does not count; only the first path segment does.
        QTest::newRow("secret in the query") << "/abc/video.mp4?" + secret;
        QTest::newRow("secret as the lesson") << "/abc" + m_secret + "/video.mp4";
        QTest::newRow("secret alone") << m_secret;
        // "/x/.." must not be resolved so as to land on the secret.
        QTest::newRow("climbing back into the secret")
            << "/x/.." + m_secret + "/abc/video.mp4";
        // One character wrong, at every place in turn, each time for another character of the
        // secret's own alphabet: every character counts, whichever secret this run drew.
        const QByteArray alphabet = "0123456789abcdef";
        for (qsizetype i = 0; i < secret.size(); ++i) {
            QByteArray wrong = secret;
            const qsizetype at = alphabet.indexOf(secret.at(i));
            QVERIFY(at >= 0);
            wrong[i] = alphabet.at((at + 1) % alphabet.size());
            QTest::addRow("secret wrong at %d of %d", int(i + 1), int(secret.size()))
                << "/" + wrong + "/abc/video.mp4";
        }
    }
    // For GET, HEAD and OPTIONS, a wrong prefix gives 404 with the text body (none for HEAD) and
    // no range headers, so nothing reveals whether the file exists or how large it is.
    void requestsWithoutTheSecret() {
        QFETCH(QByteArray, target);
        for (const QByteArray& method : {QByteArray("GET"), QByteArray("HEAD"),
                                         QByteArray("OPTIONS")}) {
            const Reply r = talk(m_port, method + ' ' + target + " HTTP/1.1\r\nHost: " + host() +
                                             "\r\nRange: bytes=0-1\r\n\r\n");
            QCOMPARE(r.status, 404);
            QCOMPARE(r.body, method == "HEAD" ? QByteArray() : QByteArray("404 Not Found"));
            QVERIFY(r.header("Accept-Ranges").isEmpty());
            QVERIFY(r.header("Content-Range").isEmpty());
        }
        // The same file with the secret, as a check that the request was otherwise good.
        QCOMPARE(talk(m_port, get("/abc/video.mp4")).status, 200);
    }

    void answers_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // Each expected header is a "Name: value" line; headers not listed are checked only by the
        // fixed rules in answers().
        QTest::addColumn<QByteArrayList>("headers");

        const QByteArray size = "1000";
        // Example partial(500, 999): "Content-Range: bytes 500-999/1000" and "Content-Length:
        // 500", plus range support and the MP4 type.
        auto partial = [&](qint64 first, qint64 last) {
            return QByteArrayList{"Content-Range: bytes " + QByteArray::number(first) + '-' +
                                      QByteArray::number(last) + "/1000",
                                  "Content-Length: " + QByteArray::number(last - first + 1),
                                  "Accept-Ranges: bytes", "Content-Type: video/mp4"};
        };
        const QByteArrayList unsatisfiable{"Content-Range: bytes */1000", "Content-Length: 0"};
        const QByteArrayList whole{"Content-Length: 1000", "Accept-Ranges: bytes",
                                   "Content-Type: video/mp4"};
        const QByteArrayList playlist{"Content-Type: application/vnd.apple.mpegurl",
                                      "Content-Length: " +
                                          QByteArray::number(kEntryPlaylist.size())};
        // 13 is the length of "404 Not Found".
        const QByteArrayList notFound{"Content-Length: 13"};
        auto range = [&](const QByteArray& value) {
            return get("/abc/video.mp4", "Range: " + value + "\r\n");
        };

        // Which bytes a Range value selects is ByteRange's rule, tested on its own; here, how the
        // Range line is read and how the answer carries the selection.
        QTest::newRow("whole file") << get("/abc/video.mp4") << 200 << m_video << whole;
        QTest::newRow("first two bytes") << range("bytes=0-1") << 206 << m_video.mid(0, 2)
                                         << partial(0, 1);
        QTest::newRow("open end") << range("bytes=500-") << 206 << m_video.mid(500)
                                  << partial(500, 999);
        // A suffix range counts from the end: the last 100 of 1000 bytes are 900 to 999.
        QTest::newRow("last hundred") << range("bytes=-100") << 206 << m_video.mid(900)
                                      << partial(900, 999);
        // Spaces and tabs around the value are ignored.
        QTest::newRow("blanks around value") << range(" \tbytes=2-3 \t") << 206
                                             << m_video.mid(2, 2) << partial(2, 3);
        QTest::newRow("header name in capitals")
            << get("/abc/video.mp4", "RANGE: bytes=4-5\r\n") << 206 << m_video.mid(4, 2)
            << partial(4, 5);
        // With two Range lines the later one is used, here bytes 7 to 8.
        QTest::newRow("last range line wins")
            << get("/abc/video.mp4", "Range: bytes=0-0\r\nRange: bytes=7-8\r\n") << 206
            << m_video.mid(7, 2) << partial(7, 8);
        // A start equal to the size, 1000, lies past the last byte 999 and gives 416.
        QTest::newRow("start at size") << range("bytes=1000-") << 416 << QByteArray()
                                       << unsatisfiable;
        // On an empty file any range gives 416 with size 0.
        QTest::newRow("range on empty file")
            << get("/abc/empty.mp4", "Range: bytes=0-\r\n") << 416 << QByteArray()
            << QByteArrayList{"Content-Range: bytes */0"};
        QTest::newRow("empty file whole")
            << get("/abc/empty.mp4") << 200 << QByteArray()
            << QByteArrayList{"Content-Length: 0", "Accept-Ranges: bytes"};
        // Playlists ignore Range and are always sent whole; answers() also checks that they do not
        // advertise range support.
        QTest::newRow("range on playlist ignored")
            << get("/abc/local.m3u8", "Range: bytes=0-1\r\n") << 200 << kEntryPlaylist
            << playlist;
        // The ".ts" suffix maps to the MPEG-TS type.
        QTest::newRow("transport stream type")
            << get("/abc/segment_0.ts") << 200 << pattern(300, 5)
            << QByteArrayList{"Content-Type: video/mp2t", "Content-Length: 300"};
        // HEAD sends the same headers as GET, Content-Length being the full size, but no body.
        QTest::newRow("HEAD") << get("/abc/video.mp4", {}, "HEAD") << 200 << QByteArray()
                              << whole;
        QTest::newRow("HEAD with range") << get("/abc/video.mp4", "Range: bytes=0-1\r\n", "HEAD")
                                         << 206 << QByteArray() << partial(0, 1);
        QTest::newRow("HEAD of missing file") << get("/abc/nothing.mp4", {}, "HEAD") << 404
                                              << QByteArray() << notFound;
        // A method the server does not single out is answered like GET.
        QTest::newRow("other methods served as GET")
            << get("/abc/video.mp4", {}, "POST") << 200 << m_video << whole;
        // OPTIONS gets 200 with an empty body.
        QTest::newRow("OPTIONS") << get("/abc/video.mp4", {}, "OPTIONS") << 200 << QByteArray()
                                 << QByteArrayList{"Content-Length: 0"};
        // A request line of one word gives 400 with an empty body.
        QTest::newRow("one-word request line")
            << QByteArray("GARBAGE\r\nHost: " + host() + "\r\n\r\n") << 400 << QByteArray()
            << QByteArrayList{"Content-Length: 0"};
        // With an empty request line only the status and the rules in answers() are checked.
        QTest::newRow("empty request line") << QByteArray("\r\n\r\n") << 400 << QByteArray()
                                            << QByteArrayList{};
        // The query is dropped before the path is looked up.
        QTest::newRow("query cut") << get("/abc/local.m3u8?x=1") << 200 << kEntryPlaylist
                                   << playlist;
        // Percent escapes in the path are decoded, so "%20" finds the file with a space.
        QTest::newRow("encoded blank") << get("/abc/space%20name.mp4") << 200
                                       << QByteArray("spaced")
                                       << QByteArrayList{"Content-Length: 6"};

        const QByteArray nf = "404 Not Found";
        // Which paths name a lesson's file is LessonPath's rule, tested on its own; here, how
        // the answer says no.
        const QList<QByteArray> refused{"/abc/missing.mp4", "/../outside.txt"};
        for (const QByteArray& path : refused)
            QTest::newRow(("refused " + path).constData()) << get(path) << 404 << nf << notFound;

        // A folder name gives 500 with no body.
        QTest::newRow("folder") << get("/abc/sub") << 500 << QByteArray()
                                << QByteArrayList{"Content-Length: 0"};

        // Only this computer's own names may ask.
        auto withHost = [&](const QByteArray& hostLine) {
            return QByteArray("GET " + m_secret + "/abc/video.mp4 HTTP/1.1\r\n" + hostLine +
                              "\r\n");
        };
        const QByteArray port = QByteArray::number(m_port);
        const QByteArray forbidden = "403 Forbidden";
        // localhost is accepted as well, with names matched without regard to case.
        QTest::newRow("host localhost") << withHost("Host: localhost:" + port + "\r\n") << 200
                                        << m_video << whole;
        QTest::newRow("host in capitals") << withHost("HOST: LocalHost:" + port + "\r\n") << 200
                                          << m_video << whole;
        // Refused: no Host, a foreign name, a missing port, another port, a port with text after
        // it, the IPv6 loopback, and a second Host line after a good one. Each gets 403 with the
        // 13-byte text body.
        for (const QByteArray& bad :
             QList<QByteArray>{"", "Host: evil.example:" + port + "\r\n",
                               "Host: 127.0.0.1\r\n", "Host: localhost\r\n",
                               "Host: 127.0.0.1:1\r\n", "Host: 127.0.0.1:" + port + ".evil\r\n",
                               "Host: [::1]:" + port + "\r\n",
                               "Host: 127.0.0.1:" + port + "\r\nHost: evil.example\r\n"}) {
            QTest::newRow(("host refused " + bad.simplified()).constData())
                << withHost(bad) << 403 << forbidden << QByteArrayList{"Content-Length: 13"};
        }
        // OPTIONS from a foreign host is refused too; the empty header list leaves only the fixed
        // checks.
        QTest::newRow("OPTIONS from another host")
            << QByteArray("OPTIONS " + m_secret + "/abc/video.mp4 HTTP/1.1\r\nHost: evil.example:" + port +
                          "\r\n\r\n")
            << 403 << forbidden << QByteArrayList{};
    }

    // Besides each row's values, every reply must name the same server, say Connection: close,
    // carry exactly one Content-Length, send no cross-origin headers, and end with the server
    // closing the connection.
    void answers() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArrayList, headers);

        const Reply r = talk(m_port, request);
        // Checked first so that a reply without a parsable head fails with the first 200 raw bytes
        // in the message.
        QVERIFY2(r.answered(), r.raw.left(200).constData());
        QCOMPARE(r.status, status);
        QCOMPARE(r.body, body);
        QCOMPARE(r.header("Server"), QByteArray("QuorvelLocalServer"));
        QCOMPARE(r.header("Connection"), QByteArray("close"));
        QCOMPARE(r.values("Content-Length").size(), 1);
        if (!request.startsWith("HEAD"))
            QCOMPARE(r.header("Content-Length"), QByteArray::number(body.size()));
        for (const QByteArray& expected : headers) {
            const qsizetype colon = expected.indexOf(": ");
            QCOMPARE(r.header(expected.left(colon)), expected.mid(colon + 2));
        }
        // No page may read the lessons across origins.
        for (const auto& h : r.headers)
            QVERIFY2(!h.first.toLower().startsWith("access-control-"), h.first.constData());
        // Matches the rows whose request names a playlist.
        if (status == 200 && request.contains("m3u8"))
            QVERIFY(r.header("Accept-Ranges").isEmpty());
        QVERIFY(r.closed);
    }

    void unusableBytesCloseWithoutAnswer_data() {
        QTest::addColumn<QByteArray>("bytes");
        // Bytes 0xFF 0xFE in the path are not valid UTF-8.
        QTest::newRow("not UTF-8") << QByteArray("GET /abc/\xff\xfe.mp4 HTTP/1.1\r\n\r\n");
        QTest::newRow("nothing before the end") << QByteArray();
    }

    void unusableBytesCloseWithoutAnswer() {
        QFETCH(QByteArray, bytes);
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, m_port);
        QVERIFY(s.waitForConnected(5000));
        // For the empty row the client closes without sending anything.
        if (bytes.isEmpty())
            s.disconnectFromHost();
        else
            s.write(bytes);
        // The server must close the connection within 10 s without writing any byte.
        QTRY_VERIFY_WITH_TIMEOUT(s.state() == QAbstractSocket::UnconnectedState, 10000);
        QCOMPARE(s.readAll(), QByteArray());
    }

    // The same range request split at different places must be read as one head.
    void splitHead_data() {
        QTest::addColumn<QList<QByteArray>>("pieces");
        const QByteArray request = get("/abc/video.mp4", "Range: bytes=10-19\r\n");
        // Cut after 7 bytes: "GET /" plus the first two characters of the secret.
        QTest::newRow("request line cut") << QList<QByteArray>{request.left(7), request.mid(7)};
        // Cuts just before the final "\r\n", so the blank line arrives split across two writes.
        const qsizetype endAt = request.size() - 2;
        QTest::newRow("empty line cut")
            << QList<QByteArray>{request.left(endAt), request.mid(endAt)};
        QList<QByteArray> bytes;
        for (char c : request)
            bytes << QByteArray(1, c);
        // The first 40 bytes go one by one, then the rest in a single piece.
        QTest::newRow("one byte at a time") << bytes.mid(0, 40)
                                                   + QList<QByteArray>{request.mid(40)};
    }

    void splitHead() {
        QFETCH(QList<QByteArray>, pieces);
        // The 20 ms pause makes each piece arrive on its own.
        const Reply r = talk(m_port, pieces, 20);
        QCOMPARE(r.status, 206);
        // "bytes=10-19" is ten bytes starting at offset 10.
        QCOMPARE(r.body, m_video.mid(10, 10));
    }

    void headLimit_data() {
        QTest::addColumn<int>("headBytes");
        QTest::addColumn<bool>("ended");
        QTest::addColumn<int>("status");
        // A head of exactly 64 KiB, counting the final "\r\n\r\n", is accepted; one byte more
        // gives 431. A 100 KiB head with no end gives 431 without waiting for that end.
        QTest::newRow("exactly 64 KiB") << 64 * 1024 << true << 200;
        QTest::newRow("one byte more") << 64 * 1024 + 1 << true << 431;
        QTest::newRow("long head without its end") << 100 * 1024 << false << 431;
    }

    void headLimit() {
        QFETCH(int, headBytes);
        QFETCH(bool, ended);
        QFETCH(int, status);
        const QByteArray start =
            "GET " + m_secret + "/abc/video.mp4 HTTP/1.1\r\nHost: " + host() + "\r\nX-Pad: ";
        const QByteArray end = ended ? "\r\n\r\n" : "";
        // The padding fills the head to exactly headBytes: for the first row, 65536 minus the
        // prefix length minus the 4 closing bytes.
        const QByteArray request =
            start + QByteArray(headBytes - start.size() - end.size(), 'a') + end;
        QCOMPARE(request.size(), headBytes);
        const Reply r = talk(m_port, request);
        QCOMPARE(r.status, status);
        if (status == 200)
            QCOMPARE(r.body, m_video);
        else
            QCOMPARE(r.statusLine, QByteArray("HTTP/1.1 431 Request Header Fields Too Large"));
        QVERIFY(r.closed);
    }

    void idleConnectionClosed_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("nothing sent") << QByteArray();
        QTest::newRow("head never ended") << QByteArray("GET /abc/video.mp4 HTTP/1.1\r\n");
    }

    // A connection that sends nothing, or never ends its head, must be closed without any answer
    // once headTimeoutMs passes.
    void idleConnectionClosed() {
        QFETCH(QByteArray, sent);
        LocalHTTPServer::Limits limits;
        // 200 ms keeps the test short; the QTRY below allows up to 10 s.
        limits.headTimeoutMs = 200;
        auto server = LocalHTTPServer::create(m_root, 0, limits);
        server->start();
        QVERIFY(server->isRunning());
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, server->port());
        QVERIFY(s.waitForConnected(5000));
        s.write(sent);
        QTRY_VERIFY_WITH_TIMEOUT(s.state() == QAbstractSocket::UnconnectedState, 10000);
        QCOMPARE(s.readAll(), QByteArray());
    }

    void defaultLimits() {
        const LocalHTTPServer::Limits limits;
        QCOMPARE(limits.headTimeoutMs, 10000);
        QCOMPARE(limits.maxHeadBytes, 64 * 1024);
        QCOMPARE(limits.maxConnections, 64);
    }

    // A reader that stops reading in the middle of a large file does not hold up another.
    void stalledReaderDoesNotBlockOthers() {
        // 48 MiB is far more than socket buffers hold, so the answer to the unread socket cannot
        // be written out in full while the other requests are served.
        const int big = 48 * 1024 * 1024;
        const QByteArray bigBytes = pattern(big, 11);
        writeFile(lessonPath("large/video.mp4"), bigBytes);

        // A plain socket with no timeouts that reads nothing until the three other requests have
        // been answered.
        const int raw = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(raw >= 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(m_port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::connect(raw, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        const QByteArray request = get("/large/video.mp4");
        QCOMPARE(::send(raw, request.constData(), size_t(request.size()), 0),
                 ssize_t(request.size()));

        // Several requests in turn while the first reader's answer sits unread.
        for (int i = 0; i < 3; ++i) {
            const Reply r = talk(m_port, get("/abc/video.mp4", "Range: bytes=100-199\r\n"));
            QCOMPARE(r.status, 206);
            QCOMPARE(r.body, m_video.mid(100, 100));
        }

        // The stalled reader still gets its whole answer once it reads.
        QByteArray received;
        char buffer[1 << 16];
        // The 10 s receive timeout ends the read loop if the server stops sending before the end.
        timeval tv{10, 0};
        ::setsockopt(raw, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        for (int guard = 0; guard < 100000; ++guard) {
            const ssize_t n = ::recv(raw, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            received.append(buffer, n);
        }
        ::close(raw);
        // Parsed as closed whatever ended the loop; the length and content checks show whether the
        // whole file arrived.
        const Reply r = parse(received, true);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body.size(), big);
        QVERIFY(r.body == bigBytes);
    }

    // Beyond the cap, a connection waits until one of the open ones closes.
    void connectionCap() {
        LocalHTTPServer::Limits limits;
        limits.maxConnections = 2;
        auto server = LocalHTTPServer::create(m_root, 0, limits);
        server->start();
        const quint16 port = server->port();
        const QByteArray request = "GET " + secretOf(*server) +
                                   "/abc/video.mp4 HTTP/1.1\r\nHost: 127.0.0.1:" +
                                   QByteArray::number(port) + "\r\n\r\n";

        QTcpSocket first, second, third;
        for (QTcpSocket* s : {&first, &second}) {
            s->connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(s->waitForConnected(5000));
        }
        // Gives the server time to take both before the third connects, so the third is the one
        // left waiting.
        QTest::qWait(100); // let the server take both
        third.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(third.waitForConnected(5000)); // queued by the system, not yet taken
        third.write(request);
        // No answer within 500 ms shows the third request is not being served.
        QVERIFY(!third.waitForReadyRead(500));

        first.abort();
        // First waits for any sign of service, then for the close that ends the answer.
        QTRY_VERIFY_WITH_TIMEOUT(third.bytesAvailable() > 0 ||
                                     third.state() == QAbstractSocket::UnconnectedState,
                                 10000);
        QTRY_VERIFY_WITH_TIMEOUT(third.state() == QAbstractSocket::UnconnectedState, 10000);
        const Reply r = parse(third.readAll(), true);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, m_video);

        // The second one was never dropped for the third: it is still served.
        second.write(request);
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QAbstractSocket::UnconnectedState, 10000);
        QCOMPARE(parse(second.readAll(), true).status, 200);
    }

    // Many readers at once, spread over the serving threads, each get exactly their bytes.
    void concurrentReaders() {
        // Blocking POSIX sockets are used, one per std::thread, since the QTcpSocket helpers here
        // run on the calling thread's event loop.
        const int size = 6 * 1024 * 1024;
        const QByteArray bytes = pattern(size, 17);
        writeFile(lessonPath("many/video.mp4"), bytes);

        constexpr int kReaders = 16;
        const int piece = 1024 * 1024;
        // Sized before the threads start, so no reallocation happens while each thread writes its
        // own slot; all are joined before any is read.
        std::vector<QByteArray> answers(kReaders);
        std::vector<bool> closed(kReaders, false);
        std::vector<std::thread> readers;
        for (int i = 0; i < kReaders; ++i) {
            // Odd readers ask for 1 MiB starting at i*300001; for i = 15 that is bytes 4500015 to
            // 5548590, inside the 6 MiB file. Even readers ask for the whole file.
            const QByteArray extra =
                i % 2 ? "Range: bytes=" + QByteArray::number(i * 300001) + '-' +
                            QByteArray::number(i * 300001 + piece - 1) + "\r\n"
                      : QByteArray();
            const QByteArray request = get("/many/video.mp4", extra);
            const quint16 port = m_port;
            // request and port are captured by value, so each thread has its own copy.
            readers.emplace_back([&answers, &closed, i, port, request] {
                bool c = false;
                answers[i] = fetchBlocking(port, request, &c);
                closed[i] = c;
            });
        }
        for (std::thread& t : readers)
            t.join();

        for (int i = 0; i < kReaders; ++i) {
            const Reply r = parse(answers[i], closed[i]);
            QVERIFY2(r.closed, qPrintable(QString::number(i)));
            if (i % 2) {
                QCOMPARE(r.status, 206);
                QVERIFY2(r.body == bytes.mid(i * 300001, piece), qPrintable(QString::number(i)));
            } else {
                QCOMPARE(r.status, 200);
                QCOMPARE(r.body.size(), size);
                QVERIFY2(r.body == bytes, qPrintable(QString::number(i)));
            }
        }
    }

    // The cap counts the connections of all serving threads together, not of each one.
    void connectionCapAcrossThreads() {
        LocalHTTPServer::Limits limits;
        // Six idle connections fill the cap; a seventh then waits even if serving threads are
        // free.
        limits.maxConnections = 6; // more than there are serving threads
        auto server = LocalHTTPServer::create(m_root, 0, limits);
        server->start();
        QVERIFY(server->isRunning());
        const quint16 port = server->port();
        const QByteArray request = "GET " + secretOf(*server) +
                                   "/abc/video.mp4 HTTP/1.1\r\nHost: 127.0.0.1:" +
                                   QByteArray::number(port) + "\r\n\r\n";

        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int i = 0; i < limits.maxConnections; ++i) {
            idle.push_back(std::make_unique<QTcpSocket>());
            idle.back()->connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(idle.back()->waitForConnected(5000));
        }
        // Lets the server take all six before the seventh connects.
        QTest::qWait(100); // let the server take them all
        QTcpSocket waiting;
        waiting.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(waiting.waitForConnected(5000)); // queued by the system
        waiting.write(request);
        QVERIFY(!waiting.waitForReadyRead(500));

        // Freeing one slot must let the queued connection be served.
        idle.front()->abort();
        QTRY_VERIFY_WITH_TIMEOUT(waiting.state() == QAbstractSocket::UnconnectedState, 10000);
        const Reply r = parse(waiting.readAll(), true);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, m_video);

        // The others were kept open all along and are served too.
        for (size_t i = 1; i < idle.size(); ++i) {
            idle[i]->write(request);
            QTRY_VERIFY_WITH_TIMEOUT(idle[i]->state() == QAbstractSocket::UnconnectedState,
                                     10000);
            const Reply answer = parse(idle[i]->readAll(), true);
            QCOMPARE(answer.status, 200);
            QCOMPARE(answer.body, m_video);
        }
    }

    // Destroying a server closes its connections on every serving thread and frees its port.
    void destroyingServerClosesConnections() {
        // 32 MiB cannot fit in the socket buffers, so each of the eight answers stays unfinished
        // while its reader does not read on.
        const int big = 32 * 1024 * 1024;
        writeFile(lessonPath("big/video.mp4"), pattern(big, 23));
        auto server = LocalHTTPServer::create(m_root, 0);
        server->start();
        QVERIFY(server->isRunning());
        const quint16 port = server->port();
        const QByteArray request = "GET " + secretOf(*server) +
                                   "/big/video.mp4 HTTP/1.1\r\nHost: 127.0.0.1:" +
                                   QByteArray::number(port) + "\r\n\r\n";

        // Readers that have asked and got the start of their answers, which stay unfinished
        // while they do not read on.
        constexpr int kReaders = 8;
        std::vector<int> readers;
        for (int i = 0; i < kReaders; ++i) {
            const int fd = connectBlocking(port);
            QVERIFY(fd >= 0);
            readers.push_back(fd);
            QCOMPARE(::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL),
                     ssize_t(request.size()));
        }
        // Reading one byte from each proves every request was taken and its answer has begun.
        for (int fd : readers) {
            char first = 0;
            QCOMPARE(::recv(fd, &first, 1, 0), ssize_t(1));
        }

        // Destroying the server must end all eight connections.
        server.reset();

        for (int fd : readers) {
            bool closed = false;
            const qsizetype received = readToEnd(fd, &closed).size();
            ::close(fd);
            QVERIFY(closed);
            // Fewer bytes than the file shows the connection was ended, not completed.
            QVERIFY(received < big);
        }
        QTcpServer again;
        // Listening on the same port again succeeds only if the server released it.
        QVERIFY(again.listen(QHostAddress::LocalHost, port));
    }

    // The server alone in a process of its own, SIGPIPE at its default action: readers that
    // hang up in the middle of a large file, of a range or of their request head leave it
    // running and answering.
    void survivesReadersThatHangUp_data() {
        // "%1" stands for the Host value, "%2" for the server's secret path part.
        QTest::addColumn<QByteArray>("request");
        // How many answer bytes the reader takes before hanging up; 0 means it hangs up at once.
        QTest::addColumn<int>("readFirst");      // bytes read before hanging up
        const QByteArray whole = "GET %2/big/video.mp4 HTTP/1.1\r\nHost: %1\r\n\r\n";
        QTest::newRow("before the answer") << whole << 0;
        QTest::newRow("in the middle of the answer head") << whole << 20;
        QTest::newRow("in the middle of a large file") << whole << 256 * 1024;
        QTest::newRow("in the middle of a range")
            << QByteArray("GET %2/big/video.mp4 HTTP/1.1\r\nHost: %1\r\n"
                          "Range: bytes=1000000-200000000\r\n\r\n")
            << 64 * 1024;
        // The head is never ended, so the reader hangs up before the server has a request.
        QTest::newRow("in the middle of the request head")
            << QByteArray("GET %2/big/video.mp4 HTTP/1.1\r\nHost: %1\r\nRange: by") << 0;
    }
    void survivesReadersThatHangUp() {
        QFETCH(QByteArray, request);
        QFETCH(int, readFirst);
        // A root of its own holding one sparse file; resize fills it with zero bytes.
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QVERIFY(QDir().mkpath(root.path() + QStringLiteral("/big")));
        {
            // 256 MiB, sparse: far more than the sockets hold.
            QFile big(root.path() + QStringLiteral("/big/video.mp4"));
            QVERIFY(big.open(QIODevice::WriteOnly));
            QVERIFY(big.resize(qint64(256) * 1024 * 1024));
        }
        QProcess server;
        // The child's error output goes to the test's own; its standard output is read for the
        // "listening" line.
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the child run without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        server.setProcessEnvironment(env);
        server.start(QStringLiteral(QUORVEL_LOOPBACK_SERVE_EXE), {root.path()});
        QVERIFY(server.waitForStarted(10000));
        QByteArray line; // after the server's own log lines
        // Skips the child's earlier log lines, waiting up to 30 s for one starting "listening " or
        // for the child to end.
        QVERIFY(QTest::qWaitFor(
            [&] {
                while (server.canReadLine() && !line.startsWith("listening "))
                    line = server.readLine().trimmed();
                return line.startsWith("listening ") || server.state() != QProcess::Running;
            },
            30000));
        QVERIFY2(line.startsWith("listening "), line.constData());
        // The line must be exactly "listening <port> <secret>".
        const QList<QByteArray> listening = line.split(' ');
        QCOMPARE(listening.size(), 3);
        const quint16 port = quint16(listening.at(1).toUInt());
        QVERIFY(port != 0);
        const QByteArray secret = listening.at(2);
        const QByteArray hostValue = "127.0.0.1:" + QByteArray::number(port);
        // Copies the row text before filling in the placeholders, so the fetched row value stays
        // unchanged.
        const QByteArray wire =
            QByteArray(request).replace("%1", hostValue).replace("%2", secret);

        // Eight hang-ups in turn, stopping early if the child has ended.
        for (int round = 0; round < 8 && server.state() == QProcess::Running; ++round) {
            const int fd = connectBlocking(port);
            QVERIFY(fd >= 0);
            QCOMPARE(::send(fd, wire.constData(), size_t(wire.size()), MSG_NOSIGNAL),
                     ssize_t(wire.size()));
            QByteArray got;
            char buffer[64 * 1024];
            // Reads exactly readFirst bytes, never more in one call, so the hang-up happens at the
            // chosen point.
            while (got.size() < readFirst) {
                const ssize_t n = ::recv(
                    fd, buffer, size_t(qMin<qsizetype>(sizeof buffer, readFirst - got.size())), 0);
                if (n <= 0)
                    break;
                got.append(buffer, n);
            }
            // Fewer bytes than asked means the server closed; the state check below reports it.
            if (got.size() < readFirst) {
                ::close(fd); // the server is gone: said below
                break;
            }
            // What has arrived is read, so that the close is an orderly one while the server
            // is still sending: its next write then meets a connection closed for writing.
            if (readFirst > 0)
                while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
                }
            ::close(fd);
            // A short pause between rounds lets the server meet the closed connection before the
            // next one arrives.
            QTest::qWait(50);
        }
        // Gives a death caused by the last hang-up time to show in the process state.
        QTest::qWait(500);
        QVERIFY2(server.state() == QProcess::Running,
                 qPrintable(QStringLiteral("the server ended: %1 %2")
                                .arg(server.exitStatus() == QProcess::CrashExit
                                         ? QStringLiteral("by signal")
                                         : QStringLiteral("with code"))
                                .arg(server.exitCode())));

        // And it still answers.
        bool closed = false;
        // The sparse file reads as zeros, so bytes 10 to 19 are ten zero bytes.
        const Reply reply = parse(
            fetchBlocking(port,
                          "GET " + secret + "/big/video.mp4 HTTP/1.1\r\nHost: " + hostValue +
                              "\r\nRange: bytes=10-19\r\n\r\n",
                          &closed),
            closed);
        QCOMPARE(reply.status, 206);
        QCOMPARE(reply.body, QByteArray(10, '\0'));

        // Closing the child's standard input is expected to make it exit normally with code 0.
        server.closeWriteChannel();
        QVERIFY(server.waitForFinished(20000));
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.exitCode(), 0);
    }

    // Another server holds the port asked for (another user's copy of the program, say): the
    // server listens on a free port instead, its URLs name that one, and the other server is
    // never asked anything.
    void portTakenByAnotherServer() {
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::LocalHost, 0));
        int asked = 0;
        connect(&other, &QTcpServer::newConnection, &other, [&] {
            while (QTcpSocket* s = other.nextPendingConnection()) {
                ++asked;
                s->write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nother");
                s->disconnectFromHost();
            }
        });
        const quint16 taken = other.serverPort();
        auto server = LocalHTTPServer::create(m_root, taken);
        // Counts isRunningChanged emissions; one start must emit exactly once.
        QSignalSpy changed(server.get(), &LocalHTTPServer::isRunningChanged);

        LogCapture log;
        server->start();
        QVERIFY(server->isRunning());
        QCOMPARE(changed.count(), 1);
        const quint16 port = server->port();
        QVERIFY(port != 0);
        QVERIFY(port != taken);
        // Exactly two lines: a warning naming the taken port and the port used instead, then the
        // running line naming only the origin.
        QCOMPARE(log.lines().size(), 2);
        QVERIFY2(log.lines().at(0).startsWith(
                     QStringLiteral("⚠️ [LocalHTTPServer] Port %1 not available (").arg(taken)),
                 qPrintable(log.lines().at(0)));
        QVERIFY(log.lines().at(0).endsWith(QStringLiteral("); listening on port %1 instead").arg(port)));
        QCOMPARE(log.lines().at(1),
                 QStringLiteral("🟢 [LocalHTTPServer] Running on http://127.0.0.1:") +
                     QString::number(port));
        // The secret never reaches the log.
        QVERIFY(!log.lines().join(QLatin1Char('\n')).contains(QString::fromUtf8(secretOf(*server).mid(1))));

        const QUrl url = server->fileUrl(QStringLiteral("abc"), QStringLiteral("video.mp4"));
        QCOMPARE(url.port(), int(port));
        QCOMPARE(server->baseUrl().port(), int(port));
        const Reply r = talk(port, "GET " + url.path(QUrl::FullyEncoded).toUtf8() +
                                       " HTTP/1.1\r\nHost: localhost:" + QByteArray::number(port) +
                                       "\r\n\r\n");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, m_video);
        // Lets the other server's newConnection slot run if any connection did reach it, so asked
        // reflects it.
        QCoreApplication::processEvents();
        QCOMPARE(asked, 0);

        // Starting a running server does nothing.
        log.clear();
        // A second start on a running server must keep its port, emit nothing and log nothing.
        server->start();
        QVERIFY(server->isRunning());
        QCOMPARE(server->port(), port);
        QCOMPARE(changed.count(), 1);
        QVERIFY(log.lines().isEmpty());
    }

    // The port asked for is taken when it is free, and each start makes a secret of its own.
    void freePortAndFreshSecret() {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        // A port found free by listening briefly, then closed so the server can take it.
        const quint16 wanted = probe.serverPort();
        probe.close();
        auto first = LocalHTTPServer::create(m_root, wanted);
        LogCapture log;
        first->start();
        QVERIFY(first->isRunning());
        QCOMPARE(first->port(), wanted);
        // When the wanted port is free, only the running line is logged, with no warning.
        QCOMPARE(log.lines(),
                 QStringList{QStringLiteral("🟢 [LocalHTTPServer] Running on http://127.0.0.1:") +
                             QString::number(wanted)});
        auto second = LocalHTTPServer::create(m_root, 0);
        second->start();
        // Each start draws its own secret: the two new servers and the shared one all differ.
        QVERIFY(!secretOf(*first).isEmpty());
        QVERIFY(secretOf(*first) != secretOf(*second));
        QVERIFY(secretOf(*first) != m_secret);
    }

    void listensOnLoopbackOnly() {
        QHostAddress other;
        // Takes the first IPv4 address of this computer that is not loopback.
        for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) {
                other = a;
                break;
            }
        }
        if (other.isNull())
            QSKIP("this computer has no address besides the loopback one");
        QTcpSocket s;
        s.connectToHost(other, m_port);
        // A refusal on that address shows the server is bound to loopback only.
        QVERIFY(!s.waitForConnected(3000));
        QCOMPARE(s.error(), QAbstractSocket::ConnectionRefusedError);
    }

    void curlReadsRanges() {
        // A missing curl fails the test rather than skipping it.
        QVERIFY2(haveTool("curl"), "curl is missing (scripts/bootstrap installs it)");
        const QString mp4 = makeMp4(QStringLiteral("curl-lesson"));
        QVERIFY(!mp4.isEmpty());
        const QByteArray file = readFile(mp4);
        const QString url =
            m_server->fileUrl(QStringLiteral("curl-lesson"), QStringLiteral("video.mp4"))
                .toString();

        // -f makes curl exit non-zero on an HTTP error status, so exit code 0 also confirms a
        // success status.
        Run r = run("curl", {"-sf", url});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out == file);

        r = run("curl", {"-sf", "-r", "100-1099", url});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out == file.mid(100, 1000));

        // "-500" asks for the last 500 bytes.
        r = run("curl", {"-sf", "-r", "-500", url});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out == file.right(500));

        // A range starting at the file size must give 416 with nothing downloaded.
        r = run("curl", {"-s", "-o", "/dev/null", "-w", "%{http_code} %{size_download}", "-r",
                         QString::number(file.size()) + "-", url});
        QCOMPARE(r.out, QByteArray("416 0"));

        // -I sends HEAD; the head must carry the file size and range support.
        r = run("curl", {"-sI", url});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.startsWith("HTTP/1.1 200 OK\r\n"));
        QVERIFY(r.out.contains("Content-Length: " + QByteArray::number(file.size()) + "\r\n"));
        QVERIFY(r.out.contains("Accept-Ranges: bytes\r\n"));

        // A Host naming another domain with the right port is still refused with 403.
        r = run("curl", {"-s", "-o", "/dev/null", "-w", "%{http_code}", "-H",
                         "Host: rebound.example:" + QString::number(m_port), url});
        QCOMPARE(r.out, QByteArray("403"));
    }

    void ffprobeReadsMp4() {
        QVERIFY2(haveTool("ffprobe"), "ffprobe is missing (scripts/bootstrap installs ffmpeg)");
        QVERIFY(!makeMp4(QStringLiteral("probe-lesson")).isEmpty());
        const QString url =
            m_server->fileUrl(QStringLiteral("probe-lesson"), QStringLiteral("video.mp4"))
                .toString();
        // ffprobe reports the duration and each stream's codec as JSON.
        const Run r = run("ffprobe", {"-v", "error", "-show_entries",
                                      "format=duration:stream=codec_name", "-of", "json", url});
        QCOMPARE(r.exitCode, 0);
        const QJsonObject probe = QJsonDocument::fromJson(r.out).object();
        // The four-second source must probe within 0.2 s of 4.
        QVERIFY(qAbs(probe["format"]["duration"].toString().toDouble() - 4.0) < 0.2);
        QStringList codecs;
        for (const QJsonValue& s : probe["streams"].toArray())
            codecs << s["codec_name"].toString();
        codecs.sort();
        // Sorted, so the order in which the streams are listed does not matter.
        QCOMPARE(codecs, (QStringList{"aac", "h264"}));

        // Decoding from a point in the middle seeks through byte ranges.
        const Run seek = run("ffmpeg", {"-v", "error", "-ss", "2.5", "-i", url, "-f", "null", "-"});
        QVERIFY2(seek.exitCode == 0, seek.err.constData());
    }

    void gstreamerPlaysHlsDownload() {
        QVERIFY2(haveTool("gst-launch-1.0"),
                 "gst-launch-1.0 is missing (scripts/bootstrap installs gstreamer1.0-tools)");
        QVERIFY(makeHls(QStringLiteral("hls-lesson")));
        const QString url =
            m_server->fileUrl(QStringLiteral("hls-lesson"), QStringLiteral("local.m3u8"))
                .toString();
        // playbin plays the whole stream into fake sinks without syncing to the clock; 120 s
        // bounds the run.
        const Run r = run("gst-launch-1.0", {"-q", "playbin", "uri=" + url,
                                             "video-sink=fakesink sync=false",
                                             "audio-sink=fakesink sync=false"},
                          120000);
        QVERIFY2(r.exitCode == 0, (r.out + r.err).constData());

        // A second pipeline demuxes HLS and then MPEG-TS explicitly, which matches the segment
        // type makeHls writes.
        const Run demux = run("gst-launch-1.0", {"-q", "souphttpsrc", "location=" + url, "!",
                                                 "hlsdemux", "!", "tsdemux", "!", "fakesink",
                                                 "sync=false"},
                              120000);
        QVERIFY2(demux.exitCode == 0, (demux.out + demux.err).constData());
    }

    // The program's own media pipeline plays both kinds of download through the server and
    // seeks in them.
    void mediaPlayerPlaysAndSeeks_data() {
        QTest::addColumn<QString>("lesson");
        QTest::addColumn<QString>("file");
        QTest::newRow("mp4") << QStringLiteral("player-mp4") << QStringLiteral("video.mp4");
        // The HLS row plays the entry playlist, which leads the player to video.m3u8 and its
        // segments.
        QTest::newRow("hls") << QStringLiteral("player-hls") << QStringLiteral("local.m3u8");
    }

    void mediaPlayerPlaysAndSeeks() {
        QFETCH(QString, lesson);
        QFETCH(QString, file);
        if (file == QLatin1String("video.mp4"))
            QVERIFY(!makeMp4(lesson).isEmpty());
        else
            QVERIFY(makeHls(lesson));

        // Frames delivered to the sink are counted to show that decoding really produced video.
        QMediaPlayer player;
        QVideoSink sink;
        player.setVideoSink(&sink);
        int frames = 0;
        connect(&sink, &QVideoSink::videoFrameChanged, this, [&frames] { ++frames; });
        player.setSource(m_server->fileUrl(lesson, file));
        player.play();
        // Waits until playback passes 500 ms or an error is reported, whichever comes first.
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 500 || player.error() != QMediaPlayer::NoError,
                                 30000);
        QCOMPARE(player.error(), QMediaPlayer::NoError);
        QVERIFY(frames > 0);
        QVERIFY(player.isSeekable());

        // Seeking to 3000 ms must lead to playback reaching 3200 ms with no error.
        player.setPosition(3000);
        QTRY_VERIFY_WITH_TIMEOUT(player.position() >= 3200 ||
                                     player.error() != QMediaPlayer::NoError,
                                 30000);
        QCOMPARE(player.error(), QMediaPlayer::NoError);
        player.stop();
    }
};

// Creates the application object the media and network classes need, then runs every test slot in
// turn.
QTEST_MAIN(TestLocalHTTPServer)
#include "tst_localhttpserver.moc"
