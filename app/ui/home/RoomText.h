#pragma once

#include <QDateTime>
#include <QString>

namespace quillo::ui {

// The time beside a room: "" for a room that never had a message, the time of day for today,
// else month/day without leading zeros.
QString roomWhen(const QDateTime &time, const QDateTime &now = QDateTime::currentDateTime());

// A preview on one line: every line break, with the blanks around it, becomes one blank.
QString oneLine(const QString &text);

} // namespace quillo::ui
