#include "http/FrontSettings.h"

#include "core/SettingReaders.h"

#include <QCommandLineParser>

#include <algorithm>

namespace quillo::server {

void FrontSettings::addOptions(QCommandLineParser &parser)
{
    parser.addOptions({
        {QStringLiteral("head-timeout"), QStringLiteral("Seconds a client has to send a request's head [10]."), QStringLiteral("sec")},
        {QStringLiteral("body-timeout"), QStringLiteral("Seconds a request body or an answer may stand still [15]."), QStringLiteral("sec")},
        {QStringLiteral("idle-timeout"), QStringLiteral("Seconds an idle kept-alive connection stays open [60]."), QStringLiteral("sec")},
        {QStringLiteral("max-connections-per-address"), QStringLiteral("Open HTTP connections per client address [64]."), QStringLiteral("n")},
        {QStringLiteral("max-connections"), QStringLiteral("Open connections in all, realtime sockets included [4096]."), QStringLiteral("n")},
        {QStringLiteral("max-body-memory"), QStringLiteral("MiB of request bodies held in memory at once [64]."), QStringLiteral("mib")},
    });
}

FrontSettings FrontSettings::read(const QCommandLineParser &parser)
{
    FrontSettings s;
    const auto seconds = [&parser](const QString &flag, qint64 fallbackMs) {
        return wholeNumberSetting(parser.value(flag), fallbackMs / 1000, 1, QStringLiteral("--") + flag) * 1000;
    };
    s.headTimeoutMs = seconds(QStringLiteral("head-timeout"), s.headTimeoutMs);
    s.bodyTimeoutMs = seconds(QStringLiteral("body-timeout"), s.bodyTimeoutMs);
    s.idleTimeoutMs = seconds(QStringLiteral("idle-timeout"), s.idleTimeoutMs);
    s.maxConnectionsPerAddress = int(wholeNumberSetting(parser.value(QStringLiteral("max-connections-per-address")),
                                                        s.maxConnectionsPerAddress, 1,
                                                        QStringLiteral("--max-connections-per-address")));
    s.maxConnections = int(wholeNumberSetting(parser.value(QStringLiteral("max-connections")), s.maxConnections, 1,
                                              QStringLiteral("--max-connections")));
    const qint64 bodyMib = wholeNumberSetting(parser.value(QStringLiteral("max-body-memory")), s.maxBodyMemoryBytes >> 20,
                                              1, QStringLiteral("--max-body-memory"));
    s.maxBodyMemoryBytes = std::min<qint64>(bodyMib, 1 << 20) << 20;
    return s;
}

} // namespace quillo::server
