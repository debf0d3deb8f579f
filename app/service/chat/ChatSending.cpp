// Sending: text, stickers, emoticons, photos and files, deletion for everyone, media URLs.
#include "ChatService.h"

#include "ChatConnection.h"
#include "Payload.h"
#include "MessageContent.h"
#include "diagnostics/Failures.h"
#include "service/Upload.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

namespace quillo::service {

using diagnostics::StateError;
namespace rt = nakama::realtime;

namespace {

void requireRoom(const ChatRoom &room)
{
    if (!room)
        throw StateError(QStringLiteral("방을 목록에서 찾지 못했습니다"));
}

QString textOf(const QJsonObject &answer, const char *key)
{
    return answer.value(QLatin1String(key)).toString();
}

} // namespace

QCoro::Task<> ChatService::_send(ChatRoom room, QJsonObject content)
{
    requireRoom(room);
    QPointer<ChatService> self(this);
    co_await _conn->waitConnected();
    if (!self)
        throw StateError(QStringLiteral("서버 연결이 끊겨 다시 연결하는 중입니다"));
    if (!_conn->joined.contains(room.id()))
        co_await _joinRoom(room);
    rt::Envelope request;
    auto *send = request.mutable_channel_message_send();
    send->set_channel_id(room.id().toStdString());
    send->set_content(content::encode(content).toStdString());
    const rt::Envelope ack = co_await _conn->rt(std::move(request));
    if (ack.channel_message_ack().message_id().empty())
        throw StateError(QStringLiteral("서버가 메시지를 받지 않았습니다"));
}

QCoro::Task<> ChatService::send(ChatRoom room, QString text)
{
    co_await _send(std::move(room), content::text(text));
}

QCoro::Task<> ChatService::sendSticker(ChatRoom room, QString id)
{
    co_await _send(std::move(room), content::sticker(id));
}

QCoro::Task<> ChatService::_put(QString path, QString contentType, QByteArray bytes, QIODevice *stream,
                                qint64 length, Progress onProgress)
{
    UploadOptions options;
    options.stream = stream;
    options.length = length;
    options.onProgress = std::move(onProgress);
    co_await putUpload(_settings.baseUrl, path, contentType, std::move(bytes), std::move(options));
}

QCoro::Task<> ChatService::sendEmoticon(ChatRoom room, QByteArray bytes, QString ext, int width, int height)
{
    requireRoom(room);
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    const QJsonObject answer = co_await _rpc(QStringLiteral("media_upload"),
                                             payload("roomId", room.id(), "kind", QLatin1String("emoticon"), "ext", ext, "hash", hash));
    if (!answer.value(QStringLiteral("reuse")).toBool(false)) {
        const QString type = ext == QLatin1String("jpg") ? QStringLiteral("jpeg") : ext;
        co_await _put(textOf(answer, "url"), QStringLiteral("image/") + type, bytes, nullptr, -1, {});
    }
    co_await _send(room, content::emoticon(textOf(answer, "id"), textOf(answer, "day"), ext, width, height));
}

QCoro::Task<> ChatService::sendImage(ChatRoom room, QByteArray full, QByteArray thumb, int width, int height)
{
    requireRoom(room);
    const QJsonObject answer = co_await _rpc(
        QStringLiteral("media_upload"),
        payload("roomId", room.id(), "kind", QLatin1String("photo")));
    // The small picture first: a reader can show it while the full one is still on its way.
    co_await _put(textOf(answer, "thumb"), QStringLiteral("image/jpeg"), thumb, nullptr, -1, {});
    co_await _put(textOf(answer, "full"), QStringLiteral("image/jpeg"), full, nullptr, -1, {});
    co_await _send(room, content::image(textOf(answer, "id"), textOf(answer, "day"), width, height));
}

QCoro::Task<> ChatService::sendFile(ChatRoom room, QIODevice *stream, QString name, Progress onProgress, qint64 size)
{
    requireRoom(room);
    if (size > _settings.maxFileBytes)
        throw StateError(QStringLiteral("30MB 보다 큰 파일은 보낼 수 없습니다"));
    const QJsonObject answer = co_await _rpc(QStringLiteral("media_upload"),
                                             payload("roomId", room.id(), "kind", QLatin1String("file"), "name", name));
    co_await _put(textOf(answer, "url"), QStringLiteral("application/octet-stream"), {}, stream, size,
                  std::move(onProgress));
    co_await _send(room, content::file(textOf(answer, "id"), textOf(answer, "day"), name, size));
}

QCoro::Task<> ChatService::sendFilePath(ChatRoom room, QString path, Progress onProgress)
{
    QFile file(path);
    const QFileInfo info(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        throw StateError(QStringLiteral("파일을 열 수 없습니다"));
    co_await sendFile(std::move(room), &file, info.fileName(), std::move(onProgress), file.size());
}

QCoro::Task<> ChatService::deleteForEveryone(ChatRoom room, ChatMessage message)
{
    requireRoom(room);
    if (message.senderId != userId())
        throw StateError(QStringLiteral("내가 보낸 메시지만 모두에게서 삭제할 수 있습니다"));
    // Only a member joined on this socket may update the room's messages.
    if (_conn->connected() && !_conn->joined.contains(room.id()))
        co_await _joinRoom(room);
    rt::Envelope request;
    auto *update = request.mutable_channel_message_update();
    update->set_channel_id(room.id().toStdString());
    update->set_message_id(message.id.toStdString());
    update->set_content(content::encode(content::deletion()).toStdString());
    const rt::Envelope ack = co_await _conn->rt(std::move(request));
    if (ack.channel_message_ack().message_id().empty())
        throw StateError(QStringLiteral("서버가 삭제를 받지 않았습니다"));
}

QString ChatService::mediaUrl(const ChatMessage &message, bool thumb) const
{
    const QString base = _settings.baseUrl + QStringLiteral("/media");
    // The keys come from another user's message: each stays one path segment.
    const auto segment = [&message](const char *key) {
        return QString::fromLatin1(QUrl::toPercentEncoding(message.extraText(QLatin1String(key)), {}, "."));
    };
    const QString id = segment("id");
    const QString day = segment("day");
    if (message.t == QLatin1String("emoticon"))
        return base + QStringLiteral("/k/") + day + QLatin1Char('/') + id + QLatin1Char('.')
            + segment("ext");
    if (message.t == QLatin1String("file"))
        return base + QLatin1Char('/') + day + QLatin1Char('/') + id + QStringLiteral(".dat");
    return base + QLatin1Char('/') + day + QLatin1Char('/') + id + (thumb ? QStringLiteral("_t.jpg") : QStringLiteral(".jpg"));
}

} // namespace quillo::service
