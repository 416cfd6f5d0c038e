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
// Lives on the thread of its network manager.
class FileFetch : public QObject {
    Q_OBJECT
public:
    struct Options {
        QUrl url;
        QString filePath;                  // empty: the body is kept in memory
        qint64 memoryLimit = 16 * 1024 * 1024;
        qint64 resumeFrom = 0;             // bytes already in filePath to continue after
        QByteArray ifRange;                // validator sent with the continuation
        std::optional<HlsPlaylist::ByteRange> range; // only these bytes of the resource
        int stallMs = 30000;
    };
    enum class Outcome { ok, networkError, httpStatus, writeError, stalled, aborted, tooLarge };
    struct Result {
        Outcome outcome = Outcome::aborted;
        int httpStatus = 0;  // 0 for an answer that is not HTTP
        QString errorText;   // the error's description
        qint64 fileBytes = 0;
        QByteArray body;     // memory mode
        QByteArray etag, lastModified;
        bool continued = false; // the body was appended to the partial file
    };

    FileFetch(QNetworkAccessManager* network, Options options, QObject* parent = nullptr);
    ~FileFetch() override;

    void start();
    // Ends the fetch as aborted (finished is emitted, once).
    void abort();
    bool isFinished() const { return m_done; }
    const Result& result() const { return m_result; }
    // The validator to continue this resource with: the strong ETag, else Last-Modified.
    static QByteArray validatorOf(const Result& result);

signals:
    // Bytes in the file (or memory) so far and the expected end size (-1 when unknown).
    void progress(qint64 have, qint64 total);
    // The answer's head was accepted (validators are in result()).
    void responseStarted();
    void finished();

private:
    void onMetaData();
    void onReadyRead();
    void onFinished();
    bool decide();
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
};
