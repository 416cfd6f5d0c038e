#pragma once

#include <QString>
#include <QThread>
#include <QUrl>
#include <atomic>

// Downloads one HLS stream of one lesson into the lesson's folder on a thread of its own: the
// playlist (following a master playlist's best variant and its separate audio rendition, and
// nested playlists at most three deep), the init segment, then every segment in turn, each
// streamed to a partial file and moved into place when whole, tried up to three times.
// Segments already stored by an earlier run of the same stream are kept, unless one is
// shorter than when it was stored: the size of every stored file is recorded beside the local
// playlists, which are written last (the folder's format is DownloadFolder's). Every report is a queued signal carrying the transfer's
// generation.
class HlsDownloadWorker : public QThread {
    Q_OBJECT
public:
    HlsDownloadWorker(QString id, QString folder, QUrl url, quint64 generation, int stallMs,
                      int retryDelayMs, QObject* parent = nullptr);
    ~HlsDownloadWorker() override;

    quint64 generation() const { return m_generation; }

    // Stops after the segment in flight; `stopped` follows.
    void requestPause() { m_pause = true; }
    // Stops at once, dropping the segment in flight; no report follows.
    void requestCancel() { m_cancel = true; }

signals:
    void progressed(quint64 generation, double progress, qint64 bytes, qint64 total);
    void succeeded(quint64 generation, qint64 totalBytes);
    void failed(quint64 generation, const QString& message);
    void stopped(quint64 generation);

protected:
    void run() override;

private:
    QString m_id;
    QString m_folder;
    QUrl m_url;
    quint64 m_generation;
    int m_stallMs;
    int m_retryDelayMs;
    std::atomic<bool> m_pause{false};
    std::atomic<bool> m_cancel{false};
};
