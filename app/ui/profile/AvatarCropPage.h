#pragma once

#include "media/AvatarCrop.h"
#include "ui/kit/Navigator.h"

#include <QByteArray>
#include <QImage>
#include <QPointer>

namespace quillo::ui {

class BarAction;
class CropSquare;

// "사진 자르기": the picture panned and zoomed inside a square shaped like the avatar tiles, with
// two live previews. "완료" closes the page with a 384 × 384 JPEG of exactly what the square
// shows; Back closes it with nothing.
class AvatarCropPage : public Page {
    Q_OBJECT

public:
    // `bytes` is the shrunk, upright picture of `width` × `height` pixels.
    AvatarCropPage(QByteArray bytes, int width, int height, QWidget *parent = nullptr);

    // The square's side in logical units for the page's current size.
    int side() const { return _side; }
    // The pan and zoom as fractions of the square's side (side 1), so that a new window size
    // keeps what the square shows.
    media::CropView view() const { return _view; }
    void setView(media::CropView view);
    // The cover box of the picture for a square of side 1.
    QSizeF cover() const { return _cover; }
    // The part of the picture, in its pixels, that the square shows now.
    QRectF visibleSource() const;
    bool busy() const { return _busy; }
    CropSquare *square() const { return _square; }

    // Pans by a distance in the square's logical units; zooms by a factor around a point of it.
    void panBy(QPointF delta);
    void zoomBy(double factor, QPointF focus);

    const QImage &picture() const { return _picture; }

    void _done();

signals:
    void viewChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> _finish();
    void _setBusy(bool busy);

    QByteArray _bytes;
    QSize _size;
    QImage _picture;
    QSizeF _cover;
    media::CropView _view;
    int _side = 0;
    bool _busy = false;
    BarAction *_action;
    CropSquare *_square;
    QList<QWidget *> _previews;
};

} // namespace quillo::ui
