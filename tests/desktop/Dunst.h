#pragma once

// Reading back what dunst showed, for tests run by with_dunst.sh.

#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace quillo::test {

struct Shown {
    QString id;
    QString summary;
    QString body;
};

// What dunst showed so far, oldest first (with_dunst.sh records it).
inline QList<Shown> shown()
{
    QFile log(qEnvironmentVariable("QUILLO_DUNST_LOG"));
    QList<Shown> lines;
    if (!log.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : log.readAll().split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        if (f.size() == 3)
            lines.append({QString::fromUtf8(f[0]), QString::fromUtf8(f[1]), QString::fromUtf8(f[2])});
    }
    return lines;
}

inline QString dunstctl(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("dunstctl"), args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Notifications on screen now.
inline int displayed()
{
    return dunstctl({QStringLiteral("count"), QStringLiteral("displayed")}).toInt();
}

} // namespace quillo::test
