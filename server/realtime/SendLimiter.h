#pragma once

#include <QHash>
#include <QString>

namespace quillo::server {

// How fast one account may send on its realtime sockets: a burst at once, then a steady rate, in
// messages and in bytes. Far above what a person typing or pasting a few photos sends, far below
// what a script floods a room with.
struct SendLimits
{
    double burst = 60;
    double perSecond = 2;
    double burstBytes = 2 << 20;
    double bytesPerSecond = 128 << 10;
    // One client address may send as much as this many accounts.
    int addressShare = 8;
};

// Token buckets per account and per client address. A send is taken only when both have room;
// a refused one takes nothing, so a flood costs its sender the rest of their burst and no more.
// Counted in memory; buckets that filled up again are swept, so the tables hold only recent senders.
class SendLimiter
{
public:
    explicit SendLimiter(const SendLimits &limits);

    bool take(const QString &userId, const QString &address, qint64 bytes);

private:
    struct Bucket
    {
        double messages = 0;
        double bytes = 0;
        qint64 atMs = 0;
    };
    struct Shape
    {
        double burst, perMs, burstBytes, bytesPerMs;
    };

    static Bucket &refilled(QHash<QString, Bucket> &table, const QString &key, const Shape &shape, qint64 now);
    static bool holds(const Bucket &b, const Shape &shape, qint64 bytes);
    static void spend(Bucket &b, const Shape &shape, qint64 bytes);
    void sweep(qint64 now);

    Shape m_user;
    Shape m_address;
    qint64 m_fullAfterMs;   // how long an empty bucket takes to fill
    QHash<QString, Bucket> m_users;
    QHash<QString, Bucket> m_addresses;
    qint64 m_sweptMs = 0;
};

} // namespace quillo::server
