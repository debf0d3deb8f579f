#pragma once

#include <QHash>
#include <QHostAddress>
#include <QString>

namespace quillo::server {

// Counts open connections per client address and in all, and tallies what the front refused or
// cut off, so that a flood costs one log line per interval instead of one per connection.
class ConnectionGate
{
public:
    enum class Verdict { Open, AddressFull, ServerFull };
    enum class Event { AddressFull, ServerFull, HeadTimeout, BodyTimeout, SendTimeout, AcceptFailed };

    ConnectionGate(int perAddress, int total) : m_perAddress(perAddress), m_total(total) {}

    // Counts the connection when it may open.
    Verdict admit(const QHostAddress &peer);
    // An HTTP connection closed: it leaves both counts.
    void close(const QHostAddress &peer);
    // An HTTP connection became a realtime socket: it stays in the total until closed.
    void upgrade(const QHostAddress &peer);
    void closeUpgraded() { --m_open; }
    int open() const { return m_open; }
    void setTotal(int total) { m_total = total; }
    int total() const { return m_total; }

    void note(Event event) { ++m_events[int(event)]; }
    // "refused 12 (address limit), 3 head timeouts" since the last call; empty when nothing happened.
    QString takeSummary();

    // IPv4 clients of a dual-stack socket count as the IPv4 address.
    static QString key(const QHostAddress &peer);

private:
    int m_perAddress;
    int m_total;
    int m_open = 0;
    QHash<QString, int> m_byAddress;
    int m_events[6] = {};
};

} // namespace quillo::server
