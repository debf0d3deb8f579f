/*
 * Limits mails per address by the rows of mail_sends and hands them to the transport on worker
 * threads. checkAllowed only reads the limits; send does not repeat them, so callers ask first.
 * send books the mail before the hand-over and takes the booking back if that fails. Database work
 * stays out of the worker, in the continuation run through m_eventLoop.
 */
#include "functions/accounts/MailGate.h"

#include "core/Time.h"
#include "functions/FunctionSettings.h"
#include "functions/Payload.h"
#include "store/Database.h"

#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>

Q_LOGGING_CATEGORY(lcMail, "quillo.server.mail")

namespace quillo::server {
namespace {

constexpr qint64 kDayMs = 24 * 60 * 60 * 1000;
// Mails handed over at once; more wait in the pool's queue.
constexpr int kWorkers = 4;

} // namespace

MailGate::MailGate(Database &db, const FunctionSettings &settings, MailTransport *transport)
    : m_db(db), m_settings(settings), m_transport(transport)
{
    m_workers.setMaxThreadCount(kWorkers);
}

// Running hand-overs still use the transport, so it has to outlive this wait.
MailGate::~MailGate() { m_workers.waitForDone(); }

void MailGate::checkAllowed(const QByteArray &addressHash)
{
    if (!m_transport)
        refuse(QStringLiteral("MAIL_NOT_CONFIGURED"), grpc::FailedPrecondition);
    const qint64 now = timeutil::nowMs();
    // An aggregate without GROUP BY yields one row even for an address without mails, with 0 for
    // both columns.
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT COUNT(*) AS sent, COALESCE(MAX(sent_ms), 0) AS last_ms FROM mail_sends "
                                           "WHERE address_hash = ? AND sent_ms > ?"),
                            {addressHash, now - kDayMs});
    q.next();
    const int count = column(q, "sent").toInt();
    const qint64 last = column(q, "last_ms").toLongLong();
    // With an interval of 60 s, a mail 45 s after the last is refused and one after 60 s passes.
    if (count > 0 && now - last < m_settings.mailIntervalSec * 1000)
        refuse(QStringLiteral("TOO_SOON"), grpc::FailedPrecondition);
    if (count >= m_settings.mailDayLimit)
        refuse(QStringLiteral("TOO_MANY"), grpc::FailedPrecondition);
}

QFuture<void> MailGate::send(const QByteArray &addressHash, const Mail &mail)
{
    if (!m_transport)
        refuse(QStringLiteral("MAIL_NOT_CONFIGURED"), grpc::FailedPrecondition);
    // Booked before the mail leaves, so a second request arriving during the hand-over already
    // meets the limits.
    const QVariant reserved = m_db.exec(QStringLiteral("INSERT INTO mail_sends (address_hash, sent_ms) VALUES (?, ?)"),
                                        {addressHash, timeutil::nowMs()})
                                  .lastInsertId();
    const QString where = m_transport->name() + QStringLiteral(" to ") + maskedAddress(mail.to);
    // The failure's text names the transport's trouble, never the mail's body.
    QFuture<QString> handOver = QtConcurrent::run(&m_workers, [transport = m_transport, mail]() -> QString {
        // The exception is turned into text for the continuation, where an empty text means the
        // mail was taken.
        try {
            transport->send(mail);
            return {};
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
    });
    return handOver.then(&m_eventLoop, [this, reserved, where](const QString &failure) {
        if (!failure.isEmpty()) {
            // Deleting by rowid gives back just this booking and leaves other mails to the address
            // counted.
            m_db.exec(QStringLiteral("DELETE FROM mail_sends WHERE rowid = ?"), {reserved});
            qCWarning(lcMail).noquote() << "mail not sent via" << where << '-' << failure;
            // Thrown inside the continuation, so the caller sees it as the failure of the returned
            // future.
            refuse(QStringLiteral("MAIL_FAILED"), grpc::Internal);
        }
        qCInfo(lcMail).noquote() << "mail sent via" << where;
    });
}

void MailGate::forget(const QByteArray &addressHash)
{
    m_db.exec(QStringLiteral("DELETE FROM mail_sends WHERE address_hash = ?"), {addressHash});
}

void MailGate::purge()
{
    // The same cutoff as in checkAllowed, so no row that still counts is deleted.
    m_db.exec(QStringLiteral("DELETE FROM mail_sends WHERE sent_ms <= ?"), {timeutil::nowMs() - kDayMs});
}

} // namespace quillo::server
