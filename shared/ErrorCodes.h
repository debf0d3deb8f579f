#pragma once

#include <QString>
#include <QStringList>

namespace quillo::shared {

// Every code a server function refuses with, here or in the Nakama module (whose build takes this
// list), each one the client has a Korean text for. `quillo-server --error-codes` prints them; the
// server answers an unlisted code as an internal error.
const QStringList &errorCodes();
// True for a listed code; a code with a detail ("LOGIN_LOCKED:240") counts by its code.
bool isErrorCode(const QString &code);

} // namespace quillo::shared
