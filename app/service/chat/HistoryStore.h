#pragma once

#include "ChatMessage.h"
#include "ChatRoom.h"
#include "Person.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <QCoroTask>

#include <memory>
#include <optional>

class QThread;

namespace quillo::service {

class HistoryWriter;

namespace cipherdb {
class Database;
}

// What the store held at start: the rooms with their newest messages, the user's own card and
// the unsent texts of the rooms' boxes.
struct StoredHistory {
    QList<ChatRoom> rooms;
    std::optional<Person> me;
    QHash<QString, QString> drafts; // room id → text
};

// A stored message found in one of the rooms.
struct StoredHit {
    QString roomId;
    ChatMessage message;
};

// The signed-in user's rooms and messages as the service delivered them, and the drafts, in an
// SQLite file of their own (one per account, owner-only), encrypted with the account's key
// (SQLCipher). A cache behind ChatService: read at start so the rooms show before the first sync
// answers, written behind the model. Reads run here on the caller's thread; writes are coalesced
// and go to a worker thread with a connection of its own.
class HistoryStore : public QObject {
    Q_OBJECT

public:
    // The store of `userId` under `folder`, encrypted with `key` (32 bytes; without one there is
    // no store), made when missing. A file that cannot serve this account (damaged, from a newer
    // version, another account's, one the key does not open) is moved aside and made anew; one
    // left unencrypted by an earlier version is deleted; one that another program holds, or that
    // cannot be written, is left alone and nothing is returned. Either way one diagnostic entry
    // says so. `keep`: newest messages kept per room.
    static std::unique_ptr<HistoryStore> open(const QString &folder, const QString &userId, const QByteArray &key,
                                              int keep);
    // The file of `userId` under `folder`; the id is reduced to a safe file name.
    static QString fileFor(const QString &folder, const QString &userId);
    static bool exists(const QString &folder, const QString &userId);
    // Deletes the account's file (account deletion, clearing this machine's copy); the store must
    // be closed.
    static void remove(const QString &folder, const QString &userId);
    // Bumped when the layout of the file changes; a file with a higher number is a newer app's.
    static constexpr int schemaVersion = 2;

    ~HistoryStore() override;

    const QString &path() const { return _path; }

    // The rooms and the newest `perRoom` messages of each.
    StoredHistory load(int perRoom);
    // Up to `limit` stored messages of the room before `oldest` in (time, seq) order, oldest first.
    QList<ChatMessage> older(const QString &roomId, const ChatMessage &oldest, int limit);
    // The ids of the stored messages of the room before `oldest` (all of them without it) whose
    // searchText holds `words`, ignoring case; newest first.
    QStringList find(const QString &roomId, const QString &words, const std::optional<ChatMessage> &oldest);
    // The newest `limit` stored messages of all rooms whose searchText holds `words`, ignoring
    // case; newest first. Rooms dropped are left out, also before they are written away. Read on
    // a worker thread with a connection of its own: a long history holds up no screen.
    QCoro::Task<QList<StoredHit>> findAll(QString words, int limit);

    // The room changed: its fields, and the messages with these ids, are written soon.
    void touch(const ChatRoom &room, const QStringList &messageIds = {});
    // The room is gone for this user: it and its messages leave the store.
    void drop(const QString &roomId);
    void saveMe(const Person &me);
    // The unsent text of a room's box; a blank one is removed.
    void saveDraft(const QString &roomId, const QString &text);
    // Writes everything pending and waits until it is on disk.
    void flush();

private:
    HistoryStore(QString path, QString userId, QByteArray key, cipherdb::Database db, int keep);
    void _flushSoon();
    void _post();

    QString _path;
    QString _userId;
    QByteArray _key;
    std::unique_ptr<cipherdb::Database> _db; // the reading connection
    int _keep;
    QHash<QString, ChatRoom> _dirtyRooms;
    QHash<QString, QSet<QString>> _dirtyMessages;
    QSet<QString> _dropped;
    // Per room: the messages on disk with the signature they were written with.
    QHash<QString, QHash<QString, size_t>> _written;
    std::optional<Person> _me;
    QHash<QString, QString> _drafts;
    QTimer _coalesce;
    std::unique_ptr<QThread> _thread;
    HistoryWriter *_writer = nullptr; // lives on _thread
};

} // namespace quillo::service
