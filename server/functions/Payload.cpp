#include "functions/Payload.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace quillo::server {
namespace {

[[noreturn]] void badRequest() { refuse(QStringLiteral("BAD_REQUEST")); }

} // namespace

Payload::Payload(const QString &text, const QSet<QString> &allowed, const QSet<QString> &required)
{
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() > kMaxBytes)
        badRequest();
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
    for (const QString &key : required)
        if (!m_object.contains(key))
            badRequest();
}

std::optional<QString> Payload::optionalText(const QString &key) const
{
    const QJsonValue v = m_object.value(key);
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

} // namespace quillo::server
