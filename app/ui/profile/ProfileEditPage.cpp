/*
 * Builds the profile form from a copy of the signed-in user's profile and sends the differences
 * back through ChatService. The chosen avatar and bubble colour are held in `_avatar` and
 * `_bubble`, while the nickname and status are read from their fields at saving time. `_save`
 * checks the nickname and starts `_saving`, which compares with `_old`, waits for the service,
 * then closes the page or shows the error. Both coroutines hold the page through a QPointer, since
 * it may be destroyed while they wait.
 */
#include "ProfileEditPage.h"

#include "diagnostics/Async.h"
#include "service/ServerError.h"
#include "service/chat/ChatService.h"
#include "ui/kit/CharacterAvatar.h"
#include "ui/kit/Icons.h"
#include "ui/kit/TextField.h"
#include "ui/kit/Theme.h"
#include "ui/kit/TitleBar.h"
#include "ui/kit/Views.h"
#include "ui/profile/BubbleColorPicker.h"
#include "ui/profile/CharacterSheet.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace quillo::ui {

namespace {

// The chosen avatar with a gold grid badge over its lower right corner; tapping it chooses anew.
class AvatarButton : public QAbstractButton {
public:
    AvatarButton(const QString &code, QWidget *parent)
        : QAbstractButton(parent)
    {
        // The avatar is built for 110 pixels; the 12 extra make room for the badge, whose centre
        // at 106 plus its radius of 16 reaches 122.
        setFixedSize(110 + 12, 110 + 12);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QStringLiteral("캐릭터·사진 바꾸기"));
        avatar = new CharacterAvatar(code, 110, false, std::nullopt, this);
        // Presses on the picture go straight to the button, whatever the avatar widget would do
        // with mouse events itself.
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    CharacterAvatar *avatar;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(110 - 4, 110 - 4);
        painter.setPen(QPen(theme::page, 2));
        painter.setBrush(theme::gold);
        painter.drawEllipse(centre, 16, 16);
        paintIcon(painter, Icon::grid, QRectF(centre.x() - 9, centre.y() - 9, 18, 18), Qt::black);
    }
};

} // namespace

// `_avatar` and `_bubble` are initialised from `_old`, so `_old` must stay declared before them in
// the class.
ProfileEditPage::ProfileEditPage(service::ChatService &chat, QWidget *parent)
    : Page(QStringLiteral("프로필 편집"), parent)
    , _chat(chat)
    , _old(chat.me())
    , _avatar(_old.avatar)
    , _bubble(_old.bubble)
{
    _action = new BarAction(QStringLiteral("저장"), [this] { _save(); });
    _action->setAccessibleName(QStringLiteral("저장"));
    addBarAction(_action);

    auto *form = new FormScroll(QMargins(24, 8, 24, 40));
    auto *column = form->column();
    column->setSpacing(0);

    auto *avatarButton = new AvatarButton(_avatar, form);
    _avatarView = avatarButton->avatar;
    connect(avatarButton, &QAbstractButton::clicked, this, [this] { _chooseCharacter(); });
    column->addWidget(avatarButton, 0, Qt::AlignHCenter);
    auto *change = new QPushButton(QStringLiteral("캐릭터·사진 바꾸기"), form);
    change->setObjectName(QStringLiteral("changeAvatar"));
    change->setAccessibleName(change->text());
    setButtonKind(change, ButtonKind::text);
    connect(change, &QPushButton::clicked, this, [this] { _chooseCharacter(); });
    column->addWidget(change, 0, Qt::AlignHCenter);
    column->addSpacing(16);

    _nickname = new TextField(QStringLiteral("닉네임"), QStringLiteral("2~12자, 대화 상대에게 보이는 이름"), form);
    _nickname->setMaxCharacters(12);
    _nickname->setText(_old.name);
    column->addWidget(_nickname);
    column->addSpacing(16);

    _status = new TextField(QStringLiteral("상태 메시지"), QStringLiteral("친구 목록과 대화방 참여자 목록에서 모두에게 보입니다"), form);
    _status->setHint(QStringLiteral("한 줄 소개"));
    _status->setMaxCharacters(50);
    _status->setText(_old.status);
    column->addWidget(_status);

    column->addSpacing(28);
    auto *heading = new QLabel(QStringLiteral("말풍선 색"), form);
    heading->setTextFormat(Qt::PlainText);
    setUnitFont(heading, 17, QFont::Bold);
    QPalette gold = heading->palette();
    gold.setColor(QPalette::WindowText, theme::gold);
    heading->setPalette(gold);
    column->addWidget(heading);
    column->addSpacing(4);
    column->addWidget(textLabel(QStringLiteral("내 화면과 상대 화면 모두 이 색으로 보입니다"), 13, theme::muted, form));
    column->addSpacing(12);
    // A picked colour comes back through `setBubble`, which stores the code and hands it to the
    // picker again, so `_bubble` and the picker's mark stay in step.
    _picker = new BubbleColorPicker(_bubble, [this](const QString &code) { setBubble(code); }, _avatar, form);
    column->addWidget(_picker);

    _error = new ErrorLine(form);
    column->addWidget(_error);
    column->addStretch(1);
    setBody(form);

    // Return in either field takes the same path as the bar button, so the busy and nickname
    // checks apply to it too.
    for (QLineEdit *input : {_nickname->input(), _status->input()})
        connect(input, &QLineEdit::returnPressed, this, [this] { _save(); });
}

QString ProfileEditPage::errorText() const
{
    return _error->text();
}

// Keeps three places in step: the code to save, the large picture and the avatar shown by the
// colour picker. Nothing is sent until `_save`.
void ProfileEditPage::setAvatar(const QString &code)
{
    _avatar = code;
    _avatarView->setCode(code);
    _picker->setAvatar(code);
}

void ProfileEditPage::setBubble(const QString &code)
{
    _bubble = code;
    _picker->setCode(code);
}

QString ProfileEditPage::cleanStatus(const QString &text)
{
    // Static, so the pattern is compiled once. The replacement runs on a copy because `text` is
    // const; " a \n b " becomes " a b " and then "a b".
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return QString(text).replace(blanks, QStringLiteral(" ")).trimmed();
}

// `_busy` is needed besides the disabled bar action, because Return in a text field calls `_save`
// without going through that action.
void ProfileEditPage::_setBusy(bool busy)
{
    _busy = busy;
    _action->setText(busy ? QStringLiteral("저장 중…") : QStringLiteral("저장"));
    _action->setAccessibleName(_action->text());
    _action->setEnabled(!busy);
}

void ProfileEditPage::_save()
{
    if (_busy)
        return;
    const QString nickname = _nickname->text().trimmed();
    // The length is taken after trimming and counts UTF-16 units, so a single letter between
    // spaces is refused. The message is the one ServerError gives for BAD_NICKNAME.
    if (nickname.size() < 2 || nickname.size() > 12) {
        _error->setText(service::ServerError(QStringLiteral("BAD_NICKNAME"), {}, {}).message());
        return;
    }
    diagnostics::runDetached(_saving());
}

// Reads the fields and members before the wait; after it, the page is touched through `self`
// alone.
QCoro::Task<> ProfileEditPage::_saving()
{
    QPointer<ProfileEditPage> self(this);
    const QString nickname = _nickname->text().trimmed();
    const QString status = cleanStatus(_status->text());
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    _setBusy(true);
    _error->setText(std::nullopt);

    // Fields left unset mean "unchanged". With an old status of "a b" and "a  b" typed, the
    // cleaned text equals the old one and `status` stays unset. If nothing differs,
    // `updateProfile` is still called, with an empty change.
    service::ProfileChange change;
    if (nickname != _old.name)
        change.nickname = nickname;
    if (_avatar != _old.avatar)
        change.avatar = _avatar;
    if (_bubble != _old.bubble)
        change.bubble = _bubble;
    if (status != _old.status)
        change.status = status;
    try {
        auto updating = _chat.updateProfile(change);
        co_await std::move(updating);
        // If the page was closed during the wait, the update has still been made and there is
        // nothing left to close.
        if (self) {
            self->_setBusy(false);
            self->finish(true);
        }
        co_return;
    } catch (...) {
        // A failure leaves the page open with the user's edits in place, so that the save can be
        // tried again once busy is cleared below.
        if (self)
            self->_error->setError(std::current_exception());
    }
    if (self)
        self->_setBusy(false);
}

void ProfileEditPage::_chooseCharacter()
{
    diagnostics::runDetached(_choosing());
}

QCoro::Task<> ProfileEditPage::_choosing()
{
    QPointer<ProfileEditPage> self(this);
    service::ChatService *chat = &_chat;
    // The two callbacks capture the service pointer rather than the page, so they do not depend on
    // the page still being there when the sheet calls them.
    auto picking = pickCharacter(
        this, _avatar,
        [chat](std::optional<QString> kind) { return chat->characterList(std::move(kind)); },
        [chat](QByteArray jpeg) { return chat->uploadAvatar(std::move(jpeg)); });
    const std::optional<QString> code = co_await std::move(picking);
    // An empty result leaves the current avatar as it is.
    if (self && code)
        self->setAvatar(*code);
}

} // namespace quillo::ui
