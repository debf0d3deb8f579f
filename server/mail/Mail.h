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
// never holds the mail's body.
struct MailFailure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Where outgoing mail goes. The outbox transport writes files; an SMTP or provider transport can
// implement the same interface.
class MailTransport
{
public:
    virtual ~MailTransport() = default;
    // Returns once the transport has taken the mail; throws MailFailure otherwise.
    virtual void send(const Mail &mail) = 0;
};

} // namespace quillo::server
