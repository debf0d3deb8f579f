/*
 * Shows a sheet or dialog as a panel over a dimmed host widget and reports one result. Subclasses
 * supply panelRect(); open() takes the focus and runs an animation that moves _shown from 0 to 1,
 * and each step lays the panel out again. finish() stores the result, gives the focus back, hides
 * the overlay and schedules its deletion, while the waiting coroutine resumes later from the event
 * loop. The functions at the end wrap this in awaitable calls, with ready-made confirmation
 * dialogs.
 */
#include "Overlay.h"

#include "ui/kit/Theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace quillo::ui {

namespace {

constexpr int kPanelRadius = 16;
constexpr int kSheetMaxWidth = 640;

// The panel paints its own rounded surface so that the corners stay clean over the scrim.
class Panel : public QWidget {
public:
    Panel(QWidget *parent, bool sheet)
        : QWidget(parent), _sheet(sheet)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const QRectF box = rect();
        // A sheet's path runs 16 pixels past the bottom edge, where the widget clips it, so the
        // lower corners come out square.
        if (_sheet) {
            // Rounded on top only.
            path.addRoundedRect(box.adjusted(0, 0, 0, kPanelRadius), kPanelRadius, kPanelRadius);
        } else {
            path.addRoundedRect(box, kPanelRadius, kPanelRadius);
        }
        painter.fillPath(path, _sheet ? theme::surface : QColor(0x1F, 0x1C, 0x15));
        if (_sheet) {
            // The drag handle of a sheet.
            painter.setBrush(theme::muted);
            painter.setPen(Qt::NoPen);
            painter.drawRoundedRect(QRectF(box.center().x() - 16, 10, 32, 4), 2, 2);
        }
    }

private:
    bool _sheet;
};

} // namespace

// The search starts at the widget itself and stops at the nearest marked host, or else at the
// window. Null gives null.
QWidget *overlayHost(const QWidget *widget)
{
    for (QWidget *w = const_cast<QWidget *>(widget); w; w = w->parentWidget()) {
        if (w->property("quilloOverlayHost").toBool() || w->isWindow())
            return w;
    }
    return nullptr;
}

void markOverlayHost(QWidget *host)
{
    // overlayHost() reads the same property name; the two must change together.
    host->setProperty("quilloOverlayHost", true);
}

// Builds the overlay but does not open it: open() needs the subclass's panelRect(), which a
// virtual call from this constructor would not reach.
Overlay::Overlay(QWidget *host, QWidget *content, bool sheet)
    : QWidget(host)
    , _content(content)
{
    setFocusPolicy(Qt::StrongFocus);
    // What a screen reader says when the sheet or dialog takes the focus: its content's name.
    setAccessibleName(content->accessibleName().isEmpty() ? (sheet ? QStringLiteral("시트") : QStringLiteral("대화 상자"))
                                                          : content->accessibleName());
    _panel = new Panel(this, sheet);
    auto *column = new QVBoxLayout(_panel);
    // A sheet leaves room for its handle; a dialog has even padding.
    column->setContentsMargins(sheet ? 0 : 24, 24, sheet ? 0 : 24, sheet ? 0 : 20);
    column->addWidget(content);
    // The overlay is not in the host's layout, so it watches the host's resizes to keep covering
    // it.
    host->installEventFilter(this);
}

Overlay::~Overlay()
{
    // An overlay destroyed together with its host still answers its waiter, with an empty value.
    // After finish() this has no effect.
    _outcome.set(QVariant());
}

void Overlay::open()
{
    // Read before setFocus() below, which would replace it with the overlay itself.
    _focusBefore = QApplication::focusWidget();
    _layout();
    show();
    raise();
    setFocus(Qt::PopupFocusReason);
    // Keyboard focus stays inside the topmost overlay, as the mouse does under the scrim.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // Focus is left alone when it leaves the application, goes to another window, already lies
        // inside, or when this overlay is not the topmost. That also ends the recursion: the
        // setFocus() below triggers this handler again, with a widget that is inside.
        if (!now || Overlay::topOf(this) != this || now->window() != window() || now == this || isAncestorOf(now))
            return;
        // Tries the widget after the content in the focus chain, and falls back to the overlay
        // when that one lies outside or takes no focus.
        if (QWidget *inside = _content->nextInFocusChain(); inside && isAncestorOf(inside)
            && inside->focusPolicy() != Qt::NoFocus)
            inside->setFocus(Qt::TabFocusReason);
        else
            setFocus(Qt::PopupFocusReason);
    });
    _animation = new QVariantAnimation(this);
    _animation->setDuration(200);
    _animation->setStartValue(0.0);
    _animation->setEndValue(1.0);
    _animation->setEasingCurve(QEasingCurve::OutCubic);
    // panelRect() depends on _shown, so every step needs a new layout as well as a repaint of the
    // scrim.
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        _shown = value.toReal();
        _layout();
        update();
    });
    _animation->start();
}

void Overlay::finish(const QVariant &result)
{
    // Only the first call counts; a second click or key press while the overlay waits for deletion
    // does nothing.
    if (_outcome.isSet())
        return;
    // Set before the focus moves: topOf() skips overlays that have a result, so the focus handler
    // from open() no longer pulls the focus back in.
    _outcome.set(result);
    // The focus goes back before the overlay hides: hiding the focused widget would hand the focus
    // to whatever comes next in the chain first (a message box, which closes the emoji panel).
    if (_focusBefore)
        _focusBefore->setFocus();
    else if (QWidget *focus = QApplication::focusWidget(); focus && (focus == this || isAncestorOf(focus)))
        focus->clearFocus();
    hide();
    emit finished(result);
    deleteLater();
}

Overlay *Overlay::of(const QWidget *widget)
{
    for (QWidget *w = const_cast<QWidget *>(widget); w; w = w->parentWidget()) {
        if (auto *overlay = qobject_cast<Overlay *>(w))
            return overlay;
    }
    return nullptr;
}

Overlay *Overlay::topOf(const QWidget *widget)
{
    if (!widget)
        return nullptr;
    // Overlays are children of a host; a widget inside an overlay finds the host above it.
    QWidget *host = overlayHost(widget);
    // From inside an overlay the search must cover its siblings, so the host is the overlay's
    // parent, even if a marked host lies within the overlay.
    if (Overlay *own = Overlay::of(widget))
        host = own->parentWidget();
    if (!host)
        return nullptr;
    const QObjectList children = host->children();
    // Goes backwards because raise() puts a widget at the end of its parent's children, so the
    // last open overlay is the topmost.
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        auto *overlay = qobject_cast<Overlay *>(*it);
        if (overlay && overlay->isVisible() && !overlay->_outcome.isSet())
            return overlay;
    }
    return nullptr;
}

bool Overlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        _layout();
    // The event is only observed; the host still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void Overlay::_layout()
{
    if (!parentWidget())
        return;
    // Must come before panelRect(), which measures against the overlay's own rect().
    setGeometry(parentWidget()->rect());
    _panel->setGeometry(panelRect());
}

void Overlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The scrim fades in with the panel: halfway through its alpha is 70, at the end 140 of 255.
    painter.fillRect(rect(), QColor(0, 0, 0, int(140 * _shown)));
}

void Overlay::mousePressEvent(QMouseEvent *event)
{
    // Presses that the panel's widgets leave unhandled travel up to here too, so the position
    // decides: only one outside the panel dismisses.
    if (!_panel->geometry().contains(event->position().toPoint()))
        dismiss();
}

void Overlay::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

BottomSheet::BottomSheet(QWidget *context, QWidget *content, double heightFraction)
    : Overlay(overlayHost(context), content, true)
    , _fraction(heightFraction)
{
    // Opened here and not in the base constructor, so that panelRect() resolves to this class and
    // _fraction is already set.
    open();
}

QRect BottomSheet::panelRect() const
{
    const QRect area = rect();
    const int width = qMin(area.width(), kSheetMaxWidth);
    int height = qRound(area.height() * _fraction);
    // A fraction at or below fitContent asks for the content's own height. Wrapped text gets
    // taller as the sheet gets narrower, so the height is computed for the actual width where the
    // layout supports it. Content that needs more is held to 90 % of the host, 720 of 800 pixels.
    if (_fraction <= fitContent) {
        const QLayout *column = panel()->layout();
        const int needed = column->hasHeightForWidth() ? column->totalHeightForWidth(width)
                                                       : column->totalSizeHint().height();
        height = qMin(needed + 12, qRound(area.height() * 0.9));
    }
    // Slides up from the bottom edge: a 400 pixel sheet in an 800 pixel host has its top at 800
    // when _shown is 0, at 600 halfway and at 400 when open. The + 1 is there because
    // QRect::bottom() is the last row inside.
    const int top = area.bottom() + 1 - qRound(height * _shown);
    return QRect(area.x() + (area.width() - width) / 2, top, width, height);
}

Dialog::Dialog(QWidget *context, QWidget *content)
    : Overlay(overlayHost(context), content, false)
{
    open();
}

QRect Dialog::panelRect() const
{
    const QRect area = rect();
    // Leaves 24 pixels on each side within 280 to 400: a host of 360 gives 312, one of 600 gives
    // 400, and one of 300 still gives 280.
    const int width = qBound(280, area.width() - 48, 400);
    const QLayout *column = _panel->layout();
    const int height = column->hasHeightForWidth() ? column->totalHeightForWidth(width) : column->totalSizeHint().height();
    const QPoint centre = area.center();
    // The dialog starts 24 pixels below its resting place and rises as _shown reaches 1.
    const int lift = qRound(24 * (1 - _shown));
    return QRect(centre.x() - width / 2, centre.y() - height / 2 + lift, width, height);
}

QCoro::Task<QVariant> showSheet(QWidget *context, QWidget *content, double heightFraction)
{
    auto *sheet = new BottomSheet(context, content, heightFraction);
    co_return co_await sheet->result();
}

QCoro::Task<QVariant> showDialog(QWidget *context, QWidget *content)
{
    auto *dialog = new Dialog(context, content);
    co_return co_await dialog->result();
}

namespace {

// The dialog of confirmDialog, with a check box under the message when `checkLabel` is given. It
// finishes with 0 for the cancel button, 1 for the confirm button, 2 for it with the box ticked.
Dialog *confirmation(QWidget *context, const QString &confirmLabel, const QString &title, const QString &message,
                     bool danger, const QString &checkLabel)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto *heading = new QLabel(title, content);
    // Plain text, so that a title containing markup characters is shown literally; the message is
    // treated the same way.
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    setUnitFont(heading, 20, QFont::Bold);
    column->addWidget(heading);
    if (!message.isEmpty()) {
        auto *body = new QLabel(message, content);
        body->setTextFormat(Qt::PlainText);
        body->setWordWrap(true);
        setUnitFont(body, 14);
        QPalette palette = body->palette();
        palette.setColor(QPalette::WindowText, theme::muted);
        body->setPalette(palette);
        column->addWidget(body);
    }
    QCheckBox *check = nullptr;
    if (!checkLabel.isEmpty()) {
        check = new QCheckBox(checkLabel, content);
        check->setObjectName(QStringLiteral("choice"));
        check->setAccessibleName(checkLabel);
        setUnitFont(check, 14);
        column->addWidget(check);
    }

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("취소"), content);
    cancel->setObjectName(QStringLiteral("cancel"));
    setButtonKind(cancel, ButtonKind::text);
    auto *confirm = new QPushButton(confirmLabel, content);
    confirm->setObjectName(QStringLiteral("confirm"));
    setButtonKind(confirm, danger ? ButtonKind::danger : ButtonKind::filled);
    confirm->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);

    // Created last because its constructor opens it and sizes the panel from the finished content.
    // The dialog takes over the content, and with it the buttons and the check box.
    auto *dialog = new Dialog(context, content);
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->finish(0); });
    // Without a check box the answer is 1, so confirmDialog() never sees 2.
    QObject::connect(confirm, &QPushButton::clicked, dialog,
                     [dialog, check] { dialog->finish(check && check->isChecked() ? 2 : 1); });
    return dialog;
}

} // namespace

QCoro::Task<bool> confirmDialog(QWidget *context, const QString &confirmLabel, const QString &title,
                                const QString &message, bool danger)
{
    Dialog *dialog = confirmation(context, confirmLabel, title, message, danger, {});
    const QVariant result = co_await dialog->result();
    // A dialog that goes away unanswered yields an empty value, which is not an Int and so counts
    // as not confirmed.
    co_return result.typeId() == QMetaType::Int && result.toInt() > 0;
}

// Three outcomes: no value when the user did not confirm, false when confirmed with the box clear,
// true when confirmed with it ticked. Callers must test for a value before reading the choice.
QCoro::Task<std::optional<bool>> confirmDialogWithChoice(QWidget *context, const QString &confirmLabel,
                                                         const QString &title, const QString &message,
                                                         const QString &checkLabel, bool danger)
{
    Dialog *dialog = confirmation(context, confirmLabel, title, message, danger, checkLabel);
    const QVariant result = co_await dialog->result();
    if (result.typeId() != QMetaType::Int || result.toInt() == 0)
        co_return std::nullopt;
    co_return result.toInt() == 2;
}

} // namespace quillo::ui
