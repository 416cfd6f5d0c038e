#include "platform/MediaPlayerLibrary.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QObject>
#include <QVariant>

namespace {

const QString kType = QStringLiteral("MediaPlayerLibrary");

MediaPlayerLibrary::CreatePlayerFunction resolveEntry() {
    // Loaded once and kept for the life of the process (never destroyed, so never released at
    // exit while a player may still run): players made by it may outlive any one caller.
    static QLibrary* const library = new QLibrary(MediaPlayerLibrary::libraryPath());
    static const MediaPlayerLibrary::CreatePlayerFunction entry =
        []() -> MediaPlayerLibrary::CreatePlayerFunction {
        auto function = reinterpret_cast<MediaPlayerLibrary::CreatePlayerFunction>(
            library->resolve(MediaPlayerLibrary::kCreatePlayerSymbol));
        if (!function)
            Log::line(QStringLiteral("❌"), kType,
                      QStringLiteral("The media library cannot be loaded: ") +
                          library->errorString());
        return function;
    }();
    return entry;
}

} // namespace

QString MediaPlayerLibrary::libraryPath() {
    const QString chosen = qEnvironmentVariable("QUORVEL_MEDIA_LIBRARY");
    if (!chosen.isEmpty())
        return chosen;
    return QDir(QCoreApplication::applicationDirPath())
        .absoluteFilePath(QStringLiteral("../lib/quorvel/libquorvel_media.so"));
}

QObject* MediaPlayerLibrary::createPlayer(QObject* parent) {
    const CreatePlayerFunction entry = resolveEntry();
    return entry ? entry(parent, &Log::line) : nullptr;
}

QObject* MediaPlayerLibrary::audioOutput(const QObject* player) {
    return player ? player->property("audioOutput").value<QObject*>() : nullptr;
}
