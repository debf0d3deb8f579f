#pragma once

#include <QAbstractButton>

#include <functional>

namespace quillo::ui {

// The round gold action button at the lower right of the lists: "+" or a person with "+".
class ActionButton : public QAbstractButton {
    Q_OBJECT

public:
    enum class Glyph { add, addPerson };

    explicit ActionButton(QWidget *parent = nullptr);
    void setGlyph(Glyph glyph);
    Glyph glyph() const { return _glyph; }
    QSize sizeHint() const override { return {56, 56}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Glyph _glyph = Glyph::add;
};

// The user's own avatar at the top of the rail; opens the profile tab.
class AvatarButton : public QAbstractButton {
    Q_OBJECT

public:
    AvatarButton(std::function<QString()> code, int side, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {_side, _side}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<QString()> _code;
    int _side;
};

} // namespace quillo::ui
