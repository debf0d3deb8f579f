#pragma once

#include <QtGlobal>

class QCommandLineParser;

namespace quillo::server {

// Limits of the connection front: how long a client may take and how many connections it may
// hold. Settings, so that tests (and operators) can shorten them.
struct FrontSettings
{
    qint64 headTimeoutMs = 10 * 1000;   // the request head must arrive within this
    qint64 bodyTimeoutMs = 15 * 1000;   // a body (or an answer) must not stand still longer
    // After the body time, a body must have averaged this rate since it began: a trickle that
    // never stands still would otherwise hold its connection and memory for ever.
    qint64 minBodyBytesPerSecond = 1024;
    qint64 idleTimeoutMs = 60 * 1000;   // a kept-alive connection without a request closes
    int maxConnectionsPerAddress = 64;  // open HTTP connections of one client address
    int maxConnections = 4096;          // open connections in all, realtime sockets included
    // Realtime sockets of one client address and of one account; sockets in all leave an eighth
    // of the connections to plain requests, so that the health check and sign-ins still get in.
    int maxSocketsPerAddress = 256;
    int maxSocketsPerUser = 16;
    // What may wait to be sent to a realtime socket: one that stops reading is closed past it.
    qint64 maxSocketQueueBytes = 4ll << 20;
    // Request bodies held in memory, counted as their bytes arrive, over all connections and per
    // client address (uploads go to files).
    qint64 maxBodyMemoryBytes = 64ll << 20;
    qint64 maxBodyMemoryPerAddressBytes = 16ll << 20;
    // What one account may send on its realtime sockets (messages and their updates): a burst,
    // then a steady rate, in messages and in bytes; one client address as much as a few accounts.
    int sendBurst = 60;
    int sendPerSecond = 2;
    qint64 sendBurstBytes = 2ll << 20;
    qint64 sendBytesPerSecond = 128ll << 10;
    int sendAddressShare = 8;

    static void addOptions(QCommandLineParser &parser);
    // Reads the options; throws std::runtime_error with a readable text.
    static FrontSettings read(const QCommandLineParser &parser);
};

} // namespace quillo::server
