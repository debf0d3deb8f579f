#pragma once

#include "service/chat/Person.h"
#include "ui/kit/Navigator.h"

#include <QString>

namespace quillo::service {
class ChatService;
}

namespace quillo::ui {

class BarAction;
class BubbleColorPicker;
class CharacterAvatar;
class ErrorLine;
class TextField;

// "프로필 편집": avatar, nickname, status message and bubble colour. "저장" sends what differs
// from the profile as it was when the page opened and closes the page with true.
class ProfileEditPage : public Page {
    Q_OBJECT

public:
    explicit ProfileEditPage(service::ChatService &chat, QWidget *parent = nullptr);

    TextField *nickname() const { return _nickname; }
    TextField *status() const { return _status; }
    BubbleColorPicker *picker() const { return _picker; }
    QString avatar() const { return _avatar; }
    QString bubble() const { return _bubble; }
    bool busy() const { return _busy; }
    QString errorText() const;

    void setAvatar(const QString &code);
    void setBubble(const QString &code);

    void _save();
    void _chooseCharacter();

    // Every run of white space as one space, trimmed.
    static QString cleanStatus(const QString &text);

private:
    QCoro::Task<> _saving();
    QCoro::Task<> _choosing();
    void _setBusy(bool busy);

    service::ChatService &_chat;
    service::Person _old;
    QString _avatar;
    QString _bubble;
    bool _busy = false;

    BarAction *_action;
    CharacterAvatar *_avatarView;
    TextField *_nickname;
    TextField *_status;
    BubbleColorPicker *_picker;
    ErrorLine *_error;
};

} // namespace quillo::ui
