#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillo::server {

class Database;
class StorageQuota;
struct FunctionSettings;

// Photos, emoticons and files of chat messages under <media>: "<day>/<id>.jpg" and
// "<day>/<id>_t.jpg" for a photo, "k/<day>/<id>.<ext>" for an emoticon, "<day>/<id>.dat" for a
// file. File names come from ids the server made, never from the client's text. A reservation
// hands out one-time upload paths (token kept as a hash, bound to the user, expiring); an upload
// is checked and then renamed into place, so a half-written file is never served.
class MediaStore
{
public:
    struct Reservation
    {
        QString id;
        QString day;
        bool reuse = false;               // an emoticon with these bytes is already stored
        QHash<QString, QString> paths;    // part ("full", "thumb", "main") -> upload path
    };

    struct Medium
    {
        QString id;
        QString kind;   // "photo", "emoticon", "file"
        QString day;
        QString roomId;
        QString ext;
        QString name;       // files: the name the upload was reserved for
        qint64 size = -1;   // files: bytes stored, -1 before the upload
        bool complete = false;
    };

    MediaStore(Database &db, const FunctionSettings &settings, StorageQuota &quota);

    // A new medium is refused with STORAGE_FULL once the owner's share is used up.
    // MEDIA_OFF, MEDIA_DAY_LIMIT; the room is checked by the caller.
    Reservation reservePhoto(const QString &ownerId, const QString &roomId);
    // `ext` png, gif, webp or jpg; `hash` 64 lower-case hex digits (checked by the caller).
    Reservation reserveEmoticon(const QString &ownerId, const QString &roomId, const QString &ext, const QString &hash);
    // `name` checked by the caller; the file's message must carry it.
    Reservation reserveFile(const QString &ownerId, const QString &roomId, const QString &name);

    // The HTTP status of one PUT whose body is the file `bodyFile` (consumed either way): 201
    // stored; 404 unknown, used, expired or forged path; 413 over the limit of its kind; 415 wrong
    // content type or an executable; 400 bytes that do not match the announced hash; 507 over the
    // owner's share of the storage.
    int commitUpload(const QString &uploadId, const QString &token, const QByteArray &contentType,
                     const QString &bodyFile);
    // The size limit of the upload path's kind, so that a body over it is refused unread; the
    // largest limit for a path that is not known (commitUpload answers it).
    qint64 uploadLimit(const QString &uploadId);
    // Whether a body of `bytes` for the upload path fits its owner's share, judged before it is
    // read; true for a path not known (commitUpload answers it).
    bool fits(const QString &uploadId, qint64 bytes);
    // The bytes stored for the user's media, every part of them.
    qint64 storedBytesOf(const QString &ownerId);

    std::optional<Medium> find(const QString &id);
    // The stored file of a served URL, or "" when there is none: `variant` is "thumb" for the small
    // picture of a photo.
    QString servedFile(const QString &kind, const QString &day, const QString &id, const QString &ext,
                       const QString &variant);

    // Inside the message's transaction.
    void addRef(const QString &mediaId, const QString &messageId);
    // Inside the caller's transaction: forgets the references of the messages; the media no longer
    // referred to are dropped, their files returned for deletion once the transaction committed.
    QStringList dropRefs(const QStringList &messageIds);
    // Every medium reserved for the room.
    QStringList dropRoom(const QString &roomId);
    // The user's upload paths not used yet (an account that goes).
    void forgetUploadsOf(const QString &ownerId);
    static void deleteFiles(const QStringList &paths);

    // Photos and files past their keeping time, paths never used, emoticons no message refers to.
    void purge();
    // Leftovers of uploads cut off by a stop.
    void clearTemp() const;

    static constexpr int kHashHexDigits = 64;

private:
    Reservation reserve(const QString &kind, const QString &ownerId, const QString &roomId, const QString &ext,
                        const QString &hash, const QStringList &parts, const QString &name = {});
    QString fileOf(const Medium &m, const QString &part) const;
    qint64 limitOf(const QString &kind) const;
    QStringList forget(const QStringList &mediaIds);

    Database &m_db;
    const FunctionSettings &m_settings;
    StorageQuota &m_quota;
};

} // namespace quillo::server
