/*
 * Lets the user move and scale a picture inside a square and turns the visible part into the
 * page's result. The view is kept as fractions of the square's side, so pans and zooms divide
 * mouse distances by `_side`, pass through setView() to be clamped, and are announced by
 * viewChanged. Confirming converts the view back to source pixels and awaits two conversions, PNG
 * and then JPEG, while the busy flag keeps a second run from starting.
 */
#include "AvatarCropPage.h"

#include "diagnostics/Async.h"
#include "media/Photo.h"
#include "service/ErrorText.h"
#include "ui/kit/Theme.h"
#include "ui/kit/TitleBar.h"
#include "ui/kit/Toast.h"
#include "ui/kit/Views.h"
#include "ui/profile/CropSquare.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillo::ui {

// The given size counts only when the bytes do not decode; a decoded picture's own size replaces
// it. The floor of 1 keeps both sides positive, so 0 × 0 becomes 1 × 1.
AvatarCropPage::AvatarCropPage(QByteArray bytes, int width, int height, QWidget *parent)
    : Page(QStringLiteral("사진 자르기"), parent)
    , _bytes(std::move(bytes))
    , _size(qMax(1, width), qMax(1, height))
{
    _picture = QImage::fromData(_bytes);
    if (!_picture.isNull())
        _size = _picture.size();
    // Both are computed for a side of 1.0, as `_side` is still 0 before the first resize. The
    // cover needs the final `_size`, and the view needs the cover, so the order is fixed.
    _cover = media::coverSize(_size, 1.0);
    _view = media::centredView(_cover, 1.0);

    _action = new BarAction(QStringLiteral("완료"), [this] { _done(); });
    _action->setAccessibleName(QStringLiteral("완료"));
    addBarAction(_action);

    auto *scroll = new QScrollArea;

    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 20, 0, 20);
    column->setSpacing(0);

    _square = new CropSquare(this, inner);
    column->addWidget(_square, 0, Qt::AlignHCenter);
    column->addSpacing(14);
    auto *hint = new QLabel(QStringLiteral("마우스 휠로 키우거나 줄이고, 끌어서 옮기세요"), inner);
    hint->setTextFormat(Qt::PlainText);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    setUnitFont(hint, 13);
    QPalette palette = hint->palette();
    palette.setColor(QPalette::WindowText, theme::muted);
    hint->setPalette(palette);
    column->addWidget(hint);
    column->addSpacing(20);

    auto *previews = new QHBoxLayout;
    previews->setSpacing(24);
    previews->addStretch(1);
    for (const auto &[label, side] : {std::pair{QStringLiteral("프로필"), 96}, std::pair{QStringLiteral("대화방"), 40}}) {
        auto *box = new QWidget(inner);
        auto *stack = new QVBoxLayout(box);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(6);
        auto *preview = new CropPreview(this, side, box);
        preview->setAccessibleName(label + QStringLiteral(" 미리보기"));
        stack->addWidget(preview, 0, Qt::AlignHCenter);
        auto *caption = new QLabel(label, box);
        caption->setTextFormat(Qt::PlainText);
        setUnitFont(caption, 12);
        caption->setPalette(palette);
        caption->setAlignment(Qt::AlignCenter);
        stack->addWidget(caption, 0, Qt::AlignHCenter);
        previews->addWidget(box, 0, Qt::AlignBottom);
        _previews.append(preview);
    }
    previews->addStretch(1);
    column->addLayout(previews);
    column->addStretch(1);
    scroll->setWidget(inner);
    setBody(scroll);
}

void AvatarCropPage::setView(media::CropView view)
{
    // Clamping comes before the comparison, so a drag against a limit that clamps back to the
    // current view emits nothing.
    view = media::clampView(view, _cover, 1.0);
    if (view == _view)
        return;
    _view = view;
    emit viewChanged();
}

void AvatarCropPage::panBy(QPointF delta)
{
    // With a side of 300, a drag of 30 units becomes 0.1. The check also prevents a division by
    // zero before the first resize.
    if (_side > 0)
        setView(media::panView(_view, delta / _side, _cover, 1.0));
}

void AvatarCropPage::zoomBy(double factor, QPointF focus)
{
    // Only the focus is scaled to the unit square; the factor is a ratio and has no unit.
    if (_side > 0)
        setView(media::zoomView(_view, factor, focus / _side, _cover, 1.0));
}

QRectF AvatarCropPage::visibleSource() const
{
    return media::visibleSource(_view, _size, _cover, 1.0);
}

void AvatarCropPage::resizeEvent(QResizeEvent *event)
{
    Page::resizeEvent(event);
    const int side = media::cropSide(size());
    // The view needs no update here, since its fractions hold for any side.
    if (side != _side) {
        _side = side;
        _square->setFixedSize(side, side);
    }
}

void AvatarCropPage::_setBusy(bool busy)
{
    _busy = busy;
    _action->setText(busy ? QStringLiteral("만드는 중…") : QStringLiteral("완료"));
    _action->setAccessibleName(_action->text());
    _action->setEnabled(!busy);
}

void AvatarCropPage::_done()
{
    // _done() is public, so the disabled button alone would not stop a second run.
    if (_busy)
        return;
    diagnostics::runDetached(_finish());
}

QCoro::Task<> AvatarCropPage::_finish()
{
    // The page can be destroyed during either wait, so after a resumption its members are reached
    // only through `self`.
    QPointer<AvatarCropPage> self(this);
    _setBusy(true);
    try {
        auto rendering = media::renderCrop(_bytes, visibleSource());
        QByteArray png = co_await std::move(rendering);
        auto converting = media::pngToJpeg(std::move(png));
        const QByteArray jpeg = co_await std::move(converting);
        // After success the page stays busy, because it is finishing; only the failure path below
        // enables the button again for another try.
        if (self)
            self->finish(jpeg);
        co_return;
    } catch (...) {
        if (self) {
            self->_setBusy(false);
            toast(self, QStringLiteral("사진을 자르지 못했습니다: ") + service::errorText(std::current_exception()));
        }
    }
}

} // namespace quillo::ui
