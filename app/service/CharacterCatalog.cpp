/*
 * Keeps one process-wide record of the packaged avatar pictures and of the picture versions the
 * server reports. loadBundled fills the set of packaged codes and remembers their folder, which
 * the path, fallback and description lookups rely on, so it has to run first. load records the
 * server's versions and returns the packaged codes when the fetch throws.
 */
#include "CharacterCatalog.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace quillo::service {

namespace {

std::unique_ptr<CharacterCatalog> &slot()
{
    static std::unique_ptr<CharacterCatalog> catalog;
    return catalog;
}

} // namespace

CharacterCatalog &CharacterCatalog::instance()
{
    if (!slot())
        slot().reset(new CharacterCatalog);
    return *slot();
}

void CharacterCatalog::reset()
{
    // Destroys the previous catalogue, so references taken from instance() earlier must not be
    // used afterwards.
    slot().reset(new CharacterCatalog);
}

QCoro::Task<> CharacterCatalog::loadBundled()
{
    co_await loadBundled(QStringLiteral(":/assets/avatars"));
}

QCoro::Task<> CharacterCatalog::loadBundled(const QString &folder)
{
    _folder = folder;
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files);
    // Drops the four characters of the extension: "B01.png" becomes the code "B01".
    for (const QString &file : files)
        _packaged.insert(file.chopped(4));
    co_return;
}

QCoro::Task<CharacterLoad> CharacterCatalog::load(CharacterFetch fetch, std::optional<QString> kindCode)
{
    QList<CharacterInfo> infos;
    try {
        infos = co_await fetch(kindCode);
    } catch (...) {
        // The packaged pictures stand in for the server's list; the failure is not the user's business.
        co_return CharacterLoad{_packagedOfKind(kindCode), false};
    }
    bool changedAny = false;
    CharacterLoad result{{}, true};
    for (const CharacterInfo &info : infos) {
        // An unseen code counts as version 1, so a first answer of 1 stays silent while 3 marks a
        // change.
        if (versionOf(info.code) != info.ver)
            changedAny = true;
        _versions.insert(info.code, info.ver);
        result.codes.append(info.code);
    }
    if (changedAny)
        emit changed();
    co_return result;
}

QString CharacterCatalog::packagedPath(const QString &code) const
{
    return _folder + QLatin1Char('/') + code + QStringLiteral(".png");
}

QString CharacterCatalog::describe(const QString &code) const
{
    if (!_names) {
        // Set before the file is opened, so a missing or unreadable index leaves an empty table
        // and is not tried again.
        _names.emplace();
        QFile file(_folder + QStringLiteral("/index.json"));
        if (file.open(QIODevice::ReadOnly)) {
            for (const QJsonValue &entry : QJsonDocument::fromJson(file.readAll()).array()) {
                const QJsonObject character = entry.toObject();
                _names->insert(character.value(QStringLiteral("code")).toString(),
                               character.value(QStringLiteral("name")).toString());
            }
        }
    }
    const QString name = _names->value(code);
    if (!name.isEmpty())
        return name;
    const std::optional<CharacterKind> kind = kindOf(code);
    return kind ? kind->label + QStringLiteral(" 캐릭터") : QStringLiteral("캐릭터");
}

int CharacterCatalog::versionOf(const QString &code) const
{
    return _versions.value(code, 1);
}

QStringList CharacterCatalog::_packagedOfKind(const std::optional<QString> &kindCode) const
{
    QStringList codes;
    for (const QString &code : _packaged) {
        const std::optional<CharacterKind> kind = kindOf(code);
        // A code with no known kind is left out even when all kinds are asked for.
        if (kind && (!kindCode || kind->code == *kindCode))
            codes.append(code);
    }
    // A QSet has no fixed order; sorting gives the same list each time.
    codes.sort();
    return codes;
}

} // namespace quillo::service
