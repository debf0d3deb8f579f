#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quillo::server {

class Database;

// The sign-up record beside each member's user record (country, sealed birth date, referrer,
// joining time, the desktop app's last activity), and the guest sessions that already signed up.
class Members
{
public:
    struct Record
    {
        QString country;
        QByteArray birthSealed;
        qint64 joinedMs = 0;
    };

    explicit Members(Database &db) : m_db(db) {}

    bool isMember(const QString &userId);
    std::optional<Record> find(const QString &userId);
    // Inside the sign-up's transaction; `referrerId` "" for none.
    void add(const QString &userId, const Record &record, const QString &referrerId);
    void remove(const QString &userId);
    void markDesktopActive(const QString &userId, qint64 ms);

    // A guest session that finished a sign-up cannot sign up again while it lasts.
    void rememberSignupSession(const QString &tokenId, qint64 expiresMs);
    bool signedUpWith(const QString &tokenId);
    // Sign-up sessions that have expired.
    void purge();

private:
    Database &m_db;
};

} // namespace quillo::server
