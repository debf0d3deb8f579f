#pragma once

#include <QColor>
#include <QLabel>

namespace quillo::ui {

// A speech bubble with a text: the fill and the text colour given, rounded corners.
class BubbleSample : public QLabel {
    Q_OBJECT

public:
    BubbleSample(const QString &text, const QColor &fill, const QColor &ink, qreal radius = 14,
                 QWidget *parent = nullptr);
    void setColors(const QColor &fill, const QColor &ink);
    QColor fill() const { return _fill; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor _fill;
    qreal _radius;
};

} // namespace quillo::ui
