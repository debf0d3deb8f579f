#pragma once

#include <QString>

namespace quillo::server::ids {

// A new random UUID in lower-case text form without braces.
QString newUuid();
// True for the canonical 36-character text form; Nakama refuses anything else.
bool isUuid(const QString &text);
// A generated user name as Nakama makes one: ten random ASCII letters.
QString randomUsername();
// Hex text of `bytes` random bytes from the system's secure generator.
QString randomHex(int bytes);

} // namespace quillo::server::ids
