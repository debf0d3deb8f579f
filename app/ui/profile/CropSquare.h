#pragma once

#include "ui/kit/Accessibility.h"

#include <QPointer>
#include <QWidget>

class QGestureEvent;

namespace quillo::ui {

class AvatarCropPage;

// The crop square: the picture as the page's pan and zoom place it, clipped to the square, with
// the avatar-tile frame over it. Drag or arrow keys pan; the wheel, a pinch or +/− zoom.
class CropSquare : public QWidget, public AccessibleActions {
    Q_OBJECT

public:
    static constexpr double keyStep = 12;    // logical units per arrow key press
    static constexpr double keyZoom = 1.2;   // per + or − press
    static constexpr double wheelZoom = 1.15; // per wheel notch

    CropSquare(AvatarCropPage *page, QWidget *parent = nullptr);

    // The frame over a square of `side`: the corners outside the rounded square darkened, and a
    // gold line just inside it.
    static void paintFrame(QPainter &painter, double side);
    // The picture as the square of `side` shows it.
    static void paintPicture(QPainter &painter, const AvatarCropPage &page, double side);

    // The keys' moves, for screen readers.
    QStringList accessibleActions() const override;
    void doAccessibleAction(const QString &name) override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool _gesture(QGestureEvent *event);

    AvatarCropPage *_page;
    QPointF _last;
    bool _dragging = false;
};

// What the crop square shows, scaled down to `side` with the avatar tile's corners.
class CropPreview : public QWidget {
    Q_OBJECT

public:
    CropPreview(AvatarCropPage *page, int side, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AvatarCropPage *_page;
};

} // namespace quillo::ui
