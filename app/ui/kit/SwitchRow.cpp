/*
 * Draws and measures a row of wrapped text beside a hand-painted switch. Height and painting both
 * go through the same text measurement, so a narrower row or a larger font makes it taller. The
 * checked state lives in QAbstractButton; painting just reads it.
 */
#include "SwitchRow.h"

#include "ui/kit/TextLines.h"
#include "ui/kit/Theme.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

namespace quillo::ui {

namespace {
constexpr int kSide = 20;
constexpr int kTrackW = 44;
constexpr int kTrackH = 24;
} // namespace

SwitchRow::SwitchRow(const QString &title, const QString &subtitle, QWidget *parent)
    : QAbstractButton(parent)
    , _subtitle(subtitle)
{
    setText(title);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // Follows the text scale: a new scale arrives as a font change.
    setUnitFont(this, 16, QFont::Medium);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    connect(this, &QAbstractButton::toggled, this, qOverload<>(&QWidget::update));
}

// Lays out the title, then the subtitle 2 pixels below it, and returns the sum. `titleHeight`,
// when given, receives the title's part so that painting knows where the subtitle starts.
int SwitchRow::_textHeight(int width, int *titleHeight) const
{
    // Leaves out both side margins, the switch and a 12 pixel gap: 360 gives 264. The floor of 40
    // keeps very narrow rows from reaching a zero or negative width.
    const int textWidth = qMax(40, width - 2 * kSide - kTrackW - 12);
    QTextLayout title(text(), unitFont(16, QFont::Medium));
    const int first = qCeil(layOutWrapped(title, textWidth));
    if (titleHeight)
        *titleHeight = first;
    if (_subtitle.isEmpty())
        return first;
    QTextLayout second(_subtitle, unitFont(13));
    return first + 2 + qCeil(layOutWrapped(second, textWidth));
}

int SwitchRow::heightForWidth(int width) const
{
    // A 22 pixel title alone gives 46, raised to 52; with an 18 pixel subtitle it is 42 + 24 = 66.
    return qMax(_textHeight(width) + 24, 52);
}

QSize SwitchRow::sizeHint() const
{
    return {360, heightForWidth(360)};
}

void SwitchRow::changeEvent(QEvent *event)
{
    // The height depends on the font, so the layout has to ask for it again.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QAbstractButton::changeEvent(event);
}

void SwitchRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || hasFocus())
        painter.fillRect(rect(), QColor(230, 185, 74, 18));
    // Must stay the same formula as in _textHeight, or the lines would break differently from the
    // measured height.
    const int textWidth = qMax(40, width() - 2 * kSide - kTrackW - 12);
    int titleHeight = 0;
    const int total = _textHeight(width(), &titleHeight);
    const int top = (height() - total) / 2;
    QTextLayout title(text(), unitFont(16, QFont::Medium));
    layOutWrapped(title, textWidth);
    painter.setPen(isEnabled() ? theme::text : theme::muted);
    title.draw(&painter, QPointF(kSide, top));
    if (!_subtitle.isEmpty()) {
        QTextLayout second(_subtitle, unitFont(13));
        layOutWrapped(second, textWidth);
        painter.setPen(theme::muted);
        second.draw(&painter, QPointF(kSide, top + titleHeight + 2));
    }

    const QRectF track(width() - kSide - kTrackW, (height() - kTrackH) / 2.0, kTrackW, kTrackH);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? theme::gold : theme::raised);
    painter.drawRoundedRect(track, kTrackH / 2.0, kTrackH / 2.0);
    const qreal knob = kTrackH - 6;
    // The 18 pixel knob keeps 3 pixels from the track's edge. In a 360 wide row the track spans
    // 296 to 340, so the knob starts at 299 when off and 319 when on.
    const qreal x = isChecked() ? track.right() - 3 - knob : track.left() + 3;
    painter.setBrush(isChecked() ? theme::onGold : theme::muted);
    painter.drawEllipse(QRectF(x, track.top() + 3, knob, knob));
}

} // namespace quillo::ui
