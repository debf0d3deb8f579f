#pragma once

#include <QHash>
#include <QHostAddress>
#include <QString>

#include <limits>

namespace quillo::server {

// Counts open connections per client address and in all, realtime sockets apart, and tallies what
// the front refused or cut off, so that a flood costs one log line per interval instead of one per
// connection.
class ConnectionGate
{
public:
    enum class Verdict { Open, AddressFull, ServerFull };
    enum class Event { AddressFull, ServerFull, HeadTimeout, BodyTimeout, SendTimeout, AcceptFailed, BadHead };

    ConnectionGate(int perAddress, int total, int socketsPerAddress = std::numeric_limits<int>::max())
        : m_perAddress(perAddress), m_total(total), m_socketsPerAddress(socketsPerAddress)
    {
    }

    // Counts the connection when it may open.
    Verdict admit(const QHostAddress &peer);
    // An HTTP connection closed: it leaves both counts.
    void close(const QHostAddress &peer);
    // An HTTP connection may become a realtime socket: it then leaves the HTTP count of its
    // address for the socket count, and stays in the total until closed.
    Verdict upgrade(const QHostAddress &peer);
    void closeUpgraded(const QHostAddress &peer);
    int open() const { return m_open; }
    void setTotal(int total) { m_total = total; }
    int total() const { return m_total; }

    void note(Event event) { ++m_events[int(event)]; }
    // "refused 12 (address limit), 3 head timeouts" since the last call; empty when nothing happened.
    QString takeSummary();

    // IPv4 clients of a dual-stack socket count as the IPv4 address.
    static QString key(const QHostAddress &peer);

private:
    static constexpr int kEvents = 7;
    static void drop(QHash<QString, int> &counts, const QString &key);

    int m_perAddress;
    int m_total;
    int m_socketsPerAddress;
    int m_open = 0;
    int m_sockets = 0;
    QHash<QString, int> m_byAddress;
    QHash<QString, int> m_socketsByAddress;
    int m_events[kEvents] = {};
};

} // namespace quillo::server
