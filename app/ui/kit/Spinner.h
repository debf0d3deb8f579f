#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace quillo::ui {

// A circular progress indicator: a gold arc turning while the widget is visible.
class Spinner : public QWidget {
    Q_OBJECT

public:
    explicit Spinner(int side = 28, qreal lineWidth = 3, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {_side, _side}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int _side;
    qreal _line;
    qreal _angle = 0;
    QVariantAnimation *_turn;
};

} // namespace quillo::ui
