/*
 * Builds the JSON objects that chat messages carry and classifies and previews them by type. Each
 * builder starts from typed(), which sets the "t" key, directly or through stored(), then adds its
 * own keys; encode() turns the result into text. The functions keep no state, and the builders
 * take their arguments unchecked.
 */
#include "MessageContent.h"

#include <QJsonDocument>

namespace quillo::service::content {

namespace {

QJsonObject typed(const char *t)
{
    return QJsonObject{{QLatin1String("t"), QLatin1String(t)}};
}

// Shared base of the image, emoticon and file contents, which carry a day beside the id.
QJsonObject stored(const char *t, const QString &id, const QString &day)
{
    QJsonObject content = typed(t);
    content.insert(QStringLiteral("id"), id);
    content.insert(QStringLiteral("day"), day);
    return content;
}

} // namespace

QJsonObject text(const QString &body)
{
    QJsonObject content = typed("text");
    content.insert(QStringLiteral("body"), body);
    return content;
}

QJsonObject sticker(const QString &id)
{
    QJsonObject content = typed("sticker");
    content.insert(QStringLiteral("id"), id);
    return content;
}

QJsonObject image(const QString &id, const QString &day, int width, int height)
{
    QJsonObject content = stored("image", id, day);
    // Sizes travel as decimal strings, so a width of 640 becomes "640"; a reader expecting a JSON
    // number would get its default from toInt().
    content.insert(QStringLiteral("w"), QString::number(width));
    content.insert(QStringLiteral("h"), QString::number(height));
    return content;
}

QJsonObject emoticon(const QString &id, const QString &day, const QString &ext, int width, int height)
{
    QJsonObject content = stored("emoticon", id, day);
    content.insert(QStringLiteral("ext"), ext);
    content.insert(QStringLiteral("w"), QString::number(width));
    content.insert(QStringLiteral("h"), QString::number(height));
    return content;
}

QJsonObject file(const QString &id, const QString &day, const QString &name, qint64 size)
{
    QJsonObject content = stored("file", id, day);
    content.insert(QStringLiteral("name"), name);
    content.insert(QStringLiteral("size"), QString::number(size));
    return content;
}

QJsonObject deletion()
{
    return typed("delete");
}

// "delete" is in neither this list nor the system one, so a deletion request counts as neither
// kind. A new visible type needs a branch in previewLine() too, or its preview stays empty.
bool isVisibleType(const QString &t)
{
    return t == QLatin1String("text") || t == QLatin1String("image") || t == QLatin1String("sticker")
        || t == QLatin1String("emoticon") || t == QLatin1String("file");
}

bool isSystemType(const QString &t)
{
    return t == QLatin1String("read") || t == QLatin1String("member") || t == QLatin1String("left")
        || t == QLatin1String("title") || t == QLatin1String("owner");
}

QString previewLine(const QString &t, const QString &body, const QJsonObject &extra, bool deleted)
{
    // Checked before the type, so a deleted text never shows its old body.
    if (deleted)
        return QStringLiteral("삭제된 메시지입니다");
    if (t == QLatin1String("text"))
        return body;
    if (t == QLatin1String("image"))
        return QStringLiteral("사진");
    if (t == QLatin1String("sticker") || t == QLatin1String("emoticon"))
        return QStringLiteral("이모티콘");
    // Only this branch reads `extra`; without a string "name" the line ends after the prefix.
    if (t == QLatin1String("file"))
        return QStringLiteral("파일: ") + extra.value(QStringLiteral("name")).toString();
    return QString();
}

QString encode(const QJsonObject &content)
{
    // QJsonObject keeps its keys sorted, so text("hi") becomes {"body":"hi","t":"text"} whatever
    // the order of insertion.
    return QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact));
}

} // namespace quillo::service::content
