/*
 * Turns starting at login on and off by writing or removing one entry, a registry value on Windows
 * and a desktop file elsewhere. No separate flag is stored: the entry's presence is the state, and
 * its contents are not read back. Both variants record the program's path in quotes followed by
 * the hidden-start argument.
 */
#include "Autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>

namespace quillo::desktop {

namespace {

#if defined(Q_OS_WIN)
const QString runKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString runValue = QStringLiteral("Quillo");
#endif

QString programOrSelf(const QString &program)
{
    return program.isEmpty() ? QCoreApplication::applicationFilePath() : program;
}

} // namespace

QString Autostart::entryPath()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is invalid and ignored, as desktops do.
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::home().filePath(QStringLiteral(".config"));
    return QDir(config).filePath(QStringLiteral("autostart/app.quillo.Quillo.desktop"));
}

// For example, /opt/a$b becomes "/opt/a\\$b" --hidden: the loop puts one backslash before the
// dollar sign and the replacement below doubles it.
QString Autostart::execLine(const QString &program)
{
    // Inside a quoted argument ", `, $ and \ are escaped with a backslash; % is a field code
    // everywhere and is doubled. The key's value escapes backslashes once more.
    QString quoted;
    for (const QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    // Must follow the loop, since it also doubles the backslashes added there; a literal backslash
    // in the path ends up as four.
    quoted.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    return u'"' + quoted + QStringLiteral("\" ") + kHiddenArgument;
}

#if defined(Q_OS_WIN)

bool Autostart::isEnabled()
{
    return QSettings(runKey, QSettings::NativeFormat).contains(runValue);
}

bool Autostart::setEnabled(bool on, const QString &program)
{
    QSettings run(runKey, QSettings::NativeFormat);
    // The quotes keep a path with spaces together as one argument.
    if (on)
        run.setValue(runValue, u'"' + QDir::toNativeSeparators(programOrSelf(program)) + QStringLiteral("\" ")
                                   + kHiddenArgument);
    else
        run.remove(runValue);
    // Writes the change out now, so that the status below reflects whether it succeeded.
    run.sync();
    return run.status() == QSettings::NoError;
}

#else

bool Autostart::isEnabled()
{
    return QFileInfo::exists(entryPath());
}

bool Autostart::setEnabled(bool on, const QString &program)
{
    const QString path = entryPath();
    // Turning off an entry that does not exist counts as success.
    if (!on)
        return !QFileInfo::exists(path) || QFile::remove(path);
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    // The text goes to a temporary file that replaces the entry on commit, so a failed write
    // leaves an existing entry intact. The result of write needs no check because commit reports
    // its failure.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Quillo\n"
                                         "Comment=Quillo 메신저\n"
                                         "Exec=%1\n"
                                         "Icon=app.quillo.Quillo\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(execLine(programOrSelf(program)));
    file.write(entry.toUtf8());
    return file.commit();
}

#endif

} // namespace quillo::desktop
