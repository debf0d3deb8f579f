/*
 * Fetches pictures by address, decodes them on worker threads and caches the results up to a pixel
 * budget. The first request for an address stores a loading entry and starts the transfer;
 * _finished passes the bytes to a worker, and _decoded stores the outcome and emits changed. The
 * cache, the counters and the tickets are touched on this object's thread alone, and the worker
 * shares just the atomic flag that tells it to stop.
 */
#include "ChatMedia.h"

#include <QBuffer>
#include <QFutureWatcher>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QtConcurrent>

namespace quillo::ui {

namespace {

// Pictures above this many pixels per frame are not shown: a hostile header must not exhaust memory.
constexpr qint64 maxPixels = qint64(1) << 25;
// A longer animation is cut here and loops over its first 500 frames.
constexpr int maxFrames = 500;

// Runs on a worker thread: it touches nothing but its arguments.
ChatPicture decode(const QByteArray &bytes, const std::shared_ptr<std::atomic<bool>> &alive)
{
    ChatPicture picture;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // The size comes from the header, before pixels are allocated. With a limit of 33,554,432, a
    // frame of 8000 x 4000 (32,000,000) passes and one of 8000 x 4500 (36,000,000) fails.
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > maxPixels) {
        picture.state = ChatPicture::State::failed;
        picture.error = QStringLiteral("too large");
        return picture;
    }
    while (picture.frames.size() < maxFrames && alive->load()) {
        QImage frame = reader.read();
        if (frame.isNull())
            break;
        picture.frames.append(frame.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        const int delay = reader.nextImageDelay();
        // Zero or negative delays become 100 ms and very short ones rise to 20 ms: 5 gives 20, 50
        // stays 50.
        picture.delaysMs.append(delay > 0 ? qMax(delay, 20) : 100);
        // A count of 0 means the format cannot tell how many frames it has, so reading goes on
        // until a null frame.
        if (!reader.supportsAnimation() || reader.imageCount() == 1)
            break;
    }
    // An error after the first frame is no failure: the frames read so far are shown.
    if (picture.frames.isEmpty()) {
        picture.state = ChatPicture::State::failed;
        picture.error = reader.errorString();
        return picture;
    }
    // A still picture keeps totalMs at 0, which makes animated() false and keeps frameAt from
    // dividing by zero.
    if (picture.frames.size() > 1) {
        for (int delay : picture.delaysMs)
            picture.totalMs += delay;
    }
    picture.state = ChatPicture::State::ready;
    return picture;
}

} // namespace

const QImage &ChatPicture::frameAt(qint64 elapsedMs) const
{
    // Needs at least one frame, so it may be called for a ready picture but not for a loading or
    // failed one.
    if (!animated())
        return frames.first();
    // With delays 100, 50 and 100, an elapsed 380 wraps to 130; less the first 100 it is 30, below
    // 50, so the second frame shows.
    qint64 at = elapsedMs % totalMs;
    for (int i = 0; i < frames.size(); ++i) {
        if (at < delaysMs[i])
            return frames[i];
        at -= delaysMs[i];
    }
    return frames.last();
}

qint64 ChatPicture::pixels() const
{
    qint64 total = 0;
    for (const QImage &frame : frames)
        total += qint64(frame.width()) * frame.height();
    return total;
}

ChatMedia::ChatMedia(QObject *parent)
    : QObject(parent)
    , _network(new QNetworkAccessManager(this))
{
}

ChatMedia::~ChatMedia()
{
    // Decodes still running finish on their own; their results are dropped with their watchers.
    _alive->store(false);
}

ChatPicture ChatMedia::picture(const QString &url)
{
    auto found = _pictures.find(url);
    // Failed entries are found here too and _trim erases only ready ones, so a failed address is
    // not requested again.
    if (found != _pictures.end()) {
        found->used = ++_clock;
        return found->picture;
    }
    Entry &entry = _pictures[url];
    entry.used = ++_clock;
    if (url.isEmpty()) {
        entry.picture.state = ChatPicture::State::failed;
        entry.picture.error = QStringLiteral("no address");
        return entry.picture;
    }
    entry.ticket = ++_tickets;
    ++_pending;
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(timeoutMs);
    QNetworkReply *reply = _network->get(request);
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, url, ticket = entry.ticket] { _finished(reply, url, ticket); });
    return entry.picture;
}

void ChatMedia::_finished(QNetworkReply *reply, const QString &url, quint64 ticket)
{
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Status 0 means the reply carried no HTTP status, which is accepted when there is no error.
    if (reply->error() != QNetworkReply::NoError || (status != 0 && status != 200)) {
        ChatPicture failed;
        failed.state = ChatPicture::State::failed;
        // photoErrorText searches this text for "404", so the code has to stay in it.
        failed.error = status ? QStringLiteral("HTTP %1").arg(status) : reply->errorString();
        _decoded(url, ticket, std::move(failed));
        return;
    }
    // Decoding a large photo or a long animation takes long enough to stall scrolling: a worker
    // does it, and the result comes back here through the watcher, which dies with this object.
    auto *watcher = new QFutureWatcher<ChatPicture>(this);
    connect(watcher, &QFutureWatcher<ChatPicture>::finished, this, [this, watcher, url, ticket] {
        watcher->deleteLater();
        _decoded(url, ticket, watcher->result());
    });
    // The worker gets its own hold on the flag, which therefore outlives this object.
    watcher->setFuture(QtConcurrent::run(decode, reply->readAll(), _alive));
}

void ChatMedia::_decoded(const QString &url, quint64 ticket, ChatPicture decoded)
{
    // Counted down before the ticket check, so a dropped result also ends its pending state.
    --_pending;
    auto found = _pictures.find(url);
    if (found == _pictures.end() || found->ticket != ticket)
        return;
    found->picture = std::move(decoded);
    if (found->picture.state == ChatPicture::State::ready) {
        found->picture.shownFor.start();
        // Added before trimming, and _trim subtracts the same pixels() value, so the total matches
        // the ready entries.
        _held += found->picture.pixels();
        _trim(url);
    }
    emit changed(url);
}

// The picture that just arrived is exempt: one frame may exceed the whole budget, and erasing it
// would start its download again.
void ChatMedia::_trim(const QString &keep)
{
    // Pictures used longest ago go until the rest fits; a picture needed again downloads again.
    while (_held > budgetPixels) {
        QList<QHash<QString, Entry>::iterator> ready;
        for (auto it = _pictures.begin(); it != _pictures.end(); ++it)
            if (it->picture.state == ChatPicture::State::ready && it.key() != keep)
                ready.append(it);
        // The list leaves out the kept picture, so eviction stops at 11 others, 12 in all, even
        // over budget.
        if (ready.size() < keptAlways)
            return;
        auto oldest = ready.first();
        for (const auto &it : std::as_const(ready))
            if (it->used < oldest->used)
                oldest = it;
        _held -= oldest->picture.pixels();
        _pictures.erase(oldest);
    }
}

QString photoErrorText(const QString &error, int days, const QString &what)
{
    if (error.contains(QStringLiteral("404")))
        return QStringLiteral("보관 기간(%1일)이\n지난 %2입니다").arg(days).arg(what);
    return what + QStringLiteral("을 불러오지\n못했습니다");
}

} // namespace quillo::ui
