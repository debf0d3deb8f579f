#pragma once

#include "mail/Mail.h"

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QThreadPool>

namespace quillo::server {

class Database;
struct FunctionSettings;

// Every mail to a user passes here: mail switched off, the pause between two mails to one
// address and the daily number per address are enforced before anything is made or sent.
// The transport runs on worker threads, so a slow mail relay never stalls the event loop.
class MailGate
{
public:
    // `transport` is null when mail is switched off.
    MailGate(Database &db, const FunctionSettings &settings, MailTransport *transport);
    // Waits for the mails being handed over.
    ~MailGate();

    // MAIL_NOT_CONFIGURED, TOO_SOON or TOO_MANY.
    void checkAllowed(const QByteArray &addressHash);
    // Hands the mail over; the future finishes on the event loop's thread and ends in MAIL_FAILED
    // when the transport does not take it. The mail counts against the limits from this call on
    // (two requests at once cannot both pass checkAllowed), and no longer when it fails.
    QFuture<void> send(const QByteArray &addressHash, const Mail &mail);
    void forget(const QByteArray &addressHash);
    void purge();

private:
    Database &m_db;
    const FunctionSettings &m_settings;
    MailTransport *m_transport;
    QObject m_eventLoop;  // context of the continuations: the thread that owns the database
    QThreadPool m_workers;
};

} // namespace quillo::server
