/*
 * Turns command-line flags into the limits that the HTTP connection code works with. The flags are
 * registered on the parser first; once it has parsed the arguments, read() starts from the
 * struct's initial values and replaces them field by field. Flags speak in seconds, KiB or MiB,
 * while the fields hold milliseconds and bytes, so the conversion happens here and nowhere else in
 * the connection code.
 */
#include "http/FrontSettings.h"

#include "core/SettingReaders.h"

#include <QCommandLineParser>

#include <algorithm>

namespace quillo::server {

void FrontSettings::addOptions(QCommandLineParser &parser)
{
    // The bracketed defaults are only help text. They repeat the initial values in the struct, in
    // the flag's unit (16384 KiB is 16ll << 20 bytes), so change both together.
    parser.addOptions({
        {QStringLiteral("head-timeout"), QStringLiteral("Seconds a client has to send a request's head [10]."), QStringLiteral("sec")},
        {QStringLiteral("body-timeout"), QStringLiteral("Seconds a request body or an answer may stand still [15]."), QStringLiteral("sec")},
        {QStringLiteral("min-body-rate"), QStringLiteral("KiB per second a request body must average after its first body-timeout seconds [1]."), QStringLiteral("kib")},
        {QStringLiteral("idle-timeout"), QStringLiteral("Seconds an idle kept-alive connection stays open [60]."), QStringLiteral("sec")},
        {QStringLiteral("max-connections-per-address"), QStringLiteral("Open HTTP connections per client address [64]."), QStringLiteral("n")},
        {QStringLiteral("max-connections"), QStringLiteral("Open connections in all, realtime sockets included [4096]."), QStringLiteral("n")},
        {QStringLiteral("max-sockets-per-address"), QStringLiteral("Open realtime sockets per client address [256]."), QStringLiteral("n")},
        {QStringLiteral("max-sockets-per-user"), QStringLiteral("Open realtime sockets per account [16]."), QStringLiteral("n")},
        {QStringLiteral("max-socket-queue"), QStringLiteral("KiB waiting to be sent to a realtime socket before it is closed [4096]."), QStringLiteral("kib")},
        {QStringLiteral("max-body-memory"), QStringLiteral("MiB of request bodies held in memory at once [64]."), QStringLiteral("mib")},
        {QStringLiteral("max-body-memory-per-address"), QStringLiteral("KiB of request bodies held in memory at once per client address [16384]."), QStringLiteral("kib")},
        {QStringLiteral("send-burst"), QStringLiteral("Messages one account may send at once on its realtime sockets [60]."), QStringLiteral("n")},
        {QStringLiteral("send-rate"), QStringLiteral("Messages per second one account may send after its burst [2]."), QStringLiteral("n")},
        {QStringLiteral("send-burst-bytes"), QStringLiteral("KiB of messages one account may send at once [2048]."), QStringLiteral("kib")},
        {QStringLiteral("send-rate-bytes"), QStringLiteral("KiB of messages per second one account may send after its burst [128]."), QStringLiteral("kib")},
        {QStringLiteral("send-address-share"), QStringLiteral("One client address may send as much as this many accounts [8]."), QStringLiteral("n")},
    });
}

FrontSettings FrontSettings::read(const QCommandLineParser &parser)
{
    FrontSettings s;
    // No default is registered with the parser, so an absent flag yields an empty string and the
    // field's current value has to go along as the fallback. The dashed name identifies the flag
    // to the reader.
    const auto number = [&parser](const QString &flag, qint64 fallback) {
        return wholeNumberSetting(parser.value(flag), fallback, 1, QStringLiteral("--") + flag);
    };
    // Sizes are capped so that shifting them into bytes cannot overflow.
    const auto scaled = [&number](const QString &flag, qint64 fallbackBytes, int shift) {
        // The fallback is shifted down to the flag's unit and up again, so a default must be a
        // whole number of units: 1024 >> 10 is 1 and returns as 1024, but 1500 would also become
        // 1024. At the cap, 2^30 MiB gives 2^50 bytes, which fits qint64.
        return std::min<qint64>(number(flag, fallbackBytes >> shift), 1ll << 30) << shift;
    };
    // Dividing the default by 1000 drops part seconds, so timeouts in the struct must be whole
    // seconds.
    s.headTimeoutMs = number(QStringLiteral("head-timeout"), s.headTimeoutMs / 1000) * 1000;
    s.bodyTimeoutMs = number(QStringLiteral("body-timeout"), s.bodyTimeoutMs / 1000) * 1000;
    // Must not be 0, since HttpConnection::onTimer divides by it. At 1024, a body with 30 KiB read
    // may last 15 s + 30 s in all.
    s.minBodyBytesPerSecond = scaled(QStringLiteral("min-body-rate"), s.minBodyBytesPerSecond, 10);
    s.idleTimeoutMs = number(QStringLiteral("idle-timeout"), s.idleTimeoutMs / 1000) * 1000;
    // The cap comes before the cast, so 5000000000 becomes 2^30 instead of being cut to its low 32
    // bits.
    s.maxConnectionsPerAddress = int(std::min<qint64>(number(QStringLiteral("max-connections-per-address"), s.maxConnectionsPerAddress), 1 << 30));
    s.maxConnections = int(std::min<qint64>(number(QStringLiteral("max-connections"), s.maxConnections), 1 << 30));
    s.maxSocketsPerAddress = int(std::min<qint64>(number(QStringLiteral("max-sockets-per-address"), s.maxSocketsPerAddress), 1 << 30));
    s.maxSocketsPerUser = int(std::min<qint64>(number(QStringLiteral("max-sockets-per-user"), s.maxSocketsPerUser), 1 << 30));
    s.maxSocketQueueBytes = scaled(QStringLiteral("max-socket-queue"), s.maxSocketQueueBytes, 10);
    // This flag counts MiB, hence the shift by 20; the per-address one counts KiB.
    s.maxBodyMemoryBytes = scaled(QStringLiteral("max-body-memory"), s.maxBodyMemoryBytes, 20);
    s.maxBodyMemoryPerAddressBytes = scaled(QStringLiteral("max-body-memory-per-address"), s.maxBodyMemoryPerAddressBytes, 10);
    const auto count = [&number](const QString &flag, int fallback) {
        return int(std::min<qint64>(number(flag, fallback), 1 << 30));
    };
    s.sendBurst = count(QStringLiteral("send-burst"), s.sendBurst);
    s.sendPerSecond = count(QStringLiteral("send-rate"), s.sendPerSecond);
    s.sendBurstBytes = scaled(QStringLiteral("send-burst-bytes"), s.sendBurstBytes, 10);
    s.sendBytesPerSecond = scaled(QStringLiteral("send-rate-bytes"), s.sendBytesPerSecond, 10);
    s.sendAddressShare = count(QStringLiteral("send-address-share"), s.sendAddressShare);
    return s;
}

} // namespace quillo::server
