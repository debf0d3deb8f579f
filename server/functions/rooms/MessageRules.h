#pragma once

#include <QJsonObject>
#include <QString>

namespace quillo::server::messages {

// Types a user may send; the system types ("read", "member", ...) are the server's alone.
bool isVisibleType(const QString &t);

// What a sent message refers to and shows in the room list.
struct Checked
{
    QString preview;
    QString mediaKind;  // "photo", "emoticon", "file" or "" (text, sticker)
    QString mediaId;
    QString day;
    QString ext;        // emoticons
    QString fileName;   // files
    qint64 fileSize = 0;
    QString clientId;   // "" when the sender gave none
};

// BAD_REQUEST unless `content` is a visible message with only the keys its sender writes, each a
// text of the right form. Senders never write `seq` or `deleted`. Any type may carry `clientId`,
// the sender's own id for the message (32 lower-case hex digits), by which a resend is known.
Checked check(const QJsonObject &content);

// The deleted form of a stored message: its type and sequence number only.
QJsonObject deleted(const QJsonObject &stored);
QString deletedPreview();

} // namespace quillo::server::messages
