#include "HistoryStore.h"

#include "RoomData.h"
#include "diagnostics/Diagnostics.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <atomic>
#include <limits>

namespace quillo::service {

using diagnostics::Diagnostics;

namespace {

const QString place = QStringLiteral("대화 기록");

// SQLite's primary result codes that the store tells apart.
enum SqliteCode { busy = 5, locked = 6, readOnly = 8, ioError = 10, full = 13, cantOpen = 14 };

QString nextConnectionName(const char *what)
{
    static std::atomic<quint64> counter{1};
    return QLatin1String("quillo_history_") + QLatin1String(what) + QString::number(counter++);
}

int codeOf(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? (code & 0xff) : 0;
}

// A failed statement, with the SQLite code when the driver gave one.
struct SqlFailure {
    int code = 0;
    QString text;
};

QSqlQuery run(QSqlDatabase &db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw SqlFailure{codeOf(query.lastError()), query.lastError().text()};
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw SqlFailure{codeOf(query.lastError()), query.lastError().text()};
    return query;
}

void ownerOnly(const QString &path, bool folder)
{
    QFile::setPermissions(path, folder ? (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
                                       : (QFile::ReadOwner | QFile::WriteOwner));
}

const QStringList sidecars = {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")};

void removeFiles(const QString &path)
{
    for (const QString &suffix : sidecars)
        QFile::remove(path + suffix);
}

// The file and its companions move to "<file>.bad", replacing an earlier one.
void moveAside(const QString &path)
{
    for (const QString &suffix : sidecars) {
        QFile::remove(path + QStringLiteral(".bad") + suffix);
        QFile::rename(path + suffix, path + QStringLiteral(".bad") + suffix);
    }
}

// Qt binds a null text as NULL: the columns hold "" instead.
QVariant text(const QString &value)
{
    return value.isNull() ? QVariant(QLatin1String("")) : QVariant(value);
}

QString json(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonObject object(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QJsonObject card(const Person &person)
{
    return {{QStringLiteral("username"), person.username}, {QStringLiteral("name"), person.name},
            {QStringLiteral("avatar"), person.avatar},     {QStringLiteral("bubble"), person.bubble},
            {QStringLiteral("status"), person.status},     {QStringLiteral("statusIcon"), person.statusIcon}};
}

// What decides whether a stored message must be written again.
size_t signature(const ChatMessage &message)
{
    return qHashMulti(0, message.seq, message.deleted, message.t, message.body, message.extra.size());
}

void logLater(const QString &text)
{
    // The log lives on the UI thread.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [text] { Diagnostics::instance().error(place, text); },
                              Qt::QueuedConnection);
}

const char *const schema[] = {
    "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE rooms (id TEXT PRIMARY KEY, grp INTEGER NOT NULL, target TEXT NOT NULL, title TEXT NOT NULL, "
    "avatar TEXT NOT NULL, owner TEXT NOT NULL, last_seq INTEGER NOT NULL, preview TEXT NOT NULL, "
    "last_ms INTEGER NOT NULL, reads TEXT NOT NULL, people TEXT NOT NULL)",
    "CREATE TABLE messages (room_id TEXT NOT NULL, id TEXT NOT NULL, seq INTEGER NOT NULL, "
    "sender_id TEXT NOT NULL, sender_name TEXT NOT NULL, t TEXT NOT NULL, body TEXT NOT NULL, "
    "extra TEXT NOT NULL, time_ms INTEGER NOT NULL, deleted INTEGER NOT NULL, PRIMARY KEY (room_id, id)) "
    "WITHOUT ROWID",
    "CREATE INDEX messages_order ON messages (room_id, time_ms, seq)",
};

// Why a file cannot serve the account; anything thrown as SqlFailure is the file's own fault too.
struct Unusable {
    QString text;
};

// Makes the schema in a new file, or checks an existing one: its version and its account.
void prepare(QSqlDatabase &db, const QString &userId)
{
    QSqlQuery version = run(db, QStringLiteral("PRAGMA user_version"));
    const int found = version.next() ? version.value(0).toInt() : 0;
    version.finish();
    if (found > HistoryStore::schemaVersion)
        throw Unusable{QStringLiteral("새 버전의 파일 (%1)").arg(found)};
    run(db, QStringLiteral("PRAGMA journal_mode=WAL"));
    if (found == 0) {
        run(db, QStringLiteral("BEGIN IMMEDIATE"));
        for (const char *statement : schema)
            run(db, QLatin1String(statement));
        run(db, QStringLiteral("INSERT INTO meta (key, value) VALUES ('user_id', ?)"), {userId});
        run(db, QStringLiteral("PRAGMA user_version = %1").arg(HistoryStore::schemaVersion));
        run(db, QStringLiteral("COMMIT"));
        return;
    }
    QSqlQuery owner = run(db, QStringLiteral("SELECT value FROM meta WHERE key = 'user_id'"));
    if (!owner.next() || owner.value(0).toString() != userId)
        throw Unusable{QStringLiteral("다른 계정의 파일")};
}

QSqlDatabase openConnection(const QString &name, const QString &path)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
    if (!db.open())
        throw SqlFailure{codeOf(db.lastError()), db.lastError().text()};
    return db;
}

void closeConnection(const QString &name)
{
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

ChatMessage readMessage(const QSqlQuery &q)
{
    ChatMessage m;
    m.id = q.value(0).toString();
    m.seq = q.value(1).toLongLong();
    m.senderId = q.value(2).toString();
    m.senderName = q.value(3).toString();
    m.t = q.value(4).toString();
    m.body = q.value(5).toString();
    m.extra = object(q.value(6).toString());
    m.time = QDateTime::fromMSecsSinceEpoch(q.value(7).toLongLong(), Qt::UTC);
    m.deleted = q.value(8).toBool();
    return m;
}

const QString messageColumns =
    QStringLiteral("id, seq, sender_id, sender_name, t, body, extra, time_ms, deleted");

} // namespace

// One write of the coalesced changes.
struct HistoryBatch {
    struct Room {
        QString id;
        bool group = false;
        QString target, title, avatar, owner, preview, reads, people;
        qint64 lastSeq = 0;
        qint64 lastMs = 0;
        QList<ChatMessage> messages;
    };
    QStringList dropped;
    QList<Room> rooms;
    std::optional<QString> me;
};

// The writing side, on its own thread with its own connection.
class HistoryWriter : public QObject {
public:
    HistoryWriter(QString path, int keep)
        : _path(std::move(path))
        , _keep(keep)
    {
    }
    ~HistoryWriter() override
    {
        if (!_connection.isEmpty())
            closeConnection(_connection);
    }

    void write(const HistoryBatch &batch)
    {
        if (_off)
            return;
        try {
            if (_connection.isEmpty()) {
                _connection = nextConnectionName("w");
                openConnection(_connection, _path);
            }
            QSqlDatabase db = QSqlDatabase::database(_connection, false);
            run(db, QStringLiteral("BEGIN IMMEDIATE"));
            try {
                _write(db, batch);
                run(db, QStringLiteral("COMMIT"));
            } catch (...) {
                db.rollback();
                throw;
            }
            _reported = false;
        } catch (const SqlFailure &failure) {
            _failed(failure);
        }
    }

private:
    void _write(QSqlDatabase &db, const HistoryBatch &batch)
    {
        for (const QString &id : batch.dropped) {
            run(db, QStringLiteral("DELETE FROM messages WHERE room_id = ?"), {id});
            run(db, QStringLiteral("DELETE FROM rooms WHERE id = ?"), {id});
        }
        if (batch.me)
            run(db, QStringLiteral("INSERT OR REPLACE INTO meta (key, value) VALUES ('me', ?)"), {text(*batch.me)});
        QSqlQuery room(db);
        room.prepare(QStringLiteral("INSERT OR REPLACE INTO rooms (id, grp, target, title, avatar, owner, last_seq, "
                                    "preview, last_ms, reads, people) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        QSqlQuery message(db);
        message.prepare(QStringLiteral("INSERT OR REPLACE INTO messages (room_id, %1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                            .arg(messageColumns));
        for (const HistoryBatch::Room &r : batch.rooms) {
            const QVariantList values{text(r.id),      int(r.group),     text(r.target), text(r.title),
                                      text(r.avatar),  text(r.owner),    r.lastSeq,      text(r.preview),
                                      r.lastMs,        text(r.reads),    text(r.people)};
            for (int i = 0; i < values.size(); ++i)
                room.bindValue(i, values.at(i));
            if (!room.exec())
                throw SqlFailure{codeOf(room.lastError()), room.lastError().text()};
            for (const ChatMessage &m : r.messages) {
                const QVariantList row{text(r.id),   text(m.id),   m.seq,          text(m.senderId),
                                       text(m.senderName), text(m.t), text(m.body), json(m.extra),
                                       m.time.toMSecsSinceEpoch(), int(m.deleted)};
                for (int i = 0; i < row.size(); ++i)
                    message.bindValue(i, row.at(i));
                if (!message.exec())
                    throw SqlFailure{codeOf(message.lastError()), message.lastError().text()};
            }
            if (!r.messages.isEmpty())
                run(db, QStringLiteral("DELETE FROM messages WHERE room_id = ? AND id IN (SELECT id FROM messages "
                                       "WHERE room_id = ? ORDER BY time_ms DESC, seq DESC LIMIT -1 OFFSET ?)"),
                    {r.id, r.id, _keep});
        }
    }

    void _failed(const SqlFailure &failure)
    {
        const int code = failure.code;
        if (code == full || code == busy || code == locked || code == ioError) {
            // Perhaps passing: a later batch may get through. Said once until one does.
            if (!_reported)
                logLater((code == full ? QStringLiteral("디스크가 가득 차 저장하지 못했습니다: ")
                                       : QStringLiteral("저장하지 못했습니다: "))
                         + failure.text);
            _reported = true;
            return;
        }
        // A damaged file is not written again; the next start moves it aside and begins anew.
        _off = true;
        logLater(QStringLiteral("파일이 손상되어 저장을 멈춥니다: ") + failure.text);
        if (!_connection.isEmpty()) {
            closeConnection(_connection);
            _connection.clear();
        }
        QFile damaged(_path);
        if (damaged.open(QIODevice::ReadWrite)) {
            // Marks it for the next start's check.
            damaged.write("damaged");
            damaged.close();
        }
    }

    QString _path;
    int _keep;
    QString _connection;
    bool _off = false;
    bool _reported = false;
};

QString HistoryStore::fileFor(const QString &folder, const QString &userId)
{
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    const QString name = safe.match(userId).hasMatch()
        ? userId
        : QString::fromLatin1(QCryptographicHash::hash(userId.toUtf8(), QCryptographicHash::Sha256).toHex().left(40));
    return QDir(folder).filePath(QStringLiteral("history-") + name + QStringLiteral(".sqlite"));
}

bool HistoryStore::exists(const QString &folder, const QString &userId)
{
    return !folder.isEmpty() && !userId.isEmpty() && QFileInfo(fileFor(folder, userId)).size() > 0;
}

void HistoryStore::remove(const QString &folder, const QString &userId)
{
    if (folder.isEmpty() || userId.isEmpty())
        return;
    const QString path = fileFor(folder, userId);
    removeFiles(path);
    removeFiles(path + QStringLiteral(".bad"));
}

std::unique_ptr<HistoryStore> HistoryStore::open(const QString &folder, const QString &userId, int keep)
{
    if (folder.isEmpty() || userId.isEmpty())
        return nullptr;
    if (!QDir().mkpath(folder)) {
        Diagnostics::instance().error(place, QStringLiteral("폴더를 만들지 못했습니다"));
        return nullptr;
    }
    ownerOnly(folder, true);
    const QString path = fileFor(folder, userId);
    for (int attempt = 0; attempt < 2; ++attempt) {
        {
            // Made owner-only before SQLite opens it; its -wal and -shm files take the same rights.
            QFile file(path);
            if (!file.exists() && file.open(QIODevice::WriteOnly))
                file.close();
            ownerOnly(path, false);
        }
        const QString name = nextConnectionName("r");
        QString problem;
        bool moveIt = false;
        try {
            QSqlDatabase db = openConnection(name, path);
            prepare(db, userId);
            return std::unique_ptr<HistoryStore>(new HistoryStore(path, userId, name, keep));
        } catch (const Unusable &unusable) {
            problem = unusable.text;
            moveIt = true;
        } catch (const SqlFailure &failure) {
            problem = failure.text;
            const int code = failure.code;
            moveIt = !(code == busy || code == locked || code == readOnly || code == full || code == cantOpen
                       || code == ioError);
        }
        closeConnection(name);
        if (!moveIt || attempt > 0) {
            // Not ours to touch (another program holds it) or nothing to be done about it here.
            Diagnostics::instance().error(place, QStringLiteral("저장소 없이 시작합니다: ") + problem);
            return nullptr;
        }
        Diagnostics::instance().error(place, QStringLiteral("저장소를 새로 만듭니다: ") + problem);
        moveAside(path);
    }
    return nullptr;
}

HistoryStore::HistoryStore(QString path, QString userId, QString connection, int keep)
    : _path(std::move(path))
    , _userId(std::move(userId))
    , _connection(std::move(connection))
    , _keep(std::max(1, keep))
    , _thread(std::make_unique<QThread>())
{
    _coalesce.setSingleShot(true);
    _coalesce.setInterval(300);
    connect(&_coalesce, &QTimer::timeout, this, &HistoryStore::_post);
    _thread->setObjectName(QStringLiteral("history writer"));
    _writer = new HistoryWriter(_path, _keep);
    _writer->moveToThread(_thread.get());
    _thread->start();
}

HistoryStore::~HistoryStore()
{
    _post();
    HistoryWriter *writer = _writer;
    QMetaObject::invokeMethod(writer, [writer] { delete writer; }, Qt::BlockingQueuedConnection);
    _thread->quit();
    _thread->wait();
    closeConnection(_connection);
}

StoredHistory HistoryStore::load(int perRoom)
{
    StoredHistory stored;
    QSqlDatabase db = QSqlDatabase::database(_connection, false);
    try {
        QSqlQuery me = run(db, QStringLiteral("SELECT value FROM meta WHERE key = 'me'"));
        if (me.next()) {
            Person person = Person::fromCard(_userId, object(me.value(0).toString()));
            stored.me = person;
        }
        QSqlQuery rooms = run(db, QStringLiteral("SELECT id, grp, target, title, avatar, owner, last_seq, preview, "
                                                 "last_ms, reads, people FROM rooms"));
        QSqlQuery messages(db);
        messages.setForwardOnly(true);
        messages.prepare(QStringLiteral("SELECT %1 FROM messages WHERE room_id = ? ORDER BY time_ms DESC, seq DESC "
                                        "LIMIT ?")
                             .arg(messageColumns));
        while (rooms.next()) {
            ChatRoom room(rooms.value(0).toString(), rooms.value(1).toBool(), rooms.value(2).toString());
            RoomData &data = room._data();
            data.title = rooms.value(3).toString();
            data.avatar = rooms.value(4).toString();
            data.owner = rooms.value(5).toString();
            data.lastSeq = rooms.value(6).toLongLong();
            data.preview = rooms.value(7).toString();
            data.lastTime = QDateTime::fromMSecsSinceEpoch(rooms.value(8).toLongLong());
            const QJsonObject reads = object(rooms.value(9).toString());
            for (auto it = reads.constBegin(); it != reads.constEnd(); ++it)
                data.reads.insert(it.key(), qint64(it.value().toDouble()));
            const QJsonObject people = object(rooms.value(10).toString());
            for (auto it = people.constBegin(); it != people.constEnd(); ++it)
                data.people.insert(it.key(), Person::fromCard(it.key(), it.value().toObject()));
            messages.addBindValue(data.id);
            messages.addBindValue(perRoom);
            if (!messages.exec())
                throw SqlFailure{codeOf(messages.lastError()), messages.lastError().text()};
            QList<ChatMessage> newestFirst;
            while (messages.next())
                newestFirst.append(readMessage(messages));
            data.messages.reserve(newestFirst.size());
            for (auto it = newestFirst.crbegin(); it != newestFirst.crend(); ++it) {
                data.messageAt.insert(it->id, int(data.messages.size()));
                data.messages.append(*it);
            }
            stored.rooms.append(room);
        }
    } catch (const SqlFailure &failure) {
        // Damaged inside: the next start begins anew; this one runs on the service alone.
        Diagnostics::instance().error(place, QStringLiteral("저장소를 읽지 못했습니다: ") + failure.text);
        return StoredHistory();
    }
    // What was read is on disk already: written again only when it changes.
    for (const ChatRoom &room : stored.rooms) {
        QHash<QString, size_t> &written = _written[room.id()];
        for (const ChatMessage &m : room.messages())
            written.insert(m.id, signature(m));
    }
    return stored;
}

QList<ChatMessage> HistoryStore::older(const QString &roomId, const ChatMessage &oldest, int limit)
{
    QList<ChatMessage> found;
    QSqlDatabase db = QSqlDatabase::database(_connection, false);
    const qint64 ms = oldest.time.toMSecsSinceEpoch();
    try {
        QSqlQuery q = run(db, QStringLiteral("SELECT %1 FROM messages WHERE room_id = ? AND (time_ms < ? OR "
                                             "(time_ms = ? AND seq < ?)) ORDER BY time_ms DESC, seq DESC LIMIT ?")
                                  .arg(messageColumns),
                          {roomId, ms, ms, oldest.seq, limit});
        QHash<QString, size_t> &written = _written[roomId];
        while (q.next()) {
            found.prepend(readMessage(q));
            written.insert(found.first().id, signature(found.first()));
        }
    } catch (const SqlFailure &failure) {
        Diagnostics::instance().error(place, QStringLiteral("저장소를 읽지 못했습니다: ") + failure.text);
    }
    return found;
}

QStringList HistoryStore::find(const QString &roomId, const QString &words, const std::optional<ChatMessage> &oldest)
{
    QStringList ids;
    if (words.isEmpty())
        return ids;
    QSqlDatabase db = QSqlDatabase::database(_connection, false);
    const qint64 ms = oldest ? oldest->time.toMSecsSinceEpoch() : std::numeric_limits<qint64>::max();
    const qint64 seq = oldest ? oldest->seq : 0;
    try {
        // Matched here rather than with LIKE, which folds the case of ASCII letters only.
        QSqlQuery q = run(db, QStringLiteral("SELECT %1 FROM messages WHERE room_id = ? AND deleted = 0 AND t IN "
                                             "('text', 'file') AND (time_ms < ? OR (time_ms = ? AND seq < ?)) "
                                             "ORDER BY time_ms DESC, seq DESC")
                                  .arg(messageColumns),
                          {roomId, ms, ms, seq});
        while (q.next()) {
            const ChatMessage m = readMessage(q);
            if (m.searchText().contains(words, Qt::CaseInsensitive))
                ids.append(m.id);
        }
    } catch (const SqlFailure &failure) {
        Diagnostics::instance().error(place, QStringLiteral("저장소를 읽지 못했습니다: ") + failure.text);
    }
    return ids;
}

void HistoryStore::touch(const ChatRoom &room, const QStringList &messageIds)
{
    if (!room)
        return;
    _dropped.remove(room.id());
    _dirtyRooms.insert(room.id(), room);
    QSet<QString> &ids = _dirtyMessages[room.id()];
    for (const QString &id : messageIds)
        ids.insert(id);
    _flushSoon();
}

void HistoryStore::drop(const QString &roomId)
{
    _dirtyRooms.remove(roomId);
    _dirtyMessages.remove(roomId);
    _dropped.insert(roomId);
    _flushSoon();
}

void HistoryStore::saveMe(const Person &me)
{
    _me = me;
    _flushSoon();
}

void HistoryStore::flush()
{
    _post();
    QMetaObject::invokeMethod(_writer, [] {}, Qt::BlockingQueuedConnection);
}

void HistoryStore::_flushSoon()
{
    if (!_coalesce.isActive())
        _coalesce.start();
}

void HistoryStore::_post()
{
    _coalesce.stop();
    if (_dirtyRooms.isEmpty() && _dropped.isEmpty() && !_me)
        return;
    auto batch = std::make_shared<HistoryBatch>();
    batch->dropped = QStringList(_dropped.cbegin(), _dropped.cend());
    if (_me)
        batch->me = json(card(*_me));
    for (const ChatRoom &room : std::as_const(_dirtyRooms)) {
        const RoomData &data = room._data();
        HistoryBatch::Room row;
        row.id = data.id;
        row.group = data.group;
        row.target = data.target;
        row.title = data.title;
        row.avatar = data.avatar;
        row.owner = data.owner;
        row.preview = data.preview;
        row.lastSeq = data.lastSeq;
        row.lastMs = data.lastTime.toMSecsSinceEpoch();
        QJsonObject reads;
        for (auto it = data.reads.constBegin(); it != data.reads.constEnd(); ++it)
            reads.insert(it.key(), double(it.value()));
        row.reads = json(reads);
        QJsonObject people;
        for (auto it = data.people.constBegin(); it != data.people.constEnd(); ++it)
            people.insert(it.key(), card(it.value()));
        row.people = json(people);
        // The newest `keep` messages; those known unchanged since they were written are skipped.
        QHash<QString, size_t> &written = _written[data.id];
        const QSet<QString> asked = _dirtyMessages.value(data.id);
        const qsizetype from = std::max<qsizetype>(0, data.messages.size() - _keep);
        for (qsizetype i = from; i < data.messages.size(); ++i) {
            const ChatMessage &m = data.messages.at(i);
            const size_t sig = signature(m);
            const auto known = written.constFind(m.id);
            if (known != written.cend() && *known == sig && !asked.contains(m.id))
                continue;
            written.insert(m.id, sig);
            row.messages.append(m);
        }
        batch->rooms.append(std::move(row));
    }
    for (const QString &id : std::as_const(_dropped))
        _written.remove(id);
    _dirtyRooms.clear();
    _dirtyMessages.clear();
    _dropped.clear();
    _me.reset();
    HistoryWriter *writer = _writer;
    QMetaObject::invokeMethod(writer, [writer, batch] { writer->write(*batch); }, Qt::QueuedConnection);
}

} // namespace quillo::service
