/*
 * Draws a square view onto a picture and turns input on it into pans and zooms. The pan and zoom
 * live in the AvatarCropPage: mouse, wheel, pinch, keyboard and screen-reader input end in its
 * panBy or zoomBy, and its viewChanged signal schedules the repaint that reads the new view back.
 * The square itself keeps just the state of a drag. CropPreview paints through the same
 * paintPicture, so it shows the same crop at its own size.
 */
#include "CropSquare.h"

#include "ui/kit/Theme.h"
#include "ui/kit/Views.h"
#include "ui/profile/AvatarCropPage.h"

#include <QGestureEvent>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPinchGesture>
#include <QWheelEvent>

#include <cmath>

namespace quillo::ui {

CropSquare::CropSquare(AvatarCropPage *page, QWidget *parent)
    : QWidget(parent)
    , _page(page)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::OpenHandCursor);
    setAccessibleName(QStringLiteral("사진 자르기 영역"));
    setAccessibleDescription(QStringLiteral("끌거나 방향키로 옮기고, 휠이나 +, − 키로 키웁니다"));
    setAttribute(Qt::WA_AcceptTouchEvents);
    // Qt sends QEvent::Gesture for a pinch only to widgets that have grabbed it; without this call
    // _gesture would get nothing.
    grabGesture(Qt::PinchGesture);
    connect(page, &AvatarCropPage::viewChanged, this, qOverload<>(&QWidget::update));
}

void CropSquare::paintPicture(QPainter &painter, const AvatarCropPage &page, double side)
{
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Intersecting keeps a clip the caller has already set. CropPreview relies on this: a
    // replacing clip would lose its rounded corners.
    painter.setClipRect(QRectF(0, 0, side, side), Qt::IntersectClip);
    painter.fillRect(QRectF(0, 0, side, side), Qt::black);
    const media::CropView view = page.view();
    // The offset is a fraction of the side and cover() times the zoom gives the size in sides, so
    // one view fits squares of different sizes. With side 300, an offset of (-0.25, 0) puts the
    // left edge at -75; a cover of 1.5 by 1 at zoom 2 is drawn 900 by 600.
    const QRectF target(view.offset * side, page.cover() * view.zoom * side);
    painter.drawImage(target, page.picture());
    painter.restore();
}

void CropSquare::paintFrame(QPainter &painter, double side)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(0, 0, side, side);
    const double radius = characterRadius(side);
    QPainterPath corners;
    // With the odd-even rule the area inside both outlines counts as outside, so the fill darkens
    // just the four corners and leaves the picture clear.
    corners.setFillRule(Qt::OddEvenFill);
    corners.addRect(square);
    corners.addRoundedRect(square, radius, radius);
    painter.fillPath(corners, QColor(0, 0, 0, qRound(255 * 0.6)));
    painter.setPen(QPen(theme::gold, 2));
    painter.setBrush(Qt::NoBrush);
    // A pen 2 wide is centred on its path, so the path is moved in by 1 to keep the whole line
    // within the square; the radius shrinks by 1 to stay concentric.
    painter.drawRoundedRect(square.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    painter.restore();
}

void CropSquare::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintPicture(painter, *_page, width());
    paintFrame(painter, width());
}

bool CropSquare::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Gesture:
        return _gesture(static_cast<QGestureEvent *>(event));
    case QEvent::NativeGesture: {
        // Trackpad pinch.
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture reports the change in scale since the last event, so a value of 0.05
            // becomes the factor 1.05.
            _page->zoomBy(1.0 + gesture->value(), gesture->position());
            return true;
        }
        break;
    }
    default:
        break;
    }
    // Events not handled above must reach the base class, which dispatches them to the mouse,
    // wheel, key and paint handlers below.
    return QWidget::event(event);
}

bool CropSquare::_gesture(QGestureEvent *event)
{
    // One pinch event can both zoom and pan. The centre is in global coordinates and is mapped for
    // the zoom, while the pan takes the difference of two such points and needs no mapping.
    if (auto *pinch = static_cast<QPinchGesture *>(event->gesture(Qt::PinchGesture))) {
        if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged)
            _page->zoomBy(pinch->scaleFactor(), mapFromGlobal(pinch->centerPoint().toPoint()));
        if (pinch->changeFlags() & QPinchGesture::CenterPointChanged)
            _page->panBy(pinch->centerPoint() - pinch->lastCenterPoint());
        event->accept(pinch);
        return true;
    }
    return false;
}

void CropSquare::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    setFocus(Qt::MouseFocusReason);
    _dragging = true;
    _last = event->position();
    setCursor(Qt::ClosedHandCursor);
}

void CropSquare::mouseMoveEvent(QMouseEvent *event)
{
    if (!_dragging)
        return;
    _page->panBy(event->position() - _last);
    // Moving the reference point makes each pan a step, not the distance since the press: a press
    // at x 100 followed by moves to 110 and 125 pans by 10 and then 15.
    _last = event->position();
}

void CropSquare::mouseReleaseEvent(QMouseEvent *)
{
    _dragging = false;
    setCursor(Qt::OpenHandCursor);
}

void CropSquare::wheelEvent(QWheelEvent *event)
{
    // A standard wheel notch is 120 units. Finer wheels send parts of it: 30 units are 0.25
    // notches, a factor of about 1.036, and four of them multiply up to the full 1.15.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches != 0)
        _page->zoomBy(std::pow(wheelZoom, notches), event->position());
    // Accepted even without vertical movement, so that a parent scroll area does not scroll along.
    event->accept();
}

QStringList CropSquare::accessibleActions() const
{
    return {QStringLiteral("키우기"), QStringLiteral("줄이기"), QStringLiteral("왼쪽으로"), QStringLiteral("오른쪽으로"),
            QStringLiteral("위로"), QStringLiteral("아래로")};
}

void CropSquare::doAccessibleAction(const QString &name)
{
    // These names must match the ones accessibleActions returns. An unknown name gives key 0,
    // which keyPressEvent passes to the base class.
    static const QHash<QString, int> keys{{QStringLiteral("키우기"), Qt::Key_Plus},    {QStringLiteral("줄이기"), Qt::Key_Minus},
                                          {QStringLiteral("왼쪽으로"), Qt::Key_Left}, {QStringLiteral("오른쪽으로"), Qt::Key_Right},
                                          {QStringLiteral("위로"), Qt::Key_Up},       {QStringLiteral("아래로"), Qt::Key_Down}};
    QKeyEvent press(QEvent::KeyPress, keys.value(name), Qt::NoModifier);
    keyPressEvent(&press);
}

void CropSquare::keyPressEvent(QKeyEvent *event)
{
    const QPointF centre(width() / 2.0, height() / 2.0);
    switch (event->key()) {
    // An arrow moves the picture the way it points.
    case Qt::Key_Left: _page->panBy({-keyStep, 0}); break;
    case Qt::Key_Right: _page->panBy({keyStep, 0}); break;
    case Qt::Key_Up: _page->panBy({0, -keyStep}); break;
    case Qt::Key_Down: _page->panBy({0, keyStep}); break;
    case Qt::Key_Plus:
    // Key_Equal lets the plus key work without Shift on layouts where the two share a key. Zooming
    // out uses 1 / 1.2, the inverse of one step in.
    case Qt::Key_Equal: _page->zoomBy(keyZoom, centre); break;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: _page->zoomBy(1 / keyZoom, centre); break;
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

CropPreview::CropPreview(AvatarCropPage *page, int side, QWidget *parent)
    : QWidget(parent)
    , _page(page)
{
    setFixedSize(side, side);
    connect(page, &AvatarCropPage::viewChanged, this, qOverload<>(&QWidget::update));
}

void CropPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(rect()), characterRadius(width()), characterRadius(width()));
    // The rounded clip has to be set before paintPicture, which narrows it further to the square.
    painter.setClipPath(tile);
    CropSquare::paintPicture(painter, *_page, width());
}

} // namespace quillo::ui
