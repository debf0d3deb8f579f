/*
 * Shows a person's status as a badge, a text line or a name with a badge, and lets the user choose
 * one from a menu. Everything resolves the stored key through statusIconOf(), so an unknown key
 * looks like none. In the menu, a row's click triggers its action, which hides the menu and passes
 * the key to the callback; the button's own icon and check marks change only through
 * setCurrentKey().
 */
#include "StatusViews.h"

#include "ui/kit/Theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QWidgetAction>

namespace quillo::ui {

StatusBadge::StatusBadge(const StatusIcon &icon, int side, QWidget *parent)
    : QWidget(parent)
    , _icon(icon)
{
    setFixedSize(side, side);
    setToolTip(icon.label);
}

// Also used by the menu rows and the button's pixmap, so the caller's painter state is saved and
// restored. The half-unit inset keeps the outline, one unit wide, inside the box. The glyph takes
// 66 % of the width: 14.52 in a box of 22.
void StatusBadge::paint(QPainter &painter, const StatusIcon &icon, const QRectF &box)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(icon.color);
    painter.setPen(QPen(QColor(0, 0, 0, qRound(255 * 0.26)), 1));
    painter.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
    const qreal glyph = box.width() * 0.66;
    const QRectF inner(box.center().x() - glyph / 2, box.center().y() - glyph / 2, glyph, glyph);
    paintIcon(painter, icon.icon, inner, Qt::white);
    painter.restore();
}

void StatusBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, _icon, rect());
}

// The written status wins over the icon's label, and `empty` is the last resort: no text with the
// key "meal" gives "식사시간".
QString statusLineText(const StatusOf &person, const QString &empty)
{
    if (!person.status.isEmpty())
        return person.status;
    if (const std::optional<StatusIcon> icon = statusIconOf(person.statusIcon))
        return icon->label;
    return empty;
}

ElidedLabel *statusLine(const StatusOf &person, const QString &empty, int maxLines, Qt::Alignment align,
                        QWidget *parent)
{
    auto *label = new ElidedLabel(statusLineText(person, empty), parent);
    label->setMaxLines(maxLines);
    label->setAlignment(align);
    return label;
}

// `name` replaces only the displayed text; the badge still comes from the person's own status.
NameText::NameText(const StatusOf &person, int iconSize, int maxLines, std::optional<QString> name,
                   QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _label = new ElidedLabel(name.value_or(person.name), this);
    _label->setMaxLines(maxLines);
    if (const std::optional<StatusIcon> icon = statusIconOf(person.statusIcon)) {
        // The badge sits in the middle of the first line, one space before the name.
        auto *holder = new QWidget(this);
        // The holder is at least as tall as one text line, so a 16-unit badge beside a 20-unit
        // line sits at y 2. Aligned to the top, it stays with the first line when the name wraps.
        const int line = qMax(iconSize, _label->fontMetrics().lineSpacing());
        holder->setFixedSize(iconSize + fontMetrics().horizontalAdvance(QLatin1Char(' ')), line);
        _badge = new StatusBadge(*icon, iconSize, holder);
        _badge->move(0, (line - iconSize) / 2);
        row->addWidget(holder, 0, Qt::AlignTop);
    }
    row->addWidget(_label, 1);
}

NameText *nameText(const StatusOf &person, int iconSize, int maxLines, std::optional<QString> name, QWidget *parent)
{
    return new NameText(person, iconSize, maxLines, std::move(name), parent);
}

namespace {

// One row of the status menu: a check column, the label and the badge on the right. A button, so
// that the keyboard (arrows, Enter) and screen readers reach it.
class StatusMenuRow : public QAbstractButton {
public:
    StatusMenuRow(QAction *action, const std::optional<StatusIcon> &icon, bool checked, QWidget *parent)
        : QAbstractButton(parent), _icon(icon)
    {
        setText(action->text());
        setAccessibleName(action->text());
        setCheckable(true);
        setChecked(checked);
        setMinimumSize(220, 40);
        setMouseTracking(true);
        // Hovering must cause a repaint, because paintEvent() picks the background from
        // underMouse().
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::StrongFocus);
        // Choosing the row again keeps it checked; the menu decides.
        connect(this, &QAbstractButton::clicked, action, [this, action] {
            // A checkable button has already toggled itself when `clicked` arrives, so this
            // restores the state from before the click.
            setChecked(!isChecked());
            action->trigger();
        });
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // The arrows move the focus between rows, and Enter takes the same path as a mouse click.
        // Other keys keep the button's usual handling.
        switch (event->key()) {
        case Qt::Key_Up:
            focusNextPrevChild(false);
            return;
        case Qt::Key_Down:
            focusNextPrevChild(true);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            click();
            return;
        default:
            QAbstractButton::keyPressEvent(event);
        }
    }
    void focusInEvent(QFocusEvent *event) override
    {
        QAbstractButton::focusInEvent(event);
        update();
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || hasFocus())
            painter.fillRect(rect(), theme::raised);
        const int left = 12;
        if (isChecked())
            paintIcon(painter, Icon::check, QRectF(left, (height() - 20) / 2.0, 20, 20), theme::gold);
        painter.setPen(theme::text);
        painter.setFont(font());
        // In a row 220 wide the text runs from 40 to 174 and the badge from 182 to 204, leaving a
        // gap of 8 and a right margin of 16.
        const QRect text(left + 20 + 8, 0, width() - left - 20 - 8 - 22 - 24, height());
        painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, this->text());
        const QRectF trailing(width() - 16 - 22, (height() - 22) / 2.0, 22, 22);
        if (_icon)
            StatusBadge::paint(painter, *_icon, trailing);
        else
            paintIcon(painter, Icon::block, trailing, theme::muted);
    }

private:
    std::optional<StatusIcon> _icon;
};

} // namespace

StatusMenuButton::StatusMenuButton(const QString &currentKey, std::function<void(const QString &)> onSelect,
                                   QWidget *parent)
    : QPushButton(QStringLiteral("상태 아이콘"), parent)
    , _onSelect(std::move(onSelect))
    , _menu(new QMenu(this))
{
    setButtonKind(this, ButtonKind::outlined);
    setIconSize({18, 18});
    setCursor(Qt::PointingHandCursor);
    connect(this, &QPushButton::clicked, this, &StatusMenuButton::_toggle);
    setCurrentKey(currentKey);
}

// Updates the icon and the menu without calling the selection callback.
void StatusMenuButton::setCurrentKey(const QString &key)
{
    _current = key;
    const std::optional<StatusIcon> icon = statusIconOf(key);
    if (icon) {
        // The pixmap has device pixels but is painted in logical units: at a ratio of 2 it is 36
        // by 36 and still drawn as 18 by 18. It needs clearing first, as a new pixmap's contents
        // are undefined.
        QPixmap pixmap(QSize(18, 18) * devicePixelRatioF());
        pixmap.setDevicePixelRatio(devicePixelRatioF());
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        StatusBadge::paint(painter, *icon, QRectF(0, 0, 18, 18));
        painter.end();
        setIcon(QIcon(pixmap));
    } else {
        setIcon(iconOf(Icon::radioUnchecked, theme::gold, 18));
    }
    _rebuild();
}

void StatusMenuButton::setBusy(bool busy)
{
    // Disabling the button does not close a menu that is already open, so that is done as well.
    setEnabled(!busy);
    if (busy)
        _menu->hide();
}

bool StatusMenuButton::menuOpen() const
{
    return _menu->isVisible();
}

QList<QAction *> StatusMenuButton::entries() const
{
    return _menu->actions();
}

void StatusMenuButton::_rebuild()
{
    _menu->clear();
    // An unknown key falls back to the empty one, which checks the "없음" entry.
    const QString checkedKey = statusIconOf(_current) ? _current : QString();
    auto add = [this, &checkedKey](const QString &key, const QString &label, const std::optional<StatusIcon> &icon) {
        auto *action = new QWidgetAction(_menu);
        action->setData(key);
        action->setText(label);
        action->setCheckable(true);
        action->setChecked(key == checkedKey);
        auto *row = new StatusMenuRow(action, icon, key == checkedKey, _menu);
        row->setFont(unitFont(14));
        action->setDefaultWidget(row);
        // The key is captured by value because the action outlives this call. The menu is hidden
        // before the callback runs.
        connect(action, &QAction::triggered, this, [this, key] {
            _menu->hide();
            if (_onSelect)
                _onSelect(key);
        });
        _menu->addAction(action);
    };
    add(QString(), QStringLiteral("없음"), std::nullopt);
    for (const StatusIcon &icon : statusIcons())
        add(icon.key, icon.label, icon);
}

void StatusMenuButton::_toggle()
{
    if (_menu->isVisible()) {
        _menu->hide();
        return;
    }
    // popup() returns at once, unlike exec(), so the focus can be set below while the menu is
    // open.
    _menu->popup(mapToGlobal(QPoint(0, height() + 4)));
    // The keyboard starts on the entry that is chosen now.
    for (QAction *action : _menu->actions()) {
        if (action->isChecked()) {
            if (auto *row = static_cast<QWidgetAction *>(action)->defaultWidget())
                row->setFocus(Qt::PopupFocusReason);
        }
    }
}

} // namespace quillo::ui
