/*
 * Builds the emoji and sticker panel that sits with a text box. The panel stacks one page per
 * sticker set and then the emoji picker, and a tab's index is also its page's index. In the
 * picker, the category tabs fill a grid; the grid reports a choice through chosen(), whether it
 * came from a click, a key, a screen reader or the skin-tone menu, and the picker inserts the
 * emoji in the box and puts it first in the shared recent list. A click on a sticker goes to the
 * callback given to the panel instead. The text box is held as a plain pointer, so it has to
 * outlive the picker.
 */
#include "EmojiPanel.h"

#include "ui/chat/ChatIcons.h"
#include "ui/chat/EmojiData.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Stickers.h"
#include "ui/kit/Theme.h"

#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include <functional>

namespace quillo::ui {

namespace {

const QColor panelColor{0x17, 0x15, 0x0F};
const QColor dividerColor{0x24, 0x20, 0x18};
constexpr int minColumns = 8;
constexpr int widestCell = 56; // wider panels get more columns, not emoji further apart
constexpr int emojiSide = 28;

QFont emojiFont(int pixels)
{
    QFont font(emojiFontFamily());
    font.setPixelSize(pixels);
    return font;
}

// A flat button painted by a function, for tabs and keys.
class PaintedButton : public QPushButton {
public:
    using Painter = std::function<void(QPainter &, const QRect &, bool selected)>;
    PaintedButton(const QString &name, Painter paint, QWidget *parent)
        : QPushButton(parent)
        , _paint(std::move(paint))
    {
        setAccessibleName(name);
        setToolTip(name);
        setCheckable(true);
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        // Tab can reach the button but a click does not focus it, so clicking leaves the keyboard
        // focus where it was, such as in the text box.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The paint function draws the whole button, since the base class's painting is not
        // called. The focus frame comes after it to stay on top.
        _paint(p, rect(), isChecked());
        if (hasFocus()) {
            p.setPen(QPen(theme::gold, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 6, 6);
        }
    }

private:
    Painter _paint;
};

} // namespace

// --- Grid ---------------------------------------------------------------------------------------

namespace {

// The emoji of a grid; screen readers read each by its Korean name.
class EmojiModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // Each inner list needs at least one form, because data() takes the first without checking.
    // The reset makes the view drop its old indexes, including the current one.
    void setEmoji(QList<QStringList> emoji)
    {
        beginResetModel();
        _emoji = std::move(emoji);
        endResetModel();
    }
    const QList<QStringList> &emoji() const { return _emoji; }

    // A flat list: rows have no children, so a valid parent has none.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(_emoji.size()); }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= _emoji.size())
            return {};
        const QStringList &forms = _emoji.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
            return forms.first();
        case Qt::AccessibleTextRole:
        case Qt::ToolTipRole:
            // The hint about choosing a skin tone is added only where there is a tone to choose,
            // as _offerTones opens no menu for a single form.
            return forms.size() > 1 ? emojiName(forms.first()) + QStringLiteral(" (메뉴 키로 피부색 고르기)")
                                    : emojiName(forms.first());
        default:
            return {};
        }
    }

private:
    QList<QStringList> _emoji;
};

// One emoji in the colour font, centred in its cell; a frame on the one the keyboard is on.
class EmojiDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (option.state & QStyle::State_MouseOver)
            painter->fillRect(option.rect, dividerColor);
        // The current item gets the frame only while the list itself has the keyboard focus, so
        // none is left behind after focus moves on.
        if ((option.state & QStyle::State_HasFocus) && option.widget && option.widget->hasFocus()) {
            painter->setPen(QPen(theme::gold, 2));
            painter->drawRoundedRect(QRectF(option.rect).adjusted(2, 2, -2, -2), 6, 6);
        }
        painter->setFont(emojiFont(emojiSide - 4));
        painter->drawText(option.rect, Qt::AlignCenter, index.data().toString());
        painter->restore();
    }

    // The whole cell: the list places, paints and hit-tests an item by this size, so anything
    // smaller leaves the emoji at the top of its cell and the rest of the cell dead to clicks.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        if (const auto *list = qobject_cast<const QListView *>(option.widget); list && list->gridSize().isValid())
            return list->gridSize();
        return {emojiSide + 8, emojiSide + 8};
    }
};

} // namespace

EmojiGrid::EmojiGrid(QWidget *parent)
    : QListView(parent)
    , _model(new EmojiModel(this))
{
    setAccessibleName(QStringLiteral("이모지 목록"));
    setModel(_model);
    setItemDelegate(new EmojiDelegate(this));
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    // All cells share one size, which lets the view ask for a single size hint instead of one per
    // emoji.
    setUniformItemSizes(true);
    setSpacing(0);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMouseTracking(true);
    // The delegate's hover background depends on State_MouseOver, so the viewport has to follow
    // the pointer.
    viewport()->setAttribute(Qt::WA_Hover);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, panelColor);
    setPalette(palette);
    // Screen readers choose an emoji by selecting it; a click or a key never selects.
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this](const QItemSelection &selected) {
        const QModelIndexList indexes = selected.indexes();
        if (indexes.isEmpty())
            return;
        // Clearing lets the same emoji be selected again later. It also calls this handler once
        // more, with nothing newly selected, and the check above ends that call. The indexes were
        // copied out before, so they can still be used below.
        selectionModel()->clearSelection();
        emit chosen(indexes.first().data().toString());
    });
    // The mouse path: selectionCommand keeps a click from selecting, so this is the one signal a
    // click gives.
    connect(this, &QListView::clicked, this, [this](const QModelIndex &index) { emit chosen(index.data().toString()); });
}

void EmojiGrid::setEmoji(QList<QStringList> emoji)
{
    // The header knows the model only by its base type, as EmojiModel is local to this source. The
    // cast holds because the constructor always creates an EmojiModel.
    static_cast<EmojiModel *>(_model)->setEmoji(std::move(emoji));
    scrollToTop();
}

const QList<QStringList> &EmojiGrid::emoji() const
{
    return static_cast<const EmojiModel *>(_model)->emoji();
}

// Keeps clicks and keys from changing the selection. Otherwise one click would choose the emoji
// twice, through selectionChanged and through clicked. Selections made directly on the selection
// model, as screen readers do, do not pass through here.
QItemSelectionModel::SelectionFlags EmojiGrid::selectionCommand(const QModelIndex &, const QEvent *) const
{
    return QItemSelectionModel::NoUpdate;
}

void EmojiGrid::resizeEvent(QResizeEvent *event)
{
    const int width = event->size().width() - 1;
    // Rounds up, so that a cell is at most 56 wide once there are more than 8 columns. A viewport
    // 901 wide gives 900, (900 + 55) / 56 = 17 columns and cells of 900 / 17 = 52; one 401 wide
    // gives 8 columns and cells of 50.
    const int columns = qMax(minColumns, (width + widestCell - 1) / widestCell);
    // A cell is never smaller than 28 + 8 = 36, however narrow the view is.
    const int cell = qMax(emojiSide + 8, width / columns);
    // Set before the base class handles the resize, so that it works with the new cell size. The
    // delegate's size hint reads this value too.
    setGridSize(QSize(cell, cell));
    QListView::resizeEvent(event);
}

void EmojiGrid::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    // Shift+F10 is the usual substitute on keyboards without a Menu key.
    const bool menu = event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && event->modifiers() & Qt::ShiftModifier);
    if (current.isValid() && menu) {
        _offerTones(current, viewport()->mapToGlobal(visualRect(current).center()));
        return;
    }
    // Enter and Space emit the choice themselves, because keys do not select here. Other keys go
    // to the base class, which moves the current cell.
    if (current.isValid() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        emit chosen(current.data().toString());
        return;
    }
    QListView::keyPressEvent(event);
}

void EmojiGrid::contextMenuEvent(QContextMenuEvent *event)
{
    // A mouse request means the cell under the pointer, which may differ from the current one; a
    // keyboard request has no pointer, so it means the current cell.
    const QModelIndex index = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    if (index.isValid())
        _offerTones(index, event->globalPos());
}

void EmojiGrid::_offerTones(const QModelIndex &index, const QPoint &at)
{
    // Returns a copy, and an empty one for a row outside the list, which the size check then turns
    // away.
    const QStringList forms = emoji().value(index.row());
    if (forms.size() < 2)
        return;
    auto *menu = new QMenu(this);
    // popup() returns at once while the menu is still open, so the menu has to delete itself when
    // it closes. Otherwise each opening would leave one more child on the grid.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(QStringLiteral("피부색"));
    menu->setStyleSheet(QStringLiteral("QMenu { background: %1; } QMenu::item { padding: 6px 14px; }").arg(dividerColor.name()));
    menu->setFont(emojiFont(emojiSide - 4));
    // The base comes first, so the untoned emoji can be picked from the menu too.
    for (const QString &form : forms) {
        QAction *action = menu->addAction(form);
        // The menu shows the emoji; a screen reader says its name.
        action->setToolTip(emojiName(form));
        // The form is captured by value: the action fires after this function has returned.
        connect(action, &QAction::triggered, this, [this, form] { emit chosen(form); });
    }
    menu->popup(at);
}

// --- Picker -------------------------------------------------------------------------------------

QStringList &EmojiPicker::recent()
{
    // One list shared by all pickers, newest first. It lives in memory until the program ends.
    static QStringList used;
    return used;
}

EmojiPicker::EmojiPicker(QTextEdit *box, QWidget *parent)
    : QWidget(parent)
    , _box(box)
{
    setAccessibleName(QStringLiteral("이모지"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setFixedHeight(46);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(0);
    auto addTab = [&](const QString &name, PaintedButton::Painter paint) {
        auto *tab = new PaintedButton(name, std::move(paint), bar);
        tab->setMinimumWidth(28);
        tab->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        tab->setFixedHeight(46);
        // Taken before the append, so it equals the tab's place in _tabs. Tab 0 is the recent list
        // and tab n is group n - 1; selectCategory relies on that order.
        const int index = int(_tabs.size());
        connect(tab, &QPushButton::clicked, this, [this, index] { selectCategory(index); });
        row->addWidget(tab);
        _tabs.append(tab);
    };
    addTab(QStringLiteral("최근 쓴 이모지"), [](QPainter &p, const QRect &r, bool on) {
        paintChatIcon(p, ChatIcon::recent, QRectF(r.center().x() - 10, r.center().y() - 10, 20, 20),
                      on ? theme::gold : theme::muted);
        if (on)
            p.fillRect(QRect(r.left() + 4, r.bottom() - 1, r.width() - 8, 2), theme::gold);
    });
    for (const EmojiGroup &group : emojiGroups()) {
        const QString icon = group.icon;
        addTab(group.name, [icon](QPainter &p, const QRect &r, bool on) {
            // Colour glyphs do not follow the pen colour, so a tab that is not selected is dimmed
            // through opacity. It is set back afterwards because the button draws its focus frame
            // with the same painter.
            p.setOpacity(on ? 1.0 : 0.45);
            p.setFont(emojiFont(18));
            p.drawText(r, Qt::AlignCenter, icon);
            p.setOpacity(1.0);
            if (on)
                p.fillRect(QRect(r.left() + 4, r.bottom() - 1, r.width() - 8, 2), theme::gold);
        });
    }
    auto *backspace = new PaintedButton(QStringLiteral("지우기"), [](QPainter &p, const QRect &r, bool) {
        paintChatIcon(p, ChatIcon::backspace, QRectF(r.center().x() - 11, r.center().y() - 11, 22, 22), theme::gold);
    }, bar);
    // An action, not a category: it has no checked state and stays out of _tabs, so selectCategory
    // does not touch it.
    backspace->setCheckable(false);
    backspace->setFixedSize(40, 46);
    connect(backspace, &QPushButton::clicked, this, [this] {
        if (!_box)
            return;
        QTextCursor cursor = _box->textCursor();
        // With a selection, that is what gets deleted; otherwise the cursor first selects one
        // character back. At the start of the text nothing gets selected, and the removal does
        // nothing.
        if (!cursor.hasSelection())
            cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    });
    row->addWidget(backspace);
    column->addWidget(bar);
    auto *divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, dividerColor);
    divider->setPalette(dividerPalette);
    column->addWidget(divider);

    _grid = new EmojiGrid(this);
    column->addWidget(_grid, 1);
    auto *empty = new QLabel(QStringLiteral("최근 쓴 이모지가 없습니다"), this);
    empty->setTextFormat(Qt::PlainText);
    empty->setAlignment(Qt::AlignCenter);
    _empty = empty;
    setUnitFont(_empty, 13);
    QPalette mutedPalette = _empty->palette();
    mutedPalette.setColor(QPalette::WindowText, theme::muted);
    _empty->setPalette(mutedPalette);
    column->addWidget(_empty, 1);
    connect(_grid, &EmojiGrid::chosen, this, &EmojiPicker::_type);
    // Opens on the first group, or on the recent list when no groups were loaded and tab 0 is the
    // only one. It has to run last, as it uses the tabs, the grid and the label.
    selectCategory(emojiGroups().isEmpty() ? 0 : 1);
}

void EmojiPicker::selectCategory(int index)
{
    // Out-of-range values go to the nearest tab: -1 becomes 0. There is always at least the recent
    // tab, so the upper bound is never negative.
    _category = qBound(0, index, int(_tabs.size()) - 1);
    for (int i = 0; i < _tabs.size(); ++i)
        static_cast<QPushButton *>(_tabs[i])->setChecked(i == _category);
    QList<QStringList> emoji;
    if (_category == 0) {
        for (const QString &used : recent())
            emoji.append(QStringList{used});
    } else {
        emoji = emojiGroups().at(_category - 1).emoji;
    }
    _grid->setEmoji(emoji);
    _empty->setVisible(_category == 0 && emoji.isEmpty());
    _grid->setVisible(!_empty->isVisible());
}

void EmojiPicker::_type(const QString &emoji)
{
    if (_box) {
        // Inserting through the cursor replaces any selected text.
        _box->textCursor().insertText(emoji);
        _box->ensureCursorVisible();
    }
    QStringList &used = recent();
    // Removing before adding keeps entries unique and moves a reused one to the front: choosing c
    // from a, b, c gives c, a, b. The list is then cut to 32. A grid already showing the recent
    // list keeps its order until the category is selected again.
    used.removeAll(emoji);
    used.prepend(emoji);
    while (used.size() > 32)
        used.removeLast();
}

// --- Panel --------------------------------------------------------------------------------------

EmojiPanel::EmojiPanel(QTextEdit *box, std::function<void(const QString &)> stickerAction, QWidget *parent)
    : QWidget(parent)
    , _stickerAction(std::move(stickerAction))
{
    setAccessibleName(QStringLiteral("이모티콘 패널"));
    setFixedHeight(panelHeight);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, panelColor);
    palette.setColor(QPalette::Base, panelColor);
    setPalette(palette);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _pages = new QStackedWidget(this);
    const QList<StickerSet> &sets = stickerSets();
    // Pages are added in the order of the sets with the picker last, and the tab buttons below
    // follow the same order. setTab uses one index for both.
    for (int set = 0; set < sets.size(); ++set)
        _pages->addWidget(_stickerGrid(set));
    _picker = new EmojiPicker(box, this);
    _pages->addWidget(_picker);
    column->addWidget(_pages, 1);
    auto *tabs = new QHBoxLayout;
    tabs->setSpacing(0);
    // Runs one past the last set; that extra index is the emoji tab.
    for (int i = 0; i <= sets.size(); ++i)
        tabs->addWidget(_tabButton(i), 1);
    column->addLayout(tabs);
    // Needs the pages and the buttons in place, because it clamps to the number of buttons.
    setTab(0);
}

// Appends the button to _tabButtons, so calls have to come in ascending index order for positions
// and indexes to agree.
QWidget *EmojiPanel::_tabButton(int index)
{
    const QList<StickerSet> &sets = stickerSets();
    const bool emoji = index >= sets.size();
    const QString name = emoji ? QStringLiteral("이모지") : sets[index].name;
    QImage first;
    // Loaded once here and kept by the paint function, so repainting reads no file. For an empty
    // set or an unreadable image it stays null and just the name is drawn.
    if (!emoji && !sets[index].ids.isEmpty())
        first = QImage(stickerPath(sets[index].ids.first()));
    auto *button = new PaintedButton(name, [name, emoji, first](QPainter &p, const QRect &r, bool on) {
        const QColor ink = on ? theme::gold : theme::muted;
        if (on)
            p.fillRect(QRect(r.left(), r.top(), r.width(), 2), theme::gold);
        const QFont font = unitFont(13, on ? QFont::Bold : QFont::Normal);
        const int textWidth = QFontMetrics(font).horizontalAdvance(name);
        const int iconSide = emoji ? 20 : 26;
        // Centres icon, gap and name as one block: with a 20 wide icon and a 40 wide name the
        // block is 66 wide and starts 33 left of the centre.
        const int left = r.center().x() - (iconSide + 6 + textWidth) / 2;
        const QRectF icon(left, r.center().y() - iconSide / 2.0, iconSide, iconSide);
        if (emoji)
            paintIcon(p, Icon::emoticon, icon, ink);
        else if (!first.isNull())
            p.drawImage(icon, first);
        p.setFont(font);
        p.setPen(ink);
        p.drawText(QRect(left + iconSide + 6, r.top(), textWidth + 2, r.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
    }, this);
    button->setFixedHeight(40);
    button->setObjectName(QStringLiteral("tab%1").arg(index));
    connect(button, &QPushButton::clicked, this, [this, index] { setTab(index); });
    _tabButtons.append(button);
    return button;
}

QWidget *EmojiPanel::_stickerGrid(int set)
{
    const StickerSet &stickers = stickerSets().at(set);
    // Created without a parent; the page stack takes ownership when the constructor adds it.
    auto *scroll = new QScrollArea;
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *inner = new QWidget;
    auto *grid = new QGridLayout(inner);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setSpacing(0);
    QList<QWidget *> buttons;
    for (int i = 0; i < stickers.ids.size(); ++i) {
        const QString id = stickers.ids[i];
        auto *button = new QPushButton(inner);
        button->setObjectName(QStringLiteral("sticker:") + id);
        button->setAccessibleName(stickers.name + QStringLiteral(" 이모티콘 %1").arg(i + 1));
        button->setFlat(true);
        button->setFixedSize(80, 80);
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::TabFocus);
        auto *image = new StickerImage(id, 72, button);
        image->move(4, 4);
        // The image covers most of the button, so without this it would receive the clicks meant
        // for the button.
        image->setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(button, &QPushButton::clicked, this, [this, id] {
            // The callback may be empty, and calling an empty std::function throws.
            if (_stickerAction)
                _stickerAction(id);
        });
        // Four to a row, filled from the left: sticker 5 goes to row 1, column 1.
        grid->addWidget(button, i / 4, i % 4, Qt::AlignCenter);
        buttons.append(button);
    }
    // Gives the spare height to the first unused row, so that a short set stays at the top. Ten
    // stickers fill rows 0 to 2, and (10 + 3) / 4 = 3 is the row that stretches.
    grid->setRowStretch(int((stickers.ids.size() + 3) / 4), 1);
    scroll->setWidget(inner);
    // Appended in call order, which the constructor keeps equal to the set index that stickers()
    // looks up.
    _stickers.append(buttons);
    return scroll;
}

void EmojiPanel::setTab(int tab)
{
    _tab = qBound(0, tab, int(_tabButtons.size()) - 1);
    _pages->setCurrentIndex(_tab);
    // Also checks the current tab again after a click on it has toggled it off.
    for (int i = 0; i < _tabButtons.size(); ++i)
        static_cast<QPushButton *>(_tabButtons[i])->setChecked(i == _tab);
}

QList<QWidget *> EmojiPanel::stickers(int set) const
{
    // A set index out of range gives an empty list.
    return _stickers.value(set);
}

} // namespace quillo::ui
