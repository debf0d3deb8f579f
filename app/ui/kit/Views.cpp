/*
 * Supplies the small display parts that screens are built from: labels, an error line, a scrolling
 * form column, pictures and the placeholder for an empty pane. ElidedLabel measures and paints
 * through the same _lines(), so the height it asks for agrees with the lines it draws. ErrorLine
 * turns an exception into text and hands it to setText(), which also decides whether the line is
 * visible. PictureView paints an image from a shared cache, and the two logos build on it.
 */
#include "Views.h"

#include "service/ErrorText.h"
#include "ui/kit/ErrorText.h"
#include "ui/kit/Navigator.h"
#include "ui/kit/TextLines.h"
#include "ui/kit/Theme.h"

#include <QEvent>
#include <QHash>
#include <QPainter>
#include <QVBoxLayout>

namespace quillo::ui {

bool isWide(const QWidget *context)
{
    // The whole window counts, not the context's own width; without a context the answer is false.
    return context && context->window()->width() >= 900;
}

qreal characterRadius(qreal side)
{
    return 0.22 * side;
}

QString idText(const QString &id)
{
    return QStringLiteral("ID: ") + id;
}

QLabel *textLabel(const QString &text, double units, const QColor &color, QWidget *parent, QFont::Weight weight)
{
    auto *label = new QLabel(text, parent);
    // Keeps markup in the text from being interpreted: it appears as typed.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    setUnitFont(label, units, weight);
    // The colour goes into a copy of the label's palette, so its other roles stay as they were.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent)
    : QWidget(parent)
    , _text(text)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ElidedLabel::setText(const QString &text)
{
    if (text == _text)
        return;
    _text = text;
    // New text can change both the width and the number of lines, so the layout is told as well as
    // the painter.
    updateGeometry();
    update();
}

void ElidedLabel::setMaxLines(int lines)
{
    _maxLines = lines;
    updateGeometry();
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment)
{
    _alignment = alignment;
    update();
}

void ElidedLabel::setColor(std::optional<QColor> color)
{
    _color = color;
    update();
}

QStringList ElidedLabel::_lines(int width) const
{
    // Sizing, painting and shownLines() all come through here; a change to the wrapping reaches
    // them together.
    return wrappedLines(_text, font(), width, _maxLines);
}

QStringList ElidedLabel::shownLines() const
{
    return _lines(width());
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    // A text 100 wide asks for 102, the 2 being slack against wrapping at its exact width. One 700
    // wide asks for 480 and the height of its lines wrapped there.
    const int natural = metrics.horizontalAdvance(_text) + 2;
    const int width = qMin(natural, 480);
    return {width, heightForWidth(width)};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {QFontMetrics(font()).horizontalAdvance(QStringLiteral("…")) * 2, QFontMetrics(font()).height()};
}

int ElidedLabel::heightForWidth(int width) const
{
    // At least one line, so an empty label keeps its height and the layout does not jump when text
    // arrives.
    const int lines = qMax(1, int(_lines(width).size()));
    return lines * QFontMetrics(font()).lineSpacing();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(_color.value_or(palette().color(foregroundRole())));
    const QFontMetrics metrics(font());
    const QStringList lines = _lines(width());
    const int total = int(lines.size()) * metrics.lineSpacing();
    // Centres the block of lines: two lines of 20 in a height of 60 start at y = 10 and 30. If the
    // block is taller than the widget, y is negative and it overflows equally at top and bottom.
    int y = (height() - total) / 2;
    for (const QString &line : lines) {
        painter.drawText(QRect(0, y, width(), metrics.lineSpacing()), int(_alignment | Qt::AlignVCenter), line);
        y += metrics.lineSpacing();
    }
}

ErrorLine::ErrorLine(QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    // The gap of 12 above belongs to this widget, so it disappears from the layout together with
    // the hidden line.
    column->setContentsMargins(0, 12, 0, 0);
    _label = new QLabel(this);
    _label->setTextFormat(Qt::PlainText);
    _label->setWordWrap(true);
    setUnitFont(_label, 13);
    QPalette palette = _label->palette();
    palette.setColor(QPalette::WindowText, theme::error);
    _label->setPalette(palette);
    column->addWidget(_label);
    setText(std::nullopt);
}

void ErrorLine::setText(std::optional<QString> text)
{
    _label->setText(text.value_or(QString()));
    // No text and empty text both hide the line; the constructor relies on this to start hidden.
    setVisible(text && !text->isEmpty());
}

void ErrorLine::setError(std::exception_ptr error)
{
    // A null pointer means no error and clears the line.
    setText(error ? std::optional<QString>(service::errorText(error)) : std::nullopt);
}

QString ErrorLine::text() const
{
    return _label->text();
}

FormScroll::FormScroll(QMargins margins, QWidget *parent)
    : QScrollArea(parent)
    , _margins(margins)
{
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // Its fields take the focus; Tab scrolls the one reached into view.
    setFocusPolicy(Qt::NoFocus);
    // Created without a parent because setWidget() below takes ownership of it.
    _inner = new QWidget;
    _inner->setAutoFillBackground(false);
    _column = new QVBoxLayout(_inner);
    _column->setSpacing(8);
    _column->setAlignment(Qt::AlignTop);
    setWidget(_inner);
    viewport()->setAutoFillBackground(false);
    _fit();
}

// Centres the column by sharing the width beyond maxWidth between both side margins: a viewport
// 200 wider than the margins plus maxWidth adds 100 to each. In a narrower one extra is 0 and the
// column shrinks with the viewport.
void FormScroll::_fit()
{
    const int available = viewport()->width();
    const int extra = qMax(0, available - _margins.left() - _margins.right() - maxWidth) / 2;
    _column->setContentsMargins(_margins.left() + extra, _margins.top(), _margins.right() + extra, _margins.bottom());
}

int FormScroll::columnWidth() const
{
    // Reads the margins last set by _fit(), so the centring is already taken into account.
    const QMargins m = _column->contentsMargins();
    return viewport()->width() - m.left() - m.right();
}

void FormScroll::resizeEvent(QResizeEvent *event)
{
    // The base class lays out the viewport first; _fit() then works from its width.
    QScrollArea::resizeEvent(event);
    _fit();
}

SectionTitle::SectionTitle(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setUnitFont(this, 16, QFont::Bold);
    setContentsMargins(0, 28, 0, 4);
    setWordWrap(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, theme::gold);
    setPalette(palette);
}

namespace {

// The packaged pictures decoded once: the logo shows on several screens at once.
QImage packagedPicture(const QString &path)
{
    // Keyed by path and kept for the life of the process. A picture that fails to load is stored
    // as a null image and not tried again. There is no lock, so this is for the GUI thread, where
    // widgets live.
    static QHash<QString, QImage> decoded;
    auto found = decoded.constFind(path);
    if (found == decoded.constEnd())
        found = decoded.insert(path, QImage(path));
    return *found;
}

} // namespace

PictureView::PictureView(const QString &path, QWidget *parent)
    : QWidget(parent)
    , _image(packagedPicture(path))
{
}

void PictureView::paintEvent(QPaintEvent *)
{
    // A null image paints nothing; QuilloLogo handles that case itself before calling this.
    if (_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Fits the picture inside the widget without distortion: 400 × 100 in a 200 × 200 widget
    // becomes 200 × 50, drawn at (0, 75).
    const QSize fitted = _image.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect box(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.drawImage(box, _image);
}

QuilloLogo::QuilloLogo(int maxWidth, QWidget *parent)
    : PictureView(QStringLiteral(":/assets/logo.png"), parent)
    , _maxWidth(maxWidth)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag layouts would not ask heightForWidth(), and the logo's height would not
    // follow its width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMaximumWidth(maxWidth);
}

QSize QuilloLogo::sizeHint() const
{
    return {_maxWidth, heightForWidth(_maxWidth)};
}

int QuilloLogo::heightForWidth(int width) const
{
    // Width beyond _maxWidth adds no height. A 1200 × 300 picture at width 360 gives 90, and
    // without a picture the ratio of 4 to 1 gives 90 too.
    const int w = qMin(width, _maxWidth);
    if (_image.isNull())
        return w / 4;
    return w * _image.height() / qMax(1, _image.width());
}

void QuilloLogo::paintEvent(QPaintEvent *event)
{
    if (!_image.isNull()) {
        PictureView::paintEvent(event);
        return;
    }
    // Without the packaged picture the name still identifies the product.
    QPainter painter(this);
    painter.setPen(theme::gold);
    // The size already follows the widget's height, so the text scale is left out: a height of 90
    // gives 45 units, and 12 is the least.
    painter.setFont(unitFont(qMax(12, height() / 2), QFont::Black, false));
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Quillo"));
}

AngelLogo::AngelLogo(int side, QWidget *parent)
    : PictureView(QStringLiteral(":/assets/angel.webp"), parent)
{
    setFixedSize(side, side);
}

MyIcon::MyIcon(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(24, 24);
}

void MyIcon::setColor(std::optional<QColor> color)
{
    if (color == _color)
        return;
    _color = color;
    update();
}

// Static, so that the sign can be drawn with any painter; save() and restore() leave that
// painter's font and pen unchanged.
void MyIcon::paint(QPainter &painter, const QRectF &box, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Not scaled, because the widget's box is fixed at 24 × 24 and larger text would outgrow it.
    QFont font = unitFont(16, QFont::Black, false);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    painter.setFont(font);
    painter.setPen(color);
    // Line height 1: one line of 16 units, centred in the box.
    painter.drawText(box, Qt::AlignCenter, QStringLiteral("My"));
    painter.restore();
}

void MyIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Without a colour of its own the icon takes the palette's foreground, as text in its place
    // would.
    paint(painter, rect(), _color.value_or(palette().color(foregroundRole())));
}

PanePlaceholder::PanePlaceholder(QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    // Equal stretches here and at the end keep the logo and hint vertically centred.
    column->addStretch(1);
    auto *logo = new QuilloLogo(360, this);
    column->addWidget(logo, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    auto *hint = new QLabel(QStringLiteral("왼쪽에서 대화방이나 친구를 고르세요"), this);
    hint->setTextFormat(Qt::PlainText);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    setUnitFont(hint, 14);
    QPalette palette = hint->palette();
    palette.setColor(QPalette::WindowText, theme::muted);
    hint->setPalette(palette);
    column->addWidget(hint);
    column->addStretch(1);
}

Page *panePlaceholderPage()
{
    // Neither the page nor its body is given a parent here; setBody() receives the placeholder,
    // and the caller receives the page.
    auto *page = new Page;
    page->setTitleBarVisible(false);
    page->setBody(new PanePlaceholder);
    return page;
}

// Takes the widget out of its parent at once, so searches through the parent's children no longer
// find it, but deletes it from the event loop. That allows a widget to be discarded from a handler
// of its own signal. Null is ignored.
void discardLater(QWidget *widget)
{
    if (!widget)
        return;
    // Hidden first, since a widget without a parent counts as a window of its own.
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

} // namespace quillo::ui
