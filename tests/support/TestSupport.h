#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

// A private home for one test: XDG_DATA_HOME and XDG_CONFIG_HOME point into a temporary
// folder for as long as the object lives, so nothing touches the user's real files.
class TempHome {
public:
    TempHome();
    ~TempHome();
    QString path() const { return m_dir.path(); }
    QString dataHome() const;   // $XDG_DATA_HOME
    QString appDataDir() const; // $XDG_DATA_HOME/QuorvelMac

private:
    QTemporaryDir m_dir;
    QByteArray m_oldData, m_oldConfig;
    bool m_hadData, m_hadConfig;
};

// Collects every log line written while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const { return m_lines; }
    bool contains(const QString& needle) const; // any line containing the text
    int count(const QString& needle) const;
    void clear() { m_lines.clear(); }

private:
    QStringList m_lines;
};

// The bytes of a file; empty when it cannot be read.
QByteArray readFileBytes(const QString& path);
// Writes a file whole, making its folder first.
bool writeFileBytes(const QString& path, const QByteArray& bytes);

// Fails the running test on any QML warning while it lives.
class QmlWarningsFail {
public:
    QmlWarningsFail();
    ~QmlWarningsFail();
};
