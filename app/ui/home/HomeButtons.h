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

namespace quillo::ui {

class NavigationBar;

// Invisible buttons over the painted destinations of a navigation bar, so that each tab is a
// control of its own for screen readers and keyboard users ("친구, 받은 친구 요청 2").
class TabHandles : public QObject {
    Q_OBJECT

public:
    TabHandles(NavigationBar *bar, std::function<void(int)> choose);
    // Names and checked state from the bar's destinations and selection.
    void refresh();
    QList<QAbstractButton *> handles() const { return _handles; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _place();

    NavigationBar *_bar;
    QList<QAbstractButton *> _handles;
};

} // namespace quillo::ui
