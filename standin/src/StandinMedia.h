#pragma once

#include "StandinHttp.h"

#include <QString>

// Files under one folder, served with byte ranges; nothing outside the folder is reachable.
class StandinMedia {
public:
    void setDirectory(const QString& dir) { m_dir = dir; }
    QString directory() const { return m_dir; }

    // `rawRelative` is the still percent-encoded path after "/media/".
    StandinHttpReply handle(const StandinHttpRequest& request, const QByteArray& rawRelative) const;

    static QByteArray contentTypeFor(const QString& fileName);

private:
    QString m_dir;
};
