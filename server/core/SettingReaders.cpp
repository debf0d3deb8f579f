/*
 * Reads settings from flags, environment variables and kept files, with refused numbers and failed
 * writes ending in the exception badSetting throws.
 */
#include "core/SettingReaders.h"

#include <QCommandLineParser>
#include <QFile>
#include <QSaveFile>

#include <stdexcept>

namespace quillo::server {

void badSetting(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

QString pickSetting(const QCommandLineParser &parser, const QString &flag, const char *env)
{
    // A flag given with an empty value still wins over the variable.
    if (parser.isSet(flag))
        return parser.value(flag);
    return qEnvironmentVariable(env);
}

qint64 wholeNumberSetting(const QString &text, qint64 fallback, qint64 min, const QString &name)
{
    if (text.isEmpty())
        return fallback;
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    // With min 1, "0", "1.5" and "abc" are all refused.
    if (!ok || v < min)
        badSetting(QStringLiteral("%1 must be a whole number of at least %2").arg(name).arg(min));
    return v;
}

QString keptSecret(const QString &path, const std::function<QString()> &make, bool *created)
{
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly)) {
        const QString value = QString::fromLatin1(existing.readAll()).trimmed();
        if (!value.isEmpty())
            return value;
    }
    const QString value = make();
    // QSaveFile replaces the target only on commit, so a failed write leaves no half-written
    // secret.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        badSetting(QStringLiteral("cannot write %1").arg(path));
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(value.toLatin1() + '\n');
    if (!file.commit())
        badSetting(QStringLiteral("cannot write %1").arg(path));
    // Left untouched when the file was read, so callers start it as false.
    if (created)
        *created = true;
    return value;
}

} // namespace quillo::server
