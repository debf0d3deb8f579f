/*
 * Finds messages across the rooms and lists them under their rooms' names. A pause in typing, an
 * emptied field or Enter starts _search, which waits for the chat service, then hands the answer
 * to _show; that filters it, has groupByRoom turn it into heading and hit rows, and fills the
 * model. The field keeps the focus throughout: its key events are filtered here to move _current
 * or choose a hit, and a choice ends the surrounding overlay. The delegate paints straight from
 * the model, _current and _words, so a change to either of these needs a repaint of the list.
 * _asked numbers the searches so that only the latest may touch the rows.
 */
#include "RoomSearch.h"

#include "diagnostics/Async.h"
#include "prefs/AppPrefs.h"
#include "ui/home/AvatarTiles.h"
#include "ui/home/PaintedList.h"
#include "ui/home/RoomText.h"
#include "ui/kit/Overlay.h"
#include "ui/kit/TextField.h"
#include "ui/kit/Theme.h"
#include "ui/kit/TimeText.h"

#include <QAbstractItemDelegate>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSet>
#include <QVBoxLayout>

namespace quillo::ui {

namespace {

constexpr int kHeadingHeight = 40;
constexpr int kHitHeight = 56;
constexpr int kAvatar = 24;
constexpr int kPadX = 12;
constexpr int kHitLeft = kPadX + kAvatar + 10; // hits stand under their room's name

QFont headingFont() { return unitFont(14, QFont::DemiBold); }
QFont senderFont() { return unitFont(13, QFont::DemiBold); }
QFont lineFont() { return unitFont(14); }
QFont whenFont() { return unitFont(12); }

// When a hit was sent: the time of day, with month and day before it when not today.
QString hitWhen(const QDateTime &time)
{
    // roomWhen already gives the time of day for a message sent today, so the time is added only
    // to older ones: a message of 5 March gets "3/5", a blank and its time.
    const QDateTime local = time.toLocalTime();
    const QString day = roomWhen(time);
    return local.date() == QDate::currentDate() ? day : day + QLatin1Char(' ') + timeOfDay(local.time());
}

// `text` on one line in `box`, cut to fit, with every place holding `words` outlined in gold. A
// first match beyond the box's end brings the text before it in from the left.
void drawMarked(QPainter *painter, const QRect &box, QString text, const QString &words)
{
    const QFont font = lineFont();
    const QFontMetrics metrics(font);
    // -1 stands for no match, which also keeps the text uncut at the front when there are no
    // words.
    const int first = words.isEmpty() ? -1 : int(text.indexOf(words, 0, Qt::CaseInsensitive));
    // Eight characters stay before the match. With a match at index 40 that would not fit, the
    // text starts at index 32 and the match moves to index 9, behind the ellipsis.
    if (first > 8 && metrics.horizontalAdvance(text.left(first + words.size())) > box.width())
        text = QStringLiteral("…") + text.mid(first - 8);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, box.width());
    painter->setFont(font);
    // An empty search text matches at every position and the step below would add 0, so the loop
    // would never end.
    if (!words.isEmpty()) {
        QColor fill = theme::gold;
        fill.setAlphaF(0.2);
        painter->setPen(QPen(theme::gold, 1));
        painter->setBrush(fill);
        // Matches are looked up in the shortened text, as the cuts above shift the positions; a
        // match cut off at the right gets no outline.
        for (qsizetype at = shown.indexOf(words, 0, Qt::CaseInsensitive); at >= 0;
             at = shown.indexOf(words, at + words.size(), Qt::CaseInsensitive)) {
            const int x = metrics.horizontalAdvance(shown.left(at));
            const int width = metrics.horizontalAdvance(shown.mid(at, words.size()));
            const QRectF mark(box.left() + x - 1, box.center().y() - metrics.height() / 2.0 - 1, width + 2,
                              metrics.height() + 2);
            // The half unit inset puts the one unit wide pen in the middle of its pixels, which
            // keeps the outline sharp.
            painter->drawRoundedRect(mark.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        }
    }
    painter->setPen(theme::text);
    painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter, shown);
}

// Paints a row from what the search holds at that moment and keeps nothing of its own, so it needs
// no telling when rows, words or the current hit change, only a repaint.
class HitDelegate : public QAbstractItemDelegate {
public:
    HitDelegate(const RoomSearch *search, QObject *parent)
        : QAbstractItemDelegate(parent)
        , _search(search)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const bool heading = _search->model()->rowAt(index.row()).heading;
        return {option.rect.width(), heading ? kHeadingHeight : kHitHeight};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const RoomSearchRow &row = _search->model()->rowAt(index.row());
        const QRect box = option.rect;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (row.heading) {
            // The avatar is placed from the row's bottom, which leaves the spare height above it,
            // as a gap to the hits of the room before.
            const QRectF avatar(box.left() + kPadX, box.bottom() - 6 - kAvatar, kAvatar, kAvatar);
            AvatarTiles::instance().paint(*painter, avatar, row.avatar, row.group);
            const QFont font = headingFont();
            const QRect title(box.left() + kHitLeft, int(avatar.top()), box.width() - kHitLeft - kPadX, kAvatar);
            painter->setFont(font);
            painter->setPen(theme::muted);
            painter->drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                              QFontMetrics(font).elidedText(row.title, Qt::ElideRight, title.width()));
            painter->restore();
            return;
        }
        // The highlight follows the search's own current row, not a selection of the view, and
        // wins over the hover colour.
        if (index.row() == _search->current())
            painter->fillRect(box, theme::raised);
        else if (option.state & QStyle::State_MouseOver)
            painter->fillRect(box, QColor(255, 255, 255, 10));
        const int left = box.left() + kHitLeft;
        const int width = box.right() - kPadX - left;
        const QString when = hitWhen(row.time);
        const QFont timeFont = whenFont();
        // The time is measured first: the sender gets what is left of the line less a gap of 8,
        // and is cut rather than the time.
        const int whenWidth = QFontMetrics(timeFont).horizontalAdvance(when);
        const QRect top(left, box.top() + 8, width, 18);
        painter->setFont(timeFont);
        painter->setPen(theme::muted);
        painter->drawText(top, Qt::AlignRight | Qt::AlignVCenter, when);
        const QFont nameFont = senderFont();
        painter->setFont(nameFont);
        painter->setPen(theme::text);
        painter->drawText(QRect(left, top.top(), width - whenWidth - 8, top.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(nameFont).elidedText(row.sender, Qt::ElideRight, width - whenWidth - 8));
        // In a row of 56 the upper line takes offsets 8 to 25, so the message gets 22 units from
        // offset 27 and 7 stay free below it.
        drawMarked(painter, QRect(left, top.bottom() + 2, width, box.bottom() - 6 - top.bottom() - 2), row.line,
                   _search->words());
        painter->restore();
    }

private:
    // Not owned: the delegate belongs to the list, which is a child of this widget.
    const RoomSearch *_search;
};

} // namespace

// Hits of A, B, A come out as the rows A, its two hits, B, its one hit. A room enters the result
// only through a hit, so a heading is always followed by at least one.
QList<RoomSearchRow> groupByRoom(const QList<service::FoundMessage> &found, const QString &myId)
{
    // The hash has no order of its own; this list keeps the rooms as they first turn up.
    QList<QString> order;
    QHash<QString, QList<const service::FoundMessage *>> byRoom;
    for (const service::FoundMessage &hit : found) {
        const QString &id = hit.room.id();
        if (!byRoom.contains(id))
            order.append(id);
        // Points into `found`, which stays untouched until the rows are built.
        byRoom[id].append(&hit);
    }
    QList<RoomSearchRow> rows;
    for (const QString &roomId : std::as_const(order)) {
        const QList<const service::FoundMessage *> &hits = byRoom.value(roomId);
        const service::ChatRoom &room = hits.first()->room;
        RoomSearchRow heading;
        heading.heading = true;
        heading.roomId = roomId;
        heading.title = room.title();
        heading.group = room.isGroup();
        // A group carries no avatar of its own here; the painter gets the group flag with the
        // empty string.
        heading.avatar = room.isGroup() ? QString() : room.avatar();
        rows.append(heading);
        for (const service::FoundMessage *hit : hits) {
            RoomSearchRow row;
            row.roomId = roomId;
            row.title = heading.title;
            row.messageId = hit->message.id;
            row.sender = hit->message.senderId == myId ? QStringLiteral("나") : room.sender(hit->message).name;
            row.time = hit->message.time;
            row.line = oneLine(hit->message.searchText());
            rows.append(row);
        }
    }
    return rows;
}

// A screen reader hears what the painted row shows: "대화방" before a room's name, or the sender,
// time and text of a hit.
QVariant RoomSearchModel::rowData(const RoomSearchRow &row, int role) const
{
    switch (role) {
    case Qt::DisplayRole:
        return row.heading ? row.title : row.line;
    case Qt::AccessibleTextRole:
        if (row.heading)
            return QStringLiteral("대화방 ") + row.title;
        return QStringList{row.sender, hitWhen(row.time), row.line}.join(QStringLiteral(", "));
    default:
        return {};
    }
}

RoomSearch::RoomSearch(service::ChatService *chat, QWidget *parent)
    : QWidget(parent)
    , _chat(chat)
{
    setAccessibleName(QStringLiteral("모든 대화방 검색"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *title = new QLabel(QStringLiteral("모든 대화방 검색"), this);
    title->setTextFormat(Qt::PlainText);
    setUnitFont(title, 17, QFont::Bold);
    column->addWidget(title);
    _field = new QLineEdit(this);
    _field->setPlaceholderText(QStringLiteral("찾을 메시지 내용·파일 이름"));
    _field->setAccessibleName(QStringLiteral("모든 대화방에서 찾을 말"));
    enableClearButton(_field);
    setUnitFont(_field, 16);
    column->addWidget(_field);
    _note = new QLabel(this);
    _note->setTextFormat(Qt::PlainText);
    _note->setWordWrap(true);
    setUnitFont(_note, 13);
    QPalette muted = _note->palette();
    muted.setColor(QPalette::WindowText, theme::muted);
    _note->setPalette(muted);
    _note->hide();
    column->addWidget(_note);
    _model = new RoomSearchModel(this);
    _list = new PaintedList(this);
    _list->setAccessibleName(QStringLiteral("찾은 메시지"));
    _list->setModel(_model);
    _list->setItemDelegate(new HitDelegate(this, _list));
    // Room for six hits, 336 units; more of them scroll inside the list, so the dialog keeps its
    // height.
    _list->setFixedHeight(kHitHeight * 6);
    column->addWidget(_list);

    // A long history is searched once typing pauses, not on every key.
    _typing.setSingleShot(true);
    _typing.setInterval(typingPauseMs);
    connect(&_typing, &QTimer::timeout, this, [this] { diagnostics::runDetached(_search()); });
    connect(_field, &QLineEdit::textChanged, this, [this] {
        // Editing takes back an Enter that still waits for its search.
        _chooseWhenFound = false;
        // An emptied field clears the rows at once, without the pause.
        if (_field->text().trimmed().isEmpty())
            diagnostics::runDetached(_search());
        else
            _typing.start();
    });
    connect(_list, &PaintedList::tapped, this, [this](const QModelIndex &index) { _choose(index.row()); });
    // Catches the arrows and Enter before the field does, so the list can be driven without
    // leaving the field.
    _field->installEventFilter(this);
}

void RoomSearch::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The dialog takes the focus as it opens; typing goes to the search box.
    QTimer::singleShot(0, _field, [field = _field] { field->setFocus(Qt::PopupFocusReason); });
}

// Runs up to the wait in one go, so the number and the flags are set before another search can
// begin. An empty field takes the same path without asking the service, and its new number also
// drops an answer still on its way.
QCoro::Task<> RoomSearch::_search()
{
    // Enter can start a search before the pause is over; the pending timer would start the same
    // one again.
    _typing.stop();
    const QString words = _field->text().trimmed();
    const int asked = ++_asked;
    QList<service::FoundMessage> found;
    _searching = _chat && !words.isEmpty();
    if (_searching) {
        QPointer<RoomSearch> self(this);
        auto finding = _chat->findEverywhere(words, limit);
        found = co_await std::move(finding);
        // The widget may be gone after the wait, so `self` is tested before a member is read. An
        // outdated search leaves _searching alone, as the flag now belongs to the later one.
        if (!self || asked != _asked)
            co_return;
        _searching = false;
    }
    // Set together with the rows, not when the search starts, so the outlines match the hits on
    // show while a new search runs.
    _words = words;
    _show(found);
    // The flag is cleared before choosing, so one Enter opens one hit at most.
    if (std::exchange(_chooseWhenFound, false))
        _choose(_current);
}

void RoomSearch::_show(const QList<service::FoundMessage> &found)
{
    QList<service::FoundMessage> shown = found;
    // Messages the user hid in a room are no hits.
    if (prefs::AppPrefs::isLoaded()) {
        QHash<QString, QSet<QString>> hidden;
        shown.removeIf([&](const service::FoundMessage &hit) {
            const QString &roomId = hit.room.id();
            // The hidden messages are fetched once for each room, not for each hit.
            if (!hidden.contains(roomId))
                hidden.insert(roomId, prefs::AppPrefs::instance().hiddenIn(roomId));
            return hidden.value(roomId).contains(hit.message.id);
        });
    }
    _model->setRows(groupByRoom(shown, _chat ? _chat->userId() : QString()));
    // With rows, row 0 is a heading and row 1 its newest hit; without rows there is no current
    // one.
    _current = _model->rowCount() > 1 ? 1 : -1; // below the first room's name
    if (_words.isEmpty())
        _note->clear();
    else if (shown.isEmpty())
        _note->setText(QStringLiteral("검색 결과가 없습니다"));
    else if (found.size() >= limit)
        _note->setText(QStringLiteral("최근 메시지 %1개만 보여 줍니다").arg(limit));
    else
        _note->clear();
    _note->setVisible(!_note->text().isEmpty());
    _note->setAccessibleName(_note->text());
    _list->scrollToTop();
    _list->viewport()->update();
    // Sent last, when rows, current hit and note agree.
    emit searched();
}

// Steps at least once and passes over headings. With headings at 0 and 3 and hits at 1, 2 and 4,
// Down from 2 goes to 4, while Up from 1 runs off the top and leaves the current hit as it was.
void RoomSearch::_move(int by)
{
    int row = _current;
    do
        row += by;
    while (row >= 0 && row < _model->rowCount() && _model->rowAt(row).heading);
    if (row < 0 || row >= _model->rowCount())
        return;
    _current = row;
    // The first hit of a room brings its name along.
    _list->scrollTo(_model->index(_model->rowAt(row - 1).heading ? row - 1 : row, 0));
    // Scrolled to last, so the hit itself has the final say over the position.
    _list->scrollTo(_model->index(_current, 0));
    _list->viewport()->update();
}

// Headings and rows outside the list, such as -1 without hits, are ignored, so callers need not
// check.
void RoomSearch::_choose(int row)
{
    if (row < 0 || row >= _model->rowCount() || _model->rowAt(row).heading)
        return;
    const RoomSearchRow &chosen = _model->rowAt(row);
    // The result carries the words the rows were found for, which may differ from what the field
    // holds by now.
    if (Overlay *overlay = Overlay::of(this))
        overlay->finish(QStringList{chosen.roomId, chosen.messageId, _words});
}

// Returning true keeps a handled key from the field; other keys go on to it as usual.
bool RoomSearch::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _field && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Up:
            _move(-1);
            return true;
        case Qt::Key_Down:
            _move(1);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter right after typing opens a hit of what was typed, not of the words before.
            if (_typing.isActive() || _searching) {
                _chooseWhenFound = true;
                // While the pause still runs the search starts right away; one already under way
                // does the choosing when it ends.
                if (_typing.isActive())
                    diagnostics::runDetached(_search());
            } else {
                _choose(_current);
            }
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quillo::ui
