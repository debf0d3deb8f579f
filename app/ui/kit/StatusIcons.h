#pragma once

#include "ui/kit/Icons.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace quillo::ui {

// A status a user can show beside the name; `key` is what the profile stores.
struct StatusIcon {
    QString key;
    QString label;
    Icon icon;
    QColor color;
};

// The nine statuses in menu order.
const QList<StatusIcon> &statusIcons();
// The entry of a key; none for "", for no key and for keys that are not in the table.
std::optional<StatusIcon> statusIconOf(const std::optional<QString> &key);

// What the status views read of a person: the display name, the status line and the icon key.
struct StatusOf {
    QString name;
    QString status;
    QString statusIcon;
};

// Any person card with `name`, `status` and `statusIcon` fields.
template<typename Person>
StatusOf statusOf(const Person &person)
{
    return {person.name, person.status, person.statusIcon};
}

// A non-empty status line or a known status icon.
bool hasStatus(const StatusOf &person);
template<typename Person>
bool hasStatus(const Person &person)
{
    return hasStatus(statusOf(person));
}

} // namespace quillo::ui
