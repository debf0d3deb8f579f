#include "TitleBar.h"

#include "ui/kit/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace quillo::ui {

ChevronBackIcon::ChevronBackIcon(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(20, 19);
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
    auto *row = new QHBoxLayout(this);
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

    _title = new QLabel(title, this);
    setUnitFont(_title, 20, QFont::Bold);
    QPalette palette = _title->palette();
    palette.setColor(QPalette::WindowText, theme::gold);
    _title->setPalette(palette);
    _title->setContentsMargins(12, 0, 0, 0);
    row->addWidget(_title, 1);

    _actions = new QHBoxLayout;
    _actions->setSpacing(0);
    row->addLayout(_actions);
    setBackVisible(false);
}

void TitleBar::setTitle(const QString &title) { _title->setText(title); }
QString TitleBar::title() const { return _title->text(); }
void TitleBar::addAction(BarAction *action) { _actions->addWidget(action); }

void TitleBar::setBackVisible(bool visible)
{
    _back->setVisible(visible);
    _title->setContentsMargins(visible ? 0 : 12, 0, 0, 0);
}

bool TitleBar::backVisible() const
{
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
    painter.fillRect(rect(), _background.isValid() ? _background : theme::page);
}

} // namespace quillo::ui
