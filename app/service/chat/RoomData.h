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
    QList<ChatMessage> messages;   // ordered by (time, seq)
    QHash<QString, int> messageAt; // message id -> index in messages
    QHash<QString, qint64> reads;
    QHash<QString, Person> people;

    // Inserts in (time, seq) order and keeps messageAt in step.
    void insertMessage(ChatMessage message);
};

} // namespace quillo::service
