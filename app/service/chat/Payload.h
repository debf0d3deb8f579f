#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1String>

#include <utility>

namespace quillo::service {

// A JSON object from key/value pairs: payload("roomId", id, "seq", 3). Used instead of braced
// initialiser lists, which GCC 12 mis-compiles inside coroutines.
inline void fillPayload(QJsonObject &) {}

template<typename Value, typename... Rest>
void fillPayload(QJsonObject &object, const char *key, Value &&value, Rest &&...rest)
{
    object.insert(QLatin1String(key), QJsonValue(std::forward<Value>(value)));
    fillPayload(object, std::forward<Rest>(rest)...);
}

template<typename... Pairs>
QJsonObject payload(Pairs &&...pairs)
{
    QJsonObject object;
    fillPayload(object, std::forward<Pairs>(pairs)...);
    return object;
}

} // namespace quillo::service
