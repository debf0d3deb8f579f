#pragma once

#include "service/chat/Person.h"
#include "ui/kit/Navigator.h"

class QLabel;
class QLineEdit;

namespace quillo::service {
class ChatService;
}

namespace quillo::ui {

class BarAction;
class PaintedList;
class PersonListModel;

// "단체방 만들기": a title and the friends to invite; "만들기" creates the group and shows its room
// in place of this screen.
class GroupCreatePage : public Page {
    Q_OBJECT

public:
    static constexpr int maxTitle = 30;

    GroupCreatePage(service::ChatService &chat, QList<service::Person> friends, QWidget *parent = nullptr);

    QLineEdit *titleField() const { return _title; }
    BarAction *createAction() const { return _create; }
    PaintedList *friendList() const { return _list; }
    QLabel *countLine() const { return _count; }
    bool creating() const { return _creating; }
    QStringList selectedIds() const;

private:
    void _redraw();
    void _createGroup();

    service::ChatService &_chat;
    QLineEdit *_title;
    QLabel *_count;
    PaintedList *_list;
    PersonListModel *_model;
    BarAction *_create;
    bool _creating = false;
};

} // namespace quillo::ui
