#pragma once

#include "service/chat/ChatRoom.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <QCoroTask>

namespace quillo::service {
class ChatService;
}

namespace quillo::ui {

class MessageView;
class Spinner;

// Scrolling back: when the message list reaches its top (or cannot scroll yet), the room's older
// messages are asked for, page by page until its first one. The view keeps the row being read in
// place while they arrive above it; a load that takes a moment shows a spinner at its top.
class OlderMessages : public QObject {
    Q_OBJECT

public:
    OlderMessages(service::ChatService *chat, service::ChatRoom room, MessageView *view);

    service::ChatService *chat() const { return _chat; }
    const service::ChatRoom &room() const { return _room; }
    bool loading() const { return _loading; }
    // Loads the previous page; how many messages were added: 0 at the room's first message or
    // while a load runs already. A failure is passed on.
    QCoro::Task<int> load();

signals:
    void loadingChanged(bool loading);

private:
    void _check();
    QCoro::Task<> _loadOnScroll();
    void _setLoading(bool loading);

    QPointer<service::ChatService> _chat;
    service::ChatRoom _room;
    MessageView *_view;
    Spinner *_spinner;
    QTimer _spinnerDelay;
    bool _loading = false;
};

} // namespace quillo::ui
