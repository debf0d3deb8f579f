#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quillo::server {

class Database;
class StorageQuota;
struct FunctionSettings;

// Photo avatars. A reservation gives an id and a one-time upload path (the token in it is kept
// only as a hash and expires after the upload-path lifetime); one PUT of a JPEG stores the picture
// as <avatars>/<id>.jpg, served at /avatars/<id>.jpg. Reservations per user are limited per day.
class Avatars
{
public:
    struct Reservation
    {
        QString id;
        QString path;
    };

    Avatars(Database &db, const FunctionSettings &settings, StorageQuota &quota)
        : m_db(db), m_settings(settings), m_quota(quota)
    {
    }

    // AVATAR_DAY_LIMIT past the daily number.
    Reservation reserve(const QString &ownerId);
    // The HTTP status of one PUT: 201 stored, 404 unknown/used/expired path, 415 not a JPEG, 507
    // over the owner's share of the storage.
    int store(const QString &id, const QString &token, const QByteArray &contentType, const QByteArray &body);
    // Whether a body of `bytes` for the upload path would fit its owner's share, judged before it
    // is read; true for a path not known (store answers it).
    bool fits(const QString &id, qint64 bytes);
    // A stored picture of `ownerId` that "p:<id>" may name.
    bool isUsable(const QString &id, const QString &ownerId);
    void transfer(const QString &id, const QString &newOwnerId);
    // Drops the picture (when no longer the owner's avatar); the reservation row stays for the limit.
    void remove(const QString &id);
    // Every picture of the user: rows deleted inside the caller's transaction; the ids are
    // returned so that the files go once it committed.
    QStringList forgetOwner(const QString &ownerId);
    void deleteFiles(const QStringList &ids);
    QString fileOf(const QString &id) const;
    bool isStored(const QString &id);
    void purge();

    static bool isId(const QString &text);

private:
    Database &m_db;
    const FunctionSettings &m_settings;
    StorageQuota &m_quota;
};

} // namespace quillo::server
