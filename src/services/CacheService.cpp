/*
 * Keeps JSON values as files in a cache folder under the app's data directory, each one wrapped
 * together with its save time. saveJson writes through QSaveFile, so the old file stays until the
 * new one is complete. loadEntry checks the wrapper, hands the "data" value to the caller's
 * decoder, then checks its age and deletes entries that have expired; loadJson is loadEntry with a
 * decoder that just keeps the value. setClock replaces the clock for both stamping and the age
 * check.
 */
#include "services/CacheService.h"
#include "platform/AppPaths.h"

#include "models/DateCodec.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

const QString kType = QStringLiteral("CacheService");

void logSaveFailure(const QString& key, const QString& description) {
    Log::line(QStringLiteral("❌"), kType,
              QStringLiteral("فشل حفظ الكاش للمفتاح ") + key + QStringLiteral(": ") + description);
}

void logReadFailure(const QString& key, const QString& description) {
    Log::line(QStringLiteral("❌"), kType,
              QStringLiteral("فشل قراءة الكاش للمفتاح ") + key + QStringLiteral(": ") +
                  description);
}

} // namespace

CacheService& CacheService::shared() {
    // Created on the first call and never deleted.
    static CacheService* instance = new CacheService();
    return *instance;
}

CacheService::CacheService() {
    const QString dir = cacheDirectory();
    // A failure here is not fatal: every later save reports it.
    if (!dir.isEmpty() && !QFileInfo::exists(dir))
        QDir().mkpath(dir);
}

QString CacheService::cacheDirectory() const {
    // The generic data location only decides whether a folder exists at all. The path itself comes
    // from AppPaths::dataDir, and an empty result means no cache for every caller.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return {};
    return AppPaths::dataDir() + QStringLiteral("/cache");
}

QString CacheService::filePath(const QString& key) const {
    const QString dir = cacheDirectory();
    if (dir.isEmpty())
        return {};
    // Slashes become underscores, so a key can never reach outside the folder.
    QString name = key;
    // For example, the key "users/42" becomes "users_42.json".
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return dir + QLatin1Char('/') + name + QStringLiteral(".json");
}

void CacheService::setClock(std::function<QDateTime()> clock) {
    m_clock = std::move(clock);
}

QDateTime CacheService::now() const {
    // With no clock set, the current UTC time is used.
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

bool CacheService::saveJson(const QJsonValue& data, const QString& key) {
    const QString path = filePath(key);
    if (path.isEmpty()) {
        logSaveFailure(key, QStringLiteral("no data folder is available"));
        return false;
    }
    // An undefined value cannot be written into the wrapper, so it is refused before any file is
    // touched.
    if (data.isUndefined()) {
        logSaveFailure(key, QStringLiteral("the value has no JSON form"));
        return false;
    }
    // loadEntry expects exactly this shape: a "timestamp" string and a "data" value.
    const QJsonObject wrapper{{QStringLiteral("timestamp"), DateCodec::toIso8601(now())},
                              {QStringLiteral("data"), data}};
    const QByteArray bytes = QJsonDocument(wrapper).toJson(QJsonDocument::Compact);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        logSaveFailure(key, file.errorString());
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        // Cancelling the write makes commit leave the existing file untouched.
        file.cancelWriting();
        logSaveFailure(key, reason);
        return false;
    }
    // The target file is replaced only here; every failure before this point keeps the previous
    // contents.
    if (!file.commit()) {
        logSaveFailure(key, file.errorString());
        return false;
    }
    return true;
}

std::optional<QJsonValue> CacheService::loadJson(const QString& key, int validForDays) {
    std::optional<QJsonValue> value;
    // This decoder always succeeds, and it stores the value even for an expired entry, so the
    // returned flag decides the result.
    const bool fresh = loadEntry(key, validForDays, [&value](const QJsonValue& data, QString*) {
        value = data;
        return true;
    });
    if (!fresh)
        return std::nullopt;
    return value;
}

bool CacheService::loadEntry(const QString& key, int validForDays, const Decoder& decode) {
    const QString path = filePath(key);
    // A missing file is an ordinary miss and is not logged.
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        logReadFailure(key, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();

    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        logReadFailure(key, QStringLiteral("not JSON: ") + parseError.errorString());
        return false;
    }
    if (!doc.isObject()) {
        logReadFailure(key, QStringLiteral("the file does not hold a JSON object"));
        return false;
    }
    const QJsonObject wrapper = doc.object();
    const QJsonValue stamp = wrapper.value(QStringLiteral("timestamp"));
    if (!stamp.isString()) {
        logReadFailure(key, stamp.isUndefined()
                                ? QStringLiteral("key \"timestamp\" is missing")
                                : QStringLiteral("key \"timestamp\" is not a date text"));
        return false;
    }
    const std::optional<QDateTime> savedAt = DateCodec::fromIso8601(stamp.toString());
    if (!savedAt) {
        logReadFailure(key, QStringLiteral("key \"timestamp\" is not a date of the form "
                                           "yyyy-MM-ddTHH:mm:ssZ"));
        return false;
    }
    // Found with constFind, so a stored null still counts as present.
    const auto dataIt = wrapper.constFind(QStringLiteral("data"));
    if (dataIt == wrapper.constEnd()) {
        logReadFailure(key, QStringLiteral("key \"data\" is missing"));
        return false;
    }
    QString decodeError;
    // Decoding happens before the age check. A file that cannot be decoded is logged and refused
    // but not removed.
    if (!decode(dataIt.value(), &decodeError)) {
        logReadFailure(key, QStringLiteral("data: ") + decodeError);
        return false;
    }

    // Calendar days in the local time zone: the local clock time stays, so a day across a
    // daylight-saving change is 23 or 25 hours long.
    const QDateTime current = now();
    // For example, with validForDays 7, an entry saved at 10:00 local time lasts until 10:00 local
    // time seven calendar days later.
    QDateTime expiry = savedAt->toLocalTime().addDays(validForDays);
    if (!expiry.isValid())
        expiry = current;
    // An entry is fresh up to and including its expiry moment.
    if (current > expiry) {
        Log::line(QStringLiteral("⚠️"), kType,
                  QStringLiteral("انتهت صلاحية الكاش للمفتاح: ") + key);
        remove(key);
        return false;
    }
    return true;
}

void CacheService::remove(const QString& key) {
    const QString path = filePath(key);
    if (path.isEmpty())
        return;
    QFileInfo info(path);
    // A dangling symlink reports that it does not exist, so isSymLink lets the link itself be
    // removed as well.
    if (info.exists() || info.isSymLink())
        QFile::remove(path);
}
