/*
 * Runs a text search over one chat room and steps through its hits. Typing or opening asks the
 * store for matching ids, then merges them behind the matches in the loaded list, so one index
 * walks both. Showing a hit marks it and either scrolls to its row or, when it has no row yet,
 * starts a coroutine that loads older messages. The rows this brings in change the model, which
 * restarts a timer that searches again and keeps the place by message id. The store has to be
 * asked before the merge, since the merge reads only the last stored result.
 */
#include "ChatSearch.h"

#include "diagnostics/Async.h"
#include "service/chat/ChatService.h"
#include "ui/chat/MessageModel.h"
#include "ui/chat/MessageView.h"
#include "ui/chat/OlderMessages.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Theme.h"
#include "ui/kit/TextField.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSet>
#include <QTimer>
#include <QToolButton>

#include <QCoroTimer>

#include <chrono>

namespace quillo::ui {

namespace {

// A chevron pointing up or down, for the step buttons.
QIcon chevron(bool up)
{
    // Twice the pixels with a ratio of 2: the points below are in a 20 by 20 space, while the
    // image holds 40 by 40 pixels and stays sharp on dense screens.
    QPixmap pixmap(QSize(20, 20) * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(theme::text, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPolygonF shape = up ? QPolygonF{{5, 13}, {10, 7}, {15, 13}} : QPolygonF{{5, 7}, {10, 13}, {15, 7}};
    p.drawPolyline(shape);
    return QIcon(pixmap);
}

QToolButton *barButton(const QIcon &icon, const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(icon);
    button->setIconSize(QSize(20, 20));
    button->setFixedSize(36, 36);
    button->setAutoRaise(true);
    button->setAccessibleName(name);
    button->setToolTip(name);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// Walks the list backwards, so index 0 is the newest match and a higher index means an older
// message. Blank input gives no hits; without that check an empty needle would match every
// message.
QStringList findMessages(const MessageModel &model, const QString &query)
{
    const QString wanted = query.trimmed();
    QStringList ids;
    if (wanted.isEmpty())
        return ids;
    const QList<MessageItem> &items = model.items();
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        if (!it->isDate && it->message.searchText().contains(wanted, Qt::CaseInsensitive))
            ids.append(it->message.id);
    }
    return ids;
}

ChatSearchBar::ChatSearchBar(MessageView *view, OlderMessages *older, QWidget *parent)
    : QWidget(parent)
    , _view(view)
    , _older(older)
{
    setAccessibleName(QStringLiteral("대화 내용 검색"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, theme::surface);
    setPalette(palette);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 8, 6);
    row->setSpacing(4);
    _field = new QLineEdit(this);
    _field->setPlaceholderText(QStringLiteral("대화 내용 검색"));
    _field->setAccessibleName(QStringLiteral("검색어"));
    enableClearButton(_field);
    setUnitFont(_field, 15);
    row->addWidget(_field, 1);
    _count = new QLabel(this);
    _count->setTextFormat(Qt::PlainText);
    _count->setMinimumWidth(48);
    _count->setAlignment(Qt::AlignCenter);
    setUnitFont(_count, 13);
    QPalette muted = _count->palette();
    muted.setColor(QPalette::WindowText, theme::muted);
    _count->setPalette(muted);
    row->addWidget(_count);
    // Hits run from newest to oldest, so the next one lies further up the list and gets the
    // chevron pointing up.
    _next = barButton(chevron(true), QStringLiteral("다음 결과 (이전 메시지)"), this);
    _previous = barButton(chevron(false), QStringLiteral("이전 결과 (최근 메시지)"), this);
    auto *close = barButton(iconOf(Icon::close, theme::text, 20), QStringLiteral("검색 닫기"), this);
    row->addWidget(_next);
    row->addWidget(_previous);
    row->addWidget(close);

    connect(_field, &QLineEdit::textChanged, this, [this] {
        _searchStore();
        _find(false);
    });
    connect(_next, &QToolButton::clicked, this, &ChatSearchBar::next);
    connect(_previous, &QToolButton::clicked, this, &ChatSearchBar::previous);
    connect(close, &QToolButton::clicked, this, &ChatSearchBar::close);
    _field->installEventFilter(this);
    // The hits follow the list; one search per event-loop turn of changes is enough.
    auto *again = new QTimer(this);
    // Starting a running timer restarts it, so a burst of model signals ends in a single search
    // once control is back in the event loop.
    again->setSingleShot(true);
    again->setInterval(0);
    connect(again, &QTimer::timeout, this, [this] {
        if (isOpen())
            _find(true);
    });
    QAbstractItemModel *model = view->model();
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model, signal, again, qOverload<>(&QTimer::start));
    connect(model, &QAbstractItemModel::dataChanged, again, qOverload<>(&QTimer::start));
    connect(model, &QAbstractItemModel::modelReset, again, qOverload<>(&QTimer::start));
    hide();
    // With the field still empty this sets the resting state: no hits, index -1, blank count, both
    // step buttons disabled.
    _find(false);
}

void ChatSearchBar::open()
{
    show();
    _field->setFocus(Qt::ShortcutFocusReason);
    _field->selectAll();
    // Unchanged text sends no signal, so opening has to ask the store itself to pick up messages
    // stored since the last search.
    _searchStore();
    _find(true);
}

void ChatSearchBar::openAt(const QString &words, const QString &messageId)
{
    _field->setText(words);
    open();
    // Opening has already shown some hit and may have begun loading towards it. Moving the index
    // is enough to redirect that load, as its loop reads the current id on each round. An id that
    // is not among the hits leaves the place as it is.
    const int at = int(_hits.indexOf(messageId));
    if (at >= 0 && at != _at) {
        _at = at;
        _show();
    }
}

void ChatSearchBar::close()
{
    // Closing a hidden bar does nothing, so the closed signal is sent once per closing.
    if (isHidden())
        return;
    // Hiding the focused box would pass the focus down the chain, to the message box, which
    // closes the emoji panel: the screen decides where the focus goes.
    if (QWidget *focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
        focus->clearFocus();
    hide();
    _view->setMarked(QString());
    emit closed();
}

void ChatSearchBar::next()
{
    _step(1);
}

void ChatSearchBar::previous()
{
    _step(-1);
}

void ChatSearchBar::_searchStore()
{
    const QString words = _field->text().trimmed();
    service::ChatService *chat = _older ? _older->chat() : nullptr;
    _stored = chat && !words.isEmpty() ? chat->findStored(_older->room(), words) : QStringList();
}

void ChatSearchBar::_find(bool keepPlace)
{
    // Read before the hits are replaced, because the current id comes from the old hits and index.
    const QString kept = keepPlace ? currentId() : QString();
    const MessageModel &model = *_view->messageModel();
    _hits = findMessages(model, _field->text());
    // Stored hits in the list now are the list's (or no hits, when deleted); hidden ones are none.
    if (!_stored.isEmpty()) {
        QSet<QString> listed;
        for (const MessageItem &item : model.items())
            listed.insert(item.message.id);
        for (const QString &id : std::as_const(_stored))
            if (!listed.contains(id) && !model.hidden().contains(id))
                _hits.append(id);
    }
    // A kept id that is gone, or none, gives -1 and falls back to 0, the newest hit. With the
    // third of five hits kept and a newer match arriving, the index goes from 2 to 3 and the same
    // message stays shown.
    _at = _hits.isEmpty() ? -1 : qMax(0, int(_hits.indexOf(kept)));
    _show();
}

void ChatSearchBar::_step(int by)
{
    // Also keeps the modulo below from dividing by zero. Adding the size keeps the sum from going
    // negative: with 5 hits, a step back from 0 gives (0 - 1 + 5) % 5 = 4.
    if (_hits.isEmpty())
        return;
    // Past the oldest hit comes the newest again, and the other way round.
    _at = int((_at + by + _hits.size()) % _hits.size());
    _show();
}

void ChatSearchBar::_show()
{
    const bool any = !_hits.isEmpty();
    _count->setText(_field->text().trimmed().isEmpty() ? QString()
                                                        : QStringLiteral("%1/%2").arg(position()).arg(_hits.size()));
    _count->setAccessibleName(any ? QStringLiteral("검색 결과 %1개 중 %2번째").arg(_hits.size()).arg(position())
                                  : QStringLiteral("검색 결과 없음"));
    _next->setEnabled(_hits.size() > 1);
    _previous->setEnabled(_hits.size() > 1);
    if (!isOpen() || !any) {
        _view->setMarked(QString());
        return;
    }
    _view->setMarked(currentId());
    // A negative row means the hit is known from the store but not in the list yet. One loading
    // loop at a time is enough, since a running one follows the current id.
    const int row = _view->messageModel()->rowOf(currentId());
    if (row >= 0)
        _view->scrollTo(_view->model()->index(row, 0), QAbstractItemView::PositionAtCenter);
    else if (!_reaching)
        diagnostics::runDetached(_reach());
}

// Loads older messages until the hit shown, a stored one, is in the room. Arriving rows search
// the list again, which scrolls to it.
QCoro::Task<> ChatSearchBar::_reach()
{
    using namespace std::chrono_literals;
    if (!_older || !_older->chat())
        co_return;
    // The bar can be destroyed while this coroutine is suspended, so after each wait the pointer
    // is checked before any member is touched.
    QPointer<ChatSearchBar> self(this);
    const QPointer<service::ChatService> chat = _older->chat();
    const service::ChatRoom room = _older->room();
    _reaching = true;
    int idle = 0; // waits without progress: another load of the room may be running
    // The target is looked up anew each round, so stepping to another hit or closing the bar takes
    // effect here. Fifty idle rounds of 100 ms give up after about five seconds of waiting, plus
    // the time the loads take.
    while (_older && chat && isOpen() && _at >= 0 && !room.message(currentId()) && chat->hasOlder(room) && idle < 50) {
        const qsizetype before = room.messages().size();
        bool failed = false;
        try {
            co_await _older->load();
        } catch (...) {
            // Unreachable service: what the store had is in; the banner tells the rest.
            failed = true;
        }
        if (!self)
            co_return;
        // Growth is tested before failure: a load that threw but still brought messages in counts
        // as progress and the loop goes on.
        if (room.messages().size() > before) {
            idle = 0;
            continue;
        }
        if (failed)
            break;
        ++idle;
        co_await QCoro::sleepFor(100ms);
        if (!self)
            co_return;
    }
    // Reached on every exit where the bar still exists; left set, it would block later loads for
    // stored hits.
    _reaching = false;
}

bool ChatSearchBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _field && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (key->modifiers() & Qt::ShiftModifier)
                previous();
            else
                next();
            // The key is consumed here, so the line edit does not handle Enter as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quillo::ui
