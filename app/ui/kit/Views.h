#pragma once

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QMargins>
#include <QScrollArea>
#include <QWidget>

#include <exception>
#include <optional>

class QVBoxLayout;

namespace quillo::ui {

class Page;

// The window is wide enough (900 logical pixels) for the two-pane home layout.
bool isWide(const QWidget *context);
// The corner radius of every avatar tile: 0.22 × its side.
qreal characterRadius(qreal side);
// "ID: " and the user ID.
QString idText(const QString &id);
// A label that wraps its text, `units` large, in `color`.
QLabel *textLabel(const QString &text, double units, const QColor &color, QWidget *parent = nullptr,
                  QFont::Weight weight = QFont::Normal);

// Text cut with an ellipsis after `maxLines` lines (0: no limit).
class ElidedLabel : public QWidget {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString &text = {}, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return _text; }
    void setMaxLines(int lines);
    void setAlignment(Qt::Alignment alignment);
    void setColor(std::optional<QColor> color);
    // The text as painted at the current width, with the ellipsis when it was cut.
    QStringList shownLines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QStringList _lines(int width) const;

    QString _text;
    int _maxLines = 0;
    Qt::Alignment _alignment = Qt::AlignLeft;
    std::optional<QColor> _color;
};

// An error under a form element: nothing without a text, else the text in the error colour 12
// units below the element above.
class ErrorLine : public QWidget {
    Q_OBJECT

public:
    explicit ErrorLine(QWidget *parent = nullptr);
    void setText(std::optional<QString> text);
    // The failure's screen text (errorText); none clears the line.
    void setError(std::exception_ptr error);
    QString text() const;

private:
    QLabel *_label;
};

// A vertically scrolling form whose column is never wider than 520: the excess width is split
// between the given left and right margins.
class FormScroll : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int maxWidth = 520;

    explicit FormScroll(QMargins margins = {24, 24, 24, 24}, QWidget *parent = nullptr);
    QVBoxLayout *column() const { return _column; }
    // The column's width at the current size.
    int columnWidth() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _fit();

    QMargins _margins;
    QWidget *_inner;
    QVBoxLayout *_column;
};

// A section heading of the sign-up screens: medium title, gold, bold, 28 above and 4 below.
class SectionTitle : public QLabel {
    Q_OBJECT

public:
    explicit SectionTitle(const QString &text, QWidget *parent = nullptr);
};

// A packaged picture drawn inside the widget's box, fitted (keeping its shape) and centred.
class PictureView : public QWidget {
    Q_OBJECT

public:
    PictureView(const QString &path, QWidget *parent = nullptr);
    bool loaded() const { return !_image.isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    QImage _image;
};

// The product logo, fitted to the available width and never wider than `maxWidth`.
class QuilloLogo : public PictureView {
    Q_OBJECT

public:
    explicit QuilloLogo(int maxWidth, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int _maxWidth;
};

// The angel picture contained in a square of `side`.
class AngelLogo : public PictureView {
    Q_OBJECT

public:
    explicit AngelLogo(int side, QWidget *parent = nullptr);
};

// The profile tab icon: "My" in a 24 × 24 box, not scaled with the text size.
class MyIcon : public QWidget {
    Q_OBJECT

public:
    explicit MyIcon(QWidget *parent = nullptr);
    // None: the foreground colour of its surroundings.
    void setColor(std::optional<QColor> color);
    QSize sizeHint() const override { return {24, 24}; }
    // The same drawing into a 24 × 24 box (for painted bars).
    static void paint(QPainter &painter, const QRectF &box, const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QColor> _color;
};

// What the detail area of the wide home layout shows when nothing is chosen.
class PanePlaceholder : public QWidget {
    Q_OBJECT

public:
    explicit PanePlaceholder(QWidget *parent = nullptr);
};

// The empty pane shown as the first page of a detail navigator.
Page *panePlaceholderPage();

// Takes a widget out of its layout and window at once and deletes it from the event loop, so that
// a view can rebuild itself from inside a handler of that widget.
void discardLater(QWidget *widget);

} // namespace quillo::ui
