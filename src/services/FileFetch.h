#pragma once

#include "services/HlsPlaylist.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// One GET whose body streams into a file (or, for playlists, into memory up to a limit), so a
// large body is never held whole. It can continue a partial file with Range and If-Range, or
// fetch one slice of a resource, and fails when no byte arrives for the stall time.
// A continuation is appended only when the answer proves to be the same file: a 206 from the
// kept size on, with the kept validator and the recorded size. A whole answer never truncates
// kept bytes: it goes to a file of its own, which takes the partial file's place once it holds
// more than was kept (or is complete), and, where only media is wanted, once its first bytes
// are those of a media file. Lives on the thread of its network manager.
class FileFetch : public QObject {
    Q_OBJECT
public:
    struct Options {
        QUrl url;
        QString filePath;                  // empty: the body is kept in memory
        qint64 memoryLimit = 16 * 1024 * 1024;
        qint64 resumeFrom = 0;             // bytes already in filePath to continue after
        QByteArray ifRange;                // validator sent with the continuation (a strong ETag)
        qint64 expectedTotal = -1;         // the size of the file whose bytes are kept
        // Where a whole answer is written while filePath holds bytes it must not lose; empty:
        // filePath itself.
        QString freshPath;
        bool mediaOnly = false;            // an answer that does not begin as media fails
        std::optional<HlsPlaylist::ByteRange> range; // only these bytes of the resource
        int stallMs = 30000;
    };
    enum class Outcome {
        ok,
        networkError,
        httpStatus,
        writeError,
        stalled,
        aborted,
        tooLarge,
        notSameFile, // a continuation whose answer is not proven to be the kept file's
        notMedia,    // the answer does not begin as media (mediaOnly)
    };
    struct Result {
        Outcome outcome = Outcome::aborted;
        int httpStatus = 0;  // 0 for an answer that is not HTTP
        QString errorText;   // the error's description
        qint64 fileBytes = 0;
        QByteArray body;     // memory mode
        QByteArray etag, lastModified;
        bool continued = false; // the body was appended to the partial file
        qint64 total = -1;      // the whole resource's size, when the answer gave it
    };

    FileFetch(QNetworkAccessManager* network, Options options, QObject* parent = nullptr);
    ~FileFetch() override;

    void start();
    // Ends the fetch as aborted (finished is emitted, once).
    void abort();
    bool isFinished() const { return m_done; }
    const Result& result() const { return m_result; }
    // The validator to continue this resource with: its strong ETag; empty when it has none
    // (a weak ETag or a date cannot prove that two answers are one file).
    static QByteArray validatorOf(const Result& result);

signals:
    // Bytes in the file (or memory) so far and the expected end size (-1 when unknown).
    void progress(qint64 have, qint64 total);
    // The answer's bytes are in filePath from now on (validators are in result()).
    void responseStarted();
    void finished();

private:
    void onMetaData();
    void onReadyRead();
    void onFinished();
    bool decide();
    // Once a whole answer written to freshPath may replace the kept bytes, it takes
    // filePath's place; false when it failed.
    bool adoptFresh(bool complete);
    // Once enough of a whole answer is there (or all of it), whether it begins as media where
    // only media is wanted; false when it failed.
    bool checkHead(bool complete);
    void fail(Outcome outcome, const QString& text);
    void finish();

    QNetworkAccessManager* m_network;
    Options m_options;
    QPointer<QNetworkReply> m_reply;
    QFile m_file;
    QTimer m_stall;
    Result m_result;
    bool m_decided = false;
    bool m_failed = false;
    bool m_done = false;
    qint64 m_skip = 0;   // bytes of the answer to drop before the wanted slice
    qint64 m_limit = -1; // bytes to keep; -1: all
    qint64 m_have = 0;   // bytes in the file or memory
    qint64 m_total = -1;
    QByteArray m_head;       // the first bytes of the answer, while they are looked at
    bool m_headChecked = false;
    bool m_writingFresh = false; // the answer goes to freshPath, not yet adopted
    qint64 m_kept = 0;       // bytes in filePath at the start, which a fresh answer must pass
};
