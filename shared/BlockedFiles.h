#pragma once

#include <QString>
#include <QStringList>

namespace quillo::shared {

// The extension ("exe", "bat", …) that makes the name an installer, a program, a script or a
// shortcut, or "" for any other file. The service refuses such files when they are reserved and
// when their message is sent; the client never sends one, and never opens a received one whatever
// a service let through. Windows drops trailing dots and blanks, so those count as gone
// ("run.bat." is a "bat"), and only the last extension counts ("report.txt.scr").
QString blockedExtension(const QString &name);
inline bool isBlockedFile(const QString &name) { return !blockedExtension(name).isEmpty(); }
// The blocked extensions, lower case; `quillo-server --blocked-extensions` prints them for the
// Nakama module's build.
const QStringList &blockedExtensions();

} // namespace quillo::shared
