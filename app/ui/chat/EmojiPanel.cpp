#include "EmojiPanel.h"

#include "ui/chat/ChatIcons.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Stickers.h"
#include "ui/kit/Theme.h"

#include <QContextMenuEvent>
#include <QFile>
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
constexpr int columns = 8;
constexpr int emojiSide = 28;

QFont emojiFont(int pixels)
{
    QFont font(QStringLiteral("Noto Color Emoji"));
    font.setPixelSize(pixels);
    return font;
}

bool isTone(char32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }

QString koreanGroupName(const QString &name)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("Smileys & Emotion"), QStringLiteral("표정과 감정")},
        {QStringLiteral("People & Body"), QStringLiteral("사람과 몸")},
        {QStringLiteral("Animals & Nature"), QStringLiteral("동물과 자연")},
        {QStringLiteral("Food & Drink"), QStringLiteral("음식")},
        {QStringLiteral("Travel & Places"), QStringLiteral("여행과 장소")},
        {QStringLiteral("Activities"), QStringLiteral("활동")},
        {QStringLiteral("Objects"), QStringLiteral("사물")},
        {QStringLiteral("Symbols"), QStringLiteral("기호")},
        {QStringLiteral("Flags"), QStringLiteral("깃발")},
    };
    return names.value(name, name);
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
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        _paint(p, rect(), isChecked());
    }

private:
    Painter _paint;
};

} // namespace

QList<EmojiGroup> parseEmojiList(const QByteArray &text)
{
    QList<EmojiGroup> groups;
    QHash<QString, int> baseIndex; // in the current group
    for (const QByteArray &raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith("# group:")) {
            const QString name = QString::fromUtf8(line.mid(8).trimmed());
            if (name == QLatin1String("Component")) {
                groups.append(EmojiGroup());
            } else {
                EmojiGroup group;
                group.name = koreanGroupName(name);
                groups.append(group);
            }
            baseIndex.clear();
            continue;
        }
        if (line.isEmpty() || line.startsWith('#') || groups.isEmpty() || groups.last().name.isEmpty())
            continue;
        const int semicolon = line.indexOf(';');
        const int hash = line.indexOf('#');
        if (semicolon < 0 || hash < semicolon)
            continue;
        if (line.mid(semicolon + 1, hash - semicolon - 1).trimmed() != "fully-qualified")
            continue;
        QString emoji;
        QString base;
        int tones = 0;
        for (const QByteArray &code : line.left(semicolon).trimmed().split(' ')) {
            bool ok = false;
            const char32_t c = char32_t(code.toUInt(&ok, 16));
            if (!ok)
                continue;
            const QString ch = QString::fromUcs4(&c, 1);
            emoji += ch;
            if (isTone(c))
                ++tones;
            else
                base += ch;
        }
        if (emoji.isEmpty())
            continue;
        EmojiGroup &group = groups.last();
        if (tones == 0) {
            baseIndex.insert(emoji, int(group.emoji.size()));
            group.emoji.append(QStringList{emoji});
            if (group.icon.isEmpty())
                group.icon = emoji;
        } else if (tones == 1) {
            // A skin-tone form: offered on its base emoji.
            auto found = baseIndex.constFind(base);
            if (found == baseIndex.constEnd())
                found = baseIndex.constFind(base + QChar(0xFE0F));
            if (found != baseIndex.constEnd() && group.emoji[*found].size() < 6)
                group.emoji[*found].append(emoji);
        }
    }
    groups.removeIf([](const EmojiGroup &group) { return group.name.isEmpty() || group.emoji.isEmpty(); });
    return groups;
}

const QList<EmojiGroup> &emojiGroups()
{
    static const QList<EmojiGroup> groups = [] {
        QFile file(QStringLiteral("/usr/share/unicode/emoji/emoji-test.txt"));
        if (!file.open(QIODevice::ReadOnly))
            return QList<EmojiGroup>();
        return parseEmojiList(file.readAll());
    }();
    return groups;
}

// --- Grid ---------------------------------------------------------------------------------------

EmojiGrid::EmojiGrid(QWidget *parent)
    : QWidget(parent)
{
    setAccessibleName(QStringLiteral("이모지 목록"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
}

void EmojiGrid::setEmoji(QList<QStringList> emoji)
{
    _emoji = std::move(emoji);
    updateGeometry();
    setMinimumHeight(heightForWidth(width()));
    update();
}

int EmojiGrid::_cell() const
{
    return qMax(emojiSide + 8, width() / columns);
}

int EmojiGrid::heightForWidth(int width) const
{
    const int cell = qMax(emojiSide + 8, width / columns);
    return int((_emoji.size() + columns - 1) / columns) * cell;
}

QRect EmojiGrid::cellRect(int index) const
{
    const int cell = _cell();
    return QRect((index % columns) * cell, (index / columns) * cell, cell, cell);
}

int EmojiGrid::_at(const QPoint &point) const
{
    const int cell = _cell();
    const int column = point.x() / cell;
    const int index = (point.y() / cell) * columns + column;
    return column < columns && index >= 0 && index < _emoji.size() ? index : -1;
}

void EmojiGrid::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.fillRect(event->rect(), panelColor);
    p.setFont(emojiFont(emojiSide - 4));
    const int cell = _cell();
    const int first = qMax(0, event->rect().top() / cell) * columns;
    const int last = qMin(int(_emoji.size()) - 1, (event->rect().bottom() / cell + 1) * columns + columns - 1);
    for (int i = first; i <= last; ++i)
        p.drawText(cellRect(i), Qt::AlignCenter, _emoji[i].first());
}

void EmojiGrid::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int index = _at(event->position().toPoint());
    if (index >= 0)
        emit chosen(_emoji[index].first());
}

void EmojiGrid::contextMenuEvent(QContextMenuEvent *event)
{
    const int index = _at(event->pos());
    if (index < 0 || _emoji[index].size() < 2)
        return;
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(QStringLiteral("피부색"));
    menu->setStyleSheet(QStringLiteral("QMenu { background: %1; } QMenu::item { padding: 6px 14px; }").arg(dividerColor.name()));
    menu->setFont(emojiFont(emojiSide - 4));
    for (const QString &form : _emoji[index]) {
        QAction *action = menu->addAction(form);
        connect(action, &QAction::triggered, this, [this, form] { emit chosen(form); });
    }
    menu->popup(event->globalPos());
}

// --- Picker -------------------------------------------------------------------------------------

QStringList &EmojiPicker::recent()
{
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
    backspace->setCheckable(false);
    backspace->setFixedSize(40, 46);
    connect(backspace, &QPushButton::clicked, this, [this] {
        if (!_box)
            return;
        QTextCursor cursor = _box->textCursor();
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

    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _grid = new EmojiGrid;
    _scroll->setWidget(_grid);
    column->addWidget(_scroll, 1);
    _empty = new QLabel(QStringLiteral("최근 쓴 이모지가 없습니다"), this);
    static_cast<QLabel *>(_empty)->setAlignment(Qt::AlignCenter);
    setUnitFont(_empty, 13);
    QPalette mutedPalette = _empty->palette();
    mutedPalette.setColor(QPalette::WindowText, theme::muted);
    _empty->setPalette(mutedPalette);
    column->addWidget(_empty, 1);
    connect(_grid, &EmojiGrid::chosen, this, &EmojiPicker::_type);
    selectCategory(emojiGroups().isEmpty() ? 0 : 1);
}

void EmojiPicker::selectCategory(int index)
{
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
    _scroll->setVisible(!_empty->isVisible());
}

void EmojiPicker::_type(const QString &emoji)
{
    if (_box) {
        _box->textCursor().insertText(emoji);
        _box->ensureCursorVisible();
    }
    QStringList &used = recent();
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
    for (int set = 0; set < sets.size(); ++set)
        _pages->addWidget(_stickerGrid(set));
    _picker = new EmojiPicker(box, this);
    _pages->addWidget(_picker);
    column->addWidget(_pages, 1);
    auto *tabs = new QHBoxLayout;
    tabs->setSpacing(0);
    for (int i = 0; i <= sets.size(); ++i)
        tabs->addWidget(_tabButton(i), 1);
    column->addLayout(tabs);
    setTab(0);
}

QWidget *EmojiPanel::_tabButton(int index)
{
    const QList<StickerSet> &sets = stickerSets();
    const bool emoji = index >= sets.size();
    const QString name = emoji ? QStringLiteral("이모지") : sets[index].name;
    QImage first;
    if (!emoji && !sets[index].ids.isEmpty())
        first = QImage(stickerPath(sets[index].ids.first()));
    auto *button = new PaintedButton(name, [name, emoji, first](QPainter &p, const QRect &r, bool on) {
        const QColor ink = on ? theme::gold : theme::muted;
        if (on)
            p.fillRect(QRect(r.left(), r.top(), r.width(), 2), theme::gold);
        const QFont font = unitFont(13, on ? QFont::Bold : QFont::Normal);
        const int textWidth = QFontMetrics(font).horizontalAdvance(name);
        const int iconSide = emoji ? 20 : 26;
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
    auto *scroll = new QScrollArea;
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
        button->setFocusPolicy(Qt::NoFocus);
        auto *image = new StickerImage(id, 72, button);
        image->move(4, 4);
        image->setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(button, &QPushButton::clicked, this, [this, id] {
            if (_stickerAction)
                _stickerAction(id);
        });
        grid->addWidget(button, i / 4, i % 4, Qt::AlignCenter);
        buttons.append(button);
    }
    grid->setRowStretch(int((stickers.ids.size() + 3) / 4), 1);
    scroll->setWidget(inner);
    _stickers.append(buttons);
    return scroll;
}

void EmojiPanel::setTab(int tab)
{
    _tab = qBound(0, tab, int(_tabButtons.size()) - 1);
    _pages->setCurrentIndex(_tab);
    for (int i = 0; i < _tabButtons.size(); ++i)
        static_cast<QPushButton *>(_tabButtons[i])->setChecked(i == _tab);
}

QList<QWidget *> EmojiPanel::stickers(int set) const
{
    return _stickers.value(set);
}

} // namespace quillo::ui
