#include "platform/MediaPlayerLibrary.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QObject>
#include <QVariant>

#include <algorithm>

namespace {

const QString kType = QStringLiteral("MediaPlayerLibrary");

struct Entries {
    MediaPlayerLibrary::CreatePlayerFunction create = nullptr;
    MediaPlayerLibrary::ReleasePlayerFunction release = nullptr;
};

const Entries& entries() {
    // Loaded once and kept for the life of the process (never destroyed, so never released at
    // exit while a player may still run): players made by it may outlive any one caller.
    static QLibrary* const library = new QLibrary(MediaPlayerLibrary::libraryPath());
    static const Entries found = []() -> Entries {
        Entries entries;
        entries.create = reinterpret_cast<MediaPlayerLibrary::CreatePlayerFunction>(
            library->resolve(MediaPlayerLibrary::kCreatePlayerSymbol));
        entries.release = reinterpret_cast<MediaPlayerLibrary::ReleasePlayerFunction>(
            library->resolve(MediaPlayerLibrary::kReleasePlayerSymbol));
        if (!entries.create || !entries.release) {
            Log::line(QStringLiteral("❌"), kType,
                      QStringLiteral("The media library cannot be loaded: ") +
                          library->errorString());
            return {};
        }
        return entries;
    }();
    return found;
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
    const CreatePlayerFunction create = entries().create;
    return create ? create(parent, &Log::line) : nullptr;
}

void MediaPlayerLibrary::releasePlayer(QObject* player) {
    // A player exists only when the library was loaded, so its release entry is there.
    if (player)
        entries().release(player);
}

void MediaPlayerLibrary::seek(QObject* player, qint64 milliseconds) {
    const qint64 length = player->property("duration").toLongLong();
    player->setProperty("position", length > 0 ? std::min(milliseconds, length) : milliseconds);
}

bool MediaPlayerLibrary::canChangeRate(const QObject* player) {
    const qint64 length = player->property("duration").toLongLong();
    return length <= 0 || player->property("position").toLongLong() <= length;
}

QObject* MediaPlayerLibrary::audioOutput(const QObject* player) {
    return player ? player->property("audioOutput").value<QObject*>() : nullptr;
}
