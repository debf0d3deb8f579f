/*
 * Interprets avatar codes by how they begin, with a character kind's prefix or the photo prefix,
 * and builds the picture address for either sort. The address builders do not check the code, so
 * callers pick the right one with isPhotoAvatar first.
 */
#include "Characters.h"

#include "config/Config.h"

#include <QJsonArray>
#include <QUrl>

namespace quillo::service {

namespace {

const QString kPhotoPrefix = QStringLiteral("p:");

// Codes come from other people's profiles: encode them so that they stay one path segment.
QString segment(const QString &text)
{
    // A slash inside a code becomes "%2F", so "a/b" cannot add a path level.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace

const QList<CharacterKind> &characterKinds()
{
    static const QList<CharacterKind> kinds = {
        {QStringLiteral("M"), QStringLiteral("남자"), QStringLiteral("B")},
        {QStringLiteral("F"), QStringLiteral("여자"), QStringLiteral("C")},
        {QStringLiteral("AI"), QStringLiteral("메카닉AI"), QStringLiteral("AI")},
        {QStringLiteral("ETC"), QStringLiteral("기타"), QStringLiteral("D")},
    };
    return kinds;
}

std::optional<CharacterKind> kindOf(const QString &code)
{
    // Matching is case-sensitive and no prefix begins another, so "AI3" can only be AI and "p:7"
    // gets no kind.
    for (const CharacterKind &kind : characterKinds()) {
        if (code.startsWith(kind.prefix))
            return kind;
    }
    return std::nullopt;
}

bool isPhotoAvatar(const QString &code)
{
    return code.startsWith(kPhotoPrefix);
}

QString photoAvatarUrl(const QString &code)
{
    // Cuts the two prefix characters: "p:x1" gives "/avatars/x1.jpg".
    return config::serviceUrl() + QStringLiteral("/avatars/") + segment(code.mid(kPhotoPrefix.size()))
        + QStringLiteral(".jpg");
}

QString characterUrl(const QString &code, int version)
{
    return config::serviceUrl() + QStringLiteral("/characters/") + segment(code) + QStringLiteral(".png?v=")
        + QString::number(version);
}

} // namespace quillo::service
