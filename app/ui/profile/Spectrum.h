#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

namespace quillo::ui {

// A hue pad (full hues left to right, white above and black below the middle) over a grey bar.
// Tapping or dragging on either picks the colour under the pointer; a ringed marker shows the
// marked colour.
class Spectrum : public QWidget {
    Q_OBJECT

public:
    static constexpr int padHeight = 160;
    static constexpr int gap = 6;
    static constexpr int barHeight = 28;
    static constexpr int markerDiameter = 22;

    Spectrum(const QColor &marked, std::function<void(const QColor &)> onPick, QWidget *parent = nullptr);
    void setMarked(const QColor &color);
    QColor marked() const { return _marked; }

    // The hue pad at (x, y), both fractions clamped to 0..1.
    static QColor _spectrumAt(double x, double y);
    // The grey bar at x, clamped to 0..1.
    static QColor _grayAt(double x);
    // Where the marker of `color` sits for a width of `width`.
    static QPointF markerCentre(const QColor &color, double width);

    QSize sizeHint() const override { return {320, padHeight + gap + barHeight}; }
    QSize minimumSizeHint() const override { return {120, padHeight + gap + barHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void _pickAt(QPointF point);

    QColor _marked;
    std::function<void(const QColor &)> _onPick;
    bool _onBar = false; // which pad the pointer went down on
};

} // namespace quillo::ui
