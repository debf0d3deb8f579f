/*
 * Lays out and paints a page's title bar as one row: back button, optional leading widget, title
 * with count, then actions. TitleBar passes the title and count on to TitleText, which draws both,
 * so that the count keeps its room while the title is cut. A click on the back button just emits
 * backRequested; changing the page is up to whoever is connected. A BarAction runs a stored
 * function, and setAction() ties its enabled state to having one.
 */
#include "TitleBar.h"

#include "ui/kit/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

namespace quillo::ui {

// The title, gold and cut with an ellipsis, and right after it the count in a muted colour: apart
// from the title, so that it never reads as part of it ("주말 등산 모임 2").
class TitleText : public QWidget {
public:
    explicit TitleText(QWidget *parent)
        : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

    QString title() const { return _title; }
    QString count() const { return _count; }
    void setTitle(const QString &title)
    {
        _title = title;
        _spoken();
    }
    void setCount(const QString &count)
    {
        _count = count;
        _spoken();
    }
    void setIndent(int indent)
    {
        _indent = indent;
        update();
    }
    QSize minimumSizeHint() const override { return {40, fontMetrics().height()}; }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(_title) + _indent + 40, fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QFont countFont = unitFont(15);
        // The count's room is taken off first, with a gap of 8: in a width of 300 with an indent
        // of 12 and a count 20 wide, countWidth is 28 and the title is cut to 260.
        const int countWidth = _count.isEmpty() ? 0 : 8 + QFontMetrics(countFont).horizontalAdvance(_count);
        const int room = qMax(0, width() - _indent - countWidth);
        const QString shown = fontMetrics().elidedText(_title, Qt::ElideRight, room);
        painter.setFont(font());
        painter.setPen(theme::gold);
        const QRect titleBox(_indent, 0, room, height());
        painter.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter, shown);
        if (_count.isEmpty())
            return;
        painter.setFont(countFont);
        painter.setPen(theme::muted);
        // fontMetrics() still measures the widget's own font, the title's, although the painter
        // now holds countFont. The count follows the text as shown, so it stays close to a short
        // title.
        const int left = _indent + fontMetrics().horizontalAdvance(shown) + 8;
        painter.drawText(QRect(left, 0, width() - left, height()), Qt::AlignLeft | Qt::AlignVCenter, _count);
    }
    void changeEvent(QEvent *event) override
    {
        // The size hints come from the font, so the layout has to ask for them again after a
        // text-scale change.
        if (event->type() == QEvent::FontChange)
            updateGeometry();
        QWidget::changeEvent(event);
    }

private:
    // The text is painted, not held in a label, so screen readers get it as the accessible name:
    // title "Room" with count "5" becomes "Room, 5".
    void _spoken()
    {
        setAccessibleName(_count.isEmpty() ? _title : _title + QStringLiteral(", ") + _count);
        updateGeometry();
        update();
    }

    QString _title;
    QString _count;
    int _indent = 12;
};

ChevronBackIcon::ChevronBackIcon(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(20, 19);
    // The icon lies on top of the back button and would otherwise take the clicks meant for it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ChevronBackIcon::setColor(std::optional<QColor> color)
{
    if (color == _color)
        return;
    _color = color;
    update();
}

QColor ChevronBackIcon::color() const
{
    return _color.value_or(theme::gold);
}

// For 20 × 19 the points are (20, 0), (9.5, 0), (0, 9.5), (9.5, 19), (20, 19) and the notch (10.5,
// 9.5). The slopes run at 45 degrees, since both use h / 2.
QPolygonF ChevronBackIcon::shape(qreal w, qreal h)
{
    return QPolygonF({{w, 0}, {h / 2, 0}, {0, h / 2}, {h / 2, h}, {w, h}, {w - h / 2, h / 2}});
}

void ChevronBackIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color());
    painter.drawPolygon(shape(width(), height()));
}

BarAction::BarAction(const QString &label, std::function<void()> action, QWidget *parent)
    : QPushButton(label, parent)
{
    setButtonKind(this, ButtonKind::text);
    setUnitFont(this, 18, QFont::ExtraBold);
    setMinimumSize(56, 48);
    setStyleSheet(QStringLiteral("QPushButton { padding: 0 14px; font-weight: 800; color: %1; } QPushButton:disabled { color: %2; }")
                      .arg(theme::gold.name(), theme::muted.name()));
    setCursor(Qt::PointingHandCursor);
    // Reads _action at the time of the click, so setAction() can replace it without connecting
    // again.
    connect(this, &QPushButton::clicked, this, [this] {
        if (_action)
            _action();
    });
    setAction(std::move(action));
}

void BarAction::setAction(std::function<void()> action)
{
    _action = std::move(action);
    setEnabled(bool(_action));
}

TitleBar::TitleBar(const QString &title, QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(56);
    auto *row = _row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(0);

    _back = new QPushButton(this);
    _back->setAccessibleName(QStringLiteral("뒤로"));
    _back->setFixedSize(48, 48);
    _back->setCursor(Qt::PointingHandCursor);
    setButtonKind(_back, ButtonKind::text);
    auto *chevron = new ChevronBackIcon(_back);
    chevron->move((48 - 20) / 2, (48 - 19) / 2);
    connect(_back, &QPushButton::clicked, this, &TitleBar::backRequested);
    row->addWidget(_back);

    _title = new TitleText(this);
    setUnitFont(_title, 20, QFont::Bold);
    row->addWidget(_title, 1);
    setTitle(title);

    _actions = new QHBoxLayout;
    _actions->setSpacing(0);
    row->addLayout(_actions);
    // Comes last because it sets the title's indent and so needs _title already in _row.
    setBackVisible(false);
}

void TitleBar::setTitle(const QString &title) { _title->setTitle(title); }
QString TitleBar::title() const { return _title->title(); }
void TitleBar::setTitleUnits(double units) { setUnitFont(_title, units, QFont::Bold); }

void TitleBar::setLeading(QWidget *widget)
{
    widget->setParent(this);
    // Inserting at the title's index puts the widget directly before it; after a second call the
    // newer widget is the one next to the title.
    _row->insertWidget(_row->indexOf(_title), widget);
}

void TitleBar::setCount(const QString &count) { _title->setCount(count); }
QString TitleBar::count() const { return _title->count(); }
void TitleBar::addAction(BarAction *action) { _actions->addWidget(action); }

void TitleBar::addTrailing(QWidget *widget)
{
    widget->setParent(this);
    _actions->addWidget(widget);
}

void TitleBar::setBackVisible(bool visible)
{
    _back->setVisible(visible);
    // The back button holds index 0 even while hidden, so the title is at 1 until a leading widget
    // pushes it to 2. The indent of 12 applies only when nothing stands before the title.
    _title->setIndent(visible || _row->indexOf(_title) > 1 ? 0 : 12);
}

bool TitleBar::backVisible() const
{
    // isVisible() would be false as long as the bar itself is not on screen; isHidden() tells what
    // was asked for.
    return !_back->isHidden();
}

void TitleBar::setBackground(const QColor &color)
{
    _background = color;
    update();
}

void TitleBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // A default-constructed QColor is invalid, so passing one to setBackground() brings the page
    // colour back.
    painter.fillRect(rect(), _background.isValid() ? _background : theme::page);
}

} // namespace quillo::ui
