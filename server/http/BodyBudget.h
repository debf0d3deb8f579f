#pragma once

#include <QHash>
#include <QString>

namespace quillo::server {

// Memory held by request bodies being read, in all and per client address. Bytes are taken as
// they arrive, not from the declared length, so a body that trickles in holds only what it sent,
// and one address cannot hold the whole budget.
class BodyBudget
{
public:
    BodyBudget(qint64 total, qint64 perAddress) : m_total(total), m_perAddress(perAddress) {}

    // Whether `bytes` more would fit now; takes nothing.
    bool fits(const QString &address, qint64 bytes) const;
    // Takes `bytes` when they fit.
    bool take(const QString &address, qint64 bytes);
    void give(const QString &address, qint64 bytes);

private:
    qint64 m_total;
    qint64 m_perAddress;
    qint64 m_held = 0;
    QHash<QString, qint64> m_byAddress;
};

} // namespace quillo::server
