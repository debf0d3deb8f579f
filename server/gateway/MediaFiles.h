#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillo::server {

// A stored medium as the Nakama module names it: the gateway keeps no table of them, their files
// are where the id, kind, day and extension say ("<day>/<id>.jpg" and "_t.jpg" for a photo,
// "k/<day>/<id>.<ext>" for an emoticon, "<day>/<id>.dat" for a file), as in quillo-server.
struct GatewayMedium
{
    QString id;
    QString kind;  // "photo", "emoticon", "file"
    QString day;
    QString ext;

    // Nothing unless every field has its form: names on disk come from checked ids only.
    static std::optional<GatewayMedium> from(const QJsonValue &value);
    // The part's file ("full", "thumb", or "main" for the one file of the others).
    QString fileOf(const QString &mediaDir, const QString &part) const;
    QStringList files(const QString &mediaDir) const;
};

bool isMediaId(const QString &text);

} // namespace quillo::server
