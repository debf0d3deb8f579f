/*
 * Decides from a file's name alone whether it is of a refused kind, by looking up its last
 * extension in one fixed list. The contents are never examined.
 */
#include "shared/BlockedFiles.h"

#include <QSet>

namespace quillo::shared {

const QStringList &blockedExtensions()
{
    // Entries must be lower case and without a dot, because the lookup compares them with a
    // lowered extension.
    static const QStringList kinds = {
        QStringLiteral("exe"), QStringLiteral("msi"), QStringLiteral("msix"), QStringLiteral("msixbundle"),
        QStringLiteral("appx"), QStringLiteral("appxbundle"), QStringLiteral("msp"), QStringLiteral("com"),
        QStringLiteral("scr"), QStringLiteral("pif"), QStringLiteral("bat"), QStringLiteral("cmd"),
        QStringLiteral("ps1"), QStringLiteral("psm1"), QStringLiteral("vbs"), QStringLiteral("vbe"),
        QStringLiteral("js"), QStringLiteral("jse"), QStringLiteral("wsf"), QStringLiteral("wsh"),
        QStringLiteral("hta"), QStringLiteral("cpl"), QStringLiteral("dll"), QStringLiteral("sys"),
        QStringLiteral("lnk"), QStringLiteral("url"), QStringLiteral("scf"), QStringLiteral("inf"),
        QStringLiteral("msc"), QStringLiteral("reg"), QStringLiteral("jar"), QStringLiteral("apk"),
        QStringLiteral("aab"), QStringLiteral("xapk"), QStringLiteral("dmg"), QStringLiteral("pkg"),
        QStringLiteral("command"), QStringLiteral("deb"), QStringLiteral("rpm"), QStringLiteral("sh"),
        QStringLiteral("run"), QStringLiteral("appimage"), QStringLiteral("desktop"),
    };
    return kinds;
}

QString blockedExtension(const QString &name)
{
    // Built once from the list; both iterators belong to the same static object, since
    // blockedExtensions returns a reference.
    static const QSet<QString> kinds(blockedExtensions().cbegin(), blockedExtensions().cend());
    QString trimmed = name.trimmed();
    // A loop, because dots and blanks can alternate: "setup.exe. ." loses four characters... down
    // to "setup.exe".
    while (trimmed.endsWith(QLatin1Char('.')) || trimmed.endsWith(QLatin1Char(' ')))
        trimmed.chop(1);
    const qsizetype dot = trimmed.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QString();
    // "Setup.EXE" gives "exe", and ".bat" with its dot at 0 still gives "bat". A name without a
    // dot has already returned.
    const QString ext = trimmed.mid(dot + 1).toLower();
    return kinds.contains(ext) ? ext : QString();
}

} // namespace quillo::shared
