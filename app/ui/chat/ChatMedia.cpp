#include "ChatMedia.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace quillo::ui {

namespace {

// Pictures above this many pixels per frame are not shown: a hostile header must not exhaust memory.
constexpr qint64 maxPixels = qint64(1) << 25;
constexpr int maxFrames = 500;

void decode(const QByteArray &bytes, ChatPicture &picture)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > maxPixels) {
        picture.state = ChatPicture::State::failed;
        picture.error = QStringLiteral("too large");
        return;
    }
    while (picture.frames.size() < maxFrames) {
        QImage frame = reader.read();
        if (frame.isNull())
            break;
        picture.frames.append(frame.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        const int delay = reader.nextImageDelay();
        picture.delaysMs.append(delay > 0 ? qMax(delay, 20) : 100);
        if (!reader.supportsAnimation() || reader.imageCount() == 1)
            break;
    }
    if (picture.frames.isEmpty()) {
        picture.state = ChatPicture::State::failed;
        picture.error = reader.errorString();
        return;
    }
    if (picture.frames.size() > 1) {
        for (int delay : picture.delaysMs)
            picture.totalMs += delay;
    }
    picture.state = ChatPicture::State::ready;
    picture.shownFor.start();
}

} // namespace

const QImage &ChatPicture::frameAt(qint64 elapsedMs) const
{
    if (!animated())
        return frames.first();
    qint64 at = elapsedMs % totalMs;
    for (int i = 0; i < frames.size(); ++i) {
        if (at < delaysMs[i])
            return frames[i];
        at -= delaysMs[i];
    }
    return frames.last();
}

ChatMedia::ChatMedia(QObject *parent)
    : QObject(parent)
    , _network(new QNetworkAccessManager(this))
{
}

const ChatPicture &ChatMedia::picture(const QString &url)
{
    auto found = _pictures.find(url);
    if (found != _pictures.end())
        return *found;
    ChatPicture &picture = _pictures[url];
    if (url.isEmpty()) {
        picture.state = ChatPicture::State::failed;
        picture.error = QStringLiteral("no address");
        return picture;
    }
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(timeoutMs);
    QNetworkReply *reply = _network->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, url] { _finished(reply, url); });
    return picture;
}

void ChatMedia::_finished(QNetworkReply *reply, const QString &url)
{
    reply->deleteLater();
    auto found = _pictures.find(url);
    if (found == _pictures.end())
        return;
    ChatPicture &picture = *found;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || (status != 0 && status != 200)) {
        picture.state = ChatPicture::State::failed;
        picture.error = status ? QStringLiteral("HTTP %1").arg(status) : reply->errorString();
    } else {
        decode(reply->readAll(), picture);
    }
    emit changed(url);
}

QString photoErrorText(const QString &error, int days, const QString &what)
{
    if (error.contains(QStringLiteral("404")))
        return QStringLiteral("보관 기간(%1일)이\n지난 %2입니다").arg(days).arg(what);
    return what + QStringLiteral("을 불러오지\n못했습니다");
}

} // namespace quillo::ui
