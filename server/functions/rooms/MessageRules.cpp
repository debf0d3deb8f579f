/*
 * Decides which messages a user may send and boils each down to what the room code needs: media
 * reference, file name and size, client id and preview. One table of types and their keys drives
 * the check, first for the shape of the object, then type by type for the form of the values.
 * Failures all end in the same BAD_REQUEST, so a result comes back only once the tests for its
 * type have passed.
 */
#include "functions/rooms/MessageRules.h"

#include "functions/Payload.h"
#include "functions/Rules.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace quillo::server::messages {
namespace {

constexpr int kMaxBody = 10000;     // characters
constexpr int kMaxPreview = 200;    // UTF-16 units kept for the room list

const QString kClientId = QStringLiteral("clientId");

// Code after a call relies on this not returning: check() dereferences the table entry it looked
// up without testing it again.
[[noreturn]] void badRequest() { refuse(QStringLiteral("BAD_REQUEST")); }

// A type missing here can be neither sent nor deleted. A new one also needs its own branch in
// check(), whose last else takes whatever is left for a file.
const QHash<QString, QSet<QString>> &keysByType()
{
    static const QHash<QString, QSet<QString>> all = {
        {QStringLiteral("text"), {QStringLiteral("body")}},
        {QStringLiteral("image"), {QStringLiteral("id"), QStringLiteral("day"), QStringLiteral("w"), QStringLiteral("h")}},
        {QStringLiteral("sticker"), {QStringLiteral("id")}},
        {QStringLiteral("emoticon"),
         {QStringLiteral("id"), QStringLiteral("day"), QStringLiteral("ext"), QStringLiteral("w"), QStringLiteral("h")}},
        {QStringLiteral("file"), {QStringLiteral("id"), QStringLiteral("day"), QStringLiteral("name"), QStringLiteral("size")}},
    };
    return all;
}

// The whole text must match, not a part of it: 32 hex digits followed by a line break fail the id
// pattern.
bool matches(const QString &text, const char *pattern)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(QLatin1String(pattern))).match(text).hasMatch();
}

QString cut(const QString &text)
{
    if (text.size() <= kMaxPreview)
        return text;
    QString out = text.left(kMaxPreview);
    // The cut counts UTF-16 units and may split a pair. An emoji at units 199 and 200, counted
    // from 0, would leave its first half at the end, so that half goes too and 199 units remain.
    if (out.back().isHighSurrogate())
        out.chop(1);
    return out;
}

} // namespace

bool isVisibleType(const QString &t) { return keysByType().contains(t); }

Checked check(const QJsonObject &content)
{
    const QString t = content.value(QStringLiteral("t")).toString();
    const auto keys = keysByType().constFind(t);
    if (keys == keysByType().cend())
        badRequest();
    Checked out;
    QHash<QString, QString> v;
    for (auto it = content.constBegin(); it != content.constEnd(); ++it) {
        if (it.key() == QLatin1String("t"))
            continue;
        if (it.key() == kClientId) {
            // A value that is not text becomes empty here and fails the pattern.
            out.clientId = it.value().toString();
            if (!matches(out.clientId, "[0-9a-f]{32}"))
                badRequest();
            continue;
        }
        if (!keys->contains(it.key()) || !it.value().isString())
            badRequest();
        v.insert(it.key(), it.value().toString());
    }
    // The loop above let no unknown key in; this one lets no known key be missing.
    for (const QString &key : *keys)
        if (!v.contains(key))
            badRequest();

    // Twelve digits at most keep the later toLongLong() of a file's size far from overflow.
    const auto decimal = [&](const char *key) {
        if (!matches(v.value(QLatin1String(key)), "[0-9]{1,12}"))
            badRequest();
    };
    const auto media = [&](const char *kind) {
        out.mediaKind = QLatin1String(kind);
        out.mediaId = v.value(QStringLiteral("id"));
        out.day = v.value(QStringLiteral("day"));
        if (!matches(out.mediaId, "[0-9a-f]{32}") || !matches(out.day, "[0-9]{8}"))
            badRequest();
    };
    if (t == QLatin1String("text")) {
        const QString body = v.value(QStringLiteral("body"));
        // The text is the sender's own: any character goes (emoji newer than this server, flags),
        // only broken UTF-16 does not.
        if (body.isEmpty() || !body.isValidUtf16() || body.toUcs4().size() > kMaxBody)
            badRequest();
        out.preview = cut(body);
    } else if (t == QLatin1String("image")) {
        media("photo");
        decimal("w");
        decimal("h");
        out.preview = QStringLiteral("사진");
    } else if (t == QLatin1String("sticker")) {
        if (!matches(v.value(QStringLiteral("id")), "[A-Za-z0-9_-]{1,64}"))
            badRequest();
        out.preview = QStringLiteral("이모티콘");
    } else if (t == QLatin1String("emoticon")) {
        media("emoticon");
        out.ext = v.value(QStringLiteral("ext"));
        if (!matches(out.ext, "png|gif|webp|jpg"))
            badRequest();
        decimal("w");
        decimal("h");
        out.preview = QStringLiteral("이모티콘");
    } else {
        media("file");
        const QString name = v.value(QStringLiteral("name"));
        if (name.trimmed().isEmpty() || name.size() > 255 || rules::hasUnsafeCharacters(name))
            badRequest();
        decimal("size");
        out.fileName = name;
        out.fileSize = v.value(QStringLiteral("size")).toLongLong();
        out.preview = cut(QStringLiteral("파일: ") + name);
    }
    return out;
}

QJsonObject deleted(const QJsonObject &stored)
{
    return {{QStringLiteral("t"), stored.value(QStringLiteral("t"))},
            {QStringLiteral("seq"), stored.value(QStringLiteral("seq"))},
            {QStringLiteral("deleted"), true}};
}

QString deletedPreview() { return QStringLiteral("삭제된 메시지입니다"); }

} // namespace quillo::server::messages
