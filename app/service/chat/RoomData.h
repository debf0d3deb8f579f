#pragma once

#include "ChatMessage.h"
#include "Person.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace quillo::service {

// The state behind a ChatRoom handle; changed only by the service's room model.
struct RoomData {
    QString id;
    bool group = false;
    QString target;
    QString title;
    QString avatar;
    QString owner;
    qint64 lastSeq = 0;
    QString preview;
    QDateTime lastTime = QDateTime::fromMSecsSinceEpoch(0);
    // When this client first knew the room: where a room without messages sorts.
    QDateTime seenAt = QDateTime::currentDateTime();
    QList<ChatMessage> messages;   // ordered by (time, seq)
    QHash<QString, int> messageAt; // message id -> index in messages
    QHash<QString, qint64> reads;
    QHash<QString, Person> people;
    // What happened to a group between its messages (members in and out, new title, new owner),
    // ordered by time: the system messages kept for the chat's lines. Never counted as unread.
    QList<ChatMessage> events;

    // Inserts in (time, seq) order and keeps messageAt in step.
    void insertMessage(ChatMessage message);
    // Takes the message out; false when there is none of that id.
    bool removeMessage(const QString &messageId);
    // Keeps a group's system message as an event, once; false when it was kept already.
    bool noteEvent(ChatMessage event);
};

} // namespace quillo::service
