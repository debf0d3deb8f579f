/*
 * Builds the room's menu sheet, member list, invitation picker and title dialog. chooseRow,
 * pickInvitees and askTitle follow one path: they build a content widget, show it in an overlay
 * and wait, while a button's handler finds that overlay from the content and finishes it with a
 * value, which becomes the coroutine's result. MembersSheet stays live instead: it rebuilds its
 * rows when the room's members change and reports removal requests through a signal. memberCard
 * and memberOrder supply the person and the sorting behind each of its rows.
 */
#include "RoomSheets.h"

#include "service/chat/ChatService.h"
#include "ui/kit/CharacterAvatar.h"
#include "ui/kit/Overlay.h"
#include "ui/kit/StatusViews.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Views.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace quillo::ui {

using service::ChatRoom;
using service::Person;

namespace {

QLabel *label(const QString &text, double units, QFont::Weight weight, const QColor &color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    // QLabel would otherwise guess the format, and a name containing tags would be rendered as
    // rich text instead of shown as typed.
    l->setTextFormat(Qt::PlainText);
    setUnitFont(l, units, weight);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color);
    l->setPalette(palette);
    return l;
}

// A tappable row: icon, text and an optional second line.
class RowButton : public QPushButton {
public:
    RowButton(const MenuRow &row, QWidget *parent)
        : QPushButton(parent)
        , _row(row)
    {
        // The text is painted by hand and never set on the button, so a screen reader needs it
        // from here.
        setAccessibleName(row.text);
        setObjectName(row.key);
        setCursor(Qt::PointingHandCursor);
        setFlat(true);
        setMinimumHeight(row.detail.isEmpty() ? 52 : 64);
    }

protected:
    // Replaces the button's own painting entirely, so the hover and pressed looks have to be drawn
    // here too.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || isDown())
            p.fillRect(rect(), theme::raised);
        const QColor ink = _row.danger ? theme::error : theme::text;
        paintChatIcon(p, _row.icon, QRectF(20, (height() - 24) / 2.0, 24, 24), _row.danger ? theme::error : theme::muted);
        const QFont main = unitFont(15);
        const int mainHeight = QFontMetrics(main).height();
        const int detailHeight = _row.detail.isEmpty() ? 0 : QFontMetrics(unitFont(12)).height() + 2;
        // Centres both lines as one block. In a 64 high row with a 20 high main line and a 14 high
        // detail font, detailHeight is 16 and top is (64 - 20 - 16) / 2 = 14, which puts the
        // detail at 36.
        const int top = (height() - mainHeight - detailHeight) / 2;
        p.setFont(main);
        p.setPen(ink);
        p.drawText(QRect(64, top, width() - 80, mainHeight), Qt::AlignLeft | Qt::AlignVCenter, _row.text);
        if (!_row.detail.isEmpty()) {
            p.setFont(unitFont(12));
            p.setPen(theme::muted);
            // The 80 is the 64 to the left of the text plus 16 kept free on the right; a longer
            // detail ends in an ellipsis.
            p.drawText(QRect(64, top + mainHeight + 2, width() - 80, detailHeight), Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetrics(unitFont(12)).elidedText(_row.detail, Qt::ElideRight, width() - 80));
        }
    }

private:
    MenuRow _row;
};


} // namespace

// Yields the key of the clicked row. An overlay that ends without a valid value yields an empty
// string, so rows need keys that are not empty.
QCoro::Task<QString> chooseRow(QWidget *context, QList<MenuRow> rows)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(0);
    for (const MenuRow &row : rows) {
        auto *button = new RowButton(row, content);
        // The key is copied because `row` is only a reference to a list element. The overlay is
        // looked up at the click, since the content is not in one yet while the rows are built.
        QObject::connect(button, &QPushButton::clicked, content, [content, key = row.key] {
            if (Overlay *overlay = Overlay::of(content))
                overlay->finish(key);
        });
        column->addWidget(button);
    }
    column->addStretch(1);
    auto showing = showSheet(context, content, BottomSheet::fitContent);
    const QVariant chosen = co_await std::move(showing);
    co_return chosen.toString();
}

// Always gives a usable person: an id missing from the room's people gets a placeholder name but
// keeps its id, so rows and object names built from it stay distinct.
Person memberCard(const ChatRoom &room, const QString &userId)
{
    auto found = room.people().constFind(userId);
    if (found != room.people().constEnd())
        return *found;
    Person unknown;
    unknown.id = userId;
    unknown.name = QStringLiteral("(알 수 없음)");
    return unknown;
}

// The members are the keys of the room's reads. The user comes first, then the owner, then the
// rest by name: user D, owner C and others B and A come out as D, C, A, B. An owner who is the
// user has rank 0 and appears once.
QStringList memberOrder(const ChatRoom &room, const QString &myId)
{
    QStringList ids = room.reads().keys();
    auto rank = [&](const QString &id) { return id == myId ? 0 : id == room.owner() ? 1 : 2; };
    // Names are looked up once per member, because the comparison below runs many times for each.
    QHash<QString, QString> names;
    for (const QString &id : ids)
        names.insert(id, memberCard(room, id).name);
    std::sort(ids.begin(), ids.end(), [&](const QString &a, const QString &b) {
        if (rank(a) != rank(b))
            return rank(a) < rank(b);
        if (names[a] != names[b])
            return names[a] < names[b];
        // std::sort does not keep equal elements in their old order, so members with the same name
        // are settled by id and do not swap places between rebuilds.
        return a < b;
    });
    return ids;
}

MembersSheet::MembersSheet(service::ChatService *chat, ChatRoom room, QWidget *parent)
    : QWidget(parent)
    , _chat(chat)
    , _room(std::move(room))
{
    setAccessibleName(QStringLiteral("참여자 목록"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 0, 20, 12);
    column->setSpacing(8);
    _heading = label(QString(), 17, QFont::Bold, theme::gold, this);
    column->addWidget(_heading);
    auto *scroll = new QScrollArea(this);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *inner = new QWidget;
    _rows = new QVBoxLayout(inner);
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(4);
    scroll->setWidget(inner);
    column->addWidget(scroll, 1);
    // Needs the heading and the row layout, which it fills, so both are created first.
    rebuild();
    if (chat) {
        // Changes to other rooms, or to anything but the members, leave the rows alone. With
        // `this` as context the connection ends with the sheet.
        connect(chat, &service::ChatService::roomChanged, this, [this](const ChatRoom &changed, service::RoomChanges changes) {
            if (changed == _room && changes & service::RoomChange::members)
                rebuild();
        });
    }
}

QStringList MembersSheet::order() const
{
    // Without a chat service the user's id is empty, so no member is ranked as the user.
    return memberOrder(_room, _chat ? _chat->userId() : QString());
}

void MembersSheet::rebuild()
{
    // Empties the layout from the front, including the stretch that the previous run added at the
    // end, which has no widget.
    while (QLayoutItem *item = _rows->takeAt(0)) {
        // Deletion waits for the event loop, so a row whose button is still handling a click is
        // not destroyed in the middle of it. The layout item is a separate object that takeAt
        // hands over, hence the delete below.
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    const QString myId = _chat ? _chat->userId() : QString();
    const QStringList ids = order();
    static_cast<QLabel *>(_heading)->setText(QStringLiteral("참여자 %1").arg(ids.size()));
    for (const QString &id : ids) {
        const Person card = memberCard(_room, id);
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("member:") + id);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 6, 0, 6);
        line->setSpacing(12);
        auto *avatar = new CharacterAvatar(card.avatar, 42, false, std::nullopt, row);
        avatar->setAccessibleName(card.name + QStringLiteral(" 사진"));
        line->addWidget(avatar, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *nameRow = new QHBoxLayout;
        nameRow->setSpacing(6);
        // The same marked name goes to the screen reader, so the user's own row can be told apart
        // by ear as well.
        const QString shown = id == myId ? card.name + QStringLiteral(" (나)") : card.name;
        NameText *name = nameText(statusOf(card), 18, 1, shown, row);
        name->setAccessibleName(shown);
        nameRow->addWidget(name, 1);
        if (id == _room.owner()) {
            auto *owner = label(QStringLiteral("방장"), 11, QFont::Bold, Qt::black, row);
            owner->setAutoFillBackground(true);
            owner->setStyleSheet(QStringLiteral("QLabel { background: %1; color: black; border-radius: 6px; padding: 1px 6px; }")
                                     .arg(theme::gold.name()));
            nameRow->addWidget(owner, 0);
        }
        texts->addLayout(nameRow);
        // A placeholder person has no username, so the status line gets an empty text instead of a
        // formatted empty id.
        ElidedLabel *status = statusLine(statusOf(card), card.username.isEmpty() ? QString() : idText(card.username), 1);
        status->setColor(theme::muted);
        setUnitFont(status, 12);
        texts->addWidget(status);
        line->addLayout(texts, 1);
        // Only the owner sees this button, and not on their own row.
        if (_chat && _room.owner() == myId && id != myId) {
            auto *kick = new QPushButton(QStringLiteral("내보내기"), row);
            kick->setAccessibleName(card.name + QStringLiteral(" 내보내기"));
            kick->setObjectName(QStringLiteral("kick:") + id);
            setButtonKind(kick, ButtonKind::text);
            kick->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(theme::error.name()));
            // Only asks: the list stays as it is until the service reports changed members. Id and
            // name are copied because they belong to this pass of the loop.
            connect(kick, &QPushButton::clicked, this, [this, id, name = card.name] { emit kickRequested(id, name); });
            line->addWidget(kick, 0, Qt::AlignVCenter);
        }
        _rows->addWidget(row);
    }
    _rows->addStretch(1);
}

// Yields the ids of the ticked people in the order they were ticked. The invite button is disabled
// while nothing is ticked, so an empty list means the sheet was closed without inviting.
QCoro::Task<QStringList> pickInvitees(QWidget *context, QList<Person> candidates)
{
    auto *content = new QWidget;
    content->setAccessibleName(QStringLiteral("친구 초대"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 0, 20, 12);
    auto *heading = new QHBoxLayout;
    QLabel *count = label(QStringLiteral("초대할 친구 0명"), 17, QFont::Bold, theme::gold, content);
    heading->addWidget(count, 1);
    auto *go = new QPushButton(QStringLiteral("초대"), content);
    go->setObjectName(QStringLiteral("invite"));
    go->setAccessibleName(QStringLiteral("초대"));
    setButtonKind(go, ButtonKind::filled);
    go->setEnabled(false);
    heading->addWidget(go);
    column->addLayout(heading);

    // Shared by the handlers of the check boxes and of the invite button, each of which holds a
    // reference that keeps the list alive.
    auto selection = std::make_shared<QStringList>();
    auto *scroll = new QScrollArea(content);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *inner = new QWidget;
    auto *rows = new QVBoxLayout(inner);
    rows->setContentsMargins(0, 0, 0, 0);
    for (const Person &person : candidates) {
        auto *row = new QWidget(inner);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        line->setSpacing(12);
        auto *check = new QCheckBox(row);
        check->setObjectName(QStringLiteral("pick:") + person.id);
        check->setAccessibleName(person.name + QStringLiteral(" 선택"));
        line->addWidget(check);
        line->addWidget(new CharacterAvatar(person.avatar, 42, false, std::nullopt, row));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(label(person.name, 15, QFont::Normal, theme::text, row));
        texts->addWidget(label(idText(person.username), 12, QFont::Normal, theme::muted, row));
        line->addLayout(texts, 1);
        // Capturing by value copies the person itself, although `person` is a reference, so the
        // handler does not depend on the candidate list.
        QObject::connect(check, &QCheckBox::toggled, content, [=](bool on) {
            // Removing first keeps an id from appearing twice. Ticking A and B, then clearing and
            // ticking A again, gives B, A.
            selection->removeAll(person.id);
            if (on)
                selection->append(person.id);
            count->setText(QStringLiteral("초대할 친구 %1명").arg(selection->size()));
            go->setEnabled(!selection->isEmpty());
        });
        rows->addWidget(row);
    }
    rows->addStretch(1);
    scroll->setWidget(inner);
    column->addWidget(scroll, 1);
    QObject::connect(go, &QPushButton::clicked, content, [content, selection] {
        if (Overlay *overlay = Overlay::of(content))
            overlay->finish(*selection);
    });
    auto showing = showSheet(context, content, 0.6);
    const QVariant chosen = co_await std::move(showing);
    co_return chosen.toStringList();
}

// Yields the trimmed title, or nullopt when the dialog ends without a valid value. An emptied
// field still yields an empty string, so callers can tell clearing the title from cancelling.
QCoro::Task<std::optional<QString>> askTitle(QWidget *context, QString current)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(label(QStringLiteral("대화방 제목 바꾸기"), 20, QFont::Bold, theme::text, content));
    column->addWidget(label(QStringLiteral("대화방 제목"), 12, QFont::Normal, theme::muted, content));
    auto *field = new QLineEdit(current, content);
    field->setObjectName(QStringLiteral("title"));
    field->setAccessibleName(QStringLiteral("대화방 제목"));
    // QLineEdit applies the limit to the text it already holds, so a longer current title is cut
    // to 30 as well.
    field->setMaxLength(30);
    column->addWidget(field);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("취소"), content);
    cancel->setObjectName(QStringLiteral("cancel"));
    setButtonKind(cancel, ButtonKind::text);
    auto *apply = new QPushButton(QStringLiteral("바꾸기"), content);
    apply->setObjectName(QStringLiteral("apply"));
    setButtonKind(apply, ButtonKind::filled);
    buttons->addWidget(cancel);
    buttons->addWidget(apply);
    column->addLayout(buttons);
    // Shared by the apply button and the Enter key. Spaces around the title are dropped, and a
    // field of spaces alone gives an empty string.
    auto finish = [content, field] {
        if (Overlay *overlay = Overlay::of(content))
            overlay->finish(field->text().trimmed());
    };
    QObject::connect(cancel, &QPushButton::clicked, content, [content] {
        if (Overlay *overlay = Overlay::of(content))
            overlay->dismiss();
    });
    QObject::connect(apply, &QPushButton::clicked, content, finish);
    QObject::connect(field, &QLineEdit::returnPressed, content, finish);
    auto shown = showDialog(context, content);
    // The field can take the focus only once the dialog is showing, and the await below does not
    // return until it closes, so this has to stand between the two.
    field->setFocus();
    const QVariant result = co_await std::move(shown);
    if (!result.isValid())
        co_return std::nullopt;
    co_return result.toString();
}

} // namespace quillo::ui
