#pragma once

#include <QWidget>

namespace quillo::ui {

// A transient bar at the bottom of the window (of the application content under the banner) that
// disappears by itself after 4 seconds. It sits above whatever is marked with `keepClearOfToasts`
// (the input bar, the navigation bar), so that it never hides a control in use, and screen readers
// read it out as it appears.
class Toast : public QWidget {
    Q_OBJECT

public:
    static constexpr int durationMs = 4000;

    Toast(QWidget *host, const QString &text);
    QString text() const { return _text; }

    // The toast showing in a widget's window, or none.
    static Toast *current(const QWidget *widget);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _place();
    void _watchClearAreas();

    QString _text;
};

// Shows `text` in a toast; a newer toast replaces one still showing.
Toast *toast(QWidget *context, const QString &text);

// Toasts in this widget's window stay above it while it is shown.
void keepClearOfToasts(QWidget *widget);

} // namespace quillo::ui
