#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <functional>
#include <optional>

// Values kept on disk between runs: one JSON file per key under <data>/QuorvelMac/cache, each
// stamped with the moment it was written and read back only while younger than the number of
// calendar days the reader names. Synchronous, on the caller's thread (the main thread).
class CacheService {
public:
    static CacheService& shared();

    // Writes {"timestamp", "data": value.toJson()} atomically; false (and a log line) on failure.
    template <class T> bool save(const T& value, const QString& key) {
        return saveJson(value.toJson(), key);
    }
    bool saveJson(const QJsonValue& data, const QString& key);

    // The value read with T::fromJson(const QJsonValue&, QString*), or absent when there is no
    // file, the file does not decode as T (logged, file kept) or the entry expired (logged,
    // file deleted).
    template <class T> std::optional<T> load(const QString& key, int validForDays) {
        std::optional<T> value;
        const bool fresh =
            loadEntry(key, validForDays, [&value](const QJsonValue& data, QString* error) {
                value = T::fromJson(data, error);
                return value.has_value();
            });
        if (!fresh)
            return std::nullopt;
        return value;
    }
    // The stored "data" as it is, under the same rules.
    std::optional<QJsonValue> loadJson(const QString& key, int validForDays);

    // Deletes the key's file if there is one; never fails, never logs.
    void remove(const QString& key);

    // Computed anew on every use from the data location.
    QString cacheDirectory() const;
    QString filePath(const QString& key) const;

    // Replaces the clock (tests); an empty function restores the system clock.
    void setClock(std::function<QDateTime()> clock);

private:
    CacheService();
    QDateTime now() const;
    using Decoder = std::function<bool(const QJsonValue& data, QString* error)>;
    bool loadEntry(const QString& key, int validForDays, const Decoder& decode);

    std::function<QDateTime()> m_clock;
};
