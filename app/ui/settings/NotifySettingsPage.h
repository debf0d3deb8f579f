#pragma once

#include "ui/kit/Navigator.h"

class QVBoxLayout;

namespace quillo::ui {

class SwitchRow;

// "알림 설정": the message and friend-request switches, the sound switch and, while it is on,
// the choice of sound with a preview button for each.
class NotifySettingsPage : public Page {
    Q_OBJECT

public:
    explicit NotifySettingsPage(QWidget *parent = nullptr);

    SwitchRow *switchFor(const QString &key) const;
    // The sound rows shown now (none while the sound is off).
    QWidget *soundRows() const { return _sounds; }

    void refresh();

private:
    QCoro::Task<> _set(QString key, bool on);
    QCoro::Task<> _choose(QString name);

    QVBoxLayout *_soundsHolder;
    QWidget *_sounds = nullptr;
    QList<SwitchRow *> _switches;
};

} // namespace quillo::ui
