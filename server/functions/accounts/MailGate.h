#pragma once

#include "mail/Mail.h"

#include <QByteArray>

namespace quillo::server {

class Database;
struct FunctionSettings;

// Every mail to a user passes here: mail switched off, the pause between two mails to one
// address and the daily number per address are enforced before anything is made or sent.
class MailGate
{
public:
    // `transport` is null when mail is switched off.
    MailGate(Database &db, const FunctionSettings &settings, MailTransport *transport)
        : m_db(db), m_settings(settings), m_transport(transport)
    {
    }

    // MAIL_NOT_CONFIGURED, TOO_SOON or TOO_MANY.
    void checkAllowed(const QByteArray &addressHash);
    // MAIL_FAILED when the transport does not take it; a sent mail counts against the limits.
    void send(const QByteArray &addressHash, const Mail &mail);
    void forget(const QByteArray &addressHash);
    void purge();

private:
    Database &m_db;
    const FunctionSettings &m_settings;
    MailTransport *m_transport;
};

} // namespace quillo::server
