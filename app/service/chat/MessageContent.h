#pragma once

#include <QJsonObject>
#include <QString>

// The JSON object every chat message carries. Senders write only their own keys; the service adds
// "seq" to visible messages, writes the system types and turns a deletion into an update.
namespace quillo::service::content {

// Visible types.
QJsonObject text(const QString &body);
QJsonObject sticker(const QString &id);
QJsonObject image(const QString &id, const QString &day, int width, int height);
QJsonObject emoticon(const QString &id, const QString &day, const QString &ext, int width, int height);
QJsonObject file(const QString &id, const QString &day, const QString &name, qint64 size);
// The update that asks the service to delete a message for everyone.
QJsonObject deletion();

bool isVisibleType(const QString &t);
bool isSystemType(const QString &t); // "read", "member", "left", "title", "owner"

// The room's preview line for a visible message: "삭제된 메시지입니다" when deleted, else by type.
QString previewLine(const QString &t, const QString &body, const QJsonObject &extra, bool deleted);

// Compact JSON text of a content object, as sent on the socket.
QString encode(const QJsonObject &content);

} // namespace quillo::service::content
