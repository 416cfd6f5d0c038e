#include "services/FastImageCacheManager.h"

#include "platform/Async.h"
#include "platform/SharedSession.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickTextureFactory>
#include <QThread>
#include <QThreadPool>
#include <atomic>

namespace {

// Only http or https with a host is fetched; any other URL is answered as a failure without a
// request.
bool isFetchable(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// One image for the QML engine. It lives on the engine's image reader thread; the answer of
// the cache is delivered there, so finished() is emitted exactly once, from that thread.
class FastImageResponse : public QQuickImageResponse {
public:
    explicit FastImageResponse(const QSize& requestedSize) : m_requestedSize(requestedSize) {}

    // exchange makes the first of answer and cancel win, and the other returns at once. Scaling
    // ignores aspect ratio, so 400x200 requested at 100x100 ends up 100x100; a requested size with
    // a zero or negative side leaves the image unscaled.
    void answer(std::optional<QImage> image) {
        if (m_finished.exchange(true))
            return;
        if (image) {
            m_image = *image;
            if (m_requestedSize.isValid() && !m_requestedSize.isEmpty())
                m_image = m_image.scaled(m_requestedSize, Qt::IgnoreAspectRatio,
                                         Qt::SmoothTransformation);
        } else {
            // A blank image, not an error: the view learns of the failure from the manager.
            m_image = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
            m_image.fill(Qt::transparent);
        }
        emit finished();
    }

    // After cancel the image stays null, so the engine gets no texture.
    QQuickTextureFactory* textureFactory() const override {
        return m_image.isNull() ? nullptr : QQuickTextureFactory::textureFactoryForImage(m_image);
    }
    QString errorString() const override { return m_error; }

    // The engine no longer needs the image; it still waits for finished() to clean up.
    void cancel() override {
        if (m_finished.exchange(true))
            return;
        m_error = QStringLiteral("cancelled");
        emit finished();
    }

private:
    QSize m_requestedSize;
    QImage m_image;
    QString m_error;
    std::atomic_bool m_finished{false}; // answer and cancel may come from two threads
};

class FastImageProvider : public QQuickAsyncImageProvider {
public:
    QQuickImageResponse* requestImageResponse(const QString& id,
                                              const QSize& requestedSize) override {
        auto* response = new FastImageResponse(requestedSize);
        const std::optional<QUrl> url = FastImageCacheManager::urlFromImageId(id);
        if (!url) {
            // Queued so finished() is emitted after the engine has received the response from this
            // call.
            QMetaObject::invokeMethod(
                response, [response] { response->answer(std::nullopt); }, Qt::QueuedConnection);
            return response;
        }
        // The engine may delete the response once it has finished; the QPointer turns a later
        // answer into nothing.
        QPointer<FastImageResponse> guard(response);
        FastImageCacheManager::shared().image(*url, response,
                                              [guard](std::optional<QImage> image) {
                                                  if (guard)
                                                      guard->answer(std::move(image));
                                              });
        return response;
    }
};

} // namespace

// Created on first use and never deleted; it is moved to the application's thread so its slots and
// lambdas run there.
FastImageCacheManager& FastImageCacheManager::shared() {
    static FastImageCacheManager* instance = [] {
        auto* manager = new FastImageCacheManager();
        // Its requests go through the shared session, which lives on the main thread.
        if (QCoreApplication* app = QCoreApplication::instance())
            manager->moveToThread(app->thread());
        return manager;
    }();
    return *instance;
}

FastImageCacheManager* FastImageCacheManager::create(QQmlEngine* engine, QJSEngine*) {
    if (engine)
        installImageProvider(*engine);
    // Keeps the QML engine from deleting the shared instance it hands out.
    QQmlEngine::setObjectOwnership(&shared(), QQmlEngine::CppOwnership);
    return &shared();
}

FastImageCacheManager::FastImageCacheManager() = default;

void FastImageCacheManager::image(const QUrl& url, QObject* context,
                                  std::function<void(std::optional<QImage>)> done) {
    auto reply = boundTo<std::optional<QImage>>(context, std::move(done));
    // AutoConnection runs the lambda at once when called on the manager's thread, else queues it
    // there, so the cache and the failure record are touched from that thread.
    QMetaObject::invokeMethod(
        this,
        [this, url, reply = std::move(reply)]() mutable {
            const QString key = url.toString(QUrl::FullyEncoded);
            if (const QImage* cached = m_cache.object(key)) {
                reply(*cached);
                return;
            }
            // A success clears the link's failure mark and a failure sets it; lastLoadFailed reads
            // this.
            fetch(url, [this, key, reply = std::move(reply)](std::optional<QImage> image) {
                if (image)
                    m_failures.remove(key);
                else
                    m_failures.insert(key, new bool(true));
                reply(std::move(image));
            });
        },
        Qt::AutoConnection);
}

void FastImageCacheManager::fetch(const QUrl& url,
                                  std::function<void(std::optional<QImage>)> done) {
    if (!isFetchable(url)) {
        done(std::nullopt);
        return;
    }
    const QString key = url.toString(QUrl::FullyEncoded);
    QNetworkRequest request(url);
    request.setTransferTimeout(m_timeoutMs);
    QNetworkReply* reply = SharedSession::shared().get(request);
    // With `this` as context the handler runs on the manager's thread; the reply is deleted later
    // because it is still emitting.
    connect(reply, &QNetworkReply::finished, this, [this, reply, key, done = std::move(done)]() {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A status outside 200 to 299 fails, as does 0 when the reply carries no HTTP status.
        if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
            done(std::nullopt);
            return;
        }
        const QByteArray body = reply->readAll();
        // Decoding a large banner takes a while: off the main thread, stored back on it.
        QPointer<FastImageCacheManager> self(this);
        // The body is copied into the task, so decoding does not touch the reply.
        QThreadPool::globalInstance()->start([self, body, key, done]() {
            QImage image;
            const bool decoded = !body.isEmpty() && image.loadFromData(body) && !image.isNull();
            if (!self)
                return;
            // Back on the manager's thread, the image is stored before done() runs, so cachedImage
            // already finds it inside the callback.
            QMetaObject::invokeMethod(
                self.data(),
                [self, decoded, image, key, done]() {
                    if (!decoded) {
                        done(std::nullopt);
                        return;
                    }
                    self->store(key, image);
                    done(image);
                },
                Qt::QueuedConnection);
        });
    });
}

void FastImageCacheManager::store(const QString& key, const QImage& image) {
    // Two loads of the same link are not merged: the later one replaces the entry.
    m_cache.insert(key, new QImage(image));
}

std::optional<QImage> FastImageCacheManager::cachedImage(const QUrl& url) const {
    if (const QImage* image = m_cache.object(url.toString(QUrl::FullyEncoded)))
        return *image;
    return std::nullopt;
}

// The link is parsed and encoded as image() does, so the strings match the keys used there.
bool FastImageCacheManager::lastLoadFailed(const QString& link) const {
    const QUrl url(link, QUrl::StrictMode);
    return m_failures.contains(url.toString(QUrl::FullyEncoded));
}

QUrl FastImageCacheManager::imageSourceFor(const QUrl& url) {
    // Base64url without padding gives an id of letters, digits, "-" and "_" only, which fits a URL
    // path segment unchanged.
    const QByteArray id = url.toString(QUrl::FullyEncoded)
                              .toUtf8()
                              .toBase64(QByteArray::Base64UrlEncoding |
                                        QByteArray::OmitTrailingEquals);
    return QUrl(QStringLiteral("image://") + providerId() + QLatin1Char('/') +
                QString::fromLatin1(id));
}

std::optional<QUrl> FastImageCacheManager::urlFromImageId(const QString& id) {
    const auto decoded = QByteArray::fromBase64Encoding(
        id.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals |
                           QByteArray::AbortOnBase64DecodingErrors);
    // Bad base64 and an empty result both give none, and the provider then answers with a blank
    // image.
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    const QUrl url(QString::fromUtf8(*decoded), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QUrl FastImageCacheManager::imageSource(const QString& link) const {
    const QUrl url(link, QUrl::StrictMode);
    // An empty or invalid link gives an empty URL rather than a provider address.
    return url.isValid() && !link.isEmpty() ? imageSourceFor(url) : QUrl();
}

void FastImageCacheManager::installImageProvider(QQmlEngine& engine) {
    // A provider already registered under this id is kept, so calling this again on an engine
    // changes nothing.
    if (engine.imageProvider(providerId()))
        return;
    engine.addImageProvider(providerId(), new FastImageProvider());
}
