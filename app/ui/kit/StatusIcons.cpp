/*
 * Holds the fixed table of statuses and answers lookups by key. hasStatus() builds on the same
 * lookup, so a stored key that the table lacks counts as no icon.
 */
#include "StatusIcons.h"

namespace quillo::ui {

// The table is built on the first call and lives until the program ends, so the reference stays
// valid. The list order is also the menu order.
const QList<StatusIcon> &statusIcons()
{
    static const QList<StatusIcon> icons = {
        {QStringLiteral("busy"), QStringLiteral("바쁨"), Icon::remove, QColor(0xE5, 0x48, 0x4D)},
        {QStringLiteral("class"), QStringLiteral("수업중"), Icon::school, QColor(0x8E, 0x6C, 0xEF)},
        {QStringLiteral("unavailable"), QStringLiteral("수신불가"), Icon::close, QColor(0x8B, 0x8D, 0x98)},
        {QStringLiteral("travel"), QStringLiteral("여행중"), Icon::flight, QColor(0x3B, 0x82, 0xF6)},
        {QStringLiteral("meal"), QStringLiteral("식사시간"), Icon::restaurant, QColor(0xE8, 0x91, 0x3A)},
        {QStringLiteral("break"), QStringLiteral("브레이크 타임"), Icon::coffee, QColor(0xA4, 0x71, 0x48)},
        {QStringLiteral("game"), QStringLiteral("게임중"), Icon::sportsEsports, QColor(0x30, 0xA4, 0x6C)},
        {QStringLiteral("workout"), QStringLiteral("운동중"), Icon::fitnessCenter, QColor(0xD6, 0x40, 0x9F)},
        {QStringLiteral("sleep"), QStringLiteral("자는중"), Icon::bedtime, QColor(0x3E, 0x4C, 0x8A)},
    };
    return icons;
}

// The comparison is exact and case-sensitive: "meal" is found, "Meal" is not. The caller gets a
// copy of the entry.
std::optional<StatusIcon> statusIconOf(const std::optional<QString> &key)
{
    if (!key || key->isEmpty())
        return std::nullopt;
    for (const StatusIcon &icon : statusIcons()) {
        if (icon.key == *key)
            return icon;
    }
    return std::nullopt;
}

bool hasStatus(const StatusOf &person)
{
    return !person.status.isEmpty() || statusIconOf(person.statusIcon).has_value();
}

} // namespace quillo::ui
