/*
 * Lets the user choose a birth date on three turning columns inside a sheet, and formats such
 * dates per country. Wheel, key and click input all become stepBy() on one column; its
 * valueChanged then runs BirthWheel::_clamp(), which fits the day to the month and the whole date
 * to the allowed range. The columns hold the only copy of the chosen date, so date() reads it back
 * from them. pickBirth() builds the sheet, suspends until it closes and returns what the confirm
 * button handed over.
 */
#include "BirthPicker.h"

#include "FormParts.h"

#include "ui/kit/Overlay.h"
#include "ui/kit/Theme.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QPointer>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace quillo::ui {

namespace {

constexpr int kRows = 5;
constexpr int kWheelHeight = 220;

// Any country other than JP and US gets the Korean locale; birthText() and BirthWheel fall back
// the same way.
QLocale localeOf(const QString &country)
{
    if (country == QLatin1String("JP"))
        return QLocale(QLocale::Japanese, QLocale::Japan);
    if (country == QLatin1String("US"))
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return QLocale(QLocale::Korean, QLocale::SouthKorea);
}

} // namespace

QString birthText(const QDate &date, const QString &country)
{
    if (country == QLatin1String("JP"))
        return QStringLiteral("%1年%2月%3日").arg(date.year()).arg(date.month()).arg(date.day());
    if (country == QLatin1String("US"))
        return QStringLiteral("%1/%2/%3").arg(date.month(), 2, 10, QLatin1Char('0')).arg(date.day(), 2, 10, QLatin1Char('0')).arg(date.year());
    return QStringLiteral("%1년 %2월 %3일").arg(date.year()).arg(date.month()).arg(date.day());
}

WheelColumn::WheelColumn(const QString &accessibleName, Label label, QWidget *parent)
    : QSpinBox(parent)
    , _label(std::move(label))
{
    setAccessibleName(accessibleName);
    setButtonSymbols(QAbstractSpinBox::NoButtons);
    setAlignment(Qt::AlignCenter);
    setFocusPolicy(Qt::StrongFocus);
    // The wheel is painted; the spin box's own editor stays out of sight.
    lineEdit()->setReadOnly(true);
    lineEdit()->hide();
    setUnitFont(this, 17);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kWheelHeight);
}

QString WheelColumn::textFromValue(int value) const
{
    // Without a label function the column shows the bare number.
    return _label ? _label(value) : QString::number(value);
}

QSize WheelColumn::sizeHint() const
{
    const QFontMetrics metrics(font());
    int widest = 0;
    // Measures three labels instead of the whole range: for months 1 to 12 these are 1, 12 and 6.
    // The extra 24 pixels are room at the sides.
    for (int v : {minimum(), maximum(), (minimum() + maximum()) / 2})
        widest = qMax(widest, metrics.horizontalAdvance(textFromValue(v)));
    return {widest + 24, kWheelHeight};
}

void WheelColumn::resizeEvent(QResizeEvent *event)
{
    QSpinBox::resizeEvent(event);
    // The base class lays its editor out again on a resize, so it is hidden once more afterwards.
    lineEdit()->hide();
}

void WheelColumn::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Five rows share the height, so at 220 pixels each is 44 high and the highlighted middle row,
    // index 2, starts at 88. mousePressEvent() divides the height the same way; the two must agree
    // or a click would pick a different row from the one drawn.
    const qreal rowHeight = qreal(height()) / kRows;
    const QRectF middle(2, rowHeight * (kRows / 2), width() - 4, rowHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(hasFocus() ? QColor(0x33, 0x2C, 0x1C) : theme::raised);
    painter.drawRoundedRect(middle, theme::buttonRadius, theme::buttonRadius);
    painter.setFont(font());
    for (int row = 0; row < kRows; ++row) {
        // Row 0 is two below the current value and row 4 two above: with 2001 selected the rows
        // read 1999 to 2003. Values outside the range leave their row blank, since the column
        // doesn't wrap around.
        const int value = this->value() + row - kRows / 2;
        if (value < minimum() || value > maximum())
            continue;
        const int distance = qAbs(row - kRows / 2);
        QColor color = distance == 0 ? theme::gold : theme::text;
        color.setAlphaF(distance == 0 ? 1.0 : distance == 1 ? 0.6 : 0.3);
        painter.setPen(color);
        painter.drawText(QRectF(0, row * rowHeight, width(), rowHeight), Qt::AlignCenter, textFromValue(value));
    }
}

void WheelColumn::wheelEvent(QWheelEvent *event)
{
    // Touchpads and fine wheels send less than a full step of 120 at a time, so the remainder is
    // carried over. Three deltas of 50 make 150: one step is taken and 30 stays. Division
    // truncates towards zero, so turning the other way works alike.
    _wheelRest += event->angleDelta().y();
    const int steps = _wheelRest / QWheelEvent::DefaultDeltasPerStep;
    _wheelRest -= steps * QWheelEvent::DefaultDeltasPerStep;
    if (steps != 0)
        stepBy(-steps);
    event->accept();
}

void WheelColumn::keyPressEvent(QKeyEvent *event)
{
    // Up lowers the value here, the reverse of a plain spin box, because smaller values are drawn
    // above. The page keys move by as many values as there are rows.
    switch (event->key()) {
    case Qt::Key_Up:
        stepBy(-1);
        return;
    case Qt::Key_Down:
        stepBy(1);
        return;
    case Qt::Key_PageUp:
        stepBy(-kRows);
        return;
    case Qt::Key_PageDown:
        stepBy(kRows);
        return;
    default:
        QSpinBox::keyPressEvent(event);
    }
}

void WheelColumn::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    const qreal rowHeight = qreal(height()) / kRows;
    // In a 220-pixel column a click at y = 200 falls in row 4 and steps by 2, while one at y = 100
    // hits the middle row and steps by 0.
    const int row = int(event->position().y() / rowHeight);
    stepBy(row - kRows / 2);
    event->accept();
}

BirthWheel::BirthWheel(const QDate &start, const QString &country, QDate minimum, QDate maximum, QWidget *parent)
    : QWidget(parent)
    , _minimum(minimum)
    , _maximum(maximum)
{
    const QLocale locale = localeOf(country);
    const bool japanese = country == QLatin1String("JP");
    const bool american = country == QLatin1String("US");
    const bool korean = !japanese && !american;
    _year = new WheelColumn(QStringLiteral("년"), [=](int y) {
        return korean ? QStringLiteral("%1년").arg(y) : japanese ? QStringLiteral("%1年").arg(y) : QString::number(y);
    });
    _month = new WheelColumn(QStringLiteral("월"), [=](int m) {
        return korean ? QStringLiteral("%1월").arg(m) : japanese ? QStringLiteral("%1月").arg(m)
                                                                 : locale.monthName(m, QLocale::ShortFormat);
    });
    _day = new WheelColumn(QStringLiteral("일"), [=](int d) {
        return korean ? QStringLiteral("%1일").arg(d) : japanese ? QStringLiteral("%1日").arg(d) : QString::number(d);
    });
    _year->setRange(minimum.year(), maximum.year());
    _month->setRange(1, 12);
    _day->setRange(1, 31);
    setLocale(locale);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const QList<WheelColumn *> order = american ? QList<WheelColumn *>{_month, _day, _year}
                                                : QList<WheelColumn *>{_year, _month, _day};
    for (WheelColumn *wheel : order)
        row->addWidget(wheel, wheel == _year ? 3 : 2);
    // The ranges are set by now, so the start date isn't cut to a spin box's default limits.
    // Connecting afterwards leaves _clamp() to react only to later changes.
    setDate(start);
    for (WheelColumn *wheel : order)
        connect(wheel, &QSpinBox::valueChanged, this, &BirthWheel::_clamp);
}

QDate BirthWheel::date() const
{
    return QDate(_year->value(), _month->value(), _day->value());
}

void BirthWheel::setDate(const QDate &date)
{
    // Signals are blocked so that _clamp() can't run on a half-set date. Code listening to a
    // column's valueChanged therefore hears nothing of dates set here.
    const QSignalBlocker y(_year), m(_month), d(_day);
    _year->setValue(date.year());
    _month->setValue(date.month());
    // The day limit must be renewed before the day itself. Going from 28 February to 31 March, the
    // old limit of 28 would cut 31 down to 28.
    _day->setMaximum(QDate(date.year(), date.month(), 1).daysInMonth());
    _day->setValue(date.day());
    _clamp();
}

void BirthWheel::_clamp()
{
    const QSignalBlocker y(_year), m(_month), d(_day);
    // Lowering the limit also pulls the day down: turning 31 March 2001 to February leaves 28. It
    // comes before date() is read, so that never builds an impossible date such as 31 February.
    _day->setMaximum(QDate(_year->value(), _month->value(), 1).daysInMonth());
    const QDate shown = date();
    const QDate bounded = shown < _minimum ? _minimum : shown > _maximum ? _maximum : shown;
    // A day can fit its month and still lie outside the range. With a maximum of 10 May 2024,
    // turning to 20 May 2024 brings the columns back to 10 May.
    if (bounded != shown) {
        _year->setValue(bounded.year());
        _month->setValue(bounded.month());
        _day->setMaximum(QDate(bounded.year(), bounded.month(), 1).daysInMonth());
        _day->setValue(bounded.day());
    }
    for (WheelColumn *wheel : {_year, _month, _day})
        wheel->update();
}

QCoro::Task<std::optional<QDate>> pickBirth(QWidget *context, std::optional<QDate> initial, QString country)
{
    const QDate today = QDate::currentDate();
    const QDate start = initial.value_or(QDate(today.year() - 15, 1, 1));

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 16);
    auto *header = new QHBoxLayout;
    auto *cancel = formButton(QStringLiteral("취소"), ButtonKind::text);
    auto *title = formText(QStringLiteral("생년월일"), 16);
    title->setAlignment(Qt::AlignCenter);
    auto *confirm = formButton(QStringLiteral("확인"), ButtonKind::text);
    confirm->setObjectName(QStringLiteral("birthConfirm"));
    header->addWidget(cancel);
    header->addWidget(title, 1);
    header->addWidget(confirm);
    column->addLayout(header);
    auto *wheel = new BirthWheel(start, country, QDate(1900, 1, 1), today);
    wheel->setObjectName(QStringLiteral("birthWheel"));
    column->addWidget(wheel);
    column->addStretch(1);

    // The sheet is as tall as the header and the 220-pixel wheel need.
    const int host = qMax(1, overlayHost(context)->height());
    const double fraction = qBound(0.3, (content->sizeHint().height() + 24.0) / host, 0.9);
    QPointer<QWidget> shownContent(content);
    // Using the content as the connection's context ends the connection with it. If no overlay
    // holds the content, the click does nothing.
    QObject::connect(cancel, &QPushButton::clicked, content, [content] {
        if (Overlay *overlay = Overlay::of(content))
            overlay->dismiss();
    });
    QObject::connect(confirm, &QPushButton::clicked, content, [content, wheel] {
        if (Overlay *overlay = Overlay::of(content))
            overlay->finish(wheel->date());
    });
    const QVariant result = co_await showSheet(context, content, fraction);
    // An invalid result means the sheet closed without a date. Nothing after the wait touches a
    // widget, so it doesn't matter whether the sheet still exists.
    if (!result.isValid())
        co_return std::nullopt;
    co_return result.toDate();
}

} // namespace quillo::ui
