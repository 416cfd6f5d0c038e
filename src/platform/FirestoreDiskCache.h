#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The last good answer of each database read, one JSON file a request under directory(), so
// that a read can be answered when the service cannot be reached. An entry names its request
// (method, path, hash of the body) and is used only for that very request.
class FirestoreDiskCache {
public:
    struct Key {
        QByteArray method;
        QString path;
        QByteArray body;
    };
    struct Stored {
        int status = 0;
        QByteArray answer;
    };

    // <data folder>/firestore-cache
    static QString directory();

    // Failures are logged; a read then just has no copy to fall back on.
    static void store(const Key& key, int status, const QByteArray& answer);
    // The stored answer, or nothing; an entry that cannot be read is removed.
    static std::optional<Stored> load(const Key& key);
    static void remove(const Key& key);

private:
    static QString fileOf(const Key& key);
};
