/*
 * Shortens a mail address so that the log does not show the whole mailbox name.
 */
#include "mail/Mail.h"

namespace quillo::server {

QString maskedAddress(const QString &address)
{
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    // Without an '@', or with nothing before it, none of the text is shown.
    if (at <= 0)
        return QStringLiteral("***");
    return address.left(1) + QStringLiteral("***") + address.mid(at);
}

} // namespace quillo::server
