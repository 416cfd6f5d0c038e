/*
 * Helpers shared by tests. TempHome points the XDG data and config variables at folders of a
 * temporary directory and restores them when destroyed. LogCapture collects the program's log
 * lines while it lives, and QmlWarningsFail turns QML warnings into test failures. Two more
 * helpers read and write whole files.
 */
#include "TestSupport.h"
#include "platform/AppPaths.h"

#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

// Records both whether each variable was set and its value, since an unset variable and an empty
// one are restored differently.
TempHome::TempHome()
    : m_oldData(qgetenv("XDG_DATA_HOME"))
    , m_oldConfig(qgetenv("XDG_CONFIG_HOME"))
    , m_hadData(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
    , m_hadConfig(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")) {
    QDir(m_dir.path()).mkpath(QStringLiteral("data"));
    QDir(m_dir.path()).mkpath(QStringLiteral("config"));
    qputenv("XDG_DATA_HOME", dataHome().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_dir.path() + QStringLiteral("/config")).toUtf8());
}

TempHome::~TempHome() {
    if (m_hadData)
        qputenv("XDG_DATA_HOME", m_oldData);
    else
        qunsetenv("XDG_DATA_HOME");
    if (m_hadConfig)
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

QString TempHome::dataHome() const { return m_dir.path() + QStringLiteral("/data"); }
QString TempHome::appDataDir() const { return dataHome() + QLatin1Char('/') + AppPaths::folderName(); }

LogCapture::LogCapture() {
    // The destructor sets an empty sink rather than any sink that was there before.
    Log::setSink([this](const QString& line) { m_lines << line; });
}
LogCapture::~LogCapture() { Log::setSink({}); }

bool LogCapture::contains(const QString& needle) const { return count(needle) > 0; }

// Counts lines, not occurrences: a line holding the needle twice counts once.
int LogCapture::count(const QString& needle) const {
    int n = 0;
    for (const QString& l : m_lines)
        if (l.contains(needle))
            ++n;
    return n;
}

QByteArray readFileBytes(const QString& path) {
    QFile f(path);
    // A missing or unreadable file gives an empty array, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFileBytes(const QString& path, const QByteArray& bytes) {
    // Makes the parent folders first; the result is true only when every byte was written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

namespace {
QtMessageHandler g_previous = nullptr;
void failOnQmlWarning(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    // A message counts as QML when its category starts with qml or its text names a .qml file or a
    // qrc:/ address; debug and info messages of that kind pass.
    const bool qml = QByteArray(ctx.category ? ctx.category : "").startsWith("qml") ||
                     msg.contains(QLatin1String(".qml:")) || msg.startsWith(QLatin1String("qrc:/"));
    if (qml && type != QtDebugMsg && type != QtInfoMsg) {
        // Forwards the warning to the earlier handler before failing, so it still shows in the
        // output.
        g_previous(type, ctx, msg);
        QFAIL(qPrintable(QStringLiteral("QML warning: ") + msg));
        return;
    }
    g_previous(type, ctx, msg);
}
} // namespace

// Keeps the earlier handler in a file-level variable so the hook can forward to it; the destructor
// puts it back.
QmlWarningsFail::QmlWarningsFail() { g_previous = qInstallMessageHandler(failOnQmlWarning); }
QmlWarningsFail::~QmlWarningsFail() { qInstallMessageHandler(g_previous); }
