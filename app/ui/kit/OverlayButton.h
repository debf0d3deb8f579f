#pragma once

#include <QAbstractButton>

namespace quillo::ui {

// An invisible button over a control that a list paints in its rows ("수락" on a friend
// request), so that the keyboard and screen readers reach it. It draws only its focus frame.
class OverlayButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit OverlayButton(const QString &name, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace quillo::ui
