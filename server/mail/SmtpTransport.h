#pragma once

#include "mail/Mail.h"
#include "mail/SmtpSettings.h"

namespace quillo::server {

// Hands each mail to an SMTP relay through libcurl: STARTTLS or TLS with the relay's certificate
// verified, optional user and password, and a time limit on the whole exchange. One connection
// per mail; send() blocks, so it runs on a worker thread.
class SmtpTransport : public MailTransport
{
public:
    explicit SmtpTransport(SmtpSettings settings);
    QString name() const override { return QStringLiteral("smtp"); }
    void send(const Mail &mail) override;

private:
    SmtpSettings m_settings;
};

} // namespace quillo::server
