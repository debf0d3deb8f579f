#pragma once

#include <QColor>
#include <QLabel>

namespace quillo::ui {

// A speech bubble with a text (plain: it may hold a user's name): the fill and the text colour
// given, rounded corners. It never gets narrower than a short line of its text.
class BubbleSample : public QLabel {
    Q_OBJECT

public:
    BubbleSample(const QString &text, const QColor &fill, const QColor &ink, qreal radius = 14,
                 QWidget *parent = nullptr);
    void setColors(const QColor &fill, const QColor &ink);
    QColor fill() const { return _fill; }
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor _fill;
    qreal _radius;
};

} // namespace quillo::ui
