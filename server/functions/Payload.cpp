/*
 * Turns the text of a call into a checked JSON object and hands out its values by type. The
 * constructor settles size, syntax and keys once, so a getter only has to look at one value. An
 * absent key gives a default, while a present one of the wrong type is refused.
 */
#include "functions/Payload.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace quillo::server {
namespace {

[[noreturn]] void badRequest() { refuse(QStringLiteral("BAD_REQUEST")); }

} // namespace

Payload::Payload(const QString &text, const QSet<QString> &allowed, const QSet<QString> &required)
{
    const QByteArray utf8 = text.toUtf8();
    // The limit counts UTF-8 bytes, not characters: 6000 Hangul syllables take 18000 bytes and
    // exceed the 16384.
    if (utf8.size() > kMaxBytes)
        badRequest();
    // Blank text leaves the object empty, which passes only if no key is required.
    if (!utf8.trimmed().isEmpty()) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(utf8, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            badRequest();
        m_object = doc.object();
    }
    for (auto it = m_object.constBegin(); it != m_object.constEnd(); ++it)
        if (!allowed.contains(it.key()))
            badRequest();
    // A required key must be among the allowed ones too, or no payload could pass both loops.
    for (const QString &key : required)
        if (!m_object.contains(key))
            badRequest();
}

std::optional<QString> Payload::optionalText(const QString &key) const
{
    const QJsonValue v = m_object.value(key);
    // JSON null is not undefined: {"a":null} is refused, {} is simply absent.
    if (v.isUndefined())
        return std::nullopt;
    if (!v.isString())
        badRequest();
    return v.toString();
}

QString Payload::text(const QString &key) const { return optionalText(key).value_or(QString()); }

bool Payload::boolean(const QString &key) const
{
    const QJsonValue v = m_object.value(key);
    if (v.isUndefined())
        return false;
    if (!v.isBool())
        badRequest();
    return v.toBool();
}

qint64 Payload::integer(const QString &key) const
{
    const QJsonValue v = m_object.value(key);
    if (v.isUndefined())
        return 0;
    constexpr double kMax = 9007199254740992.0;  // 2^53: beyond it doubles skip whole numbers
    // Anything but a number reads as -1 and is refused. The range is tested before the cast, which
    // is undefined for doubles too large for qint64. 1.5 casts to 1, differs from itself and is
    // refused.
    const double d = v.toDouble(-1);
    if (!v.isDouble() || d < 0 || d > kMax || d != double(qint64(d)))
        badRequest();
    return qint64(d);
}

QStringList Payload::textList(const QString &key, int maxItems) const
{
    const QJsonValue v = m_object.value(key);
    if (v.isUndefined())
        return {};
    if (!v.isArray() || v.toArray().size() > maxItems)
        badRequest();
    QStringList out;
    for (const QJsonValue item : v.toArray()) {
        if (!item.isString())
            badRequest();
        out << item.toString();
    }
    return out;
}

} // namespace quillo::server
