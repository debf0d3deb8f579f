/*
 * Shows the alert and desktop switches and saves each change at once, without a save button. A
 * click runs _set or _choose, which stores the value and then calls refresh, so the rows show what
 * is stored and not merely what was clicked. The object name of a switch row is its preference
 * key, which ties the constructor, switchFor, refresh and _set together. The sound rows are thrown
 * away and rebuilt on each refresh, and exist only while the sound is on.
 */
#include "NotifySettingsPage.h"

#include "desktop/Autostart.h"
#include "diagnostics/Async.h"
#include "prefs/AppPrefs.h"
#include "prefs/Push.h"
#include "ui/kit/ActionRow.h"
#include "ui/kit/Icons.h"
#include "ui/kit/SwitchRow.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Toast.h"
#include "ui/kit/Views.h"
#include "ui/settings/SettingsParts.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillo::ui {

NotifySettingsPage::NotifySettingsPage(QWidget *parent)
    : Page(QStringLiteral("알림 설정"), parent)
{
    auto *scroll = new QScrollArea;
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 8, 0, 32);
    column->setSpacing(0);
    // The first text is the key handed to setBool and the name refresh looks up, so a key changed
    // here must be changed there too.
    const QList<std::pair<QString, QString>> switches = {{QStringLiteral("notify_message"), QStringLiteral("새 메시지 알림")},
                                                         {QStringLiteral("notify_friend"), QStringLiteral("친구 요청 알림")},
                                                         {QStringLiteral("sound"), QStringLiteral("소리")}};
    for (const auto &[key, title] : switches) {
        if (key == QLatin1String("sound"))
            column->addWidget(new Divider(16, inner));
        auto *row = new SwitchRow(title, {}, inner);
        row->setObjectName(key);
        // clicked and not toggled: setChecked in refresh does not emit clicked, so redrawing the
        // rows does not save them again.
        connect(row, &QAbstractButton::clicked, this, [this, key, row] { diagnostics::runDetached(_set(key, row->isChecked())); });
        column->addWidget(row);
        _switches.append(row);
    }
    // An empty layout that keeps the place right under the sound switch; refresh fills it, and the
    // rows below move when the sound rows come or go.
    _soundsHolder = new QVBoxLayout;
    column->addLayout(_soundsHolder);
    column->addWidget(new Divider(16, inner));
    const QList<std::pair<QString, QString>> desktopSwitches = {
        {QStringLiteral("notify_preview"), QStringLiteral("알림에 내용 표시")},
        {QStringLiteral("tray_on_close"), QStringLiteral("창을 닫으면 트레이로 보내기")},
        {QStringLiteral("autostart"), QStringLiteral("컴퓨터를 켤 때 Quillo 시작")}};
    for (const auto &[key, title] : desktopSwitches) {
        auto *row = new SwitchRow(title, {}, inner);
        row->setObjectName(key);
        connect(row, &QAbstractButton::clicked, this, [this, key, row] { diagnostics::runDetached(_set(key, row->isChecked())); });
        column->addWidget(row);
        _switches.append(row);
    }
    column->addSpacing(16);
    auto *note = settingsText(QStringLiteral("Quillo 가 켜져 있는 동안 새 메시지와 친구 요청을 소리와 알림으로 알립니다. 창을 닫아도 트레이에 남아 계속 알립니다."),
                              13, true, inner);
    note->setContentsMargins(20, 0, 20, 0);
    column->addWidget(note);
    column->addStretch(1);
    scroll->setWidget(inner);
    setBody(scroll);
    // Comes last because refresh uses all six switch rows and _soundsHolder.
    refresh();
}

// A linear search by object name that gives null for an unknown key. refresh uses the result
// unchecked, so each key it asks for must have a row from the constructor.
SwitchRow *NotifySettingsPage::switchFor(const QString &key) const
{
    for (SwitchRow *row : _switches)
        if (row->objectName() == key)
            return row;
    return nullptr;
}

void NotifySettingsPage::refresh()
{
    const prefs::AppPrefs &prefs = prefs::AppPrefs::instance();
    switchFor(QStringLiteral("notify_message"))->setChecked(prefs.notifyMessage());
    switchFor(QStringLiteral("notify_friend"))->setChecked(prefs.notifyFriend());
    switchFor(QStringLiteral("sound"))->setChecked(prefs.sound());
    switchFor(QStringLiteral("notify_preview"))->setChecked(prefs.notifyPreview());
    switchFor(QStringLiteral("tray_on_close"))->setChecked(prefs.trayOnClose());
    // Asked from the desktop each time, since this switch is not kept in AppPrefs.
    switchFor(QStringLiteral("autostart"))->setChecked(desktop::Autostart::isEnabled());

    discardLater(_sounds);
    // Reset before the early return, so soundRows() gives null while the sound is off.
    _sounds = nullptr;
    if (!prefs.sound())
        return;
    _sounds = new QWidget;
    _sounds->setObjectName(QStringLiteral("sounds"));
    auto *column = new QVBoxLayout(_sounds);
    column->setContentsMargins(44, 0, 20, 0);
    column->setSpacing(0);
    for (const prefs::AlertSound &sound : prefs::alertSounds()) {
        auto *row = new QHBoxLayout;
        // Radio buttons with the same parent exclude each other, so all of them are children of
        // _sounds and choosing one clears the rest.
        auto *choice = new QRadioButton(sound.label, _sounds);
        choice->setObjectName(sound.key);
        choice->setAccessibleName(sound.label);
        choice->setChecked(sound.key == prefs.soundName());
        choice->setMinimumHeight(44);
        setUnitFont(choice, 15);
        // A copy for the lambdas, which can run long after this loop has ended.
        const QString key = sound.key;
        connect(choice, &QRadioButton::clicked, this, [this, key] { diagnostics::runDetached(_choose(key)); });
        row->addWidget(choice, 1);
        auto *play = new QPushButton(_sounds);
        play->setObjectName(QStringLiteral("play_") + key);
        play->setIcon(iconOf(Icon::play, theme::gold, 22));
        play->setIconSize(QSize(22, 22));
        play->setToolTip(QStringLiteral("미리 듣기"));
        play->setAccessibleName(sound.label + QStringLiteral(" 미리 듣기"));
        setButtonKind(play, ButtonKind::text);
        // Plays the sound without storing it, so a preview leaves the chosen sound as it is. The
        // lambda does not use the page.
        connect(play, &QPushButton::clicked, this, [key] { diagnostics::runDetached(prefs::AppPrefs::instance().playSound(key)); });
        row->addWidget(play);
        column->addLayout(row);
    }
    _soundsHolder->addWidget(_sounds);
}

// The key is taken by value, so it lives in the coroutine and can still be compared after the
// first co_await, even when the page and the row that sent it are gone.
QCoro::Task<> NotifySettingsPage::_set(QString key, bool on)
{
    QPointer<NotifySettingsPage> self(this);
    if (key == QLatin1String("autostart")) {
        // Written at once: the start-up entry is a file of the desktop, not a preference.
        if (!desktop::Autostart::setEnabled(on))
            toast(this, QStringLiteral("시작 설정을 바꾸지 못했습니다"));
        // Also after a failure: the switch has already flipped with the click, and this sets it
        // back to the real state.
        refresh();
        co_return;
    }
    co_await prefs::AppPrefs::instance().setBool(key, on);
    if (self)
        self->refresh();
    // Only these two keys are followed by a push refresh. It runs even if the page was closed
    // meanwhile, and an exception from it is dropped, as the preference itself has been stored by
    // then.
    if (key == QLatin1String("notify_message") || key == QLatin1String("notify_friend")) {
        try {
            co_await prefs::Push::instance().refreshSettings();
        } catch (...) {
        }
    }
}

QCoro::Task<> NotifySettingsPage::_choose(QString name)
{
    QPointer<NotifySettingsPage> self(this);
    co_await prefs::AppPrefs::instance().setSoundName(name);
    if (self)
        self->refresh();
    // Played after it is stored, so the user hears the new choice, also when the page has closed
    // in between.
    co_await prefs::AppPrefs::instance().playSound(name);
}

} // namespace quillo::ui
