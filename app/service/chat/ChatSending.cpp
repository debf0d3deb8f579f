// Sending: text, stickers, emoticons, photos and files, deletion for everyone, media URLs.
#include "ChatService.h"

#include "ChatConnection.h"
#include "MessageContent.h"
#include "Payload.h"
#include "RoomData.h"
#include "RoomModel.h"
#include "diagnostics/Diagnostics.h"
#include "diagnostics/Failures.h"
#include "service/ServerError.h"
#include "service/Upload.h"

#include <QCoroTimer>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRandomGenerator>
#include <QUrl>

#include <chrono>
#include <optional>

namespace quillo::service {

using diagnostics::Diagnostics;
using diagnostics::StateError;
namespace rt = nakama::realtime;

namespace {

void requireRoom(const ChatRoom &room)
{
    if (!room)
        throw StateError(QStringLiteral("방을 목록에서 찾지 못했습니다"));
}

// A missing key or a value that is not a string gives an empty string, so an incomplete answer
// raises no error here.
QString textOf(const QJsonObject &answer, const char *key)
{
    return answer.value(QLatin1String(key)).toString();
}

// Thrown when a coroutine wakes and finds the service object destroyed, at which point no member
// may be touched.
const QString lostText = QStringLiteral("서버 연결이 끊겨 다시 연결하는 중입니다");

// 32 lower-case hex digits from a secure source: ids of different messages never meet.
QString newClientId()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

// A service whose hooks cannot answer a resend with the stored message's acknowledgement (Nakama)
// refuses it with "ALREADY_SENT:<message id>:<time in seconds>" instead.
struct StoredEarlier {
    QString messageId;
    QDateTime time;
};

// Gives the id and time only when the detail has exactly two parts, a non-empty id and a number:
// "abc:1700000000" yields id abc and that second in UTC. Anything else gives nullopt, and _deliver
// then treats the error as an ordinary refusal.
std::optional<StoredEarlier> storedEarlier(const ServerError &error)
{
    if (error.code() != QLatin1String("ALREADY_SENT"))
        return std::nullopt;
    const QStringList parts = error.detail().split(QLatin1Char(':'));
    bool isNumber = false;
    // value(1) is an empty string when there is no second part, so a short detail ends with
    // isNumber false instead of an index out of range.
    const qint64 seconds = parts.value(1).toLongLong(&isNumber);
    if (parts.size() != 2 || parts.constFirst().isEmpty() || !isNumber)
        return std::nullopt;
    return StoredEarlier{parts.constFirst(), QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC)};
}

// The service is still storing an earlier send of the same message: asked again after this.
constexpr auto stillSendingPause = std::chrono::seconds(2);

} // namespace

// Puts the message in the room first and talks to the service second, so it is listed even while
// the connection is down. The arguments are taken by value because the coroutine can outlive the
// caller's own.
QCoro::Task<> ChatService::_send(ChatRoom room, QJsonObject content)
{
    requireRoom(room);
    // The sender's own id for the message: a resend under it is answered with the stored one.
    content.insert(QStringLiteral("clientId"), newClientId());
    // The content is split here: t and body get their own fields, and the rest, clientId included,
    // stays in extra. resend() puts the same pieces back together, so a change to this split has
    // to be made there too.
    ChatMessage shown;
    shown.senderId = userId();
    shown.senderName = _me.username;
    shown.t = content.value(QStringLiteral("t")).toString();
    shown.body = content.value(QStringLiteral("body")).toString();
    shown.extra = content;
    shown.extra.remove(QStringLiteral("t"));
    shown.extra.remove(QStringLiteral("body"));
    shown.time = QDateTime::currentDateTimeUtc();
    _announce(room, roomModel::addOutgoing(room._data(), std::move(shown)));
    co_await _deliver(std::move(room), std::move(content));
}

// Tries until the outcome is known: acknowledged, refused, or no longer on its way in the room.
// Each turn sends the same content under the same clientId, which is what lets the service
// recognise a repeat.
QCoro::Task<> ChatService::_deliver(ChatRoom room, QJsonObject content)
{
    const QString localId = roomModel::outgoingId(content.value(QStringLiteral("clientId")).toString());
    // The service can be destroyed during any co_await below, so self is tested after a wait
    // before members are used again.
    QPointer<ChatService> self(this);
    for (;;) {
        // These describe a single attempt, so they are declared inside the loop and start afresh
        // on each turn.
        bool onWire = false;   // the request went out on a connected socket
        bool answered = false; // the service answered it, so whether it stored the message is known
        bool stillSending = false;
        std::optional<StoredEarlier> earlier;
        // C++ forbids co_await inside a catch handler, so the failure is kept here and dealt with
        // after the try block.
        std::exception_ptr failure;
        try {
            co_await _conn->waitConnected();
            if (!self)
                throw StateError(lostText);
            // Delivered meanwhile: a room sync brought the service's copy.
            if (!_isOnItsWay(room, localId))
                co_return;
            // Looked up on every turn, because a turn that follows a reconnection may find the
            // room no longer joined.
            if (!_conn->joined.contains(room.id()))
                co_await _joinRoom(room);
            rt::Envelope request;
            auto *send = request.mutable_channel_message_send();
            send->set_channel_id(room.id().toStdString());
            send->set_content(content::encode(content).toStdString());
            // Read just before the request leaves. If it is false, a failure counts as never sent
            // and ends the attempt instead of leading to a silent resend.
            onWire = _conn->connected();
            const rt::Envelope ack = co_await _conn->rt(std::move(request));
            // Set before the id is checked, so that an acknowledgement with an empty id ends as a
            // failed message and is not sent again.
            answered = true;
            const QString messageId = QString::fromStdString(ack.channel_message_ack().message_id());
            if (messageId.isEmpty())
                throw StateError(QStringLiteral("서버가 메시지를 받지 않았습니다"));
            if (!self)
                co_return;
            const auto &stamp = ack.channel_message_ack().create_time();
            // Settling swaps the local id for the service's id and time. The stamp becomes
            // milliseconds: 1700000000 s and 250000000 ns give 1700000000250.
            _announce(room, roomModel::settleOutgoing(room._data(), localId, messageId,
                                                      QDateTime::fromMSecsSinceEpoch(stamp.seconds() * 1000 + stamp.nanos() / 1000000, Qt::UTC)));
            co_return;
        } catch (const ServerError &error) {
            // An error raised while joining the room arrives here as well, with onWire still
            // false, and so does not count as an answer to the message.
            answered = onWire;
            earlier = storedEarlier(error);
            stillSending = error.code() == QLatin1String("STILL_SENDING");
            failure = std::current_exception();
        } catch (...) {
            failure = std::current_exception();
        }
        // An earlier attempt was stored after all: the row is settled with that id and time, and
        // the caller sees success, not an error.
        if (earlier) {
            if (self)
                _announce(room, roomModel::settleOutgoing(room._data(), localId, earlier->messageId, earlier->time));
            co_return;
        }
        if (!self)
            std::rethrow_exception(failure);
        // A room sync may have brought the stored copy while this attempt was failing; the message
        // has then arrived and the failure no longer matters.
        if (!_isOnItsWay(room, localId))
            co_return;
        // This must come before the test below: STILL_SENDING is also an answer, and would
        // otherwise mark the message failed while the service is storing it.
        if (stillSending) {
            co_await QCoro::sleepFor(stillSendingPause);
            if (!self)
                throw StateError(lostText);
            continue;
        }
        // Final in three cases: the request never went out, the service answered with a refusal,
        // or the connection was closed. The row stays in the room as failed, where resend() and
        // discard() can take it up.
        if (!onWire || answered || _conn->closed()) {
            _setDelivery(room, localId, ChatMessage::Delivery::failed);
            std::rethrow_exception(failure);
        }
        // Out without an answer: it may be stored. It stays pending and goes out again once the
        // connection is back; the service answers a resend with the message it stored.
        Diagnostics::instance().info(QStringLiteral("메시지 보내기"),
                                     QStringLiteral("응답 없이 끊김, 다시 연결되면 다시 보냅니다: ") + diagnostics::textOf(failure));
        // If the connection is already back, waiting would hold the message until the next
        // reconnection, so the loop goes straight round. The latch is copied because the member is
        // replaced by a new one when it fires; close() fires it too, which ends the wait.
        if (!_conn->connected()) {
            const Latch back = _reconnected;
            co_await back.wait();
            if (!self)
                throw StateError(lostText);
        }
    }
}

// False once the local id is gone from the room, the message is no longer outgoing, or _rooms
// holds a different room, or none, under this id. _deliver takes each of these as a reason to stop
// quietly.
bool ChatService::_isOnItsWay(const ChatRoom &room, const QString &localId) const
{
    const ChatMessage *message = room.message(localId);
    return message && message->isOutgoing() && _rooms.value(room.id()) == room;
}

void ChatService::_setDelivery(ChatRoom room, const QString &localId, ChatMessage::Delivery delivery)
{
    _announce(room, roomModel::setDelivery(room._data(), localId, delivery));
}

// Acts on failed messages only; an unknown id or a message in another state is ignored without an
// error.
QCoro::Task<> ChatService::resend(ChatRoom room, QString messageId)
{
    requireRoom(room);
    const ChatMessage *found = room.message(messageId);
    if (!found || !found->isFailed())
        co_return;
    // extra still holds the clientId of the first attempt, so if that one was stored after all,
    // the service can answer with it instead of storing a second copy. The body goes back in for
    // text only.
    QJsonObject content = found->extra;
    content.insert(QStringLiteral("t"), found->t);
    if (found->t == QLatin1String("text"))
        content.insert(QStringLiteral("body"), found->body);
    // Marked pending before the first wait, so a second call for the same message finds it not
    // failed and returns. The content has been copied out by now, and found is not used after the
    // room changes.
    _setDelivery(room, messageId, ChatMessage::Delivery::pending);
    co_await _deliver(std::move(room), std::move(content));
}

// Pending messages are left alone, since a _deliver may still be working on them. A null room is
// ignored here, not reported.
void ChatService::discard(ChatRoom room, QString messageId)
{
    if (!room)
        return;
    const ChatMessage *found = room.message(messageId);
    if (found && found->isFailed())
        _announce(room, roomModel::remove(room._data(), messageId));
}

QCoro::Task<> ChatService::send(ChatRoom room, QString text)
{
    co_await _send(std::move(room), content::text(text));
}

QCoro::Task<> ChatService::sendSticker(ChatRoom room, QString id)
{
    co_await _send(std::move(room), content::sticker(id));
}

// Takes its data in one of two ways: bytes with a null stream and length -1, or empty bytes with a
// stream and its length. The stream is not owned and has to stay open until the task ends.
QCoro::Task<> ChatService::_put(QString path, QString contentType, QByteArray bytes, QIODevice *stream,
                                qint64 length, Progress onProgress)
{
    UploadOptions options;
    options.stream = stream;
    options.length = length;
    options.onProgress = std::move(onProgress);
    co_await putUpload(_settings.baseUrl, path, contentType, std::move(bytes), std::move(options));
}

// The SHA-256 of the picture goes with the request, so the service can answer that it already has
// the file and the upload is skipped.
QCoro::Task<> ChatService::sendEmoticon(ChatRoom room, QByteArray bytes, QString ext, int width, int height)
{
    requireRoom(room);
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    const QJsonObject answer = co_await _rpc(QStringLiteral("media_upload"),
                                             payload("roomId", room.id(), "kind", QLatin1String("emoticon"), "ext", ext, "hash", hash));
    // An answer without the flag counts as false, so in doubt the picture is uploaded.
    if (!answer.value(QStringLiteral("reuse")).toBool(false)) {
        // The MIME type for jpg is image/jpeg; other extensions are used as they are, so png gives
        // image/png.
        const QString type = ext == QLatin1String("jpg") ? QStringLiteral("jpeg") : ext;
        co_await _put(textOf(answer, "url"), QStringLiteral("image/") + type, bytes, nullptr, -1, {});
    }
    // The message goes last, so it never points to a file that is not uploaded yet. If the upload
    // fails, the exception leaves before a row is added, and there is nothing for resend() to pick
    // up.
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

// The caller keeps ownership of the stream and must keep it alive until the task finishes. size
// serves both as the upload length and as the size written into the message.
QCoro::Task<> ChatService::sendFile(ChatRoom room, QIODevice *stream, QString name, Progress onProgress, qint64 size)
{
    requireRoom(room);
    // Checked before the service is asked for an upload place; a file of exactly maxFileBytes
    // passes.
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
    // The file lives in the coroutine frame, so the pointer given to sendFile stays valid until
    // the co_await below is over.
    QFile file(path);
    const QFileInfo info(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        throw StateError(QStringLiteral("파일을 열 수 없습니다"));
    co_await sendFile(std::move(room), &file, info.fileName(), std::move(onProgress), file.size());
}

// Deletion is an update that replaces the content with a deletion marker under the same message
// id. Nothing in the local room changes here, and a failure goes straight to the caller without
// another try.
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

// With day 20240501 and id ab, a picture gives /media/20240501/ab.jpg, or ab_t.jpg for the
// thumbnail. thumb has no effect on emoticons and files.
QString ChatService::mediaUrl(const ChatMessage &message, bool thumb) const
{
    const QString base = _settings.baseUrl + QStringLiteral("/media");
    // The keys come from another user's message: each stays one path segment.
    const auto segment = [&message](const char *key) {
        // Slashes are encoded by default, and the extra "." adds dots, so ".." becomes %2E%2E and
        // cannot climb out of its folder.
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
