#include "http/ConnectionGate.h"

#include <QStringList>

namespace quillo::server {

QString ConnectionGate::key(const QHostAddress &peer)
{
    bool mapped = false;
    const quint32 v4 = peer.toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4).toString() : peer.toString();
}

ConnectionGate::Verdict ConnectionGate::admit(const QHostAddress &peer)
{
    if (m_open >= m_total)
        return Verdict::ServerFull;
    int &mine = m_byAddress[key(peer)];
    if (mine >= m_perAddress)
        return Verdict::AddressFull;
    ++mine;
    ++m_open;
    return Verdict::Open;
}

void ConnectionGate::upgrade(const QHostAddress &peer)
{
    const auto it = m_byAddress.find(key(peer));
    if (it == m_byAddress.end())
        return;
    if (--*it <= 0)
        m_byAddress.erase(it);
}

void ConnectionGate::close(const QHostAddress &peer)
{
    upgrade(peer);
    --m_open;
}

QString ConnectionGate::takeSummary()
{
    static const char *const names[] = {"refused over the per-address limit", "refused over the total limit",
                                        "closed for a slow head", "closed for a stalled body",
                                        "closed for a stalled answer", "accept failures"};
    QStringList parts;
    for (int i = 0; i < 6; ++i) {
        if (m_events[i])
            parts << QStringLiteral("%1 %2").arg(m_events[i]).arg(QLatin1String(names[i]));
        m_events[i] = 0;
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace quillo::server
