#pragma once

#include "service/Characters.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace quillo::service {

struct CharacterLoad {
    QStringList codes;
    bool fromServer = false;
};

// Asks the server for the characters of one kind (or of all kinds).
using CharacterFetch = std::function<QCoro::Task<QList<CharacterInfo>>(std::optional<QString> kindCode)>;

// Which character pictures ship with the application and which version each picture has.
class CharacterCatalog : public QObject {
    Q_OBJECT

public:
    static CharacterCatalog &instance();
    // Replaces the process-wide catalogue with an empty one (tests).
    static void reset();

    // Reads the packaged avatar pictures; run once at start-up.
    QCoro::Task<> loadBundled();
    // Same, from another folder of "<code>.png" files.
    QCoro::Task<> loadBundled(const QString &folder);

    // The characters of a kind from the server, or the packaged ones of that kind when it fails.
    QCoro::Task<CharacterLoad> load(CharacterFetch fetch, std::optional<QString> kindCode = std::nullopt);

    int versionOf(const QString &code) const;
    bool isPackaged(const QString &code) const { return _packaged.contains(code); }
    // The packaged picture of a packaged code.
    QString packagedPath(const QString &code) const;
    const QSet<QString> &packagedCodes() const { return _packaged; }
    // What a character shows, in words ("주황 고양이"), for screen readers: the packaged
    // picture's own description, else the kind ("기타 캐릭터").
    QString describe(const QString &code) const;

signals:
    // Versions changed: avatar pictures redraw.
    void changed();

private:
    CharacterCatalog() = default;
    QStringList _packagedOfKind(const std::optional<QString> &kindCode) const;

    QString _folder;
    QSet<QString> _packaged;
    QHash<QString, int> _versions;
    // Read from the packaged index when first asked.
    mutable std::optional<QHash<QString, QString>> _names;
};

} // namespace quillo::service
