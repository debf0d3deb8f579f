/*
 * Builds the profile clients see from a user record, with metadataOf parsing the JSON text that
 * card picks its fields from.
 */
#include "functions/accounts/Profile.h"

#include "store/Users.h"

#include <QJsonDocument>

namespace quillo::server::profile {

QJsonObject metadataOf(const UserRecord &user)
{
    // Empty or malformed metadata gives an empty object, so callers need no error path.
    return QJsonDocument::fromJson(user.metadata.toUtf8()).object();
}

QJsonObject card(const UserRecord &user)
{
    const QJsonObject meta = metadataOf(user);
    // A missing key or a value that is not text reads as "".
    const auto text = [&](const char *key) { return meta.value(QLatin1String(key)).toString(); };
    QJsonObject o{
        {QStringLiteral("username"), user.username},
        {QStringLiteral("name"), user.displayName.isEmpty() ? user.username : user.displayName},
        {QStringLiteral("avatar"), user.avatarUrl},
        {QStringLiteral("status"), text("status")},
        {QStringLiteral("statusIcon"), text("statusIcon")},
    };
    // Without a colour the key stays out, so that the reader's default applies.
    if (!text("bubble").isEmpty())
        o.insert(QStringLiteral("bubble"), text("bubble"));
    return o;
}

} // namespace quillo::server::profile
