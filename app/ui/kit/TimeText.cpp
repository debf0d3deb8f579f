/*
 * Writes times in Korean, in a 12- or 24-hour form chosen from the system locale at the first call
 * and then kept.
 */
#include "TimeText.h"

#include <QLocale>

namespace quillo::ui {

QString timeOfDay(const QTime &time)
{
    static const bool twentyFour = QLocale::system().timeFormat(QLocale::ShortFormat).contains(QLatin1Char('H'));
    static const QLocale korean(QLocale::Korean, QLocale::SouthKorea);
    return twentyFour ? korean.toString(time, QStringLiteral("H:mm")) : korean.toString(time, QLocale::ShortFormat);
}

} // namespace quillo::ui
