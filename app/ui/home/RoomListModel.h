#pragma once

#include "service/chat/ChatRoom.h"

#include <QAbstractListModel>
#include <QSet>

namespace quillo::service {
class ChatService;
}

namespace quillo::ui {

// The rooms of the service, newest last message first. Bursts of room changes (a full sync sends
// one per room) become one refresh per event-loop turn, applied as row changes, moves, inserts
// and removals rather than a reset; messages that come and go in a room change its row only
// through its preview, time and counts.
class RoomListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        RoomRole = Qt::UserRole + 1, // the ChatRoom
        RoomIdRole,
        TitleRole,    // the title alone
        CountRole,    // a group's member count as text, shown apart from the title; "" otherwise
        PreviewRole,  // on one line: the unsent draft, marked, unless new messages wait unread
        DraftRole,    // whether an unsent draft waits in the room
        WhenRole,
        UnreadRole,
        GroupRole,
        AvatarRole,
    };

    explicit RoomListModel(service::ChatService &chat, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    service::ChatRoom roomAt(int row) const;
    int rowOf(const QString &roomId) const;
    // The signed-in user's unread messages over all rooms.
    qint64 unreadTotal() const { return _unreadTotal; }
    // Refreshes applied so far (each one follows a turn of the event loop with room changes).
    int refreshes() const { return _refreshes; }

    // Applies pending changes now instead of at the end of the event-loop turn.
    void flush();

signals:
    void unreadTotalChanged(qint64 total);
    // After every refresh, whether or not rows changed.
    void refreshed();

private:
    void _schedule(const service::ChatRoom &room);
    QString _draft(const service::ChatRoom &room) const;
    QString _preview(const service::ChatRoom &room) const;
    QList<service::ChatRoom> _sorted() const;
    void _recount();

    service::ChatService &_chat;
    QList<service::ChatRoom> _rows;
    QSet<QString> _pending;
    bool _scheduled = false;
    qint64 _unreadTotal = 0;
    int _refreshes = 0;
};

} // namespace quillo::ui
