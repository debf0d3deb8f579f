#pragma once

#include "service/chat/Person.h"
#include "ui/kit/Navigator.h"

#include <QCoroTask>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quillo::service {
class ChatService;
}

namespace quillo::ui {

// "프로필" of another user: avatar, name, user ID, online state and status, the one-to-one room,
// and the relation actions (accept, remove, block, unblock). Follows live changes of the person.
class FriendProfilePage : public Page {
    Q_OBJECT

public:
    FriendProfilePage(service::ChatService &chat, service::Person person, QWidget *parent = nullptr);

    const service::Person &person() const { return _p; }
    QPushButton *chatButton() const { return _chatButton; }
    // The relation actions shown now, by their labels.
    QList<QPushButton *> actions() const;
    bool online() const;

    void refresh();

private:
    void _onFriendUpdates();
    void _openChat();
    QCoro::Task<> _act(QString label);
    void _rebuildActions();

    service::ChatService &_chat;
    service::Person _p;
    QVBoxLayout *_content;
    QWidget *_card = nullptr;
    QPushButton *_chatButton;
    QWidget *_actions = nullptr;
    QVBoxLayout *_actionsHolder;
    bool _acting = false;
};

} // namespace quillo::ui
