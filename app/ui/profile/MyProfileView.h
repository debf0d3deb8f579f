#pragma once

#include <QScrollArea>

#include <QCoroTask>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quillo::service {
class ChatService;
}

namespace quillo::ui {

class BubbleSample;
class CharacterAvatar;
class ElidedLabel;
class StatusMenuButton;

// The home screen's "프로필" tab: the signed-in user's avatar, name, user ID, status message,
// friend and room counts, the status icon menu, the profile editor and the bubble colour.
// It is its own scroll area, so the tab keeps its scroll position while the home screen lives.
class MyProfileView : public QScrollArea {
    Q_OBJECT

public:
    // `selectTab` switches the home screen's tab: 0 "친구", 1 "대화방".
    MyProfileView(service::ChatService &chat, std::function<void(int)> selectTab, QWidget *parent = nullptr);

    StatusMenuButton *statusButton() const { return _statusButton; }
    bool statusBusy() const { return _busy; }
    QPushButton *editButton() const { return _editButton; }
    QPushButton *addStatusButton() const { return _addStatus; }

    void _setStatusIcon(const QString &key);
    void _share();
    void _edit();
    // Redraws from the service's current state.
    void refresh();

private:
    QCoro::Task<> _savingIcon(QString key);
    QCoro::Task<> _sharing();
    QCoro::Task<> _editing();
    QWidget *_count(const QString &label, int number, int tabIndex);
    void _scheduleRefresh();

    service::ChatService &_chat;
    std::function<void(int)> _selectTab;
    bool _busy = false;
    bool _refreshQueued = false;

    CharacterAvatar *_avatar;
    QVBoxLayout *_nameHolder;
    QWidget *_name = nullptr;
    QPushButton *_id;
    ElidedLabel *_status;
    QPushButton *_addStatus;
    QVBoxLayout *_countsHolder;
    QWidget *_counts = nullptr;
    StatusMenuButton *_statusButton;
    QPushButton *_editButton;
    BubbleSample *_sample;
};

} // namespace quillo::ui
