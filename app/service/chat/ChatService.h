#pragma once

#include "ChatAlert.h"
#include "ChatMessage.h"
#include "ChatRoom.h"
#include "ChatSettings.h"
#include "FriendEntry.h"
#include "Latch.h"
#include "Person.h"
#include "service/CharacterInfo.h"
#include "service/Session.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QIODevice;

namespace quillo::service {

class ChatConnection;
class HistoryStore;
class SyncQueue;
struct RoomDelta;
struct WireMessage;
struct WireNotification;
struct WirePresence;

// Fields of a profile change; only the given ones are sent.
struct ProfileChange {
    std::optional<QString> nickname;
    std::optional<QString> avatar;
    std::optional<QString> bubble;
    std::optional<QString> status;
    std::optional<QString> statusIcon;
};

// A message found by ChatService::findEverywhere, with its room.
struct FoundMessage {
    ChatRoom room;
    ChatMessage message;
};

// The signed-in user's one client of the chat service: the connection with its supervision, the
// rooms and their messages, sending, friends and presence, groups and the account. One per
// sign-in; headless. Failures are thrown: ServerError for the server and the network, StateError
// for local refusals and a lost realtime connection.
class ChatService : public QObject {
    Q_OBJECT

public:
    using SessionCallback = std::function<void(const Session &)>;
    using Progress = std::function<void(double)>;

    explicit ChatService(ChatSettings settings = ChatSettings::configured(), QObject *parent = nullptr);
    ~ChatService() override;

    const ChatSettings &settings() const { return _settings; }

    // --- Connection ---------------------------------------------------------------------------
    // Signs in with an existing session and brings the service online (account, realtime
    // connection, full room sync, friend list). Called once. With a history store from an earlier
    // sign-in, its rooms are announced at once and the room sync runs behind; when the service is
    // unreachable then, it starts on the stored rooms and connects as soon as it can.
    QCoro::Task<> start(Session session);
    // Shuts the service down for good.
    QCoro::Task<> close();
    // Verifies the realtime connection now and repairs it when needed.
    QCoro::Task<> checkConnection();
    // A new session for the same user (after a password change); also passed to the callback.
    void replaceSession(Session session);
    // Called with every new session so that it is persisted.
    void setOnSession(SessionCallback callback);

    const QString &userId() const;
    const Person &me() const { return _me; }
    const Session &session() const;
    bool isConnected() const;
    bool isClosed() const;

    // --- Rooms and messages --------------------------------------------------------------------
    // All rooms, most recent first (last time, then id).
    QList<ChatRoom> rooms() const;
    // The room with this id, or a null room.
    ChatRoom room(const QString &roomId) const;
    // Queues one room-list sync and yields its outcome.
    QCoro::Task<> syncRooms();
    // Reports the room read up to its last sequence. Never fails.
    QCoro::Task<> markRead(ChatRoom room);
    // The messages before the oldest one loaded: first those the history store holds, then a page
    // of the service's history, which also fills gaps and brings what changed. Yields how many
    // were added; 0 when the room's first message is loaded (or a load is already running).
    QCoro::Task<int> loadOlder(ChatRoom room);
    // False once loadOlder found the beginning of the room.
    bool hasOlder(const ChatRoom &room) const;
    // The stored messages of the room older than those loaded whose text or file name holds
    // `words` (ignoring case), newest first: loadOlder brings them in. Empty without a store.
    QStringList findStored(const ChatRoom &room, const QString &words) const;
    // The newest `limit` messages of the rooms shown whose text or file name holds `words`
    // (ignoring case), newest first: those loaded and those only the history store holds (read
    // off this thread).
    QCoro::Task<QList<FoundMessage>> findEverywhere(QString words, int limit);
    // The history store of this sign-in, or nullptr.
    HistoryStore *historyStore() const { return _store.get(); }

    // --- What this machine keeps ---------------------------------------------------------------
    // The unsent text of a room's box, kept encrypted beside the history (in memory alone without
    // a store). Plain calls: the box saves its draft while it is being destroyed.
    QString draft(const QString &roomId) const { return _drafts.value(roomId); }
    // A blank text removes the draft.
    void setDraft(const QString &roomId, const QString &text);
    // Deletes the history store and the drafts of this machine. With a new key the store begins
    // again, empty, under it; without one nothing more is kept on disk in this sign-in.
    void clearLocalHistory(const QByteArray &newKey = {});

    // --- Sending -------------------------------------------------------------------------------
    // Each shows the message in its room at once, pending, and completes when the service has
    // stored it. A message the service certainly did not store stays in the room as failed and
    // the send fails; one sent without an answer stays pending and goes out again, under the same
    // client id, when the connection is back (the service never stores it twice).
    QCoro::Task<> send(ChatRoom room, QString text);
    QCoro::Task<> sendSticker(ChatRoom room, QString id);
    QCoro::Task<> sendEmoticon(ChatRoom room, QByteArray bytes, QString ext, int width, int height);
    QCoro::Task<> sendImage(ChatRoom room, QByteArray full, QByteArray thumb, int width, int height);
    // Streams `size` bytes from `stream`, which must stay open until the task ends.
    QCoro::Task<> sendFile(ChatRoom room, QIODevice *stream, QString name, Progress onProgress, qint64 size);
    // Streams the file at `path` from disk, named by its file name.
    QCoro::Task<> sendFilePath(ChatRoom room, QString path, Progress onProgress = {});
    QCoro::Task<> deleteForEveryone(ChatRoom room, ChatMessage message);
    // A failed message of the user's goes out again under its client id.
    QCoro::Task<> resend(ChatRoom room, QString messageId);
    // A failed message of the user's leaves the room.
    void discard(ChatRoom room, QString messageId);
    // The stored content of a media message (the small picture of a photo with `thumb`).
    QString mediaUrl(const ChatMessage &message, bool thumb = false) const;
    // How many days the service keeps photos and files, as its room list says.
    int mediaKeepDays() const { return _mediaKeepDays; }

    // --- Friends and presence ------------------------------------------------------------------
    // All three states, sorted by name.
    const QList<FriendEntry> &friends() const { return _friends; }
    // Sorted by name.
    const QList<Person> &blocked() const { return _blocked; }
    // The relation to a user, or none.
    std::optional<FriendState> friendState(const QString &userId) const;
    bool isOnline(const QString &userId) const;
    // The realtime session ids under which the user is online ("?" while only the list says so).
    QSet<QString> presence(const QString &userId) const { return _presence.value(userId); }

    QCoro::Task<> loadFriends();
    QCoro::Task<std::optional<Person>> findUser(QString query);
    QCoro::Task<Person> addFriend(QString query);
    QCoro::Task<> acceptFriend(QString userId);
    QCoro::Task<> removeFriend(QString userId);
    QCoro::Task<> blockUser(QString userId);
    QCoro::Task<> unblockUser(QString userId);
    // The one-to-one room with the user, created on the service when needed.
    QCoro::Task<ChatRoom> openDirect(QString userId);

    // --- Groups, profile and account -----------------------------------------------------------
    QCoro::Task<ChatRoom> createGroup(QString title, QStringList memberIds);
    QCoro::Task<> renameGroup(ChatRoom room, QString title);
    QCoro::Task<> inviteToGroup(ChatRoom room, QStringList memberIds);
    QCoro::Task<> kickFromGroup(ChatRoom room, QString userId);
    QCoro::Task<> leaveRoom(ChatRoom room);
    // Yields the new `me`.
    QCoro::Task<Person> updateProfile(ProfileChange change);
    // Uploads a JPEG avatar photo; yields its avatar code "p:" + id.
    QCoro::Task<QString> uploadAvatar(QByteArray bytes);
    // kelId, email, country, joinedMs
    QCoro::Task<QJsonObject> accountInfo();
    QCoro::Task<> changePassword(QString current, QString password);
    QCoro::Task<> deleteAccount(QString password);
    QCoro::Task<> sendInquiry(QString body, QString appVersion);
    QCoro::Task<> desktopActive();
    QCoro::Task<QList<CharacterInfo>> characterList(std::optional<QString> kind = std::nullopt);

    // --- Internal steps, public for the tests and tools of this layer ---------------------------
    QCoro::Task<QJsonObject> _rpc(QString id, QJsonObject payload);
    QCoro::Task<ChatRoom> _roomAfterJoin(QString roomId);
    ChatConnection &_connection() { return *_conn; }
    qint64 _since() const { return _sinceMs; }

signals:
    // The rooms, shaped for item models. A room comes once its messages and members are loaded
    // (or from the history store), and goes when the user leaves it or is no longer in it (then
    // it is no longer in rooms()).
    void roomAdded(quillo::service::ChatRoom room);
    void roomRemoved(quillo::service::ChatRoom room);
    // Messages now at [first, first + count) of room.messages() are new there.
    void messagesAdded(quillo::service::ChatRoom room, int first, int count);
    // The message now at `index` of room.messages() changed in place.
    void messageChanged(quillo::service::ChatRoom room, int index);
    // A message left the room: a failed one discarded, the local copy of one on its way replaced.
    void messageRemoved(quillo::service::ChatRoom room, const QString &messageId);
    // The room's fields beside its messages; sent after the message signals of the same change.
    void roomChanged(quillo::service::ChatRoom room, quillo::service::RoomChanges changes);
    void friendUpdates();
    // The signed-in user's own card changed (name, avatar, bubble, status).
    void meChanged();
    void connection(bool up);
    void alerts(quillo::service::ChatAlert alert);
    // The service refused to refresh the session: the user must sign in again. Sent once.
    void sessionExpired();
    void draftChanged(const QString &roomId);

private:
    // Rooms
    QCoro::Task<> _syncRooms();
    QCoro::Task<> _joinRoom(ChatRoom room);
    QCoro::Task<> _loadRooms(QList<ChatRoom> rooms, QHash<QString, RoomDelta> listed);
    QCoro::Task<> _loadRoom(ChatRoom room, RoomDelta listed);
    QCoro::Task<RoomDelta> _loadHistory(ChatRoom room);
    struct HistoryPage;
    QCoro::Task<HistoryPage> _historyPage(QString roomId, QString cursor);
    bool _openHistory();
    void _remember(const ChatRoom &room, const QStringList &messageIds = {});
    QCoro::Task<> _catchUp();
    QCoro::Task<RoomDelta> _loadState(ChatRoom room);
    void _onMessage(const WireMessage &message);
    void _forgetRoom(const QString &roomId);
    // Sends the signals of what changed in the room.
    void _announce(const ChatRoom &room, const RoomDelta &delta);
    void _alertIfNews(const ChatRoom &room);
    QCoro::Task<> _afterConnect();
    QCoro::Task<> _put(QString path, QString contentType, QByteArray bytes, QIODevice *stream,
                       qint64 length, Progress onProgress);

    // Sending
    QCoro::Task<> _send(ChatRoom room, QJsonObject content);
    QCoro::Task<> _deliver(ChatRoom room, QJsonObject content);
    bool _isOnItsWay(const ChatRoom &room, const QString &localId) const;
    void _setDelivery(ChatRoom room, const QString &localId, ChatMessage::Delivery delivery);

    // Friends and presence
    QCoro::Task<> _changeFriend(QByteArray method, QString path, QString label, QString userId);
    QCoro::Task<> _followFriends();
    void _onStatus(const QList<WirePresence> &joins, const QList<WirePresence> &leaves);
    void _onNotification(const WireNotification &notification);

    ChatSettings _settings;
    std::unique_ptr<ChatConnection> _conn;
    std::unique_ptr<SyncQueue> _syncQueue;
    Person _me;
    QHash<QString, ChatRoom> _rooms;
    qint64 _sinceMs = 0;
    int _mediaKeepDays = shared::kMediaKeepDays;
    QDateTime _startedAt;        // messages from before are not news
    QSet<QString> _appearing;    // rooms new to this sync, alerted once loaded
    QSet<QString> _announced;    // rooms sent on roomAdded
    QList<FriendEntry> _friends;
    QList<Person> _blocked;
    QHash<QString, QSet<QString>> _presence;
    Latch _reconnected; // fired (and renewed) when the connection is back or the service closes

    // History
    std::unique_ptr<HistoryStore> _store;
    bool _syncBehind = false;  // the first sync runs behind a start from the store
    bool _offline = false;     // started on the store alone; account and friends come on connect
    QHash<QString, QString> _olderCursor; // room id -> the service's cursor to older messages, "" at the start
    QSet<QString> _loadingOlder;
    QSet<QString> _atStart;
    QHash<QString, QString> _drafts;
};

} // namespace quillo::service
