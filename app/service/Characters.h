#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

#include "CharacterInfo.h"

// Avatar codes: "" (no avatar), "p:<media id>" (an uploaded photo) or a character code.
namespace quillo::service {

struct CharacterKind {
    QString code;   // sent to the server: "M", "F", "AI", "ETC"
    QString label;  // "남자", "여자", "메카닉AI", "기타"
    QString prefix; // how the kind's character codes begin: "B", "C", "AI", "D"
};

// The fixed kinds, in the order kindOf tries them.
const QList<CharacterKind> &characterKinds();

// The first kind whose prefix begins the code, or none.
std::optional<CharacterKind> kindOf(const QString &code);

// The result of the character picker that asks for a photo upload instead of a character.
inline const QString kPhotoPick = QStringLiteral("__photo__");

bool isPhotoAvatar(const QString &code);
// "<service>/avatars/<id>.jpg" for "p:<id>".
QString photoAvatarUrl(const QString &code);
// "<service>/characters/<code>.png?v=<version>"; the version defeats cached older pictures.
QString characterUrl(const QString &code, int version);

} // namespace quillo::service
