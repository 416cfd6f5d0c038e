#include "platform/AppIdentity.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace AppIdentity {

QString applicationId() {
    return QStringLiteral("com.quorvel.mac");
}

QIcon windowIcon() {
    // Rendered here rather than through an icon-engine plugin, which a system may lack.
    QSvgRenderer renderer(QStringLiteral(":/quorvel/com.quorvel.mac.svg"));
    QIcon icon;
    if (!renderer.isValid())
        return icon;
    for (const int side : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

QString fontsFolder(const QString& programDir) {
    const QString named = qEnvironmentVariable("QUORVEL_FONTS_DIR");
    if (!named.isEmpty())
        return QDir(named).exists() ? QDir(named).absolutePath() : QString();
    const QDir program(programDir);
    for (const char* relative : {"../share/quorvel/fonts", "../../fonts"}) {
        const QString candidate = QDir::cleanPath(program.absoluteFilePath(QString::fromLatin1(relative)));
        if (QDir(candidate).exists())
            return candidate;
    }
    return {};
}

} // namespace AppIdentity
