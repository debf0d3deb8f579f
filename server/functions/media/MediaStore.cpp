/*
 * Keeps the database rows of chat media and the files under the media folder in step. A
 * reservation writes a media row and one upload row per part; commitUpload checks a finished body
 * against them, renames it into place and raises the row's `parts`, and servedFile gives out a
 * path only once that count is reached. Files are placed before the rows say so and deleted after
 * the rows are gone, so an interruption leaves a stray file rather than a served medium without
 * one. Methods that drop media therefore return file paths, which the caller passes to deleteFiles
 * after its commit.
 */
#include "functions/media/MediaStore.h"

#include "core/ApiError.h"
#include "core/Time.h"
#include "functions/DataCrypto.h"
#include "functions/FunctionSettings.h"
#include "functions/Payload.h"
#include "functions/accounts/StorageQuota.h"
#include "http/ContentCheck.h"
#include "store/Database.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcMedia, "quillo.server.media")

namespace quillo::server {
namespace {

// The product is computed as int: 86,400,000 is well within its range.
constexpr qint64 kDayMs = 24 * 60 * 60 * 1000;

// Screens ids that come from a URL or a message before they reach a query; callers treat a bad
// form like an unknown id.
bool isHexId(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{32}$"));
    return form.match(text).hasMatch();
}

// The number of uploads that make a medium complete. It must match the list of parts that
// reserve() is given for the kind.
int partsOf(const QString &kind) { return kind == QLatin1String("photo") ? 2 : 1; }

QByteArray sha256Hex(QFile &file)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Rewinds first, since addData reads from the current position to the end and would otherwise
    // hash only a tail.
    file.seek(0);
    hash.addData(&file);
    return hash.result().toHex();
}

// Empties Qt's buffer into the system and, on Unix, waits until the system has written it to the
// disk. Elsewhere only the first step is done.
bool syncToDisk(QFile &file)
{
    if (!file.flush())
        return false;
#ifdef Q_OS_UNIX
    return ::fsync(file.handle()) == 0;
#else
    return true;
#endif
}

} // namespace

MediaStore::MediaStore(Database &db, const FunctionSettings &settings, StorageQuota &quota)
    : m_db(db), m_settings(settings), m_quota(quota)
{
    // MediaFunctions builds its store before it adds the upload routes, so no upload of this run
    // can have a file in tmp yet.
    clearTemp();
}

// A kind other than "photo" and "emoticon" gets the file limit.
qint64 MediaStore::limitOf(const QString &kind) const
{
    if (kind == QLatin1String("photo"))
        return m_settings.photoMaxBytes;
    if (kind == QLatin1String("emoticon"))
        return m_settings.emoticonMaxBytes;
    return m_settings.fileMaxBytes;
}

// The single place that maps a medium to its path, shared by upload, serving and deletion. `part`
// matters for photos alone: "thumb" gives "20240131/<id>_t.jpg", anything else the full picture.
QString MediaStore::fileOf(const Medium &m, const QString &part) const
{
    const QDir root(m_settings.mediaDir);
    if (m.kind == QLatin1String("emoticon"))
        return root.filePath(QStringLiteral("k/%1/%2.%3").arg(m.day, m.id, m.ext));
    if (m.kind == QLatin1String("file"))
        return root.filePath(QStringLiteral("%1/%2.dat").arg(m.day, m.id));
    return root.filePath(QStringLiteral("%1/%2%3.jpg").arg(m.day, m.id, part == QLatin1String("thumb") ? "_t" : ""));
}

// Writes the medium and its upload paths in one transaction: a photo with only one of its two
// paths could never become complete.
MediaStore::Reservation MediaStore::reserve(const QString &kind, const QString &ownerId, const QString &roomId,
                                            const QString &ext, const QString &hash, const QStringList &parts,
                                            const QString &name)
{
    // Room here means storage space of the owner, not the chat room.
    m_quota.requireRoom(ownerId);
    const qint64 now = timeutil::nowMs();
    Reservation r;
    // Has to come out as 32 hex digits, the form that isHexId and the routes accept.
    r.id = DataCrypto::randomHex(16);
    // The day is in UTC and fixed at reservation. An upload that arrives after midnight still goes
    // to this folder, which the client already knows from the reply.
    r.day = QDateTime::fromMSecsSinceEpoch(now, Qt::UTC).toString(QStringLiteral("yyyyMMdd"));
    Transaction tx(m_db);
    m_db.exec(QStringLiteral("INSERT INTO media (id, kind, day, room_id, owner_id, ext, hash, name, create_ms) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
              {r.id, kind, r.day, roomId, ownerId, ext, hash.isEmpty() ? QVariant() : QVariant(hash), name, now});
    for (const QString &part : parts) {
        const QString uploadId = DataCrypto::randomHex(16);
        // The plain token leaves only in the returned path. The row keeps its hash, so a lost path
        // can't be rebuilt and needs a new reservation.
        const QString token = DataCrypto::randomHex(32);
        m_db.exec(QStringLiteral("INSERT INTO media_uploads (id, media_id, part, owner_id, token_hash, expires_ms) "
                                 "VALUES (?, ?, ?, ?, ?, ?)"),
                  {uploadId, r.id, part, ownerId, DataCrypto::tokenHash(token),
                   now + m_settings.uploadPathLifetimeSec * 1000});
        // The token travels in the query, which the request log leaves out.
        r.paths.insert(part, QStringLiteral("/upload/media/%1?token=%2").arg(uploadId, token));
    }
    tx.commit();
    return r;
}

MediaStore::Reservation MediaStore::reservePhoto(const QString &ownerId, const QString &roomId)
{
    if (!m_settings.mediaOn)
        refuse(QStringLiteral("MEDIA_OFF"), grpc::FailedPrecondition);
    // Counts reservations, uploaded or not, over the last 24 hours rather than the calendar day.
    // With a limit of 3, three rows in that window refuse the fourth photo.
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT COUNT(*) AS reserved FROM media WHERE owner_id = ? AND kind = 'photo' "
                                           "AND create_ms > ?"),
                            {ownerId, timeutil::nowMs() - kDayMs});
    if (q.next() && column(q, "reserved").toInt() >= m_settings.photoDayLimit)
        refuse(QStringLiteral("MEDIA_DAY_LIMIT"), grpc::FailedPrecondition);
    return reserve(QStringLiteral("photo"), ownerId, roomId, QStringLiteral("jpg"), {},
                   {QStringLiteral("thumb"), QStringLiteral("full")});
}

MediaStore::Reservation MediaStore::reserveEmoticon(const QString &ownerId, const QString &roomId, const QString &ext,
                                                    const QString &hash)
{
    if (!m_settings.mediaOn)
        refuse(QStringLiteral("MEDIA_OFF"), grpc::FailedPrecondition);
    // Looks across owners and rooms, since equal bytes are stored once. `parts = 1` leaves out
    // reservations still waiting for their upload, so two users announcing the same new emoticon
    // each get a path.
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT id, day FROM media WHERE hash = ? AND kind = 'emoticon' AND ext = ? "
                                           "AND parts = 1 ORDER BY create_ms LIMIT 1"),
                            {hash, ext});
    // A reused emoticon writes no row, has no upload paths and takes nothing from this user's
    // share.
    if (q.next()) {
        Reservation r;
        r.id = column(q, "id").toString();
        r.day = column(q, "day").toString();
        r.reuse = true;
        return r;
    }
    return reserve(QStringLiteral("emoticon"), ownerId, roomId, ext, hash, {QStringLiteral("main")});
}

MediaStore::Reservation MediaStore::reserveFile(const QString &ownerId, const QString &roomId, const QString &name)
{
    if (!m_settings.mediaOn)
        refuse(QStringLiteral("MEDIA_OFF"), grpc::FailedPrecondition);
    // The extension is "dat" whatever the name; the name itself is kept in the row only.
    return reserve(QStringLiteral("file"), ownerId, roomId, QStringLiteral("dat"), {}, {QStringLiteral("main")}, name);
}

void MediaStore::clearTemp() const
{
    QDir dir(QDir(m_settings.mediaDir).filePath(QStringLiteral("tmp")));
    // A folder that does not exist yet gives an empty list, so a first start needs no special
    // case.
    for (const QString &name : dir.entryList({QStringLiteral("*.part")}, QDir::Files))
        dir.remove(name);
}

std::optional<MediaStore::Medium> MediaStore::find(const QString &id)
{
    if (!isHexId(id))
        return std::nullopt;
    QSqlQuery q =
        m_db.exec(QStringLiteral("SELECT kind, day, room_id, ext, parts, name, size FROM media WHERE id = ?"), {id});
    if (!q.next())
        return std::nullopt;
    Medium m;
    m.id = id;
    m.kind = column(q, "kind").toString();
    m.day = column(q, "day").toString();
    m.roomId = column(q, "room_id").toString();
    m.ext = column(q, "ext").toString();
    // A photo with one picture uploaded has parts 1 of 2 and stays incomplete; an emoticon or file
    // is complete at 1.
    m.complete = column(q, "parts").toInt() >= partsOf(m.kind);
    m.name = column(q, "name").toString();
    m.size = column(q, "size").toLongLong();
    return m;
}

qint64 MediaStore::uploadLimit(const QString &uploadId)
{
    const qint64 largest = std::max({m_settings.photoMaxBytes, m_settings.emoticonMaxBytes, m_settings.fileMaxBytes});
    if (!isHexId(uploadId))
        return largest;
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT kind FROM media_uploads JOIN media ON media.id = media_uploads.media_id "
                                           "WHERE media_uploads.id = ?"),
                            {uploadId});
    // The kind lives in the media row, hence the join from the upload path to its medium.
    return q.next() ? limitOf(column(q, "kind").toString()) : largest;
}

bool MediaStore::fits(const QString &uploadId, qint64 bytes)
{
    if (!isHexId(uploadId))
        return true;
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT owner_id FROM media_uploads WHERE id = ?"), {uploadId});
    // Judges the size the client declared, against the share of the user who made the reservation.
    return !q.next() || m_quota.fits(column(q, "owner_id").toString(), bytes);
}

qint64 MediaStore::storedBytesOf(const QString &ownerId)
{
    // Rows without an upload have size -1 and are left out: sizes -1, 300 and 500 give 800.
    // COALESCE turns the NULL sum of a user without media into 0.
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT COALESCE(SUM(size), 0) AS stored FROM media WHERE owner_id = ? AND size > 0"),
                            {ownerId});
    return q.next() ? column(q, "stored").toLongLong() : 0;
}

// Runs from the cheapest check to the dearest and changes the rows only at the end. A refused body
// thus leaves the upload path valid, and the client may try again until it expires.
int MediaStore::commitUpload(const QString &uploadId, const QString &token, const QByteArray &contentType,
                             const QString &bodyFile)
{
    // The body file is ours from here on: whatever the answer, it does not stay in tmp.
    struct Cleanup
    {
        // After a successful rename nothing is left under this path, and the removal does nothing.
        QString path;
        ~Cleanup() { QFile::remove(path); }
    } cleanup{bodyFile};

    if (!isHexId(uploadId))
        return 404;
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT media_id, part, owner_id, token_hash, expires_ms FROM media_uploads WHERE id = ?"),
                            {uploadId});
    // The given token is hashed and compared with the stored hash. A path is already expired in
    // the very millisecond of expires_ms.
    if (!q.next() || !DataCrypto::sameBytes(column(q, "token_hash").toByteArray(), DataCrypto::tokenHash(token))
        || column(q, "expires_ms").toLongLong() <= timeutil::nowMs())
        return 404;
    const QString part = column(q, "part").toString();
    const QString owner = column(q, "owner_id").toString();
    const auto medium = find(column(q, "media_id").toString());
    if (!medium)
        return 404;

    QFile body(bodyFile);
    if (!body.open(QIODevice::ReadWrite))
        fail(grpc::Internal, QStringLiteral("Internal server error."));
    if (body.size() > limitOf(medium->kind))
        return 413;
    const QByteArray type = contentType.split(';').first().trimmed().toLower();
    // peek leaves the read position where it is, so the checks that follow still see the whole
    // body.
    const QByteArray head = body.peek(16);
    // A file may declare any content type; only its first bytes are looked at, for an executable.
    if (medium->kind == QLatin1String("file")) {
        if (content::looksExecutable(head))
            return 415;
    } else if (type != content::typeOfExtension(medium->ext) || !content::startsLike(head, medium->ext)) {
        // For pictures, both the declared type and the first bytes must agree with the extension
        // fixed at reservation.
        return 415;
    }
    if (medium->kind == QLatin1String("emoticon")) {
        // Medium does not carry the hash, so it is read here. Later reservations reuse an emoticon
        // by this hash, and wrong bytes under it would be shown to others.
        QSqlQuery h = m_db.exec(QStringLiteral("SELECT hash FROM media WHERE id = ?"), {medium->id});
        if (!h.next() || sha256Hex(body) != column(h, "hash").toString().toLatin1())
            return 400;
    }

    // Taken while the body is still open under its tmp name; the update after the move needs it.
    const qint64 size = body.size();
    // Uploads of one owner at once each passed the check of their declared size alone.
    if (!m_quota.fits(owner, size))
        return 507;
    const QString target = fileOf(*medium, part);
    // The bytes must be on disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (!syncToDisk(body) || !QDir().mkpath(QFileInfo(target).path())) {
        qCCritical(lcMedia).noquote() << "cannot write medium" << medium->id;
        fail(grpc::Internal, QStringLiteral("Internal server error."));
    }
    // Closed before the move because Windows does not rename an open file.
    body.close();
    // QFile::rename does not overwrite. A file left by an earlier attempt that stopped between the
    // move and the commit would block this one.
    QFile::remove(target);
    if (!QFile::rename(bodyFile, target)) {
        qCCritical(lcMedia).noquote() << "cannot move medium into place" << medium->id;
        fail(grpc::Internal, QStringLiteral("Internal server error."));
    }
    // Only now, with the whole file in place, does the path count as used and the medium as stored.
    Transaction tx(m_db);
    // Deleted together with the count below, so one path can't raise `parts` twice. The size
    // starts at -1, hence MAX: a thumb of 20,000 bytes gives 20,000, then a full picture of
    // 300,000 gives 320,000.
    m_db.exec(QStringLiteral("DELETE FROM media_uploads WHERE id = ?"), {uploadId});
    // A photo's size is that of both its pictures.
    m_db.exec(QStringLiteral("UPDATE media SET parts = parts + 1, size = MAX(size, 0) + ? WHERE id = ?"), {size, medium->id});
    tx.commit();
    return 201;
}

QString MediaStore::servedFile(const QString &kind, const QString &day, const QString &id, const QString &ext,
                               const QString &variant)
{
    const auto m = find(id);
    // Each piece of the URL must agree with the row, so a right id under a wrong day or kind finds
    // nothing. The extension is compared for emoticons only, as the other routes pass none.
    if (!m || !m->complete || m->kind != kind || m->day != day || (kind == QLatin1String("emoticon") && m->ext != ext))
        return {};
    const QString path = fileOf(*m, variant);
    return QFileInfo::exists(path) ? path : QString();
}

void MediaStore::addRef(const QString &mediaId, const QString &messageId)
{
    // A message that names the same medium twice keeps one reference; the primary key would
    // otherwise reject the second.
    m_db.exec(QStringLiteral("INSERT OR IGNORE INTO media_refs (media_id, message_id) VALUES (?, ?)"), {mediaId, messageId});
}

// Deletes rows but no files, since the caller's transaction may still fail. The paths are worked
// out first, as they need the row; ids without a row are skipped.
QStringList MediaStore::forget(const QStringList &mediaIds)
{
    QStringList files;
    for (const QString &id : mediaIds) {
        const auto m = find(id);
        if (!m)
            continue;
        if (m->kind == QLatin1String("photo"))
            files << fileOf(*m, QStringLiteral("full")) << fileOf(*m, QStringLiteral("thumb"));
        else
            files << fileOf(*m, QStringLiteral("main"));
        m_db.exec(QStringLiteral("DELETE FROM media_refs WHERE media_id = ?"), {id});
        m_db.exec(QStringLiteral("DELETE FROM media WHERE id = ?"), {id});
    }
    return files;
}

QStringList MediaStore::dropRefs(const QStringList &messageIds)
{
    // Collects the media first and looks for remaining references only after those of all the
    // messages are gone. If two deleted messages share an emoticon it is dropped once; if a third
    // message still shows it, it stays.
    QStringList candidates;
    for (const QString &message : messageIds) {
        QSqlQuery q = m_db.exec(QStringLiteral("SELECT media_id FROM media_refs WHERE message_id = ?"), {message});
        while (q.next())
            candidates << column(q, "media_id").toString();
        m_db.exec(QStringLiteral("DELETE FROM media_refs WHERE message_id = ?"), {message});
    }
    candidates.removeDuplicates();
    QStringList unused;
    for (const QString &id : candidates)
        if (!m_db.exec(QStringLiteral("SELECT 1 FROM media_refs WHERE media_id = ? LIMIT 1"), {id}).next())
            unused << id;
    return forget(unused);
}

QStringList MediaStore::dropRoom(const QString &roomId)
{
    QStringList ids;
    // Emoticons are left out because reserveEmoticon hands them to other rooms too; they go when
    // no message refers to them.
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT id FROM media WHERE room_id = ? AND kind <> 'emoticon'"), {roomId});
    while (q.next())
        ids << column(q, "id").toString();
    return forget(ids);
}

void MediaStore::forgetUploadsOf(const QString &ownerId)
{
    // The media rows stay behind; those still incomplete are picked up by purge().
    m_db.exec(QStringLiteral("DELETE FROM media_uploads WHERE owner_id = ?"), {ownerId});
}

void MediaStore::deleteFiles(const QStringList &paths)
{
    // A file that is already gone is no error, as the result of remove is not looked at.
    for (const QString &path : paths)
        QFile::remove(path);
}

// Gathers three sets of ids, drops their rows in one transaction and then deletes the files.
void MediaStore::purge()
{
    const qint64 now = timeutil::nowMs();
    QStringList ids;
    // Photos and files are kept for a while only; emoticons while a message shows them.
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT id FROM media WHERE kind <> 'emoticon' AND create_ms <= ?"),
                            {now - qint64(m_settings.mediaKeepDays) * kDayMs});
    while (q.next())
        ids << column(q, "id").toString();
    // Emoticons get a grace time of a day plus the path lifetime, so one that is uploaded but not
    // yet sent is not taken away. With a lifetime of 3,600 seconds that makes 25 hours.
    q = m_db.exec(QStringLiteral("SELECT id FROM media m WHERE kind = 'emoticon' AND create_ms <= ? AND NOT EXISTS "
                                 "(SELECT 1 FROM media_refs r WHERE r.media_id = m.id)"),
                  {now - kDayMs - m_settings.uploadPathLifetimeSec * 1000});
    while (q.next())
        ids << column(q, "id").toString();
    // Reservations whose upload never completed.
    q = m_db.exec(QStringLiteral("SELECT id, kind, parts FROM media WHERE create_ms <= ?"),
                  {now - m_settings.uploadPathLifetimeSec * 1000});
    // A photo with only one of its pictures counts as unfinished as well, and the picture already
    // stored is deleted with it.
    while (q.next())
        if (column(q, "parts").toInt() < partsOf(column(q, "kind").toString()))
            ids << column(q, "id").toString();
    // An old unfinished photo is found by the first and the last query alike.
    ids.removeDuplicates();
    QStringList files;
    {
        Transaction tx(m_db);
        m_db.exec(QStringLiteral("DELETE FROM media_uploads WHERE expires_ms <= ?"), {now});
        files = forget(ids);
        tx.commit();
    }
    // Stands outside the block so that the rows are committed first; files deleted earlier would
    // be missing if the transaction failed.
    deleteFiles(files);
}

} // namespace quillo::server
