/*
 * Holds the list of selectable characters, either built in or read from a JSON file. One table
 * ties each kind to the prefix of its codes, and building, checking and sorting codes into kinds
 * all go through it. load() checks the entries one by one and throws at the first bad one, so a
 * caller gets a complete catalogue or none.
 */
#include "functions/accounts/CharacterCatalog.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <stdexcept>

namespace quillo::server {
namespace {

struct Kind
{
    const char *code;
    const char *prefix;
};
// No prefix here is the beginning of another, so kindOf() gives the same result in any order; a
// new prefix should keep that true.
constexpr Kind kKinds[] = {{"M", "B"}, {"F", "C"}, {"AI", "AI"}, {"ETC", "D"}};

[[noreturn]] void bad(const QString &file, const QString &why)
{
    throw std::runtime_error(QStringLiteral("%1: %2").arg(file, why).toStdString());
}

} // namespace

std::optional<QString> CharacterCatalog::kindOf(const QString &code)
{
    for (const Kind &k : kKinds)
        if (code.startsWith(QLatin1String(k.prefix)))
            return QString::fromLatin1(k.code);
    return std::nullopt;
}

bool CharacterCatalog::isKind(const QString &kind)
{
    for (const Kind &k : kKinds)
        if (kind == QLatin1String(k.code))
            return true;
    return false;
}

CharacterCatalog CharacterCatalog::builtIn()
{
    CharacterCatalog c;
    for (const Kind &k : kKinds)
        for (int i = 1; i <= 8; ++i)
            c.m_items.append({QStringLiteral("%1%2").arg(QLatin1String(k.prefix)).arg(i, 2, 10, QLatin1Char('0')),
                              QString::fromLatin1(k.code), 1});
    return c;
}

CharacterCatalog CharacterCatalog::load(const QString &file)
{
    QFile f(file);
    // A missing file is the normal case and selects the built-in set, but one that exists and
    // cannot be read is an error.
    if (!f.exists())
        return builtIn();
    if (!f.open(QIODevice::ReadOnly))
        bad(file, QStringLiteral("cannot be read"));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject() || !doc.object().value(QStringLiteral("items")).isArray())
        bad(file, QStringLiteral("must be a JSON object with an \"items\" list"));
    // Codes become file names under /characters/, so only plain letters and digits pass.
    static const QRegularExpression codeForm(QStringLiteral("^[A-Z]{1,4}[0-9]{1,4}$"));
    CharacterCatalog c;
    QSet<QString> seen;
    // An entry that is not an object turns into an empty one and fails the code check below.
    for (const QJsonValue &v : doc.object().value(QStringLiteral("items")).toArray()) {
        const QJsonObject o = v.toObject();
        Item item{o.value(QStringLiteral("code")).toString(), o.value(QStringLiteral("kind")).toString(),
                  o.value(QStringLiteral("ver")).toInt(0)};
        const QJsonValue ver = o.value(QStringLiteral("ver"));
        if (!codeForm.match(item.code).hasMatch() || seen.contains(item.code))
            bad(file, QStringLiteral("bad or repeated code \"%1\"").arg(item.code));
        // A code such as "E01" has no kind at all, and an empty optional differs from any text, so
        // it is refused here too.
        if (kindOf(item.code) != item.kind)
            bad(file, QStringLiteral("code \"%1\" does not belong to kind \"%2\"").arg(item.code, item.kind));
        // toInt(0) gives 0 for a fraction or a non-number, so 1.5 fails the comparison with 0, and
        // a plain 0 fails the lower bound.
        if (!ver.isDouble() || ver.toDouble() != double(item.ver) || item.ver < 1)
            bad(file, QStringLiteral("version of \"%1\" must be a whole number from 1").arg(item.code));
        seen.insert(item.code);
        c.m_items.append(item);
    }
    return c;
}

QList<CharacterCatalog::Item> CharacterCatalog::items(const QString &kind) const
{
    if (kind.isEmpty())
        return m_items;
    QList<Item> out;
    for (const Item &i : m_items)
        if (i.kind == kind)
            out.append(i);
    return out;
}

bool CharacterCatalog::contains(const QString &code) const
{
    for (const Item &i : m_items)
        if (i.code == code)
            return true;
    return false;
}

} // namespace quillo::server
