#pragma once

#include "service/chat/ChatRoom.h"
#include "service/chat/Person.h"
#include "ui/chat/ChatIcons.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QVBoxLayout;

namespace quillo::service {
class ChatService;
}

namespace quillo::ui {

// One row of a menu sheet.
struct MenuRow {
    QString key;
    ChatIcon icon;
    QString text;
    QString detail; // a second, muted line
    bool danger = false;
};

// A bottom sheet of rows; yields the chosen row's key, "" when dismissed.
QCoro::Task<QString> chooseRow(QWidget *context, QList<MenuRow> rows);

// The members of a group: the signed-in user first, then the owner, then the rest by name. The
// owner sees "내보내기" on every other member's row.
class MembersSheet : public QWidget {
    Q_OBJECT

public:
    MembersSheet(service::ChatService *chat, service::ChatRoom room, QWidget *parent = nullptr);
    void rebuild();
    // The member ids in the order shown.
    QStringList order() const;

signals:
    void kickRequested(const QString &userId, const QString &name);

private:
    QPointer<service::ChatService> _chat;
    service::ChatRoom _room;
    QVBoxLayout *_rows;
    QWidget *_heading;
};

// The card shown for a member: from the room's people, or "(알 수 없음)".
service::Person memberCard(const service::ChatRoom &room, const QString &userId);
// Member ids in the members sheet's order.
QStringList memberOrder(const service::ChatRoom &room, const QString &myId);

// The invite sheet: yields the chosen user ids in the order they were checked, none when dismissed.
QCoro::Task<QStringList> pickInvitees(QWidget *context, QList<service::Person> candidates);

// The rename dialog: the trimmed new title, or none when cancelled.
QCoro::Task<std::optional<QString>> askTitle(QWidget *context, QString current);

} // namespace quillo::ui
