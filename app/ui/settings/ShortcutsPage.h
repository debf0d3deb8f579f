#pragma once

#include "ui/kit/Navigator.h"

#include <QList>
#include <QString>

namespace quillo::ui {

// One keyboard shortcut as the settings list it.
struct Shortcut {
    QString group; // where it works
    QString keys;
    QString action;
};

// Every shortcut of the application, grouped by where it works.
const QList<Shortcut> &shortcuts();

// "단축키": the keyboard shortcuts under their groups, each with what it does.
class ShortcutsPage : public Page {
    Q_OBJECT

public:
    explicit ShortcutsPage(QWidget *parent = nullptr);
};

} // namespace quillo::ui
