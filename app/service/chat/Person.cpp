/*
 * Builds a Person from either of two JSON shapes: a user object, whose profile extras sit in a
 * metadata string holding JSON of its own, or a flat card whose id comes separately. Missing or
 * wrongly typed fields fall back to defaults, so neither path reports an error.
 */
#include "Person.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace quillo::service {

namespace {

// An empty string counts as present and is returned as it is; only a missing or non-string value
// gives the fallback.
QString textOr(const QJsonObject &object, const QString &key, const QString &fallback)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : fallback;
}

} // namespace

Person Person::fromUser(const QJsonObject &user)
{
    Person person;
    person.id = user.value(QStringLiteral("id")).toString();
    person.username = user.value(QStringLiteral("username")).toString();
    const QString display = user.value(QStringLiteral("display_name")).toString();
    // An empty display name also falls back to the username; fromCard() has no such step and can
    // leave the name empty.
    person.name = display.isEmpty() ? person.username : display;
    person.avatar = user.value(QStringLiteral("avatar_url")).toString();
    const QJsonValue metadata = user.value(QStringLiteral("metadata"));
    QJsonParseError error;
    // Absent metadata is parsed as "{}", so the bubble still gets defaultBubble. Text that fails
    // to parse, or isn't an object, skips the block and leaves these three fields as Person
    // initialises them.
    const QJsonDocument document = QJsonDocument::fromJson(
        metadata.isString() ? metadata.toString().toUtf8() : QByteArray("{}"), &error);
    if (error.error == QJsonParseError::NoError && document.isObject()) {
        const QJsonObject meta = document.object();
        person.bubble = textOr(meta, QStringLiteral("bubble"), defaultBubble);
        person.status = textOr(meta, QStringLiteral("status"), QString());
        person.statusIcon = textOr(meta, QStringLiteral("statusIcon"), QString());
    }
    return person;
}

Person Person::fromCard(const QString &id, const QJsonObject &card)
{
    Person person;
    person.id = id;
    person.username = textOr(card, QStringLiteral("username"), QString());
    person.name = textOr(card, QStringLiteral("name"), QString());
    person.avatar = textOr(card, QStringLiteral("avatar"), QString());
    person.bubble = textOr(card, QStringLiteral("bubble"), defaultBubble);
    person.status = textOr(card, QStringLiteral("status"), QString());
    person.statusIcon = textOr(card, QStringLiteral("statusIcon"), QString());
    return person;
}

} // namespace quillo::service
