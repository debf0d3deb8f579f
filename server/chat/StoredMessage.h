/*
 * Plain record of one chat message with its position, channel, sender, content and times; it holds
 * no logic.
 */
#pragma once

#include "chat/ChannelId.h"

#include <QString>

namespace quillo::server {

struct StoredMessage
{
    qint64 position = 0;
    QString id;
    ChannelRef channel;
    int code = 0;
    QString senderId;
    QString username;
    QString content;
    qint64 createTime = 0;
    qint64 updateTime = 0;
    bool persistent = true;
};

} // namespace quillo::server
