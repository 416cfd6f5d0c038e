/*
 * Keeps one JSON file per read request under the data folder. Each file holds the answer's status
 * and body beside the method, path and body hash that identify the request. The file name is a
 * SHA-256 of those identifying parts, and load() checks them again against the entry, so a file is
 * used only for its own request and cache version. Writes go through QSaveFile so a partial entry
 * is not left in place; a failed write is only logged.
 */
#include "platform/FirestoreDiskCache.h"

#include "platform/AppPaths.h"
#include "platform/FileRead.h"
#include "platform/FirestoreErrors.h"
#include "platform/FirestoreValue.h"
#include "platform/Log.h"
#include "platform/NetworkError.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSaveFile>

namespace {

const QString kType = QStringLiteral("FirestoreClient");
// Changing this makes load() reject and delete every entry written with another version.
constexpr int kCacheVersion = 1;
// An entry holds one answer as a JSON text, where escapes may double its size.
constexpr qint64 kMaxCacheEntryBytes = 2 * NetworkError::kMaxAnswerBytes + 4096;

// Lower-case hex of the SHA-256 of the bytes.
QString hex(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

} // namespace

QString FirestoreDiskCache::directory() {
    return AppPaths::dataDir() + QStringLiteral("/firestore-cache");
}

QString FirestoreDiskCache::fileOf(const Key& key) {
    // Method, path and body hash are joined by newlines and hashed again, so neither a long body
    // nor odd characters in the path reach the file name.
    const QByteArray name = key.method + '\n' + key.path.toUtf8() + '\n' + hex(key.body).toLatin1();
    return directory() + QLatin1Char('/') + hex(name) + QStringLiteral(".json");
}

void FirestoreDiskCache::store(const Key& key, int status, const QByteArray& answer) {
    const QString file = fileOf(key);
    auto logFailure = [](const QString& reason) {
        Log::line(QStringLiteral("⚠️"), kType,
                  QStringLiteral("تعذر حفظ نسخة محلية من استجابة قاعدة البيانات: ") + reason);
    };
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) {
        logFailure(QStringLiteral("cannot create the cache folder"));
        return;
    }
    const QJsonObject entry{{QStringLiteral("version"), kCacheVersion},
                            {QStringLiteral("method"), QString::fromLatin1(key.method)},
                            {QStringLiteral("path"), key.path},
                            {QStringLiteral("bodyHash"), hex(key.body)},
                            {QStringLiteral("status"), status},
                            {QStringLiteral("savedAt"),
                             FirestoreValue::formatTimestamp(QDateTime::currentDateTimeUtc())},
                            {QStringLiteral("answer"), QString::fromUtf8(answer)}};
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) {
        logFailure(out.errorString());
        return;
    }
    const QByteArray bytes = QJsonDocument(entry).toJson(QJsonDocument::Compact);
    // On a short write the save is cancelled, so any previous entry for this key stays intact.
    if (out.write(bytes) != bytes.size()) {
        const QString reason = out.errorString();
        out.cancelWriting();
        logFailure(reason);
        return;
    }
    if (!out.commit())
        logFailure(out.errorString());
}

std::optional<FirestoreDiskCache::Stored> FirestoreDiskCache::load(const Key& key) {
    const QString file = fileOf(key);
    const QFileInfo info(file);
    // A dangling symlink reports that it does not exist, yet it is read on, so the failure is
    // logged rather than passed over.
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    // Something that is not a regular file of ours (a FIFO, a device) is logged and left alone.
    QString reason;
    const auto content = FileRead::regularFile(file, kMaxCacheEntryBytes, &reason);
    if (!content) {
        Log::line(QStringLiteral("⚠️"), kType,
                  QStringLiteral("تعذر قراءة النسخة المحلية من قاعدة البيانات: ") + reason);
        return std::nullopt;
    }
    const auto doc = FirestoreErrors::parseJson(*content);
    const QJsonObject o = doc && doc->isObject() ? doc->object() : QJsonObject();
    const QJsonValue status = o.value(QLatin1String("status"));
    const QJsonValue answer = o.value(QLatin1String("answer"));
    // Any mismatch or missing field, such as an entry of another version or a name shared with
    // another request, deletes the file.
    if (o.value(QLatin1String("version")).toInt() != kCacheVersion ||
        o.value(QLatin1String("method")).toString() != QString::fromLatin1(key.method) ||
        o.value(QLatin1String("path")).toString() != key.path ||
        o.value(QLatin1String("bodyHash")).toString() != hex(key.body) || !status.isDouble() ||
        !answer.isString()) {
        QFile::remove(file);
        return std::nullopt;
    }
    return Stored{status.toInt(), answer.toString().toUtf8()};
}

void FirestoreDiskCache::remove(const Key& key) {
    QFile::remove(fileOf(key));
}
