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
    qint64 idleTimeoutMs = 60 * 1000;   // a kept-alive connection without a request closes
    int maxConnectionsPerAddress = 64;  // open HTTP connections of one client address
    int maxConnections = 4096;          // open connections in all, realtime sockets included
    // Request bodies read into memory at once, over all connections (uploads go to files):
    // without it, every connection could hold a body of the largest size allowed.
    qint64 maxBodyMemoryBytes = 64ll << 20;

    static void addOptions(QCommandLineParser &parser);
    // Reads the options; throws std::runtime_error with a readable text.
    static FrontSettings read(const QCommandLineParser &parser);
};

} // namespace quillo::server
