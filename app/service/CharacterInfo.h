#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

namespace quillo::service {

// A character picture the server offers, with the version of its picture.
struct CharacterInfo {
    QString code;
    int ver = 1;
};

// The "items" of a character_list answer in server order; an absent list is empty. Items without
// a text code are skipped; a missing or non-numeric version counts as 1.
QList<CharacterInfo> characterInfosFrom(const QJsonObject &answer);

} // namespace quillo::service
