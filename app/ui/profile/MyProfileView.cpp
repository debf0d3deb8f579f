/*
 * Shows the user's own profile in a scroll area and starts the changes made from it. The
 * constructor builds the lasting widgets once; refresh fills them from ChatService::me() and
 * replaces the name and the counts, which sit in holder layouts. Signals of the service go through
 * _scheduleRefresh, which merges a burst of them into one refresh. Saving the status icon, sharing
 * the ID and editing run as detached coroutines that check a QPointer after waiting, since the
 * view may be destroyed in the meantime.
 */
#include "MyProfileView.h"

#include "config/Config.h"
#include "diagnostics/Async.h"
#include "service/chat/ChatService.h"
#include "ui/kit/ActionRow.h"
#include "ui/kit/BubbleColors.h"
#include "ui/kit/BubbleSample.h"
#include "ui/kit/CharacterAvatar.h"
#include "ui/kit/ErrorText.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Overlay.h"
#include "ui/kit/ShareText.h"
#include "ui/kit/StatusViews.h"
#include "ui/kit/TapGuard.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Toast.h"
#include "ui/kit/Views.h"
#include "ui/profile/ProfileEditPage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace quillo::ui {

namespace {

// A tappable area around other widgets; it paints nothing itself.
class TapArea : public QAbstractButton {
public:
    explicit TapArea(QWidget *parent = nullptr)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        // Has to stay a QVBoxLayout: the name area and _count cast layout() to that type without a
        // check.
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(4, 4, 4, 4);
        layout->setSpacing(0);
    }
    // The size follows the layout, so the area grows and shrinks with the widgets put into it.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

protected:
    // QAbstractButton leaves paintEvent pure virtual, so an override is required; the empty body
    // lets just the child widgets show.
    void paintEvent(QPaintEvent *) override {}
};

} // namespace

MyProfileView::MyProfileView(service::ChatService &chat, std::function<void(int)> selectTab, QWidget *parent)
    : QScrollArea(parent)
    , _chat(chat)
    , _selectTab(std::move(selectTab))
{
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setAccessibleName(QStringLiteral("내 프로필"));

    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(24, 24, 24, 40);
    column->setSpacing(0);

    _avatar = new CharacterAvatar({}, 132, false, theme::gold, inner);
    _avatar->setAccessibleName(QStringLiteral("내 캐릭터"));
    column->addWidget(_avatar, 0, Qt::AlignHCenter);
    column->addSpacing(14);

    auto *nameArea = new TapArea(inner);
    nameArea->setObjectName(QStringLiteral("name"));
    _nameHolder = static_cast<QVBoxLayout *>(nameArea->layout());
    // A tap on the name opens the icon menu by clicking the status button, and does nothing while
    // an icon is being saved. The button is created further down, which works because the pointer
    // is read at the time of the click.
    connect(nameArea, &QAbstractButton::clicked, this, [this] {
        if (!_busy)
            _statusButton->click();
    });
    column->addWidget(nameArea, 0, Qt::AlignHCenter);
    column->addSpacing(4);

    _id = new QPushButton(inner);
    _id->setObjectName(QStringLiteral("userId"));
    setButtonKind(_id, ButtonKind::text);
    _id->setIcon(iconOf(Icon::share, theme::muted, 16));
    _id->setLayoutDirection(Qt::RightToLeft); // the share icon after the text
    _id->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(theme::muted.name()));
    connect(_id, &QPushButton::clicked, this, [this] { _share(); });
    column->addWidget(_id, 0, Qt::AlignHCenter);
    column->addSpacing(10);

    _status = new ElidedLabel({}, inner);
    _status->setObjectName(QStringLiteral("statusMessage"));
    _status->setAlignment(Qt::AlignHCenter);
    setUnitFont(_status, 15);
    column->addWidget(_status);
    _addStatus = new QPushButton(QStringLiteral("+ 상태 메시지 남기기"), inner);
    _addStatus->setObjectName(QStringLiteral("addStatus"));
    _addStatus->setAccessibleName(_addStatus->text());
    setButtonKind(_addStatus, ButtonKind::text);
    connect(_addStatus, &QPushButton::clicked, this, [this] { _edit(); });
    column->addWidget(_addStatus, 0, Qt::AlignHCenter);
    column->addSpacing(20);

    _countsHolder = new QVBoxLayout;
    column->addLayout(_countsHolder);
    column->addSpacing(20);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(10);
    actions->addStretch(1);
    // The button reports the picked key to _setStatusIcon. It shows the stored icon, which refresh
    // sets again after changes.
    _statusButton = new StatusMenuButton(_chat.me().statusIcon, [this](const QString &key) { _setStatusIcon(key); }, inner);
    _statusButton->setAccessibleName(QStringLiteral("상태 아이콘"));
    actions->addWidget(_statusButton);
    _editButton = new QPushButton(QStringLiteral("프로필 편집"), inner);
    _editButton->setObjectName(QStringLiteral("editProfile"));
    _editButton->setAccessibleName(_editButton->text());
    _editButton->setIcon(iconOf(Icon::edit, theme::onGold, 18));
    setButtonKind(_editButton, ButtonKind::filled);
    connect(_editButton, &QPushButton::clicked, this, [this] { _edit(); });
    actions->addWidget(_editButton);
    actions->addStretch(1);
    column->addLayout(actions);
    column->addSpacing(32);

    // Centred like everything above it, as wide as a form at most.
    auto *bubbleBox = new QWidget(inner);
    bubbleBox->setMaximumWidth(520);
    auto *bubbleRow = new QHBoxLayout(bubbleBox);
    bubbleRow->setContentsMargins(0, 0, 0, 0);
    bubbleRow->setSpacing(16);
    auto *bubbleText = new QVBoxLayout;
    bubbleText->setSpacing(4);
    bubbleText->addWidget(textLabel(QStringLiteral("내 말풍선"), 17, theme::gold, inner, QFont::Bold));
    bubbleText->addWidget(textLabel(QStringLiteral("내 화면과 상대 화면 모두 이 색으로 보입니다"), 13, theme::muted, inner));
    bubbleRow->addLayout(bubbleText, 1);
    // The empty text and the two colours are placeholders that the refresh at the end of the
    // constructor replaces.
    _sample = new BubbleSample({}, Qt::blue, Qt::white, 14, inner);
    _sample->setObjectName(QStringLiteral("bubbleSample"));
    _sample->setMaximumWidth(260);
    bubbleRow->addWidget(_sample, 0, Qt::AlignVCenter);
    column->addWidget(bubbleBox, 0, Qt::AlignHCenter);
    column->addStretch(1);
    setWidget(inner);

    connect(&_chat, &service::ChatService::friendUpdates, this, [this] { _scheduleRefresh(); });
    connect(&_chat, &service::ChatService::meChanged, this, [this] { _scheduleRefresh(); });
    // It counts the rooms.
    connect(&_chat, &service::ChatService::roomAdded, this, [this] { _scheduleRefresh(); });
    connect(&_chat, &service::ChatService::roomRemoved, this, [this] { _scheduleRefresh(); });
    // Comes last because it writes to nearly all the widgets created above.
    refresh();
}

void MyProfileView::_scheduleRefresh()
{
    // A full sync sends one update per room: one redraw for the burst.
    if (_refreshQueued)
        return;
    _refreshQueued = true;
    // A zero timer fires when control returns to the event loop. If five rooms are added in a row,
    // the first signal queues the refresh and the other four return early. With this view as the
    // context, the call is dropped when the view is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh, so that a signal arriving during it queues another one
        // instead of being lost.
        _refreshQueued = false;
        refresh();
    });
}

// Brings the whole view in line with the service's current data. It can run at any time after
// construction, also while an icon is being saved.
void MyProfileView::refresh()
{
    const service::Person &me = _chat.me();
    const BubbleColor colors = bubbleOf(me.bubble);
    _avatar->setCode(me.avatar);
    _avatar->setRing(colors.bubble);

    // The name widget is rebuilt, not updated, so the previous one is discarded first; otherwise
    // the holder would collect one name per refresh.
    discardLater(_name);
    auto *name = nameText(statusOf(me), 28, 2, std::nullopt);
    name->label()->setAlignment(Qt::AlignHCenter);
    setUnitFont(name->label(), 22, QFont::Bold);
    name->setAccessibleName(me.name);
    // Lets a click fall through the name to the TapArea around it, which is what opens the icon
    // menu.
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    _name = name;
    _nameHolder->addWidget(name);
    // The parent widget of the holder layout is the TapArea, which is the element a screen reader
    // announces as the button.
    _nameHolder->parentWidget()->setAccessibleName(me.name + QStringLiteral(", 상태 아이콘 바꾸기"));

    _id->setText(idText(me.username));
    _id->setAccessibleName(idText(me.username) + QStringLiteral(", 공유"));

    _status->setText(me.status);
    _status->setAccessibleName(me.status);
    // The status line and the button for adding one exclude each other: an empty status hides the
    // line and shows the button.
    _status->setVisible(!me.status.isEmpty());
    _addStatus->setVisible(me.status.isEmpty());

    int friends = 0;
    // The list also holds entries in other states, such as requests. Two friends and one received
    // request count as 2.
    for (const service::FriendEntry &entry : _chat.friends())
        friends += entry.state == service::FriendState::friend_ ? 1 : 0;
    discardLater(_counts);
    _counts = new QWidget;
    auto *row = new QHBoxLayout(_counts);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(40);
    row->addStretch(1);
    // The last argument is the tab the count leads to when tapped: 0 for the friends, 1 for the
    // rooms.
    row->addWidget(_count(QStringLiteral("친구"), friends, 0));
    row->addWidget(_count(QStringLiteral("대화방"), int(_chat.rooms().size()), 1));
    row->addStretch(1);
    _countsHolder->addWidget(_counts);

    _statusButton->setCurrentKey(me.statusIcon);
    // Passes on the current flag, so a refresh during a save leaves the button busy.
    _statusButton->setBusy(_busy);

    _sample->setText(QStringLiteral("안녕! 나는 ") + me.name + QStringLiteral("야"));
    _sample->setColors(colors.bubble, colors.text);
}

// Builds one tappable number with its caption. The area is created without a parent; adding it to
// the row's layout in refresh makes _counts its owner, so it goes away together with that widget.
QWidget *MyProfileView::_count(const QString &title, int number, int tabIndex)
{
    auto *area = new TapArea;
    area->setObjectName(QStringLiteral("count_") + QString::number(tabIndex));
    area->setAccessibleName(title + QStringLiteral(" ") + QString::number(number));
    auto *column = static_cast<QVBoxLayout *>(area->layout());
    auto *value = textLabel(QString::number(number), 24, theme::text, area, QFont::Bold);
    value->setAlignment(Qt::AlignCenter);
    column->addWidget(value);
    auto *caption = textLabel(title, 13, theme::muted, area);
    caption->setAlignment(Qt::AlignCenter);
    column->addWidget(caption);
    connect(area, &QAbstractButton::clicked, this, [this, tabIndex] {
        // The callback may be empty, and calling an empty std::function throws.
        if (_selectTab)
            _selectTab(tabIndex);
    });
    return area;
}

void MyProfileView::_setStatusIcon(const QString &key)
{
    // Picking the icon already set needs no request, and a second pick during a save is ignored,
    // so one save runs at a time.
    if (key == _chat.me().statusIcon || _busy)
        return;
    diagnostics::runDetached(_savingIcon(key));
}

// Saves the icon and keeps the button busy meanwhile. The key is taken by value because the
// caller's reference may no longer be valid when the coroutine resumes.
QCoro::Task<> MyProfileView::_savingIcon(QString key)
{
    QPointer<MyProfileView> self(this);
    _busy = true;
    _statusButton->setBusy(true);
    try {
        // Just the icon is filled in; the other fields of the change keep their defaults.
        service::ProfileChange change;
        change.statusIcon = key;
        auto updating = _chat.updateProfile(change);
        co_await std::move(updating);
    } catch (...) {
        if (self)
            toastError(self, std::current_exception());
    }
    if (self) {
        self->_busy = false;
        // Runs after success and failure alike. It reads the icon from me(), so after a failed
        // save the button goes back to the stored one.
        self->refresh();
    }
}

// A click handler cannot wait for a coroutine, so it hands the task to runDetached; _edit does the
// same.
void MyProfileView::_share()
{
    diagnostics::runDetached(_sharing());
}

// Offers to copy the user ID or send it to another app. The ID is read once at the start, so the
// sheet's heading, the clipboard and the message carry the same text even if the profile changes
// while the sheet is open.
QCoro::Task<> MyProfileView::_sharing()
{
    QPointer<MyProfileView> self(this);
    const QString id = _chat.me().username;
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 16, 0, 8);
    column->setSpacing(0);
    auto *heading = textLabel(QStringLiteral("내 사용자ID  ") + id, 16, theme::gold, content, QFont::Bold);
    heading->setContentsMargins(20, 0, 20, 8);
    column->addWidget(heading);
    auto *copy = new ActionRow(Icon::copy, QStringLiteral("ID 복사"), content);
    copy->setObjectName(QStringLiteral("copy"));
    copy->setChevron(false);
    auto *send = new ActionRow(Icon::share, QStringLiteral("다른 앱으로 보내기"), content);
    send->setObjectName(QStringLiteral("share"));
    send->setChevron(false);
    column->addWidget(copy);
    column->addWidget(send);
    column->addStretch(1);
    // Finishing the overlay with a word closes the sheet and hands that word to the co_await
    // below, where it selects the branch.
    connect(copy, &QAbstractButton::clicked, content, [content] { Overlay::of(content)->finish(QStringLiteral("copy")); });
    connect(send, &QAbstractButton::clicked, content, [content] { Overlay::of(content)->finish(QStringLiteral("share")); });

    const QString chosen = (co_await showSheet(this, content, BottomSheet::fitContent)).toString();
    // Both rows answer with a non-empty word, so an empty string means that neither was chosen and
    // there is nothing to do.
    if (!self || chosen.isEmpty())
        co_return;
    if (chosen == QLatin1String("copy")) {
        QApplication::clipboard()->setText(id);
        toast(self, QStringLiteral("사용자ID를 복사했습니다"));
    } else {
        // Four lines joined by line breaks: the invitation, the ID, where to enter it and the home
        // page.
        const QString text = QStringList{QStringLiteral("Quillo에서 친구 추가해 줘!"), QStringLiteral("내 사용자ID: ") + id,
                                         QStringLiteral("(친구 탭 오른쪽 아래 버튼 → 사용자ID 입력)"), config::homePage()}
                                 .join(QLatin1Char('\n'));
        co_await shareText(self, QStringLiteral("Quillo 친구 추가"), text);
    }
}

void MyProfileView::_edit()
{
    diagnostics::runDetached(_editing());
}

QCoro::Task<> MyProfileView::_editing()
{
    QPointer<MyProfileView> self(this);
    const QVariant saved = co_await openPage(this, new ProfileEditPage(_chat));
    // A page closed without a result gives an invalid QVariant, which converts to false, so the
    // view stays as it is and no success message appears.
    if (!self || saved.toBool() != true)
        co_return;
    // Shows the saved values at once, without waiting for a signal from the service.
    self->refresh();
    toast(self, QStringLiteral("프로필을 저장했습니다"));
}

} // namespace quillo::ui
