#pragma once

#include "service/chat/ChatMessage.h"
#include "service/chat/ChatRoom.h"
#include "service/chat/FriendEntry.h"
#include "service/chat/Person.h"

#include <QJsonObject>
#include <QString>

namespace quillo::cli {

// One JSON object per line on standard output, UTF-8, flushed at once so pipes see it.
void printLine(const QJsonObject &object);
// A Korean line on standard error.
void printError(const QString &text);

QJsonObject personJson(const service::Person &person);
QJsonObject roomJson(const service::ChatRoom &room, const QString &me);
QJsonObject messageJson(const service::ChatMessage &message);

} // namespace quillo::cli
