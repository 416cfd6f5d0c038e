#include "services/DownloadFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

const QString kPartOriginFile = QStringLiteral(".video.mp4.part.json");
// The origin of the stored "video.mp4", kept after it was completed so that a copy found short
// later continues with a range instead of starting over.
const QString kStoredOriginFile = QStringLiteral(".video.mp4.json");
const QString kSourceFile = QStringLiteral(".stream_source");
const QString kSizesFile = QStringLiteral(".segment_sizes.json");

QByteArray readAll(const QString& path, bool* ok = nullptr) {
    QFile f(path);
    const bool opened = f.open(QIODevice::ReadOnly);
    if (ok)
        *ok = opened;
    return opened ? f.readAll() : QByteArray();
}

QString writeWhole(const QString& path, const QByteArray& bytes) {
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        return out.errorString();
    return {};
}

} // namespace

const QString DownloadFolder::kVideoFile = QStringLiteral("video.mp4");
const QString DownloadFolder::kPartFile = QStringLiteral("video.mp4.part");
const QString DownloadFolder::kEntryPlaylist = QStringLiteral("local.m3u8");

bool DownloadFolder::isPlainName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QChar(0));
}

bool DownloadFolder::hasPlayableFile() const {
    const QFileInfo mp4(file(kVideoFile));
    if (mp4.isFile() && mp4.size() > 1024)
        return true;
    const QFileInfo local(file(kEntryPlaylist));
    return local.isFile() && local.size() > 20;
}

DownloadFolder::State DownloadFolder::check(qint64 recordedTotal) const {
    if (!hasPlayableFile())
        return State::missing;
    const QFileInfo local(file(kEntryPlaylist));
    if (local.isFile() && local.size() > 20)
        return checkStream(recordedTotal);
    return QFileInfo(file(kVideoFile)).size() >= recordedTotal ? State::intact : State::damaged;
}

DownloadFolder::State DownloadFolder::checkStream(qint64 recordedTotal) const {
    // Every playlist the entry playlist names, every file those list.
    bool ok = false;
    const QStringList playlists = namesIn(readAll(file(kEntryPlaylist), &ok));
    if (!ok || playlists.isEmpty())
        return State::damaged;
    QStringList names;
    for (const QString& playlist : playlists) {
        if (!isPlainName(playlist))
            return State::damaged;
        const QByteArray text = readAll(file(playlist), &ok);
        const QStringList listed = namesIn(text);
        if (!ok || listed.isEmpty())
            return State::damaged;
        for (const QString& name : listed)
            if (!names.contains(name))
                names.append(name);
    }
    const QHash<QString, qint64> stored = storedSizes();
    qint64 total = 0;
    for (const QString& name : std::as_const(names)) {
        if (!isPlainName(name))
            return State::damaged;
        const QFileInfo f(file(name));
        if (!f.isFile() || f.size() <= 0 || f.size() < stored.value(name, 0))
            return State::damaged;
        total += f.size();
    }
    return total >= recordedTotal ? State::intact : State::damaged;
}

QStringList DownloadFolder::namesIn(const QByteArray& playlist) {
    QStringList names;
    const QString text = QString::fromUtf8(playlist);
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        QString name;
        if (line.startsWith(QLatin1Char('#'))) {
            const qsizetype at = line.indexOf(QLatin1String("URI=\""));
            if (at < 0)
                continue;
            name = line.mid(at + 5);
            const qsizetype end = name.indexOf(QLatin1Char('"'));
            if (end < 0)
                continue;
            name.truncate(end);
        } else {
            name = line;
        }
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    return names;
}

// ---- a single file ----

std::optional<DownloadFolder::Origin> DownloadFolder::partOrigin() const {
    bool ok = false;
    const QJsonObject o = QJsonDocument::fromJson(readAll(file(kPartOriginFile), &ok)).object();
    if (!ok)
        return std::nullopt;
    return Origin{o.value(QStringLiteral("url")).toString(),
                  o.value(QStringLiteral("validator")).toString().toLatin1()};
}

void DownloadFolder::writePartOrigin(const Origin& origin) const {
    const QJsonObject o{{QStringLiteral("url"), origin.url},
                        {QStringLiteral("validator"), QString::fromLatin1(origin.validator)}};
    writeWhole(file(kPartOriginFile), QJsonDocument(o).toJson(QJsonDocument::Compact));
}

bool DownloadFolder::reopenStoredFile() const {
    if (QFileInfo::exists(file(kPartFile)) || QFileInfo(file(kVideoFile)).size() <= 0 ||
        !QFileInfo::exists(file(kStoredOriginFile)))
        return false;
    QFile::remove(file(kPartOriginFile));
    return QFile::rename(file(kStoredOriginFile), file(kPartOriginFile)) &&
           QFile::rename(file(kVideoFile), file(kPartFile));
}

void DownloadFolder::dropPartial() const {
    QFile::remove(file(kPartFile));
    QFile::remove(file(kPartOriginFile));
}

QString DownloadFolder::storePartial() const {
    // rename(2) replaces an earlier file in one step: "video.mp4" is never partial.
    if (std::rename(QFile::encodeName(file(kPartFile)).constData(),
                    QFile::encodeName(file(kVideoFile)).constData()) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    QFile::remove(file(kStoredOriginFile));
    if (!QFile::rename(file(kPartOriginFile), file(kStoredOriginFile)))
        QFile::remove(file(kPartOriginFile));
    return {};
}

// ---- a stream ----

bool DownloadFolder::holdsStreamOf(const QByteArray& source) const {
    bool ok = false;
    const QByteArray stored = readAll(file(kSourceFile), &ok);
    return ok && stored == source;
}

void DownloadFolder::restartAsStreamOf(const QByteArray& source) const {
    const QStringList old = QDir(m_path).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : old)
        QFile::remove(file(name));
    writeWhole(file(kSourceFile), source);
}

QHash<QString, qint64> DownloadFolder::storedSizes() const {
    QHash<QString, qint64> sizes;
    bool ok = false;
    const QJsonObject o = QJsonDocument::fromJson(readAll(file(kSizesFile), &ok)).object();
    for (auto it = o.constBegin(); it != o.constEnd(); ++it)
        if (it.value().isDouble())
            sizes.insert(it.key(), qint64(it.value().toDouble()));
    return sizes;
}

QString DownloadFolder::recordSizes(const QStringList& names) const {
    QJsonObject sizes;
    for (const QString& name : names)
        sizes.insert(name, double(QFileInfo(file(name)).size()));
    return writeWhole(file(kSizesFile), QJsonDocument(sizes).toJson(QJsonDocument::Compact));
}
