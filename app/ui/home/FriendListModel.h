#pragma once

#include "service/chat/FriendEntry.h"
#include "service/chat/Person.h"

#include <QAbstractListModel>

namespace quillo::service {
class ChatService;
}

namespace quillo::ui {

// The friends tab as one list: the user's own row, received requests, mutual friends and sent
// requests, each group under its header, in the order of the service's friend list. Bursts of
// `friendUpdates` become one refresh per event-loop turn; when only rows' content changed, only
// those rows repaint.
class FriendListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum class Kind { me, header, hint, received, friend_, sent, end };
    enum Role {
        KindRole = Qt::UserRole + 1,
        PersonRole, // the Person
        OnlineRole,
        StatusRole, // the status line with its fallback
    };

    struct Row {
        Kind kind;
        service::Person person; // empty for headers, hints and the end space
        QString text;           // header or hint text
        bool online = false;
        bool operator==(const Row &other) const = default;
    };

    explicit FriendListModel(service::ChatService &chat, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    const Row &rowAt(int row) const { return _rows.at(row); }
    int rowOf(Kind kind, const QString &userId) const;
    int receivedCount() const { return _received; }
    QList<service::Person> mutualFriends() const;
    int refreshes() const { return _refreshes; }

    // Rebuilds now instead of at the end of the event-loop turn.
    void flush();

signals:
    void receivedCountChanged(int count);

private:
    void _schedule();
    QList<Row> _build() const;

    service::ChatService &_chat;
    QList<Row> _rows;
    int _received = 0;
    bool _scheduled = false;
    int _refreshes = 0;
};

} // namespace quillo::ui

Q_DECLARE_METATYPE(quillo::ui::FriendListModel::Kind)
