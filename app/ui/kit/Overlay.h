#pragma once

#include "ui/kit/Accessibility.h"
#include "ui/kit/Outcome.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <optional>

#include <QCoroTask>

class QVariantAnimation;

namespace quillo::ui {

// Something modal over the whole window (a bottom sheet or a dialog): a dimmed scrim that
// dismisses it when tapped, and a panel with the content. Pages below it cannot be tapped.
// To a screen reader it is a dialog whose action "닫기" dismisses it.
class Overlay : public QWidget, public AccessibleActions {
    Q_OBJECT

public:
    QStringList accessibleActions() const override { return {QStringLiteral("닫기")}; }
    void doAccessibleAction(const QString &) override { dismiss(); }
    QAccessible::Role accessibleRole() const override { return QAccessible::Dialog; }

    // Closes with a result; the first result wins.
    void finish(const QVariant &result = {});
    // Closes without a result, as a tap on the scrim or Escape does.
    void dismiss() { finish(QVariant()); }

    QWidget *content() const { return _content; }
    QWidget *panel() const { return _panel; }
    Outcome::Awaiter result() const { return _outcome.wait(); }

    // The overlay a widget sits in, or none.
    static Overlay *of(const QWidget *widget);
    // The topmost open overlay of a widget's window, or none.
    static Overlay *topOf(const QWidget *widget);

signals:
    void finished(const QVariant &result);

protected:
    Overlay(QWidget *host, QWidget *content, bool sheet);
    ~Overlay() override;

    // Where the panel goes for the window's current size.
    virtual QRect panelRect() const = 0;
    void open();

    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

    QWidget *_panel;
    QWidget *_content;
    qreal _shown = 0; // 0 closed … 1 open, for the opening animation

private:
    void _layout();

    Outcome _outcome;
    QPointer<QWidget> _focusBefore;
    QVariantAnimation *_animation = nullptr;
};

// A modal sheet rising from the bottom of the window, `heightFraction` of its height, or as tall
// as its content needs (at most 90 %) with `fitContent`.
class BottomSheet : public Overlay {
    Q_OBJECT

public:
    static constexpr double fitContent = 0.0;

    BottomSheet(QWidget *context, QWidget *content, double heightFraction);
    double heightFraction() const { return _fraction; }

protected:
    QRect panelRect() const override;

private:
    double _fraction;
};

// A modal dialog in the middle of the window.
class Dialog : public Overlay {
    Q_OBJECT

public:
    Dialog(QWidget *context, QWidget *content);

protected:
    QRect panelRect() const override;
};

// Where overlays and toasts of a widget go: the nearest widget marked with markOverlayHost (the
// application content under the server banner), else the window.
QWidget *overlayHost(const QWidget *widget);
void markOverlayHost(QWidget *host);

// Shows `content` in a bottom sheet and yields the result it closes with (empty when dismissed).
QCoro::Task<QVariant> showSheet(QWidget *context, QWidget *content, double heightFraction = 0.5);
// Shows `content` in a dialog and yields its result (empty when dismissed).
QCoro::Task<QVariant> showDialog(QWidget *context, QWidget *content);

// "취소" and the confirm button; true only when the confirm button was pressed. With `danger` the
// confirm button is drawn in the error colour with black text.
QCoro::Task<bool> confirmDialog(QWidget *context, const QString &confirmLabel, const QString &title,
                                const QString &message = {}, bool danger = false);
// The same with a check box `checkLabel` (unticked at first) under the message: none when not
// confirmed, else whether the box was ticked.
QCoro::Task<std::optional<bool>> confirmDialogWithChoice(QWidget *context, const QString &confirmLabel,
                                                         const QString &title, const QString &message,
                                                         const QString &checkLabel, bool danger = false);

} // namespace quillo::ui
