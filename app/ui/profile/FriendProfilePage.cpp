/*
 * Shows another user's profile from a local copy of the person, and rebuilds the card and the
 * relation buttons when the chat service reports friend updates. The layouts and the chat button
 * made in the constructor stay, while the widgets inside _content and _actionsHolder are replaced.
 * A relation button starts _act, which picks the service call by the button's label, keeps the
 * buttons disabled while it runs and then rebuilds the page. Because _act can resume after the
 * page is destroyed, it watches the page through a QPointer.
 */
#include "FriendProfilePage.h"

#include "diagnostics/Async.h"
#include "service/chat/ChatService.h"
#include "ui/chat/OpenRoom.h"
#include "ui/kit/BubbleColors.h"
#include "ui/kit/BubbleSample.h"
#include "ui/kit/CharacterAvatar.h"
#include "ui/kit/ErrorText.h"
#include "ui/kit/FlowLayout.h"
#include "ui/kit/Overlay.h"
#include "ui/kit/StatusViews.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Toast.h"
#include "ui/kit/Views.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillo::ui {

namespace {

const QColor kOnline(0x3F, 0xAE, 0x6A);
const QColor kOffline(0xF0, 0x8A, 0x3C);

QPushButton *wideButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setAccessibleName(text);
    setButtonKind(button, ButtonKind::filled);
    setUnitFont(button, 16, QFont::DemiBold);
    button->setMinimumHeight(46);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

} // namespace

FriendProfilePage::FriendProfilePage(service::ChatService &chat, service::Person person, QWidget *parent)
    : Page(QStringLiteral("프로필"), parent)
    , _chat(chat)
    , _p(std::move(person))
{
    auto *scroll = new QScrollArea;
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(24, 8, 24, 40);
    column->setSpacing(0);
    // An empty layout that holds the place above the chat button, so that a card rebuilt by
    // refresh lands there again. _actionsHolder does the same below the button.
    _content = new QVBoxLayout;
    column->addLayout(_content);
    column->addSpacing(24);

    _chatButton = wideButton(QStringLiteral("1:1 대화"), inner);
    _chatButton->setObjectName(QStringLiteral("chat"));
    connect(_chatButton, &QPushButton::clicked, this, [this] { _openChat(); });
    column->addWidget(_chatButton);
    column->addSpacing(20);
    _actionsHolder = new QVBoxLayout;
    column->addLayout(_actionsHolder);
    column->addStretch(1);
    scroll->setWidget(inner);
    setBody(scroll);

    connect(&_chat, &service::ChatService::friendUpdates, this, &FriendProfilePage::_onFriendUpdates);
    // Must come after both holder layouts exist, since it adds widgets to them.
    refresh();
}

bool FriendProfilePage::online() const
{
    return _chat.isOnline(_p.id);
}

// Takes a fresh copy of the person from the friends and then from the blocked list, so the blocked
// entry wins when both have one. A person found in neither keeps the last known data. The page is
// redrawn in each case, because the online state or the relation may have changed without the
// person changing.
void FriendProfilePage::_onFriendUpdates()
{
    for (const service::FriendEntry &entry : _chat.friends()) {
        if (entry.person.id == _p.id) {
            _p = entry.person;
            break;
        }
    }
    for (const service::Person &blocked : _chat.blocked()) {
        if (blocked.id == _p.id)
            _p = blocked;
    }
    refresh();
}

void FriendProfilePage::refresh()
{
    discardLater(_card);
    _card = new QWidget;
    auto *column = new QVBoxLayout(_card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const BubbleColor colors = bubbleOf(_p.bubble);

    auto *avatar = new CharacterAvatar(_p.avatar, 132, false, colors.bubble, _card);
    avatar->setAccessibleName(_p.name + QStringLiteral("의 캐릭터"));
    column->addWidget(avatar, 0, Qt::AlignHCenter);
    column->addSpacing(6);
    auto *name = nameText(statusOf(_p), 28, 2);
    name->setObjectName(QStringLiteral("name"));
    name->label()->setAlignment(Qt::AlignHCenter);
    setUnitFont(name->label(), 22, QFont::Bold);
    name->setAccessibleName(_p.name);
    column->addWidget(name, 0, Qt::AlignHCenter);

    auto *id = new QLabel(idText(_p.username), _card);
    // Without this QLabel guesses the format and would render markup found in the text.
    id->setTextFormat(Qt::PlainText);
    id->setObjectName(QStringLiteral("userId"));
    setUnitFont(id, 14);
    QPalette muted = id->palette();
    muted.setColor(QPalette::WindowText, theme::muted);
    id->setPalette(muted);
    column->addWidget(id, 0, Qt::AlignHCenter);

    const bool on = online();
    auto *presence = new QLabel(on ? QStringLiteral("온라인") : QStringLiteral("오프라인"), _card);
    presence->setTextFormat(Qt::PlainText);
    presence->setObjectName(QStringLiteral("presence"));
    setUnitFont(presence, 14, on ? QFont::Bold : QFont::Normal);
    QPalette tint = presence->palette();
    tint.setColor(QPalette::WindowText, on ? kOnline : kOffline);
    presence->setPalette(tint);
    column->addWidget(presence, 0, Qt::AlignHCenter);

    if (hasStatus(_p)) {
        column->addSpacing(8);
        auto *status = new BubbleSample(statusLineText(statusOf(_p)), colors.bubble, colors.text, 16, _card);
        status->setObjectName(QStringLiteral("status"));
        status->setAlignment(Qt::AlignCenter);
        status->setMaximumWidth(460);
        column->addWidget(status, 0, Qt::AlignHCenter);
    }
    _content->addWidget(_card);
    _rebuildActions();
}

QList<QPushButton *> FriendProfilePage::actions() const
{
    // The row does not exist before the first _rebuildActions, hence the empty list.
    return _actions ? _actions->findChildren<QPushButton *>() : QList<QPushButton *>();
}

// Replaces the row of relation buttons with the ones that fit the current relation. A button's own
// click can lead here through _act before its signal has returned, so the old row goes to
// discardLater instead of being deleted on the spot.
void FriendProfilePage::_rebuildActions()
{
    discardLater(_actions);
    _actions = new QWidget;
    auto *flow = new FlowLayout(8, 8, true, _actions);
    QStringList labels;
    bool blocked = false;
    for (const service::Person &person : _chat.blocked())
        blocked = blocked || person.id == _p.id;
    // Empty when there is no relation; it then equals none of the states below and just the block
    // button is offered. A received request gives accept, decline and block, whereas a blocked
    // person gets the unblock button alone, whatever the state.
    const std::optional<service::FriendState> state = _chat.friendState(_p.id);
    if (blocked) {
        labels << QStringLiteral("차단 해제");
    } else {
        if (state == service::FriendState::received)
            labels << QStringLiteral("친구 수락") << QStringLiteral("거절");
        else if (state == service::FriendState::requested)
            labels << QStringLiteral("요청 취소");
        else if (state == service::FriendState::friend_)
            labels << QStringLiteral("친구 삭제");
        labels << QStringLiteral("차단");
    }
    for (const QString &label : labels) {
        auto *button = new QPushButton(label, _actions);
        button->setAccessibleName(label);
        setButtonKind(button, ButtonKind::outlined);
        // A rebuild in the middle of an action, for example after a friend update, must not enable
        // the buttons again.
        button->setEnabled(!_acting);
        if (label == QStringLiteral("차단"))
            button->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(theme::error.name()));
        // The label is captured by value because the click comes long after the loop has ended.
        // _act compares this same text, so a label changed here has to be changed there too.
        connect(button, &QPushButton::clicked, this, [this, label] { diagnostics::runDetached(_act(label)); });
        flow->addWidget(button);
    }
    _actionsHolder->addWidget(_actions);
}

// Runs the action named by the label. The label is taken by value so that it lives in the
// coroutine frame across the waits.
QCoro::Task<> FriendProfilePage::_act(QString label)
{
    if (_acting)
        co_return;
    QPointer<FriendProfilePage> self(this);
    // Copied because _onFriendUpdates can replace _p during a wait, and because the page may be
    // gone when the message is put together.
    const QString id = _p.id;
    const QString name = _p.name;
    if (label == QStringLiteral("차단") || label == QStringLiteral("친구 삭제")) {
        const bool block = label == QStringLiteral("차단");
        // Named first: GCC 12 destroys temporaries of a co_await expression twice.
        const QString question = block ? name + QStringLiteral(" 님을 차단할까요?") : name + QStringLiteral(" 님을 친구에서 삭제할까요?");
        const QString note = block ? QStringLiteral("차단한 사람은 나에게 친구 요청이나 1:1 메시지를 보낼 수 없습니다.") : QString();
        auto asking = confirmDialog(this, label, question, note, true);
        const bool sure = co_await asking;
        // Tested before any member is touched, as the page can be destroyed while the question is
        // open. Declining leaves the state as it was.
        if (!sure || !self)
            co_return;
    }
    _acting = true;
    // Rebuilds the row so that its buttons are disabled during the call.
    _rebuildActions();
    QString done;
    try {
        if (label == QStringLiteral("친구 수락")) {
            co_await _chat.acceptFriend(id);
            done = name + QStringLiteral(" 님과 친구가 되었습니다");
        } else if (label == QStringLiteral("차단")) {
            co_await _chat.blockUser(id);
            done = name + QStringLiteral(" 님을 차단했습니다");
        } else if (label == QStringLiteral("차단 해제")) {
            co_await _chat.unblockUser(id);
            done = name + QStringLiteral(" 님의 차단을 풀었습니다");
        } else {
            // Serves three labels: removing a friend, declining a received request and cancelling
            // a sent one. The last two share one message.
            co_await _chat.removeFriend(id);
            done = label == QStringLiteral("친구 삭제") ? name + QStringLiteral(" 님을 친구에서 삭제했습니다")
                                                        : QStringLiteral("요청을 정리했습니다");
        }
        if (self)
            toast(self, done);
    } catch (...) {
        if (self)
            toastError(self, std::current_exception());
    }
    if (self) {
        self->_acting = false;
        // Has to follow the reset of _acting, since the rebuild reads it to enable the new
        // buttons.
        self->_onFriendUpdates();
    }
}

void FriendProfilePage::_openChat()
{
    service::ChatService *chat = &_chat;
    const QString id = _p.id;
    // The function passed on captures the service pointer and the ID by value, not the page, so it
    // does not depend on the page still existing when it is called.
    diagnostics::runDetached(openRoom(this, chat, [chat, id]() { return chat->openDirect(id); }, true));
}

} // namespace quillo::ui
