#pragma once

#include "diagnostics/Diagnostics.h"
#include "service/ServerStatus.h"
#include "ui/kit/Navigator.h"

#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quillo::service {
class ChatService;
}

namespace quillo::ui {

class ActionRow;
class GroupHeading;
class Spinner;
class SwitchRow;

// "정상", "멈춤", "연결 안 됨"
QString _stateName(service::ServerState state);
// "3/7 9:05" in local time.
QString expiryText(const QDateTime &at);
// "3/7 09:05:02" in local time.
QString entryTime(const QDateTime &at);

// "개발자 환경": the two developer switches, the connection state, a server test and the
// diagnostic log with share and clear.
class DevPage : public Page {
    Q_OBJECT

public:
    explicit DevPage(service::ChatService &chat, QWidget *parent = nullptr);

    SwitchRow *detailSwitch() const { return _detail; }
    SwitchRow *debugSwitch() const { return _debug; }
    ActionRow *serverTest() const { return _test; }
    QPushButton *shareButton() const { return _share; }
    QPushButton *clearButton() const { return _clear; }
    QString logHeading() const;
    // The value shown beside a status label ("앱 버전", "서버", "서버 상태", "실시간 연결", "로그인 만료").
    QString statusValue(const QString &label) const;
    // The log rows shown now.
    QList<QWidget *> entryRows() const;
    bool testing() const { return _testing; }

    QString _report() const;
    void _checkServer();
    void _clearLog();
    void refresh();

private:
    QCoro::Task<> _checking();
    QCoro::Task<> _clearing();
    QWidget *_entry(const diagnostics::DiagEntry &entry);
    void _row(QVBoxLayout *column, const QString &label);
    void _scheduleRefresh();

    service::ChatService &_chat;
    QString _version;
    std::optional<QString> _result;
    bool _testing = false;
    bool _refreshQueued = false;

    SwitchRow *_detail;
    SwitchRow *_debug;
    QHash<QString, QLabel *> _values;
    ActionRow *_test;
    Spinner *_spinner;
    GroupHeading *_heading;
    QPushButton *_share;
    QPushButton *_clear;
    QVBoxLayout *_entriesHolder;
    QWidget *_entries = nullptr;
};

} // namespace quillo::ui
