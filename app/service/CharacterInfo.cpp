/*
 * Turns the server's character list answer into typed entries, checking each field's type so that
 * one malformed item is dropped without losing the rest.
 */
#include "CharacterInfo.h"

#include <QJsonArray>

namespace quillo::service {

QList<CharacterInfo> characterInfosFrom(const QJsonObject &answer)
{
    QList<CharacterInfo> infos;
    const QJsonArray items = answer.value(QLatin1String("items")).toArray();
    for (const QJsonValue &item : items) {
        const QJsonObject object = item.toObject();
        const QJsonValue code = object.value(QLatin1String("code"));
        // An item that is not an object reads as an empty one, so it ends here too.
        if (!code.isString() || code.toString().isEmpty())
            continue;
        const QJsonValue ver = object.value(QLatin1String("ver"));
        infos.append({code.toString(), ver.isDouble() ? ver.toInt() : 1});
    }
    return infos;
}

} // namespace quillo::service
