/*
 * Counts connections against limits in all and per address. A caller pairs a granted admit() with
 * close() or, once upgrade() has granted a socket, with closeUpgraded() instead; the wrong one
 * would lower the wrong address count. Refusals raise no count, so nothing has to be given back.
 */
#include "http/ConnectionGate.h"

#include <QStringList>

#include <iterator>

namespace quillo::server {

QString ConnectionGate::key(const QHostAddress &peer)
{
    // The flag is true for plain IPv4 peers as well as mapped ones, so both forms give one key.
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

void ConnectionGate::drop(QHash<QString, int> &counts, const QString &key)
{
    const auto it = counts.find(key);
    if (it != counts.end() && --*it <= 0)
        counts.erase(it);
}

// With a total of 80, ten stay back and sockets are refused from 70 on; with a total of 4 the
// sockets stop at 3.
ConnectionGate::Verdict ConnectionGate::upgrade(const QHostAddress &peer)
{
    // An eighth of all connections (at least one) is kept for plain requests.
    if (m_sockets >= m_total - std::max(1, m_total / 8))
        return Verdict::ServerFull;
    const QString k = key(peer);
    int &mine = m_socketsByAddress[k];
    if (mine >= m_socketsPerAddress)
        return Verdict::AddressFull;
    ++mine;
    ++m_sockets;
    // m_open stays as it is: the connection only changes its kind.
    drop(m_byAddress, k);
    return Verdict::Open;
}

void ConnectionGate::closeUpgraded(const QHostAddress &peer)
{
    drop(m_socketsByAddress, key(peer));
    --m_sockets;
    --m_open;
}

void ConnectionGate::close(const QHostAddress &peer)
{
    drop(m_byAddress, key(peer));
    --m_open;
}

QString ConnectionGate::takeSummary()
{
    // In the order of Event, whose value is the index; the assertion below checks only the number.
    static const char *const names[] = {"refused over the per-address limit", "refused over the total limit",
                                        "closed for a slow head", "closed for a stalled or slow body",
                                        "closed for a stalled answer", "accept failures",
                                        "refused for a malformed head"};
    static_assert(std::size(names) == kEvents);
    QStringList parts;
    for (int i = 0; i < kEvents; ++i) {
        if (m_events[i])
            parts << QStringLiteral("%1 %2").arg(m_events[i]).arg(QLatin1String(names[i]));
        m_events[i] = 0;
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace quillo::server
