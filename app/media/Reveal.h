#pragma once

#include <QString>

namespace quillo::media {

// Opens the file with the system's default application for its type; shows it in the file
// manager instead when the system reports no success.
void openFile(const QString &path);

// Shows the file selected in the system's file manager, without waiting for it: Explorer with
// "/select," on Windows; on Linux the desktop's file manager over D-Bus
// (org.freedesktop.FileManager1.ShowItems), or the containing folder when none answers.
void shareFile(const QString &path);

} // namespace quillo::media
