/*
 * Turns the JSON naming of a stored medium into checked fields, and those fields into file paths
 * below a media directory. from() is the gate: it checks the fields before giving out a medium,
 * while fileOf() and files() only put them together and check nothing. Code that fills the struct
 * by hand therefore has to keep the same forms.
 */
#include "gateway/MediaFiles.h"

#include <QDir>
#include <QJsonObject>
#include <QRegularExpression>

namespace quillo::server {

bool isMediaId(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{32}$"));
    return form.match(text).hasMatch();
}

std::optional<GatewayMedium> GatewayMedium::from(const QJsonValue &value)
{
    // A value that is no object becomes an empty one, so it fails on the id below.
    const QJsonObject o = value.toObject();
    GatewayMedium m{o.value(QStringLiteral("id")).toString(), o.value(QStringLiteral("kind")).toString(),
                    o.value(QStringLiteral("day")).toString(), o.value(QStringLiteral("ext")).toString()};
    static const QRegularExpression day(QStringLiteral("^[0-9]{8}$"));
    static const QRegularExpression picture(QStringLiteral("^(png|gif|webp|jpg)$"));
    if (!isMediaId(m.id) || !day.match(m.day).hasMatch())
        return std::nullopt;
    if (m.kind == QLatin1String("photo") && m.ext == QLatin1String("jpg"))
        return m;
    if (m.kind == QLatin1String("file") && m.ext == QLatin1String("dat"))
        return m;
    if (m.kind == QLatin1String("emoticon") && picture.match(m.ext).hasMatch())
        return m;
    return std::nullopt;
}

QString GatewayMedium::fileOf(const QString &mediaDir, const QString &part) const
{
    const QDir root(mediaDir);
    if (kind == QLatin1String("emoticon"))
        return root.filePath(QStringLiteral("k/%1/%2.%3").arg(day, id, ext));
    if (kind == QLatin1String("file"))
        return root.filePath(QStringLiteral("%1/%2.dat").arg(day, id));
    return root.filePath(QStringLiteral("%1/%2%3.jpg").arg(day, id, part == QLatin1String("thumb") ? "_t" : ""));
}

QStringList GatewayMedium::files(const QString &mediaDir) const
{
    if (kind == QLatin1String("photo"))
        return {fileOf(mediaDir, QStringLiteral("full")), fileOf(mediaDir, QStringLiteral("thumb"))};
    return {fileOf(mediaDir, QStringLiteral("main"))};
}

} // namespace quillo::server
