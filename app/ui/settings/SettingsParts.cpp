#include "SettingsParts.h"

#include "ui/kit/Theme.h"

#include <QHBoxLayout>

namespace quillo::ui {

QLabel *settingsText(const QString &text, double units, bool muted, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    setUnitFont(label, units);
    if (muted) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, theme::muted);
        label->setPalette(palette);
    }
    return label;
}

QWidget *valueRow(const QString &label, const QString &value, QWidget *parent)
{
    auto *row = new QWidget(parent);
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
    layout->addWidget(shown, 1);
    return row;
}

} // namespace quillo::ui
