#pragma once

#include <QString>
#include <QTime>

namespace quillo::ui {

// A time of day as every screen writes it: the Korean short form ("오후 3:05"), or the 24-hour
// form ("15:05") when the system uses that.
QString timeOfDay(const QTime &time);

} // namespace quillo::ui
