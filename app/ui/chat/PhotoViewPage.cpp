/*
 * Draws one photo fitted into a widget, with a zoom factor and an offset from the widget's centre,
 * and puts it on a black page. The wheel and the double click go through setZoom while drags move
 * the offset directly; both paths end in _clampPan and a repaint. Each paint asks ChatMedia for
 * the picture's present state, and its changed signal brings the next paint.
 */
#include "PhotoViewPage.h"

#include "ui/chat/ChatIcons.h"
#include "ui/chat/ChatMedia.h"
#include "ui/kit/Theme.h"
#include "ui/kit/TitleBar.h"
#include "ui/kit/WindowKeys.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace quillo::ui {

PhotoView::PhotoView(QString fullUrl, QString thumbUrl, ChatMedia *media, int keepDays, QWidget *parent)
    : QWidget(parent)
    , _full(std::move(fullUrl))
    , _thumb(std::move(thumbUrl))
    , _media(media)
    , _keepDays(keepDays)
{
    setAccessibleName(QStringLiteral("사진"));
    setCursor(Qt::OpenHandCursor);
    if (_media) {
        _media->picture(_full);
        connect(_media, &ChatMedia::changed, this, qOverload<>(&QWidget::update));
    }
}

bool PhotoView::showsFull() const
{
    return _media && _media->has(_full) && _media->picture(_full).state == ChatPicture::State::ready;
}

// In a 400x300 widget, an 800x400 picture fits as 400x200; at zoom 2 without pan it is 800x400
// with its corner at (-200, -50).
QRectF PhotoView::_fitted(const QSize &picture) const
{
    const QSizeF shown = QSizeF(picture).scaled(QSizeF(size()), Qt::KeepAspectRatio) * _zoom;
    const QPointF centre = QPointF(width() / 2.0, height() / 2.0) + _pan;
    return QRectF(centre.x() - shown.width() / 2, centre.y() - shown.height() / 2, shown.width(), shown.height());
}

// The pan may reach half of what the zoomed widget area has over the widget: at zoom 2 and width
// 400 that is 200 either way. At zoom 1 it is 0, which centres the photo again.
void PhotoView::_clampPan()
{
    const QSizeF base = QSizeF(size());
    const double spareX = qMax(0.0, (base.width() * _zoom - base.width()) / 2);
    const double spareY = qMax(0.0, (base.height() * _zoom - base.height()) / 2);
    _pan.setX(qBound(-spareX, _pan.x(), spareX));
    _pan.setY(qBound(-spareY, _pan.y(), spareY));
}

// With width 400, zoom 1 and the cursor at x 300, going to zoom 2 shifts the pan by 100 * (1 - 2)
// = -100; the point 100 right of the centre is then 200 right of a centre at 100, still at 300.
// Near an edge the clamp can override this.
void PhotoView::setZoom(double zoom, QPointF around)
{
    const double next = qBound(1.0, zoom, maxZoom);
    const QPointF centre = QPointF(width() / 2.0, height() / 2.0) + _pan;
    // Keep the point under the cursor where it is.
    _pan += (around - centre) * (1 - next / _zoom);
    // Set after the pan, which needs the old zoom, and before the clamp, which needs the new one.
    _zoom = next;
    _clampPan();
    update();
}

void PhotoView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (!_media)
        return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const ChatPicture full = _media->picture(_full);
    if (full.state == ChatPicture::State::ready) {
        const QImage &frame = full.frames.first();
        p.drawImage(_fitted(frame.size()), frame);
        return;
    }
    if (full.state == ChatPicture::State::failed) {
        p.setRenderHint(QPainter::Antialiasing);
        paintChatIcon(p, ChatIcon::hiddenImage, QRectF(width() / 2.0 - 20, height() / 2.0 - 40, 40, 40), theme::muted);
        p.setFont(unitFont(12));
        p.setPen(theme::muted);
        p.drawText(QRect(8, height() / 2 + 4, width() - 16, 48), Qt::AlignHCenter | Qt::AlignTop,
                   photoErrorText(full.error, _keepDays));
        return;
    }
    // Reached only while the full picture is neither ready nor failed.
    const ChatPicture thumb = _media->picture(_thumb);
    if (thumb.state == ChatPicture::State::ready)
        p.drawImage(_fitted(thumb.frames.first().size()), thumb.frames.first());
}

void PhotoView::wheelEvent(QWheelEvent *event)
{
    // A usual wheel notch is 120, so two notches up multiply the zoom by 1.25 * 1.25 = 1.5625;
    // smaller deltas give fractional steps.
    const double steps = event->angleDelta().y() / 120.0;
    setZoom(_zoom * std::pow(1.25, steps), event->position());
}

void PhotoView::mousePressEvent(QMouseEvent *event)
{
    _dragFrom = event->position();
}

void PhotoView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    _pan += event->position() - _dragFrom;
    // The start moves along, so each event adds only the distance since the last one.
    _dragFrom = event->position();
    _clampPan();
    update();
}

void PhotoView::mouseDoubleClickEvent(QMouseEvent *event)
{
    setZoom(_zoom > 1.01 ? 1.0 : 2.5, event->position());
}

PhotoViewPage::PhotoViewPage(QString fullUrl, QString thumbUrl, QString title, ChatMedia *media, int keepDays,
                             QWidget *parent)
    : Page(title, parent)
{
    setObjectName(QStringLiteral("photoViewPage"));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    titleBar()->setBackground(Qt::black);
    // The only control here: it would take the focus and wear its frame over the photo; Esc
    // closes the viewer from the keyboard.
    titleBar()->backButton()->setFocusPolicy(Qt::NoFocus);
    titleBar()->setTitleUnits(16);
    _view = new PhotoView(std::move(fullUrl), std::move(thumbUrl), media, keepDays);
    setBody(_view);
    onWindowKeys(this, [this](QKeyEvent *event) {
        // A viewer lying under another page leaves Escape alone.
        if (event->key() != Qt::Key_Escape || !isVisible() || !isTopmost())
            return false;
        finish();
        return true;
    });
}

} // namespace quillo::ui
