#pragma once

#include "ui/kit/Navigator.h"

class QRadioButton;

namespace quillo::ui {

// "글자 크기": one choice per text scale; the whole application takes a new scale at once.
class TextSizePage : public Page {
    Q_OBJECT

public:
    explicit TextSizePage(QWidget *parent = nullptr);
    QList<QRadioButton *> choices() const { return _choices; }
    void refresh();

private:
    QList<QRadioButton *> _choices;
};

} // namespace quillo::ui
