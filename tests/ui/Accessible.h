#pragma once

// What screen readers and UI automation do to a control: its accessibility action, not a click.

#include <QAccessible>
#include <QTest>
#include <QWidget>

namespace quillo::test {

// Runs the control's first accessibility action ("Press", "Toggle"); false without one.
inline bool accessibleAct(QWidget *control)
{
    QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(control);
    QAccessibleActionInterface *actions = spoken ? spoken->actionInterface() : nullptr;
    if (!actions || actions->actionNames().isEmpty())
        return false;
    actions->doAction(actions->actionNames().first());
    return true;
}

inline QString accessibleName(QWidget *control)
{
    QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(control);
    return spoken ? spoken->text(QAccessible::Name) : QString();
}

inline bool accessibleChecked(QWidget *control)
{
    QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(control);
    return spoken && spoken->state().checked;
}

} // namespace quillo::test
