#include "functions/accounts/MailGate.h"

#include "core/Time.h"
#include "functions/FunctionSettings.h"
#include "functions/Payload.h"
#include "store/Database.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcMail, "quillo.server.mail")

namespace quillo::server {
namespace {

constexpr qint64 kDayMs = 24 * 60 * 60 * 1000;

} // namespace

void MailGate::checkAllowed(const QByteArray &addressHash)
{
    if (!m_transport)
        refuse(QStringLiteral("MAIL_NOT_CONFIGURED"), grpc::FailedPrecondition);
    const qint64 now = timeutil::nowMs();
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT COUNT(*), COALESCE(MAX(sent_ms), 0) FROM mail_sends "
                                           "WHERE address_hash = ? AND sent_ms > ?"),
                            {addressHash, now - kDayMs});
    q.next();
    const int count = q.value(0).toInt();
    const qint64 last = q.value(1).toLongLong();
    if (count > 0 && now - last < m_settings.mailIntervalSec * 1000)
        refuse(QStringLiteral("TOO_SOON"), grpc::FailedPrecondition);
    if (count >= m_settings.mailDayLimit)
        refuse(QStringLiteral("TOO_MANY"), grpc::FailedPrecondition);
}

void MailGate::send(const QByteArray &addressHash, const Mail &mail)
{
    if (!m_transport)
        refuse(QStringLiteral("MAIL_NOT_CONFIGURED"), grpc::FailedPrecondition);
    try {
        m_transport->send(mail);
    } catch (const MailFailure &e) {
        qCWarning(lcMail).noquote() << "mail not sent:" << e.what();
        refuse(QStringLiteral("MAIL_FAILED"), grpc::Internal);
    }
    m_db.exec(QStringLiteral("INSERT INTO mail_sends (address_hash, sent_ms) VALUES (?, ?)"),
              {addressHash, timeutil::nowMs()});
    qCInfo(lcMail).noquote() << "mail sent:" << mail.subject;
}

void MailGate::forget(const QByteArray &addressHash)
{
    m_db.exec(QStringLiteral("DELETE FROM mail_sends WHERE address_hash = ?"), {addressHash});
}

void MailGate::purge()
{
    m_db.exec(QStringLiteral("DELETE FROM mail_sends WHERE sent_ms <= ?"), {timeutil::nowMs() - kDayMs});
}

} // namespace quillo::server
