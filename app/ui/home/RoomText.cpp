#include "RoomText.h"

#include <QLocale>
#include <QRegularExpression>

namespace quillo::ui {

namespace {

// Korean short time of day ("오후 3:05"), or 24-hour ("15:05") when the system uses that.
QString timeOfDay(const QTime &time)
{
    static const bool twentyFour = QLocale::system().timeFormat(QLocale::ShortFormat).contains(QLatin1Char('H'));
    const QLocale korean(QLocale::Korean, QLocale::SouthKorea);
    return twentyFour ? korean.toString(time, QStringLiteral("H:mm")) : korean.toString(time, QLocale::ShortFormat);
}

} // namespace

QString roomWhen(const QDateTime &time, const QDateTime &now)
{
    if (!time.isValid() || time.toMSecsSinceEpoch() == 0)
        return {};
    const QDateTime local = time.toLocalTime();
    const QDate today = now.toLocalTime().date();
    if (local.date() == today)
        return timeOfDay(local.time());
    return QStringLiteral("%1/%2").arg(local.date().month()).arg(local.date().day());
}

QString oneLine(const QString &text)
{
    static const QRegularExpression breaks(QStringLiteral("[ \\t]*(\\r\\n|\\r|\\n)\\s*"));
    QString line = text;
    return line.replace(breaks, QStringLiteral(" "));
}

} // namespace quillo::ui
