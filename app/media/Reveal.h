#pragma once

#include <QString>

#include <QCoroTask>

namespace quillo::media {

// Opens the file with the system's default application for its type. False when no program
// could open it; the caller shows it in the file manager then and says where it is. On Linux the
// desktop's opener (xdg-open) is asked and its answer awaited for a moment: one still running
// after that has started a program.
QCoro::Task<bool> openFile(QString path);

// Shows the file selected in the system's file manager, without waiting for it: Explorer with
// "/select," on Windows; on Linux the desktop's file manager over D-Bus
// (org.freedesktop.FileManager1.ShowItems), or the containing folder when none answers.
void shareFile(const QString &path);

} // namespace quillo::media
