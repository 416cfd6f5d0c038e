#include "platform/AppIdentity.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQuickWindow>

namespace AppIdentity {

QString applicationId() {
    return QStringLiteral("com.quorvel.mac");
}

QIcon windowIcon() {
    // Qt's SVG icon engine (libqt6svg6, which the package depends on) renders on demand.
    return QIcon(QStringLiteral(":/quorvel/com.quorvel.mac.svg"));
}

void setWindowIconAfterFirstFrame(QQuickWindow* window) {
    // frameSwapped may come from the render thread: the context object queues the call to the
    // window's thread.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [] { QGuiApplication::setWindowIcon(windowIcon()); }, Qt::SingleShotConnection);
}

QString fontsFolder(const QString& programDir) {
    const QString named = qEnvironmentVariable("QUORVEL_FONTS_DIR");
    if (!named.isEmpty())
        return QDir(named).exists() ? QDir(named).absolutePath() : QString();
    const QDir program(programDir);
    const auto existing = [&program](const char* relative) {
        const QString path =
            QDir::cleanPath(program.absoluteFilePath(QString::fromLatin1(relative)));
        return QDir(path).exists() ? path : QString();
    };
    if (const QString installed = existing("../share/quorvel/fonts"); !installed.isEmpty())
        return installed;
    // From /usr/bin the same step would name /fonts.
    if (QFileInfo::exists(program.absoluteFilePath(QStringLiteral("../CMakeCache.txt"))))
        return existing("../../fonts");
    return {};
}

} // namespace AppIdentity
