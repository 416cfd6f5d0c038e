#pragma once

#include <QCache>
#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class QQmlEngine;
class QJSEngine;

// The process-wide in-memory cache of decoded banner images: at most 50 entries, keyed by the
// link's full text, nothing on disk. Images are fetched through the shared session; only a
// 2xx answer whose body decodes is stored, so a failed link is asked again the next time.
//
// QML reaches it through the image provider "fastimagecache" (installImageProvider), with
// sources made by imageSourceFor(). The QML singleton installs the provider on its engine
// when first used, so every engine that shows a banner has it.
class FastImageCacheManager : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static constexpr int kCountLimit = 50;
    static constexpr int kRequestTimeoutMs = 12000;

    static FastImageCacheManager& shared();
    static FastImageCacheManager* create(QQmlEngine* engine, QJSEngine*);

    // The image for the link: from the cache, else fetched and decoded. Never fails: any
    // failure (network, time-out, status other than 2xx, undecodable body, a scheme other
    // than http/https) gives none. May be called from any thread; answers on the context's
    // thread, once, and not at all when the context is gone by then.
    void image(const QUrl& url, QObject* context, std::function<void(std::optional<QImage>)> done);

    // Main thread only.
    std::optional<QImage> cachedImage(const QUrl& url) const;
    int count() const { return int(m_cache.count()); }
    void clear() {
        m_cache.clear();
        m_failures.clear();
    }
    // Whether the latest answer for the link was no image. The provider hands QML a blank
    // image for a failure (an error there would be logged), so the view asks here once its
    // image is ready. Not a cache: the next load of the link fetches again.
    Q_INVOKABLE bool lastLoadFailed(const QString& link) const;

    // Tests: the wait for one image (12 s by default).
    void setRequestTimeoutForTesting(int milliseconds) { m_timeoutMs = milliseconds; }

    static QString providerId() { return QStringLiteral("fastimagecache"); }
    // "image://fastimagecache/<the link, base64url>"; the id carries no characters that an
    // image address would rewrite.
    static QUrl imageSourceFor(const QUrl& url);
    static std::optional<QUrl> urlFromImageId(const QString& id);
    // The image source for a link as QML holds it; empty for a link that is no valid URL.
    Q_INVOKABLE QUrl imageSource(const QString& link) const;

    // Registers the provider on the engine (the engine owns it). Safe to call again.
    static void installImageProvider(QQmlEngine& engine);

private:
    FastImageCacheManager();
    void fetch(const QUrl& url, std::function<void(std::optional<QImage>)> done);
    void store(const QString& key, const QImage& image);

    QCache<QString, QImage> m_cache{kCountLimit};
    QCache<QString, bool> m_failures{kCountLimit};
    int m_timeoutMs = kRequestTimeoutMs;
};
