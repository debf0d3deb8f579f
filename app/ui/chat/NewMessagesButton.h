#pragma once

#include <QPushButton>
#include <QString>

namespace quillo::ui {

class MessageView;

// "새 메시지 N개 ↓", floating at the foot of the message list while the user reads further up
// and others' messages arrive below: N counts those that came since the user left the bottom.
// A click jumps to the newest message; reaching the bottom in any way hides it.
class NewMessagesButton : public QPushButton {
    Q_OBJECT

public:
    explicit NewMessagesButton(MessageView *view);

    int count() const { return _count; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _update();
    void _place();

    MessageView *_view;
    // The newest row when the user left the bottom; what comes after it is new.
    QString _anchorKey;
    // New messages counted before the anchor row went away (a hidden message).
    int _before = 0;
    int _count = 0;
};

} // namespace quillo::ui
