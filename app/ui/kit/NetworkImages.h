#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace quillo::ui {

// A packaged picture, decoded once per process; null when it is missing or unreadable.
QImage packagedImage(const QString &path);

// Pictures from the service (photo avatars, character pictures), kept in memory and in a disk
// cache so that a picture is downloaded once. Requests for the same address share one download.
class NetworkImages : public QObject {
    Q_OBJECT

public:
    static constexpr int timeoutMs = 10000;

    static NetworkImages &instance();
    // A fresh loader with its disk cache in `cacheFolder` (tests); empty: the user's cache folder.
    static void reset(const QString &cacheFolder = {});

    // The picture when it is already in memory.
    std::optional<QImage> cached(const QString &url) const;
    // Starts a download unless one runs; the answer comes as `loaded` or `failed`.
    void request(const QString &url);

signals:
    void loaded(const QString &url, const QImage &image);
    void failed(const QString &url);

private:
    explicit NetworkImages(const QString &cacheFolder);
    void _finished(QNetworkReply *reply, const QString &url);

    QNetworkAccessManager *_network;
    QCache<QString, QImage> _memory;
    QHash<QString, QNetworkReply *> _running;
};

} // namespace quillo::ui
