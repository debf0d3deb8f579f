#pragma once

#include <QByteArray>
#include <QJsonObject>

#include <optional>

namespace quillo::server::jwt {

// An HS256 web token with `claims` as payload.
QByteArray sign(const QJsonObject &claims, const QByteArray &secret);
// The payload when the signature is good and `exp` lies after `nowSec`; nothing otherwise.
std::optional<QJsonObject> verify(const QByteArray &token, const QByteArray &secret, qint64 nowSec);

} // namespace quillo::server::jwt
