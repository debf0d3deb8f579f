/*
 * Loads pictures by address or by path and keeps the decoded images in memory, with a disk cache
 * behind the downloads. A request is answered from memory or by a network reply that ends in
 * _finished(), and listeners learn the outcome from loaded() or failed(). _running holds the
 * addresses being fetched, so a second request for one of them just waits for the same signal.
 */
#include "NetworkImages.h"

#include <QDir>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QStandardPaths>

namespace quillo::ui {

namespace {

constexpr qint64 kDiskCacheBytes = 64 * 1024 * 1024;
constexpr int kMemoryPixels = 24 * 1024 * 1024;
// A profile picture is small; anything far larger is refused rather than decoded.
constexpr qint64 kMaxImageBytes = 16 * 1024 * 1024;

std::unique_ptr<NetworkImages> &slot()
{
    static std::unique_ptr<NetworkImages> images;
    return images;
}

} // namespace

QImage packagedImage(const QString &path)
{
    // Pictures are decoded once; the many tiles that show the same character share it.
    static QCache<QString, QImage> decoded(kMemoryPixels);
    if (const QImage *image = decoded.object(path))
        return *image;
    QImage image(path);
    // The cost is the pixel count, so 96 pictures of 512 × 512 fill the cache. The cache owns its
    // own copy and may drop it at once if it is too large, which is why the local image is
    // returned. Unreadable files are not remembered and are tried again on the next call.
    if (!image.isNull())
        decoded.insert(path, new QImage(image), qMax<qsizetype>(1, image.width() * image.height()));
    return image;
}

NetworkImages &NetworkImages::instance()
{
    if (!slot())
        reset();
    return *slot();
}

void NetworkImages::reset(const QString &cacheFolder)
{
    // Destroys the previous loader, so a reference from instance() must not be kept across this
    // call.
    slot().reset(new NetworkImages(cacheFolder));
}

NetworkImages::NetworkImages(const QString &cacheFolder)
    : _network(new QNetworkAccessManager(this))
    , _memory(kMemoryPixels)
{
    const QString folder = cacheFolder.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/images")
        : cacheFolder;
    auto *disk = new QNetworkDiskCache(this);
    disk->setCacheDirectory(folder);
    disk->setMaximumCacheSize(kDiskCacheBytes);
    _network->setCache(disk);
}

std::optional<QImage> NetworkImages::cached(const QString &url) const
{
    // Returned by value: the copy shares the pixels and outlives the entry's eviction.
    if (const QImage *image = _memory.object(url))
        return *image;
    return std::nullopt;
}

void NetworkImages::request(const QString &url)
{
    if (_running.contains(url))
        return;
    if (const std::optional<QImage> image = cached(url)) {
        // Emitted before request() returns, so listeners must connect before they ask.
        emit loaded(url, *image);
        return;
    }
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    request.setTransferTimeout(timeoutMs);
    QNetworkReply *reply = _network->get(request);
    _running.insert(url, reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply, url] { _finished(reply, url); });
}

void NetworkImages::_finished(QNetworkReply *reply, const QString &url)
{
    reply->deleteLater();
    // Removed before any signal goes out, so a listener that requests the address again starts a
    // new download.
    _running.remove(url);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status >= 400) {
        emit failed(url);
        return;
    }
    const QByteArray bytes = reply->read(kMaxImageBytes);
    QImage image = QImage::fromData(bytes);
    if (image.isNull()) {
        emit failed(url);
        return;
    }
    _memory.insert(url, new QImage(image), qMax<qsizetype>(1, image.width() * image.height()));
    emit loaded(url, image);
}

} // namespace quillo::ui
