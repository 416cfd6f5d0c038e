#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <QtGlobal>

// A desktop whose opener finds no browser: while it lives, the first xdg-open on PATH is a
// script that writes down the address it was given and exits 3, as the real xdg-open does when
// no browser stands behind it ("no method available for opening"). Another ending may be
// given, e.g. a browser that xdg-open keeps in the foreground ("sleep 10; exit 1").
class BrokenDesktop {
public:
    static QByteArray noBrowser() {
        return "echo 'xdg-open: no method available for opening' >&2\nexit 3";
    }

    explicit BrokenDesktop(const QByteArray& ending = noBrowser())
        : m_oldPath(qgetenv("PATH")) {
        QFile opener(m_bin.path() + QStringLiteral("/xdg-open"));
        if (!opener.open(QIODevice::WriteOnly))
            return;
        opener.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + gotPath().toUtf8() + "'\n" +
                     ending + "\n");
        opener.close();
        m_ready = opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", m_bin.path().toUtf8() + ':' + m_oldPath);
    }
    ~BrokenDesktop() { qputenv("PATH", m_oldPath); }
    BrokenDesktop(const BrokenDesktop&) = delete;
    BrokenDesktop& operator=(const BrokenDesktop&) = delete;

    bool ready() const { return m_ready; }
    // Every address the opener was given since the start or the last forget(), in order.
    QList<QUrl> addresses() const {
        QList<QUrl> out;
        QFile got(gotPath());
        if (!got.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray& line : got.readAll().split('\n'))
            if (!line.isEmpty())
                out << QUrl(QString::fromUtf8(line));
        return out;
    }
    // The address the opener was last given (empty before it first ran).
    QUrl lastAddress() const { return addresses().value(addresses().size() - 1); }
    void forget() const { QFile::remove(gotPath()); }

private:
    QString gotPath() const { return m_bin.path() + QStringLiteral("/got"); }

    QTemporaryDir m_bin;
    QByteArray m_oldPath;
    bool m_ready = false;
};
