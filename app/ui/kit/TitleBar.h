#pragma once

#include <QColor>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;

namespace quillo::ui {

class TitleText;

// The back arrow of every title bar: a thick left-pointing chevron, 20 × 19.
class ChevronBackIcon : public QWidget {
    Q_OBJECT

public:
    explicit ChevronBackIcon(QWidget *parent = nullptr);
    // None: the gold of the theme.
    void setColor(std::optional<QColor> color);
    QColor color() const;
    QSize sizeHint() const override { return {20, 19}; }

    // The chevron's outline for a box of w × h.
    static QPolygonF shape(qreal w, qreal h);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QColor> _color;
};

// A text action at the right end of a title bar; disabled while it has no action.
class BarAction : public QPushButton {
    Q_OBJECT

public:
    BarAction(const QString &label, std::function<void()> action = {}, QWidget *parent = nullptr);
    void setAction(std::function<void()> action);

private:
    std::function<void()> _action;
};

// A page's title bar: the back button when there is a page to go back to, an optional picture
// before the title, the title (one line, cut with an ellipsis) with an optional muted count
// after it, and actions at the right.
class TitleBar : public QWidget {
    Q_OBJECT

public:
    explicit TitleBar(const QString &title = {}, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    void setTitleUnits(double units);
    // A widget before the title (a room's picture); the bar owns it.
    void setLeading(QWidget *widget);
    // A short muted text after the title (a group's member count); empty hides it.
    void setCount(const QString &count);
    QString count() const;
    void addAction(BarAction *action);
    // Any other control at the right end (a menu button).
    void addTrailing(QWidget *widget);
    void setBackVisible(bool visible);
    bool backVisible() const;
    QPushButton *backButton() const { return _back; }
    // The bar's colour: the page's unless a screen wants its own (the photo viewer's black).
    void setBackground(const QColor &color);

signals:
    void backRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPushButton *_back;
    QHBoxLayout *_row;
    TitleText *_title;
    QHBoxLayout *_actions;
    QColor _background;
};

} // namespace quillo::ui
