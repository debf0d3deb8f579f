#pragma once

#include "mail/Mail.h"

namespace quillo::server {

// One text file per mail in a folder (owner-only): header lines To, Subject, Date and
// Content-Type, a blank line, then the body. Developers and tests read codes from there.
class OutboxTransport : public MailTransport
{
public:
    explicit OutboxTransport(QString dir) : m_dir(std::move(dir)) {}
    QString name() const override { return QStringLiteral("outbox"); }
    void send(const Mail &mail) override;

private:
    QString m_dir;
};

} // namespace quillo::server
