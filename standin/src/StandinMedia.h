#pragma once

#include "StandinHttp.h"

#include <QList>
#include <QPair>
#include <QString>

// A fault of media answers: a status instead of the file, a connection closed after some
// body bytes, or a body that stops after some bytes while the connection stays open.
struct StandinMediaFault {
    int status = 0;
    qint64 dropAfterBytes = -1;
    qint64 stallAfterBytes = -1;
    qint64 bytesPerSecond = 0; // when positive: the body is sent at about this rate
    int remaining = -1; // how many requests it applies to; -1: all
};

// Files under one folder, served with byte ranges, a strong ETag and Last-Modified (If-Range
// honoured); bodies stream from the file. Nothing outside the folder is reachable.
class StandinMedia {
public:
    void setDirectory(const QString& dir) { m_dir = dir; }
    QString directory() const { return m_dir; }

    // `rawRelative` is the still percent-encoded path after "/media/".
    StandinHttpReply handle(const StandinHttpRequest& request, const QByteArray& rawRelative);

    // The first fault (in the order set) whose text the relative path contains applies;
    // setting one for the same text again replaces it.
    void setFault(const QString& pathContains, const StandinMediaFault& fault);
    void clearFaults() { m_faults.clear(); }

    static QByteArray contentTypeFor(const QString& fileName);

private:
    QString m_dir;
    QList<QPair<QString, StandinMediaFault>> m_faults;
};
