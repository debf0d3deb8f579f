/*
 * Turns a message's time and text into the short forms that lists show.
 */
#include "RoomText.h"

#include "ui/kit/TimeText.h"

#include <QRegularExpression>

namespace quillo::ui {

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
    // "\r\n" stands first so that it counts as one break, and the trailing \s* takes in blank
    // lines: "a \n\n b" becomes "a b".
    static const QRegularExpression breaks(QStringLiteral("[ \\t]*(\\r\\n|\\r|\\n)\\s*"));
    QString line = text;
    return line.replace(breaks, QStringLiteral(" "));
}

} // namespace quillo::ui
