#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace quillo::server {

// The characters users can pick as avatars: code, kind and picture version, in display order.
// Read from <data>/characters.json when present ({"items": [{"code", "kind", "ver"}, ...]}),
// otherwise the built-in set that the client packages: B01-B08 (M), C01-C08 (F), AI01-AI08 (AI),
// D01-D08 (ETC), all at version 1.
class CharacterCatalog
{
public:
    struct Item
    {
        QString code;
        QString kind;
        int ver = 1;
    };

    // Throws std::runtime_error with a readable text when the file is present but wrong.
    static CharacterCatalog load(const QString &file);
    static CharacterCatalog builtIn();

    // The kind whose code prefix begins `code` (M "B", F "C", AI "AI", ETC "D"), in table order.
    static std::optional<QString> kindOf(const QString &code);
    static bool isKind(const QString &kind);

    QList<Item> items(const QString &kind = {}) const;
    bool contains(const QString &code) const;

private:
    QList<Item> m_items;
};

} // namespace quillo::server
