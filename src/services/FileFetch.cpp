/*
 * Streams one HTTP GET into a file or into memory, deciding once, from the reply's head, how its
 * body is used. start() sends the request and wires the reply's three signals; metaDataChanged,
 * readyRead and finished each run decide() first, which records status and validators, opens the
 * target file and sets m_skip, m_limit and m_total. onReadyRead() then copies chunks through the
 * slice limits, the media-head check and the adoption of a fresh file, and onFinished() checks
 * that the answer is complete. fail() and finish() are both guarded by flags, so the outcome is
 * set by the first failure and finished is emitted once.
 */
#include "services/FileFetch.h"

#include "services/DownloadFolder.h"

#include <QFileInfo>
#include <cstdio>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

namespace {

// The size of each read, taken into a stack buffer in onReadyRead().
constexpr qint64 kChunk = 256 * 1024;

// "bytes a-b/size" or "bytes */size".
bool parseContentRange(const QByteArray& header, qint64* first, qint64* size) {
    static const QRegularExpression re(
        QStringLiteral("^\\s*bytes\\s+(?:(\\d+)-(\\d+)|\\*)/(\\d+|\\*)\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(QString::fromLatin1(header));
    if (!m.hasMatch())
        return false;
    *first = m.captured(1).isEmpty() ? -1 : m.captured(1).toLongLong();
    *size = m.captured(3) == QLatin1String("*") ? -1 : m.captured(3).toLongLong();
    return true;
}

} // namespace

FileFetch::FileFetch(QNetworkAccessManager* network, Options options, QObject* parent)
    : QObject(parent)
    , m_network(network)
    , m_options(std::move(options)) {
    // The timer is restarted at send, on each head and on each batch of data, so it fires only
    // after stallMs with nothing new; 30000 ms reads "no data received for 30 s".
    m_stall.setSingleShot(true);
    m_stall.setInterval(m_options.stallMs);
    connect(&m_stall, &QTimer::timeout, this, [this] {
        fail(Outcome::stalled,
             QStringLiteral("no data received for %1 s").arg(m_options.stallMs / 1000.0));
    });
}

// Disconnecting before abort() keeps the reply's closing signals from reaching a FileFetch that is
// being destroyed, so finished is not emitted from here.
FileFetch::~FileFetch() {
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

QByteArray FileFetch::validatorOf(const Result& result) {
    // Only a strong ETag names one version of the bytes: a weak one names a meaning, and a date
    // stays the same for two files written within its second.
    if (!result.etag.isEmpty() && !result.etag.startsWith("W/"))
        return result.etag;
    return {};
}

void FileFetch::start() {
    QNetworkRequest request(m_options.url);
    // Every answer comes from the server and none is stored in the manager's cache.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Asking for no content encoding makes Range offsets and Content-Length count the file's own
    // bytes.
    request.setRawHeader("Accept-Encoding", "identity");
    if (m_options.range) {
        const auto& r = *m_options.range;
        // The end of an HTTP range is inclusive: offset 100 and length 50 send "bytes=100-149".
        request.setRawHeader("Range", "bytes=" + QByteArray::number(r.offset) + '-' +
                                          QByteArray::number(r.offset + r.length - 1));
    } else if (m_options.resumeFrom > 0) {
        // An open-ended range from the kept size; with If-Range the server is asked for the whole
        // file instead when its validator no longer matches.
        request.setRawHeader("Range", "bytes=" + QByteArray::number(m_options.resumeFrom) + '-');
        if (!m_options.ifRange.isEmpty())
            request.setRawHeader("If-Range", m_options.ifRange);
    }
    m_reply = m_network->get(request);
    // Caps what the reply buffers ahead of onReadyRead draining it.
    m_reply->setReadBufferSize(4 * 1024 * 1024);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &FileFetch::onMetaData);
    connect(m_reply, &QNetworkReply::readyRead, this, &FileFetch::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &FileFetch::onFinished);
    m_stall.start();
}

void FileFetch::abort() {
    fail(Outcome::aborted, QStringLiteral("cancelled"));
}

void FileFetch::fail(Outcome outcome, const QString& text) {
    // Only the first failure records its outcome and text; after finish() nothing changes.
    if (m_done || m_failed)
        return;
    m_failed = true;
    m_result.outcome = outcome;
    m_result.errorText = text;
    if (m_reply) {
        // Deleting a reply ends its transfer; abort() here could run inside the reply's own
        // error report.
        m_reply->disconnect(this);
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    finish();
}

void FileFetch::finish() {
    // finish() runs once; fail(), a complete slice and onFinished() all end here.
    if (m_done)
        return;
    m_done = true;
    m_stall.stop();
    if (m_file.isOpen()) {
        m_file.flush();
        m_file.close();
    }
    if (m_writingFresh) {
        // Never adopted: the kept bytes stay as they were.
        QFile::remove(m_options.freshPath);
        m_writingFresh = false;
        // fileBytes then reports what filePath still holds, not what the discarded fresh file had
        // reached.
        m_have = m_kept;
    }
    m_result.fileBytes = m_have;
    m_result.total = m_total;
    emit finished();
}

bool FileFetch::adoptFresh(bool complete) {
    // True means that nothing needs doing yet. A media-only answer waits until its head is
    // checked, and a partial answer waits until it holds more than was kept: with 1000 kept bytes,
    // it is adopted at 1001 and not at 1000.
    if (!m_writingFresh || m_failed)
        return !m_failed;
    if (m_options.mediaOnly && !m_headChecked)
        return true;
    if (!complete && m_have <= m_kept)
        return true;
    // The rename puts the fresh file in filePath's place; responseStarted is emitted only after
    // it, because filePath holds the answer's bytes only from then on.
    if (std::rename(QFile::encodeName(m_options.freshPath).constData(),
                    QFile::encodeName(m_options.filePath).constData()) != 0) {
        fail(Outcome::writeError, QStringLiteral("the partial file could not be replaced"));
        return false;
    }
    m_writingFresh = false;
    emit responseStarted();
    return !m_failed;
}

void FileFetch::onMetaData() {
    // Deciding on the head lets responseStarted and a failed status arrive before any body byte.
    m_stall.start();
    decide();
}

// Chooses what to do with the answer once its head is known; false when it failed.
bool FileFetch::decide() {
    // The decision is made once; later calls only report whether it failed.
    if (m_decided)
        return !m_failed;
    m_decided = true;
    const QVariant statusValue = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A non-HTTP answer has no status attribute and is treated like a 200.
    const bool http = statusValue.isValid();
    const int status = statusValue.toInt();
    m_result.httpStatus = http ? status : 0;
    if (!http && m_reply->error() != QNetworkReply::NoError) {
        // No answer at all (refused, unknown host): a network failure, whatever was asked.
        fail(Outcome::networkError, m_reply->errorString());
        return false;
    }
    m_result.etag = m_reply->rawHeader("ETag");
    m_result.lastModified = m_reply->rawHeader("Last-Modified");
    const QByteArray contentRange = m_reply->rawHeader("Content-Range");
    // -1 when the answer gives no Content-Length.
    const qint64 length = m_reply->header(QNetworkRequest::ContentLengthHeader).isValid()
                              ? m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong()
                              : -1;
    bool append = false;
    if (m_options.range) {
        const auto& r = *m_options.range;
        qint64 first = -1, size = -1;
        if (http && status == 206) {
            // A 206 must begin at the asked offset. A 200 carries the whole resource: with offset
            // 100 and length 50, the first 100 bytes are skipped and 50 are kept.
            if (!parseContentRange(contentRange, &first, &size) || first != r.offset) {
                fail(Outcome::httpStatus, QStringLiteral("unexpected Content-Range"));
                return false;
            }
        } else if (!http || status == 200) {
            m_skip = r.offset; // the whole resource came: keep only the slice
        } else {
            fail(Outcome::httpStatus, QStringLiteral("HTTP %1").arg(status));
            return false;
        }
        m_limit = r.length;
        // A slice's total is its own length, not the resource's size.
        m_total = r.length;
    } else if (m_options.resumeFrom > 0) {
        qint64 first = -1, size = -1;
        const bool ranged = parseContentRange(contentRange, &first, &size);
        // The kept bytes are this answer's only when it names the same version of the same
        // size: a server that ignores If-Range, or one whose file changed, must not have
        // another file's bytes spliced onto them.
        const bool sameVersion =
            !m_options.ifRange.isEmpty() && m_result.etag == m_options.ifRange;
        // Example: resumeFrom 400 and expectedTotal 1000 need a 206 with "bytes 400-999/1000" and
        // the same ETag as ifRange.
        const bool sameSize = size >= 0 && size == m_options.expectedTotal;
        if (http && status == 206) {
            if (!ranged || first != m_options.resumeFrom || !sameSize || !sameVersion) {
                fail(Outcome::notSameFile,
                     QStringLiteral("the continuation is not proven to be the kept file's"));
                return false;
            }
            append = true;
            m_total = size;
        } else if (http && status == 416 && ranged && size == m_options.resumeFrom && sameSize &&
                   (m_result.etag.isEmpty() || sameVersion)) {
            // Everything had arrived already.
            append = true;
            m_total = size;
        } else if (!http || status == 200) {
            // append stays false, so the whole answer goes to freshPath when one is given, and the
            // kept bytes survive until adoption.
            m_total = length; // the whole resource: the partial file starts over
        } else {
            fail(Outcome::httpStatus, QStringLiteral("HTTP %1").arg(status));
            return false;
        }
    } else if (!http || status == 200) {
        m_total = length;
    } else {
        fail(Outcome::httpStatus, QStringLiteral("HTTP %1").arg(status));
        return false;
    }
    m_result.continued = append;
    if (append)
        m_have = m_options.resumeFrom;
    if (!m_options.filePath.isEmpty()) {
        // A whole answer is written beside bytes kept from before, which it replaces only
        // once it is worth more than they are.
        m_writingFresh = !append && !m_options.freshPath.isEmpty() && !m_options.range;
        if (m_writingFresh)
            m_kept = QFileInfo(m_options.filePath).size();
        m_file.setFileName(m_writingFresh ? m_options.freshPath : m_options.filePath);
        const QIODevice::OpenMode mode =
            QIODevice::WriteOnly | QIODevice::Unbuffered |
            (append ? QIODevice::Append : QIODevice::Truncate);
        if (!m_file.open(mode)) {
            fail(Outcome::writeError, m_file.errorString());
            return false;
        }
        // The file on disk must still hold exactly the bytes the continuation follows.
        if (append && m_file.size() != m_options.resumeFrom) {
            // The partial file changed under us: start it over.
            fail(Outcome::writeError, QStringLiteral("the partial file changed"));
            return false;
        }
    }
    // A 416 body is never file data: a limit of 0 makes onReadyRead drop it and finish as soon as
    // it is read.
    if (m_result.httpStatus == 416)
        m_limit = 0;
    m_result.total = m_total;
    // The head of a continuation is the kept file's own.
    m_headChecked = append || !m_options.mediaOnly;
    // A fresh answer emits responseStarted from adoptFresh(), once it takes filePath's place.
    if (!m_writingFresh)
        emit responseStarted();
    return !m_failed;
}

bool FileFetch::checkHead(bool complete) {
    if (m_headChecked || m_failed)
        return !m_failed;
    // Waits for kMediaHeadBytes unless the answer is complete, so a short answer is judged on all
    // of its bytes.
    if (!complete && m_head.size() < DownloadFolder::kMediaHeadBytes)
        return true;
    m_headChecked = true;
    // An empty answer is the caller's to judge.
    if (!m_head.isEmpty() && !DownloadFolder::startsLikeMedia(m_head)) {
        fail(Outcome::notMedia, QStringLiteral("the answer is not a media file"));
        return false;
    }
    m_head.clear();
    return true;
}

void FileFetch::onReadyRead() {
    if (m_done || !m_reply)
        return;
    if (!decide())
        return;
    m_stall.start();
    char buffer[kChunk];
    // m_reply is re-read on each round because a slice that fills up releases it below.
    while (m_reply && m_reply->bytesAvailable() > 0) {
        qint64 n = m_reply->read(buffer, kChunk);
        if (n <= 0)
            break;
        const char* data = buffer;
        // Example: with 100 to skip, a 60-byte read is dropped whole, leaving 40; the next 60-byte
        // read drops 40 and keeps 20.
        if (m_skip > 0) {
            const qint64 drop = qMin(m_skip, n);
            m_skip -= drop;
            data += drop;
            n -= drop;
        }
        if (m_limit >= 0) {
            // Only this answer's bytes count against the limit: a continuation's m_have starts at
            // resumeFrom.
            const qint64 kept = m_have - (m_result.continued ? m_options.resumeFrom : 0);
            n = qMin(n, m_limit - kept);
        }
        if (n <= 0) {
            // A full slice stops reading; a chunk that was all skipped moves on to the next.
            if (m_limit >= 0 && m_have >= m_limit && m_skip == 0)
                break;
            continue;
        }
        if (m_options.filePath.isEmpty()) {
            // Checked before appending, so the body never grows past memoryLimit.
            if (m_result.body.size() + n > m_options.memoryLimit) {
                fail(Outcome::tooLarge, QStringLiteral("the answer is too large"));
                return;
            }
            m_result.body.append(data, n);
        } else if (m_file.write(data, n) != n) {
            fail(Outcome::writeError, m_file.errorString());
            return;
        }
        m_have += n;
        if (!m_headChecked && m_head.size() < DownloadFolder::kMediaHeadBytes)
            m_head.append(data, qMin<qint64>(n, DownloadFolder::kMediaHeadBytes - m_head.size()));
        // Checked on every chunk, so a non-media answer fails at its start and a fresh file
        // replaces the kept one as soon as it passes it.
        if (!checkHead(false) || !adoptFresh(false))
            return;
    }
    // A fresh answer reports the kept bytes until it replaces them.
    emit progress(m_writingFresh ? m_kept : m_have, m_total);
    // A slice that is complete ends the fetch, whatever else the server sends.
    if (m_limit >= 0 && m_have >= m_limit && !m_done) {
        // The rest of the resource is not wanted; disconnecting first keeps the reply's closing
        // signals away from onFinished().
        if (m_reply) {
            m_reply->disconnect(this);
            m_reply->abort();
            m_reply->deleteLater();
            m_reply = nullptr;
        }
        m_result.outcome = Outcome::ok;
        finish();
    }
}

void FileFetch::onFinished() {
    // finished can arrive without a head or data signal, so decide() runs here too, and
    // onReadyRead() drains the last bytes; either may already end the fetch.
    if (m_done || !m_reply)
        return;
    if (!decide())
        return;
    onReadyRead();
    if (m_done || !m_reply)
        return;
    const QNetworkReply::NetworkError error = m_reply->error();
    const QString text = m_reply->errorString();
    m_reply->disconnect(this);
    m_reply->deleteLater();
    m_reply = nullptr;
    // The reply reports a 416 status as an error, although the file is complete.
    if (error != QNetworkReply::NoError && m_result.httpStatus != 416) {
        // The reply is already released here, so the outcome is set directly rather than through
        // fail().
        m_failed = true;
        m_result.outcome = Outcome::networkError;
        m_result.errorText = text;
        finish();
        return;
    }
    // A slice must have delivered every byte that was asked for.
    if (m_limit > 0 && m_have < m_limit) {
        m_failed = true;
        m_result.outcome = Outcome::networkError;
        m_result.errorText = QStringLiteral("the answer ended early");
        finish();
        return;
    }
    // A whole answer must match its announced size: a Content-Length of 1000 with 900 bytes
    // received ended early. For a continuation, both counts include the kept bytes.
    if (m_total >= 0 && !m_options.range && m_have != m_total) {
        m_failed = true;
        m_result.outcome = Outcome::networkError;
        m_result.errorText = QStringLiteral("the answer ended early");
        finish();
        return;
    }
    if (m_file.isOpen() && !m_file.flush()) {
        m_failed = true;
        m_result.outcome = Outcome::writeError;
        m_result.errorText = m_file.errorString();
        finish();
        return;
    }
    // Runs with complete set, so an answer shorter than the media head is still checked, and a
    // complete fresh answer replaces the kept bytes even when it is smaller.
    if (!checkHead(true) || !adoptFresh(true))
        return;
    m_result.outcome = Outcome::ok;
    finish();
}
