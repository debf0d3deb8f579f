// Room history: the newest page at each join, older pages on demand, and the history store
// behind both.
#include "ChatService.h"

#include "ChatConnection.h"
#include "HistoryStore.h"
#include "MessageContent.h"
#include "RoomData.h"
#include "RoomModel.h"
#include "WireTypes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QUrlQuery>

namespace quillo::service {

struct ChatService::HistoryPage {
    QList<WireMessage> messages; // newest first, as the service lists them
    QString older;               // the cursor to the page before; "" at the start of the room
};

namespace {

bool isVisible(const WireMessage &message)
{
    const QJsonObject content = QJsonDocument::fromJson(message.content.toUtf8()).object();
    return content::isVisibleType(content.value(QStringLiteral("t")).toString());
}

// True when the message right before `messageId` in the room is not the one the sequence
// numbers say comes before it: messages are missing between them.
bool gapBelow(const RoomData &room, const QString &messageId)
{
    const int at = room.messageAt.value(messageId, -1);
    if (at <= 0)
        return false;
    const qint64 seq = room.messages.at(at).seq;
    const qint64 before = room.messages.at(at - 1).seq;
    return seq > 0 && before > 0 && before < seq - 1;
}

} // namespace

QCoro::Task<ChatService::HistoryPage> ChatService::_historyPage(QString roomId, QString cursor)
{
    const int timeoutMs = _settings.restTimeoutMs;
    const int limit = _settings.historyLimit;
    const QString path = QStringLiteral("/v2/channel/") + QString::fromLatin1(QUrl::toPercentEncoding(roomId));
    ChatConnection::RestAction action = [=](NakamaClient &api, const Session &session) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("limit"), QString::number(limit));
        query.addQueryItem(QStringLiteral("forward"), QStringLiteral("false"));
        if (!cursor.isEmpty())
            query.addQueryItem(QStringLiteral("cursor"), cursor);
        return api.call("GET", path, query, session.token, std::nullopt, timeoutMs);
    };
    const QJsonObject answer = co_await _conn->rest(QStringLiteral("메시지 기록"), std::move(action));
    HistoryPage page;
    for (const QJsonValue &value : answer.value(QStringLiteral("messages")).toArray()) {
        auto wire = WireMessage::fromJson(value.toObject());
        if (wire && (wire->channelId.isEmpty() || wire->channelId == roomId))
            page.messages.append(*wire);
    }
    // Newest first: the next page holds older messages.
    page.older = answer.value(QStringLiteral("next_cursor")).toString();
    co_return page;
}

QCoro::Task<RoomDelta> ChatService::_loadHistory(ChatRoom room)
{
    QPointer<ChatService> self(this);
    HistoryPage page = co_await _historyPage(room.id(), QString());
    RoomDelta changes;
    if (!self)
        co_return changes;
    RoomData &data = room._data();
    // Applied oldest first.
    for (auto it = page.messages.crbegin(); it != page.messages.crend(); ++it)
        changes += roomModel::apply(data, *it);
    // Where scrolling back continues; a cursor from an earlier page stays valid.
    if (!_olderCursor.contains(room.id()))
        _olderCursor.insert(room.id(), page.older);

    // Stored messages end before this page begins: the service's pages in between are loaded too,
    // so that no hole shows in the conversation.
    while (!page.older.isEmpty() && !page.messages.isEmpty() && gapBelow(data, page.messages.last().messageId)) {
        page = co_await _historyPage(room.id(), page.older);
        if (!self)
            co_return changes;
        for (auto it = page.messages.crbegin(); it != page.messages.crend(); ++it)
            if (isVisible(*it))
                changes += roomModel::apply(data, *it);
    }
    co_return changes;
}

void ChatService::setDraft(const QString &roomId, const QString &text)
{
    if (roomId.isEmpty())
        return;
    const bool blank = text.trimmed().isEmpty();
    if (blank ? !_drafts.contains(roomId) : _drafts.value(roomId) == text)
        return;
    if (blank)
        _drafts.remove(roomId);
    else
        _drafts.insert(roomId, text);
    if (_store)
        _store->saveDraft(roomId, text);
    emit draftChanged(roomId);
}

void ChatService::clearLocalHistory(const QByteArray &newKey)
{
    _store.reset();
    HistoryStore::remove(_settings.historyFolder, userId());
    const QStringList rooms = _drafts.keys();
    _drafts.clear();
    for (const QString &roomId : rooms)
        emit draftChanged(roomId);
    _settings.historyKey = newKey;
    // An empty store under the new key; like a first start's, it fills as rooms change.
    _store = HistoryStore::open(_settings.historyFolder, userId(), newKey, _settings.historyKeep);
    if (_store)
        _store->saveMe(_me);
}

bool ChatService::hasOlder(const ChatRoom &room) const
{
    return room && !_atStart.contains(room.id());
}

QStringList ChatService::findStored(const ChatRoom &room, const QString &words) const
{
    if (!_store || !room)
        return {};
    const QList<ChatMessage> &loaded = room.messages();
    return _store->find(room.id(), words, loaded.isEmpty() ? std::nullopt : std::optional(loaded.first()));
}

QCoro::Task<QList<FoundMessage>> ChatService::findEverywhere(QString words, int limit)
{
    QList<FoundMessage> found;
    const QString wanted = words.trimmed();
    if (wanted.isEmpty() || limit <= 0)
        co_return found;
    QList<StoredHit> stored;
    if (_store) {
        QPointer<ChatService> self(this);
        auto finding = _store->findAll(wanted, limit);
        stored = co_await std::move(finding);
        if (!self)
            co_return found;
    }
    // A loaded message is the latest word on it (edited, deleted, not yet written): the store
    // adds only those not loaded.
    for (const ChatRoom &room : std::as_const(_rooms)) {
        if (!_announced.contains(room.id()))
            continue;
        for (const ChatMessage &m : room.messages())
            if (m.searchText().contains(wanted, Qt::CaseInsensitive))
                found.append({room, m});
    }
    for (StoredHit &hit : stored) {
        const ChatRoom room = _rooms.value(hit.roomId);
        if (room && _announced.contains(room.id()) && !room.message(hit.message.id))
            found.append({room, std::move(hit.message)});
    }
    std::sort(found.begin(), found.end(),
              [](const FoundMessage &a, const FoundMessage &b) { return b.message.before(a.message); });
    if (found.size() > limit)
        found.resize(limit);
    co_return found;
}

QCoro::Task<int> ChatService::loadOlder(ChatRoom room)
{
    if (!room || _rooms.value(room.id()) != room || _loadingOlder.contains(room.id()) || _atStart.contains(room.id()))
        co_return 0;
    const QString roomId = room.id();
    RoomData &data = room._data();
    const qsizetype before = data.messages.size();

    // The store first: only messages that follow on from the oldest one shown by sequence number,
    // so a stretch missing from the store is never skipped over.
    if (_store && !data.messages.isEmpty()) {
        qint64 expected = data.messages.first().seq;
        const QList<ChatMessage> stored = _store->older(roomId, data.messages.first(), _settings.historyLimit);
        RoomDelta fromDisk;
        for (auto it = stored.crbegin(); it != stored.crend(); ++it) {
            if (expected > 0 && it->seq != expected - 1)
                break;
            expected = it->seq;
            fromDisk += roomModel::addStored(data, *it);
        }
        _announce(room, fromDisk);
    }
    const int fromStore = int(data.messages.size() - before);

    // Then the service, page after page until it has covered the oldest message shown and added
    // something: what the store lacks is filled in and what changed there (deletions) is brought
    // up to date.
    const std::optional<ChatMessage> target =
        data.messages.isEmpty() ? std::nullopt : std::optional<ChatMessage>(data.messages.first());
    QPointer<ChatService> self(this);
    _loadingOlder.insert(roomId);
    std::exception_ptr failure;
    RoomDelta fromService;
    try {
        while (!_olderCursor.contains(roomId) || !_olderCursor.value(roomId).isEmpty()) {
            const HistoryPage page = co_await _historyPage(roomId, _olderCursor.value(roomId));
            if (!self)
                co_return 0;
            for (auto it = page.messages.crbegin(); it != page.messages.crend(); ++it)
                if (isVisible(*it))
                    fromService += roomModel::apply(data, *it);
            _olderCursor.insert(roomId, page.older);
            if (page.messages.isEmpty() || !target)
                break;
            const ChatMessage *oldest = nullptr;
            for (auto it = page.messages.crbegin(); it != page.messages.crend() && !oldest; ++it)
                oldest = room.message(it->messageId);
            // Covered down to the oldest shown, and something to show for the call.
            if (oldest && !target->before(*oldest) && data.messages.size() > before)
                break;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return 0;
    _loadingOlder.remove(roomId);
    const int added = int(data.messages.size() - before);
    _announce(room, fromService);
    if (failure) {
        // Without the service, what the store gave is the answer.
        if (fromStore == 0)
            std::rethrow_exception(failure);
        co_return added;
    }
    if (added == 0 && _olderCursor.value(roomId, QStringLiteral("?")).isEmpty())
        _atStart.insert(roomId);
    co_return added;
}

} // namespace quillo::service
