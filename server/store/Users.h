#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillo::server {

class Database;

struct UserRecord
{
    QString id;
    QString username;
    QString displayName;
    QString avatarUrl;
    QString langTag = QStringLiteral("en");
    QString location;
    QString timezone;
    QString metadata = QStringLiteral("{}");
    QString email;
    qint64 createTime = 0;
    qint64 updateTime = 0;
    int edgeCount = 0;
};

// The users table and the device ids bound to accounts.
class Users
{
public:
    explicit Users(Database &db) : m_db(db) {}

    std::optional<UserRecord> byId(const QString &id);
    std::optional<UserRecord> byUsername(const QString &username);
    std::optional<UserRecord> byEmail(const QString &email);
    // Existing users among the ids/usernames, each once, in no particular order.
    QList<UserRecord> find(const QStringList &ids, const QStringList &usernames);

    QString userOfDevice(const QString &deviceId);
    QStringList devicesOf(const QString &userId);
    QString passwordHash(const QString &userId);
    bool usernameTaken(const QString &username);

    // Inserts a new user (id and times are set here); the caller checks uniqueness first,
    // inside the same transaction.
    void insert(UserRecord &user, const QString &passwordHash);
    void bindDevice(const QString &deviceId, const QString &userId);
    // Stores the user's display name, avatar and metadata.
    void updateProfile(const UserRecord &user);
    void setPasswordHash(const QString &userId, const QString &passwordHash);
    // The user record; what refers to it by foreign key goes with it.
    void remove(const QString &userId);

private:
    Database &m_db;
};

} // namespace quillo::server
