#pragma once

#include <QString>

namespace quillo::server::passwords {

// An argon2id hash in libsodium's self-describing text form.
QString hash(const QString &password);
bool verify(const QString &password, const QString &hash);

} // namespace quillo::server::passwords
