#pragma once

#include "service/chat/ChatRoom.h"

#include <QObject>
#include <QPointer>

#include <QCoroTask>

namespace quillo::service {
class ChatService;
}

namespace quillo::ui {

class MessageView;

// Scrolling back: when the message list reaches its top (or cannot scroll yet), the room's older
// messages are asked for, page by page until its first one. The view keeps the row being read in
// place while they arrive above it.
class OlderMessages : public QObject {
    Q_OBJECT

public:
    OlderMessages(service::ChatService *chat, service::ChatRoom room, MessageView *view);

    bool loading() const { return _loading; }

signals:
    void loadingChanged(bool loading);

private:
    void _check();
    QCoro::Task<> _load();

    QPointer<service::ChatService> _chat;
    service::ChatRoom _room;
    MessageView *_view;
    bool _loading = false;
};

} // namespace quillo::ui
