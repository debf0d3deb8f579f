#pragma once

#include <QColor>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;

namespace quillo::ui {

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

// A page's title bar: the back button when there is a page to go back to, the title, and actions.
class TitleBar : public QWidget {
    Q_OBJECT

public:
    explicit TitleBar(const QString &title = {}, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    void addAction(BarAction *action);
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
    QLabel *_title;
    QHBoxLayout *_actions;
    QColor _background;
};

} // namespace quillo::ui
