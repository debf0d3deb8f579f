/*
 * Builds the small widgets shared by the settings pages, so that their texts and label-value rows
 * look alike.
 */
#include "SettingsParts.h"

#include "ui/kit/Theme.h"
#include "ui/kit/Views.h"

#include <QHBoxLayout>

namespace quillo::ui {

QLabel *settingsText(const QString &text, double units, bool muted, QWidget *parent)
{
    return textLabel(text, units, muted ? theme::muted : theme::text, parent);
}

QWidget *valueRow(const QString &label, const QString &value, QWidget *parent)
{
    auto *row = new QWidget(parent);
    // The row is found by its label and the value inside it by "value". A screen reader gets both
    // as one name: "줄바꿈" and "Shift+Enter" become "줄바꿈 Shift+Enter".
    row->setObjectName(label);
    row->setAccessibleName(label + QStringLiteral(" ") + value);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 10, 0, 10);
    layout->setSpacing(16);
    layout->addWidget(settingsText(label, 15, true, row));
    auto *shown = settingsText(value, 15, false, row);
    shown->setObjectName(QStringLiteral("value"));
    shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Stretch 1 gives the value all the spare width, which lets its right alignment reach the edge
    // of the row.
    layout->addWidget(shown, 1);
    return row;
}

} // namespace quillo::ui
