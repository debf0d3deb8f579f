#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QString>

namespace quillo::service {

// One visible message of a room.
struct ChatMessage {
    // The signed-in user's own messages on their way: shown at once as `pending`, `failed` once
    // the service certainly did not store them. Everything the service delivered is `sent`.
    enum class Delivery { sent, pending, failed };

    QString id;         // the service's message id; "out:" + the client id while on its way
    qint64 seq = 0;     // room sequence number; 0 when the content carries none
    QString senderId;
    QString senderName; // the sender's user name as recorded on the message
    QString t;          // "text", "image", "sticker", "emoticon" or "file"
    QString body;       // text messages only
    QJsonObject extra;  // every content key except t, seq, body and deleted
    QDateTime time;     // the service's creation time
    bool deleted = false;
    Delivery delivery = Delivery::sent;

    bool isOutgoing() const { return delivery != Delivery::sent; }
    bool isFailed() const { return delivery == Delivery::failed; }
    bool isImage() const { return !deleted && t == QLatin1String("image"); }
    bool isSticker() const { return !deleted && t == QLatin1String("sticker"); }
    bool isEmoticon() const { return !deleted && t == QLatin1String("emoticon"); }
    bool isFile() const { return !deleted && t == QLatin1String("file"); }

    // A text value of extra ("" when absent or not text), e.g. extraText("name").
    QString extraText(const QString &key) const { return extra.value(key).toString(); }
    // The sender's own id for the message, by which the service knows a resend ("" when none).
    QString clientId() const { return extraText(QStringLiteral("clientId")); }

    // The words a search of the room looks in: a text's body, a file's name, nothing otherwise.
    QString searchText() const
    {
        if (deleted)
            return QString();
        return t == QLatin1String("text") ? body : t == QLatin1String("file") ? extraText(QStringLiteral("name")) : QString();
    }

    // Rooms keep their messages in this order: the service's times can tie.
    bool before(const ChatMessage &other) const
    {
        return time != other.time ? time < other.time : seq < other.seq;
    }
};

} // namespace quillo::service

Q_DECLARE_METATYPE(quillo::service::ChatMessage)
