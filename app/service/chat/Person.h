#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QString>

namespace quillo::service {

// A user card; a plain value, never changed after it is built.
struct Person {
    static inline const QString defaultBubble = QStringLiteral("#2F6BD8");

    QString id;
    QString username;
    QString name;
    QString avatar; // avatar code
    QString bubble = defaultBubble;
    QString status;
    QString statusIcon;

    // From a service user record (GetAccount, GetUsers, ListFriends): name falls back to the
    // username; bubble, status and statusIcon come from the metadata JSON text.
    static Person fromUser(const QJsonObject &user);
    // From a card object with the keys username, name, avatar, bubble, status, statusIcon.
    static Person fromCard(const QString &id, const QJsonObject &card);

    bool operator==(const Person &other) const = default;
};

} // namespace quillo::service

Q_DECLARE_METATYPE(quillo::service::Person)
