#pragma once

#include <QAccessible>
#include <QString>
#include <QStringList>

class QWidget;

namespace quillo::ui {

// How screen readers and UI automation reach the widgets, installed once after the application
// object exists:
// - every button answers its accessibility action ("Press", "Toggle") with a click, so the
//   action does what a click does (Qt's own "Toggle" only flips the state: a chip would read
//   "checked" without being chosen);
// - widgets made alerts with `makeAlert` are read out as they appear or change.
void installAccessibility();

// A painted control that offers screen readers actions of its own, named as a person would
// ("키우기", "줄이기"): the keys or gestures it answers to, as actions.
class AccessibleActions {
public:
    virtual ~AccessibleActions() = default;
    virtual QStringList accessibleActions() const = 0;
    virtual void doAccessibleAction(const QString &name) = 0;
    // What it is to a screen reader: a picture one acts on, unless it says otherwise.
    virtual QAccessible::Role accessibleRole() const { return QAccessible::Graphic; }
};

// Makes a widget an alert (toasts, the connection banner). Call it first in the widget's
// constructor, before anything asks for the widget's accessibility interface.
void makeAlert(QWidget *widget);
// Sets an alert's text and has screen readers read it out now, when it is shown.
void announce(QWidget *alert, const QString &text);

} // namespace quillo::ui
