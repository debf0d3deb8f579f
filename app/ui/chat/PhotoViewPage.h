#pragma once

#include "ui/kit/Navigator.h"

#include <QPointF>
#include <QPointer>

namespace quillo::ui {

class ChatMedia;

// A photo contained in the widget, zoomed up to five times with the wheel (or a double click) and
// panned by dragging; the thumbnail stands in while the full picture loads.
class PhotoView : public QWidget {
    Q_OBJECT

public:
    static constexpr double maxZoom = 5.0;

    // `keepDays`: how long the service keeps photos, named when the full picture is gone.
    PhotoView(QString fullUrl, QString thumbUrl, ChatMedia *media, int keepDays, QWidget *parent = nullptr);
    double zoom() const { return _zoom; }
    void setZoom(double zoom, QPointF around);
    // Full picture shown (not the thumbnail and not the error).
    bool showsFull() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QRectF _fitted(const QSize &picture) const;
    void _clampPan();

    QString _full;
    QString _thumb;
    QPointer<ChatMedia> _media;
    int _keepDays;
    double _zoom = 1.0;
    QPointF _pan;
    QPointF _dragFrom;
};

// The full-screen photo viewer: black, with the sender and time as title.
class PhotoViewPage : public Page {
    Q_OBJECT

public:
    PhotoViewPage(QString fullUrl, QString thumbUrl, QString title, ChatMedia *media, int keepDays,
                  QWidget *parent = nullptr);
    PhotoView *view() const { return _view; }

private:
    PhotoView *_view;
};

} // namespace quillo::ui
