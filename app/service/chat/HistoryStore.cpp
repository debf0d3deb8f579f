/*
 * Keeps the rooms, messages, drafts and own card of one account in an encrypted SQLite file.
 * open() checks or builds the file, and load() reads back what earlier runs left. Changes arrive
 * through touch, drop, saveMe and saveDraft, which note them and start a short timer; _post
 * gathers the notes into one HistoryBatch and queues it to HistoryWriter, which has its own thread
 * and connection. older and find read on the caller's thread, findAll on a pool thread. _written
 * holds a signature for each message read from the file or sent to the writer, so that unchanged
 * ones are skipped.
 */
#include "HistoryStore.h"

#include "CipherDb.h"
#include "RoomData.h"
#include "diagnostics/Diagnostics.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <algorithm>
#include <limits>

namespace quillo::service {

using diagnostics::Diagnostics;
using cipherdb::Database;
using cipherdb::Failure;
using cipherdb::Statement;

namespace {

const QString place = QStringLiteral("대화 기록");

// On Unix a folder also needs the execute right, without which its owner could not enter it.
void ownerOnly(const QString &path, bool folder)
{
    QFile::setPermissions(path, folder ? (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
                                       : (QFile::ReadOwner | QFile::WriteOwner));
}

// Suffixes of the files SQLite may keep beside a database: the write-ahead log, its shared index
// and the rollback journal. They are removed and renamed together with it, because a log left
// behind would not belong to a new database of the same name.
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
        // QFile::rename does not overwrite, so an earlier file of that name has to go first.
        QFile::remove(path + QStringLiteral(".bad") + suffix);
        QFile::rename(path + suffix, path + QStringLiteral(".bad") + suffix);
    }
}

QString json(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Text that does not parse gives an empty object, not an error, so broken JSON reads as one
// without fields.
QJsonObject object(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// The user id is not part of the card: load() supplies it from the key in the people map or, for
// the user's own card, from _userId.
QJsonObject card(const Person &person)
{
    return {{QStringLiteral("username"), person.username}, {QStringLiteral("name"), person.name},
            {QStringLiteral("avatar"), person.avatar},     {QStringLiteral("bubble"), person.bubble},
            {QStringLiteral("status"), person.status},     {QStringLiteral("statusIcon"), person.statusIcon}};
}

// What decides whether a stored message must be written again.
size_t signature(const ChatMessage &message)
{
    // Of `extra` only the number of entries counts, not their values, and the sender's name and
    // the time are left out. A change in these alone is written only when touch names the
    // message's id. The values are kept in memory only, so they need not be the same in the next
    // run.
    return qHashMulti(0, message.seq, message.deleted, message.t, message.body, message.extra.size());
}

// Used by the writer thread and by findAll's pool thread. The text is copied into the queued call,
// which may run after the caller has returned.
void logLater(const QString &text)
{
    // The log lives on the UI thread.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [text] { Diagnostics::instance().error(place, text); },
                              Qt::QueuedConnection);
}

// Run by prepare, one by one, for a new file only; an existing file is not altered by a change
// made here.
const char *const schema[] = {
    "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE rooms (id TEXT PRIMARY KEY, grp INTEGER NOT NULL, target TEXT NOT NULL, title TEXT NOT NULL, "
    "avatar TEXT NOT NULL, owner TEXT NOT NULL, last_seq INTEGER NOT NULL, preview TEXT NOT NULL, "
    "last_ms INTEGER NOT NULL, reads TEXT NOT NULL, people TEXT NOT NULL)",
    // Kept in the order they are read (a room's newest first, scrolling back, searching): a room's
    // messages sit on neighbouring pages, so a start decrypts few of them. The id is unique per room.
    "CREATE TABLE messages (room_id TEXT NOT NULL, id TEXT NOT NULL, seq INTEGER NOT NULL, "
    "sender_id TEXT NOT NULL, sender_name TEXT NOT NULL, t TEXT NOT NULL, body TEXT NOT NULL, "
    "extra TEXT NOT NULL, time_ms INTEGER NOT NULL, deleted INTEGER NOT NULL, "
    "PRIMARY KEY (room_id, time_ms, seq, id)) WITHOUT ROWID",
    "CREATE UNIQUE INDEX messages_id ON messages (room_id, id)",
    "CREATE TABLE drafts (room_id TEXT PRIMARY KEY, body TEXT NOT NULL)",
};

// Why a file cannot serve the account; a Failure thrown while reading it is the file's fault too.
struct Unusable {
    QString text;
};

// Makes the schema in a new file, or checks an existing one: its version and its account.
void prepare(Database &db, const QString &userId)
{
    // SQLite reports 0 for a file whose version was never set, which is how a new one is
    // recognised. A version above the known one is refused before anything in the file is changed.
    const int found = db.scalar(QStringLiteral("PRAGMA user_version")).toInt();
    if (found > HistoryStore::schemaVersion)
        throw Unusable{QStringLiteral("새 버전의 파일 (%1)").arg(found)};
    // With a write-ahead log, readers and the writer do not block each other; the store's
    // connection, the writer's and those of findAll work on the file side by side.
    db.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    // The tables, the account id and the version are committed together. If the run ends halfway,
    // the version is still 0 and the next start builds everything again instead of meeting half a
    // schema.
    if (found == 0) {
        db.exec(QStringLiteral("BEGIN IMMEDIATE"));
        for (const char *statement : schema)
            db.exec(QLatin1String(statement));
        db.exec(QStringLiteral("INSERT INTO meta (key, value) VALUES ('user_id', ?)"), {userId});
        db.exec(QStringLiteral("PRAGMA user_version = %1").arg(HistoryStore::schemaVersion));
        db.exec(QStringLiteral("COMMIT"));
        return;
    }
    if (db.scalar(QStringLiteral("SELECT value FROM meta WHERE key = 'user_id'")).toString() != userId)
        throw Unusable{QStringLiteral("다른 계정의 파일")};
}

// The message in messageColumns from column `from` on.
ChatMessage readMessage(const Statement &q, int from = 0)
{
    ChatMessage m;
    // The offsets follow the order of messageColumns. A query that selects something ahead of them
    // passes `from`: findAllIn puts room_id first and passes 1, so the id is column 1 and deleted
    // is column 9.
    m.id = q.text(from);
    m.seq = q.int64(from + 1);
    m.senderId = q.text(from + 2);
    m.senderName = q.text(from + 3);
    m.t = q.text(from + 4);
    m.body = q.text(from + 5);
    m.extra = object(q.text(from + 6));
    m.time = QDateTime::fromMSecsSinceEpoch(q.int64(from + 7), Qt::UTC);
    m.deleted = q.int64(from + 8) != 0;
    return m;
}

// The order is shared with readMessage and with the insert in HistoryWriter::_write, which puts
// room_id in front and so has ten placeholders for these nine columns. All three must change
// together.
const QString messageColumns =
    QStringLiteral("id, seq, sender_id, sender_name, t, body, extra, time_ms, deleted");

// LIKE folds the case of ASCII letters only; words holding another letter with a case are
// matched by the caller instead.
bool likeFoldsCase(const QString &words)
{
    // Hangul has no case, so "회의 memo" can go to LIKE; "Ärger" cannot, because Ä has a lower-case
    // form that LIKE would not match.
    return std::all_of(words.cbegin(), words.cend(),
                       [](QChar c) { return c.unicode() < 0x80 || (c.toLower() == c && c.toUpper() == c); });
}

// A LIKE pattern (with ESCAPE '\') for `words` anywhere, its wildcards taken as they are.
QString containsPattern(QString words)
{
    // The backslash is doubled first; done later, it would also double those put before % and _.
    // The words 50%_a become %50\%\_a%.
    words.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('%'), QStringLiteral("\\%"))
        .replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return QLatin1Char('%') + words + QLatin1Char('%');
}

// HistoryStore::findAll's reading, on `db`.
QList<StoredHit> findAllIn(Database &db, const QString &words, int limit, const QSet<QString> &dropped)
{
    // Matched in full by SQLite where it can, so that the LIMIT bounds the work.
    const bool inSql = likeFoldsCase(words);
    QString sql = QStringLiteral("SELECT room_id, %1 FROM messages WHERE room_id IN (SELECT id FROM rooms) AND "
                                 "deleted = 0 AND t IN ('text', 'file')")
                      .arg(messageColumns);
    QVariantList values;
    // A room dropped in memory stays in the file until the next batch is written, so it is
    // excluded by id here. Three dropped rooms give the list (?,?,?).
    if (!dropped.isEmpty()) {
        QStringList marks;
        for (const QString &id : dropped) {
            marks << QStringLiteral("?");
            values << id;
        }
        sql += QStringLiteral(" AND room_id NOT IN (%1)").arg(marks.join(QLatin1Char(',')));
    }
    if (inSql) {
        // A file is matched by the name in its `extra`. Where that is missing, json_extract gives
        // NULL and the row does not match.
        sql += QStringLiteral(" AND (CASE t WHEN 'text' THEN body ELSE json_extract(extra, '$.name') END) "
                              "LIKE ? ESCAPE '\\'");
        values << containsPattern(words);
    }
    sql += QStringLiteral(" ORDER BY time_ms DESC, seq DESC");
    // When SQL does not match the words, a LIMIT would count rows without them and could cut off
    // real hits; the loop below stops at the limit instead.
    if (inSql) {
        sql += QStringLiteral(" LIMIT ?");
        values << limit;
    }
    QList<StoredHit> hits;
    Statement q = db.prepare(sql);
    q.bind(values);
    // The count is tested first, so no further row is fetched once there are enough. The check on
    // the text decides where LIKE was not used and merely confirms the match where it was.
    while (hits.size() < limit && q.next()) {
        StoredHit hit{q.text(0), readMessage(q, 1)};
        if (hit.message.searchText().contains(words, Qt::CaseInsensitive))
            hits.append(std::move(hit));
    }
    return hits;
}

} // namespace

// One write of the coalesced changes.
struct HistoryBatch {
    // The row as plain values, with reads and people already turned into JSON, so that the writer
    // thread never reaches into the room objects of the store's thread.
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
    QHash<QString, QString> drafts; // room id → text, "" to remove
};

// The writing side, on its own thread with its own connection.
class HistoryWriter : public QObject {
public:
    // The file is not opened here, because the constructor still runs on the store's thread; write
    // opens it on the writer's own thread with the first batch.
    HistoryWriter(QString path, QByteArray key, int keep)
        : _path(std::move(path))
        , _key(std::move(key))
        , _keep(keep)
    {
    }

    void write(const HistoryBatch &batch)
    {
        // Set once the file has proved damaged; batches that arrive after that are dropped.
        if (_off)
            return;
        try {
            if (!_db.isOpen())
                _db = Database::open(_path, _key);
            // IMMEDIATE takes the write lock at the start, so a file held by another writer fails
            // here, after the busy timeout, and not in the middle of the batch.
            _db.exec(QStringLiteral("BEGIN IMMEDIATE"));
            try {
                _write(batch);
                _db.exec(QStringLiteral("COMMIT"));
            } catch (...) {
                // The transaction has to end before the error travels on: the connection stays
                // open, and the next BEGIN would fail inside an unfinished one. A failing ROLLBACK
                // is swallowed so that the first error is the one reported.
                try {
                    _db.exec(QStringLiteral("ROLLBACK"));
                } catch (const Failure &) {
                    // SQLite rolled back already.
                }
                throw;
            }
            _reported = false;
        } catch (const Failure &failure) {
            _failed(failure);
        }
    }

private:
    void _write(const HistoryBatch &batch)
    {
        // The tables are not linked by foreign keys, so the room's rows are deleted from each of
        // them.
        for (const QString &id : batch.dropped) {
            _db.exec(QStringLiteral("DELETE FROM messages WHERE room_id = ?"), {id});
            _db.exec(QStringLiteral("DELETE FROM rooms WHERE id = ?"), {id});
            _db.exec(QStringLiteral("DELETE FROM drafts WHERE room_id = ?"), {id});
        }
        if (batch.me)
            _db.exec(QStringLiteral("INSERT OR REPLACE INTO meta (key, value) VALUES ('me', ?)"), {*batch.me});
        for (auto it = batch.drafts.constBegin(); it != batch.drafts.constEnd(); ++it) {
            if (it.value().isEmpty())
                _db.exec(QStringLiteral("DELETE FROM drafts WHERE room_id = ?"), {it.key()});
            else
                _db.exec(QStringLiteral("INSERT OR REPLACE INTO drafts (room_id, body) VALUES (?, ?)"),
                         {it.key(), it.value()});
        }
        // The three statements are prepared once for the batch and bound anew for each room or
        // message.
        Statement room = _db.prepare(QStringLiteral(
            "INSERT OR REPLACE INTO rooms (id, grp, target, title, avatar, owner, last_seq, preview, last_ms, reads, "
            "people) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        // The primary key contains the time and the sequence, so a known message with a new time
        // does not collide there. It collides in the unique index on room and id, and REPLACE then
        // removes the old row instead of keeping the message twice.
        Statement message = _db.prepare(
            QStringLiteral("INSERT OR REPLACE INTO messages (room_id, %1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                .arg(messageColumns));
        // SQLite accepts OFFSET only after a LIMIT, and -1 means no limit. With 5003 messages in
        // the room and 5000 to keep, the newest 5000 are passed over and the three oldest deleted.
        Statement trim = _db.prepare(QStringLiteral(
            "DELETE FROM messages WHERE room_id = ? AND id IN (SELECT id FROM messages WHERE room_id = ? "
            "ORDER BY time_ms DESC, seq DESC LIMIT -1 OFFSET ?)"));
        for (const HistoryBatch::Room &r : batch.rooms) {
            room.run({r.id, int(r.group), r.target, r.title, r.avatar, r.owner, r.lastSeq, r.preview, r.lastMs,
                      r.reads, r.people});
            for (const ChatMessage &m : r.messages)
                message.run({r.id, m.id, m.seq, m.senderId, m.senderName, m.t, m.body, json(m.extra),
                             m.time.toMSecsSinceEpoch(), int(m.deleted)});
            // Only new rows can take a room over its limit, so a change to the room's fields alone
            // is spared this search.
            if (!r.messages.isEmpty())
                trim.run({r.id, r.id, _keep});
        }
    }

    void _failed(const Failure &failure)
    {
        const int code = failure.code;
        // Writing stays switched on for these codes: the next batch tries again, and opens the
        // file first if that was what failed.
        if (code == cipherdb::full || code == cipherdb::busy || code == cipherdb::locked || code == cipherdb::ioError) {
            // Perhaps passing: a later batch may get through. Said once until one does.
            if (!_reported)
                logLater((code == cipherdb::full ? QStringLiteral("디스크가 가득 차 저장하지 못했습니다: ")
                                                 : QStringLiteral("저장하지 못했습니다: "))
                         + failure.text);
            _reported = true;
            return;
        }
        // A damaged file is not written again; the next start moves it aside and begins anew.
        _off = true;
        logLater(QStringLiteral("파일이 손상되어 저장을 멈춥니다: ") + failure.text);
        // The statements of _write were finalized as the exception left it, so this connection
        // really ends before the file is written to directly.
        _db.close();
        QFile damaged(_path);
        // The bytes replace the start of the file, where SQLCipher keeps its salt. The next open
        // can then no longer verify the first page, and HistoryStore::open moves the file aside.
        if (damaged.open(QIODevice::ReadWrite)) {
            // Marks it for the next start's check.
            damaged.write("damaged");
            damaged.close();
        }
    }

    QString _path;
    QByteArray _key;
    int _keep;
    Database _db;
    bool _off = false;
    bool _reported = false;
};

QString HistoryStore::fileFor(const QString &folder, const QString &userId)
{
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    // An id made of letters, digits, _ and - with at most 64 characters is used as it is: "u_42"
    // gives "history-u_42.sqlite". Another id, such as one with a slash, is replaced by the first
    // 40 hex digits of its SHA-256, so that it cannot change the path.
    const QString name = safe.match(userId).hasMatch()
        ? userId
        : QString::fromLatin1(QCryptographicHash::hash(userId.toUtf8(), QCryptographicHash::Sha256).toHex().left(40));
    return QDir(folder).filePath(QStringLiteral("history-") + name + QStringLiteral(".sqlite"));
}

bool HistoryStore::exists(const QString &folder, const QString &userId)
{
    // A missing file has size 0 as well. An empty one does not count, since open() creates the
    // file before SQLite puts anything in it.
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

std::unique_ptr<HistoryStore> HistoryStore::open(const QString &folder, const QString &userId, const QByteArray &key,
                                                 int keep)
{
    // Without a folder, an account or a key of 32 bytes there is no store. The caller must expect
    // nullptr, which is also the answer when the file cannot be used.
    if (folder.isEmpty() || userId.isEmpty() || key.size() != Database::keyBytes)
        return nullptr;
    if (!QDir().mkpath(folder)) {
        Diagnostics::instance().error(place, QStringLiteral("폴더를 만들지 못했습니다"));
        return nullptr;
    }
    ownerOnly(folder, true);
    const QString path = fileFor(folder, userId);
    // Kept in the clear by an earlier version: removed, never read into the encrypted store.
    for (const QString &old : {path, path + QStringLiteral(".bad")}) {
        if (Database::isPlainSqlite(old)) {
            removeFiles(old);
            Diagnostics::instance().info(place, QStringLiteral("암호화되지 않은 예전 기록 파일을 지웠습니다"));
        }
    }
    // The first pass tries the file as it is. If its content cannot serve, it is moved aside and
    // the second pass starts on an empty file; a failure there ends in nullptr, so a lasting
    // problem does not repeat.
    for (int attempt = 0; attempt < 2; ++attempt) {
        {
            // Made owner-only before SQLite opens it; its -wal and -shm files take the same rights.
            QFile file(path);
            // SQLite takes a file of zero bytes for a new database, so creating it in advance does
            // no harm.
            if (!file.exists() && file.open(QIODevice::WriteOnly))
                file.close();
            ownerOnly(path, false);
        }
        QString problem;
        bool moveIt = false;
        try {
            Database db = Database::open(path, key);
            prepare(db, userId);
            return std::unique_ptr<HistoryStore>(new HistoryStore(path, userId, key, std::move(db), keep));
        } catch (const Unusable &unusable) {
            problem = unusable.text;
            moveIt = true;
        } catch (const Failure &failure) {
            // A key that does not open the file reads as damage: either way it cannot serve.
            problem = failure.text;
            const int code = failure.code;
            // These codes concern locks, rights or the disk rather than the content, and moving
            // the file away for them would set aside a history that may be intact. Other codes,
            // such as corrupt or notADatabase, count against the file.
            moveIt = !(code == cipherdb::busy || code == cipherdb::locked || code == cipherdb::readOnly
                       || code == cipherdb::full || code == cipherdb::cantOpen || code == cipherdb::ioError);
        }
        if (!moveIt || attempt > 0) {
            // Not ours to touch (another program holds it) or nothing to be done about it here.
            Diagnostics::instance().error(place, QStringLiteral("저장소 없이 시작합니다: ") + problem);
            return nullptr;
        }
        Diagnostics::instance().error(place, QStringLiteral("저장소를 새로 만듭니다: ") + problem);
        // The connection of this pass was closed when its try block was left, so it no longer
        // holds the files that are renamed here.
        moveAside(path);
    }
    return nullptr;
}

// The key is copied into _key, which findAll needs for its own connections, before the parameter
// is moved to the writer. At least one message is kept per room: with 0, the writer's trim would
// delete all of them. The writer gets no parent, because an object that has one cannot be moved to
// another thread; the destructor deletes it instead.
HistoryStore::HistoryStore(QString path, QString userId, QByteArray key, cipherdb::Database db, int keep)
    : _path(std::move(path))
    , _userId(std::move(userId))
    , _key(key)
    , _db(std::make_unique<Database>(std::move(db)))
    , _keep(std::max(1, keep))
    , _thread(std::make_unique<QThread>())
{
    _coalesce.setSingleShot(true);
    _coalesce.setInterval(300);
    connect(&_coalesce, &QTimer::timeout, this, &HistoryStore::_post);
    _thread->setObjectName(QStringLiteral("history writer"));
    _writer = new HistoryWriter(_path, std::move(key), _keep);
    _writer->moveToThread(_thread.get());
    _thread->start();
}

HistoryStore::~HistoryStore()
{
    // The order matters. The last changes are queued first; the deletion is queued behind them and
    // waited for, so it runs after that write and closes the writer's connection on the thread
    // that used it. Only then may the thread's event loop end.
    _post();
    HistoryWriter *writer = _writer;
    QMetaObject::invokeMethod(writer, [writer] { delete writer; }, Qt::BlockingQueuedConnection);
    _thread->quit();
    _thread->wait();
}

StoredHistory HistoryStore::load(int perRoom)
{
    StoredHistory stored;
    try {
        const QVariant me = _db->scalar(QStringLiteral("SELECT value FROM meta WHERE key = 'me'"));
        if (me.isValid())
            stored.me = Person::fromCard(_userId, object(me.toString()));
        Statement drafts = _db->prepare(QStringLiteral("SELECT room_id, body FROM drafts"));
        while (drafts.next())
            stored.drafts.insert(drafts.text(0), drafts.text(1));
        Statement rooms = _db->prepare(QStringLiteral(
            "SELECT id, grp, target, title, avatar, owner, last_seq, preview, last_ms, reads, people FROM rooms"));
        // Bound anew for each room while the rooms statement is still being stepped; two
        // statements on one connection do not disturb each other.
        Statement messages = _db->prepare(
            QStringLiteral("SELECT %1 FROM messages WHERE room_id = ? ORDER BY time_ms DESC, seq DESC LIMIT ?")
                .arg(messageColumns));
        while (rooms.next()) {
            ChatRoom room(rooms.text(0), rooms.int64(1) != 0, rooms.text(2));
            RoomData &data = room._data();
            data.title = rooms.text(3);
            data.avatar = rooms.text(4);
            data.owner = rooms.text(5);
            data.lastSeq = rooms.int64(6);
            data.preview = rooms.text(7);
            data.lastTime = QDateTime::fromMSecsSinceEpoch(rooms.int64(8));
            const QJsonObject reads = object(rooms.text(9));
            // The sequences are stored as JSON numbers, that is as doubles, which hold whole
            // numbers exactly up to 2 to the power of 53.
            for (auto it = reads.constBegin(); it != reads.constEnd(); ++it)
                data.reads.insert(it.key(), qint64(it.value().toDouble()));
            const QJsonObject people = object(rooms.text(10));
            for (auto it = people.constBegin(); it != people.constEnd(); ++it)
                data.people.insert(it.key(), Person::fromCard(it.key(), it.value().toObject()));
            messages.bind({data.id, perRoom});
            // Read newest first so that LIMIT keeps the latest, then turned round, because a room
            // holds its oldest message first. With perRoom 3 and messages 1 to 5, the rows come as
            // 5, 4, 3 and are stored as 3, 4, 5 at the indexes 0, 1, 2 that messageAt records.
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
    } catch (const Failure &failure) {
        // Damaged inside: the next start begins anew; this one runs on the service alone.
        Diagnostics::instance().error(place, QStringLiteral("저장소를 읽지 못했습니다: ") + failure.text);
        // Rooms read before the failure are given up too, so the caller gets the whole history or
        // an empty one, and _written is left as it was.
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
    // The position is the pair of time and sequence, not a row count, so it holds when rows are
    // added or trimmed. For an oldest message at time 1000 with sequence 7, rows before 1000
    // qualify, and at 1000 those with sequence 6 or less.
    const qint64 ms = oldest.time.toMSecsSinceEpoch();
    try {
        Statement q = _db->prepare(QStringLiteral("SELECT %1 FROM messages WHERE room_id = ? AND (time_ms < ? OR "
                                                  "(time_ms = ? AND seq < ?)) ORDER BY time_ms DESC, seq DESC LIMIT ?")
                                       .arg(messageColumns));
        q.bind({roomId, ms, ms, oldest.seq, limit});
        QHash<QString, size_t> &written = _written[roomId];
        while (q.next()) {
            // Rows arrive newest first and are put in front, so the result runs from oldest to
            // newest like a room's own list. After a failure it holds what was read until then.
            found.prepend(readMessage(q));
            // These come from the file, so they are marked as written; otherwise _post would send
            // them back once they are part of the room.
            written.insert(found.first().id, signature(found.first()));
        }
    } catch (const Failure &failure) {
        Diagnostics::instance().error(place, QStringLiteral("저장소를 읽지 못했습니다: ") + failure.text);
    }
    return found;
}

QStringList HistoryStore::find(const QString &roomId, const QString &words, const std::optional<ChatMessage> &oldest)
{
    QStringList ids;
    // An empty search text is contained in every message and would return the whole room.
    if (words.isEmpty())
        return ids;
    // Without a loaded message the bound is the largest time there is, so the first condition lets
    // the stored rows through and the sequence plays no part.
    const qint64 ms = oldest ? oldest->time.toMSecsSinceEpoch() : std::numeric_limits<qint64>::max();
    const qint64 seq = oldest ? oldest->seq : 0;
    try {
        // Matched here rather than with LIKE, which folds the case of ASCII letters only.
        Statement q = _db->prepare(QStringLiteral("SELECT %1 FROM messages WHERE room_id = ? AND deleted = 0 AND t IN "
                                                  "('text', 'file') AND (time_ms < ? OR (time_ms = ? AND seq < ?)) "
                                                  "ORDER BY time_ms DESC, seq DESC")
                                       .arg(messageColumns));
        q.bind({roomId, ms, ms, seq});
        while (q.next()) {
            const ChatMessage m = readMessage(q);
            if (m.searchText().contains(words, Qt::CaseInsensitive))
                ids.append(m.id);
        }
    } catch (const Failure &failure) {
        Diagnostics::instance().error(place, QStringLiteral("저장소를 읽지 못했습니다: ") + failure.text);
    }
    return ids;
}

QCoro::Task<QList<StoredHit>> HistoryStore::findAll(QString words, int limit)
{
    if (words.isEmpty() || limit <= 0)
        co_return QList<StoredHit>();
    // The lambda gets copies of the path, the key and the dropped ids, and opens a connection of
    // its own, so the pool thread uses no member of the store. Changes not yet written by the
    // writer are not found here.
    auto future = QtConcurrent::run([path = _path, key = _key, dropped = _dropped, words, limit] {
        try {
            Database db = Database::open(path, key);
            return findAllIn(db, words, limit, dropped);
        } catch (const Failure &failure) {
            logLater(QStringLiteral("저장소를 읽지 못했습니다: ") + failure.text);
            return QList<StoredHit>();
        }
    });
    co_return co_await future;
}

void HistoryStore::touch(const ChatRoom &room, const QStringList &messageIds)
{
    if (!room)
        return;
    // Withdraws a drop that is still waiting. Its deletion was never sent, so the rows and their
    // signatures remain valid and only changes need writing.
    _dropped.remove(room.id());
    _dirtyRooms.insert(room.id(), room);
    // The entry is made even without ids; _post then finds new and changed messages by their
    // signatures. Ids given here are written in any case, if they are among the newest messages
    // kept.
    QSet<QString> &ids = _dirtyMessages[room.id()];
    for (const QString &id : messageIds)
        ids.insert(id);
    _flushSoon();
}

void HistoryStore::drop(const QString &roomId)
{
    // Waiting changes of the room are discarded, so that the batch that deletes it does not write
    // it again. With touch doing the reverse, a room is never both changed and dropped.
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

void HistoryStore::saveDraft(const QString &roomId, const QString &text)
{
    if (roomId.isEmpty())
        return;
    // Blank text becomes an empty string, which the writer takes as an order to delete the draft;
    // other text keeps its outer spaces. Several saves before the next batch leave only the last
    // one.
    _drafts.insert(roomId, text.trimmed().isEmpty() ? QString() : text);
    _flushSoon();
}

void HistoryStore::flush()
{
    _post();
    // The empty call is queued behind the batch, so waiting for it means the writer has dealt with
    // that batch, whether the write succeeded or failed. It must not be called on the writer
    // thread, which would then wait for itself.
    QMetaObject::invokeMethod(_writer, [] {}, Qt::BlockingQueuedConnection);
}

void HistoryStore::_flushSoon()
{
    // A running timer is not restarted: a steady stream of changes is still posted about 300 ms
    // after the first of them, instead of being put off again and again.
    if (!_coalesce.isActive())
        _coalesce.start();
}

void HistoryStore::_post()
{
    // flush and the destructor come here without the timer, which might still be running and would
    // fire a second time for the same changes.
    _coalesce.stop();
    if (_dirtyRooms.isEmpty() && _dropped.isEmpty() && !_me && _drafts.isEmpty())
        return;
    // Shared ownership lets the queued call hold the batch until the writer is done, long after
    // this method has returned.
    auto batch = std::make_shared<HistoryBatch>();
    batch->dropped = QStringList(_dropped.cbegin(), _dropped.cend());
    batch->drafts = std::exchange(_drafts, {});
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
        // Older messages than these would be trimmed by the writer straight away. With 5200 loaded
        // and 5000 to keep, the loop starts at index 200.
        const qsizetype from = std::max<qsizetype>(0, data.messages.size() - _keep);
        for (qsizetype i = from; i < data.messages.size(); ++i) {
            const ChatMessage &m = data.messages.at(i);
            if (m.isOutgoing())
                continue; // only what the service stored
            const size_t sig = signature(m);
            // A message is skipped only if it has a signature, the signature is unchanged and
            // touch did not ask for it. A new message, an edited one or one named by id goes into
            // the batch.
            const auto known = written.constFind(m.id);
            if (known != written.cend() && *known == sig && !asked.contains(m.id))
                continue;
            written.insert(m.id, sig);
            row.messages.append(m);
        }
        batch->rooms.append(std::move(row));
    }
    // The rows of these rooms are about to be deleted, so their signatures go too. Otherwise a
    // room that comes back later would have its messages skipped as if they were still in the
    // file.
    for (const QString &id : std::as_const(_dropped))
        _written.remove(id);
    _dirtyRooms.clear();
    _dirtyMessages.clear();
    _dropped.clear();
    _me.reset();
    HistoryWriter *writer = _writer;
    // Queued calls run in the order in which they were posted, so a later batch cannot be
    // overwritten by an earlier one.
    QMetaObject::invokeMethod(writer, [writer, batch] { writer->write(*batch); }, Qt::QueuedConnection);
}

} // namespace quillo::service
