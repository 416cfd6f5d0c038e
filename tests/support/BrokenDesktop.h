#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <QtGlobal>

// A desktop whose opener finds no browser: while it lives, the first xdg-open on PATH is a
// script that keeps the address it was given and exits 3, as the real xdg-open does when no
// browser stands behind it ("no method available for opening").
class BrokenDesktop {
public:
    BrokenDesktop()
        : m_oldPath(qgetenv("PATH")) {
        QFile opener(m_bin.path() + QStringLiteral("/xdg-open"));
        if (!opener.open(QIODevice::WriteOnly))
            return;
        opener.write("#!/bin/sh\nprintf '%s' \"$1\" > '" + gotPath().toUtf8() +
                     "'\necho 'xdg-open: no method available for opening' >&2\nexit 3\n");
        opener.close();
        m_ready = opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", m_bin.path().toUtf8() + ':' + m_oldPath);
    }
    ~BrokenDesktop() { qputenv("PATH", m_oldPath); }
    BrokenDesktop(const BrokenDesktop&) = delete;
    BrokenDesktop& operator=(const BrokenDesktop&) = delete;

    bool ready() const { return m_ready; }
    // The address the opener was last given (empty before it first ran).
    QUrl lastAddress() const {
        QFile got(gotPath());
        return got.open(QIODevice::ReadOnly) ? QUrl(QString::fromUtf8(got.readAll())) : QUrl();
    }
    void forget() const { QFile::remove(gotPath()); }

private:
    QString gotPath() const { return m_bin.path() + QStringLiteral("/got"); }

    QTemporaryDir m_bin;
    QByteArray m_oldPath;
    bool m_ready = false;
};
