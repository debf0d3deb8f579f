#pragma once

#include "ui/kit/Icons.h"

#include <QScrollArea>
#include <QString>

#include <QCoroTask>

#include <functional>

class QLayout;

namespace quillo::service {
class AppAuth;
class ChatService;
} // namespace quillo::service

namespace quillo::ui {

class ActionRow;
class DevGate;
class Page;

// The notification summary of the settings list: the kinds that are on, then the sound or
// "소리 끔"; "꺼짐" when no kind is on.
QString notifySummary();
// The label of the current text scale, "보통" when it has none.
QString textScaleLabel(double scale);

// The home screen's "설정" tab: the grouped entries that open the account, password,
// notification, blocked-users, text-size, legal, inquiry and deletion pages, the clearing of this
// machine's history, logout and the hidden developer page. It is its own scroll area, so the tab keeps its scroll position.
class SettingsView : public QScrollArea {
    Q_OBJECT

public:
    SettingsView(service::ChatService &chat, service::AppAuth &auth, QWidget *parent = nullptr);
    ~SettingsView() override;

    // The entry with this title, or none.
    ActionRow *entry(const QString &title) const;
    DevGate &devGate() { return *_gate; }
    QString versionText() const { return _version; }

    // Redraws the second lines from the current state.
    void refresh();
    void _logout();

private:
    QCoro::Task<> _open(Page *page);
    QCoro::Task<> _loggingOut();
    QCoro::Task<> _clearHistory();
    ActionRow *_add(QLayout *column, const QString &title, Icon icon, std::function<Page *()> page);

    service::ChatService &_chat;
    service::AppAuth &_auth;
    QString _version;
    DevGate *_gate;
    QList<ActionRow *> _entries;
};

} // namespace quillo::ui
