#pragma once

#include <QString>

#include <stdexcept>

namespace quillo::server {

struct Mail
{
    QString to;
    QString subject;
    QString body;
};

// Thrown by a transport that could not take the mail; the text is for the server log only and
// never holds the mail's body or a secret.
struct MailFailure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Where outgoing mail goes: the outbox writes files, the SMTP transport hands mail to a relay.
class MailTransport
{
public:
    virtual ~MailTransport() = default;
    // "outbox" or "smtp", for the log.
    virtual QString name() const = 0;
    // Returns once the transport has taken the mail; throws MailFailure otherwise. Runs on a
    // worker thread, possibly several at once, so it touches no state of the event loop.
    virtual void send(const Mail &mail) = 0;
};

// The address as the log shows it: the first letter of the mailbox and the domain ("n***@daum.net").
QString maskedAddress(const QString &address);

} // namespace quillo::server
