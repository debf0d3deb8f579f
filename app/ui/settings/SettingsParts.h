#pragma once

#include <QLabel>
#include <QString>

class QWidget;

namespace quillo::ui {

// A wrapping text of the settings pages; muted for notes.
QLabel *settingsText(const QString &text, double units = 14, bool muted = false, QWidget *parent = nullptr);

// A row of the information pages: a muted label at the left and the value at the right.
QWidget *valueRow(const QString &label, const QString &value, QWidget *parent = nullptr);

} // namespace quillo::ui
