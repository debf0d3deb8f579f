#pragma once

#include "service/chat/Person.h"

#include <QList>

class QWidget;

namespace quillo::ui {

// Contents of the home screen's sheets and dialogs. Each closes its overlay with the choice.

// "1:1 대화" ("direct") and "단체방 만들기" ("group").
QWidget *newChatSheet();
// "대화할 친구" and one row per friend; closes with the chosen friend's user id.
QWidget *friendPickSheet(const QList<service::Person> &friends);
// "친구 추가": closes with the entered user ID (untrimmed) on "요청 보내기" or Enter.
QWidget *addFriendDialog();
// The friend's row, then "1:1 대화" ("chat"), "친구 삭제" ("remove"), "차단" ("block").
QWidget *friendMenuSheet(const service::Person &person, bool online);

} // namespace quillo::ui
