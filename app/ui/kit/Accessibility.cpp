/*
 * Gives widgets their own accessibility interfaces through a factory that Qt asks when one is
 * needed. The factory looks for the alert mark first, then for actions the widget offers itself,
 * then for a plain button; for the rest it returns null and Qt's own interface serves. The
 * interfaces keep no copy of the widget's state but read it on each question. makeAlert sets the
 * mark the factory looks for, so it has to run before the widget's interface is made; announce
 * then speaks through it.
 */
#include "Accessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

namespace quillo::ui {

namespace {

constexpr const char *kAnnounced = "quilloAnnounced";

QAccessible::Role roleOf(const QAbstractButton *button)
{
    if (qobject_cast<const QCheckBox *>(button))
        return QAccessible::CheckBox;
    if (qobject_cast<const QRadioButton *>(button))
        return QAccessible::RadioButton;
    return QAccessible::Button;
}

// "&Save" becomes "Save". The search goes on behind the character after a removed "&", so the
// second of a pair stays: "A && B" becomes "A & B".
QString withoutMnemonic(QString text)
{
    for (qsizetype at = text.indexOf(QLatin1Char('&')); at >= 0 && at < text.size(); at = text.indexOf(QLatin1Char('&'), at + 1))
        text.remove(at, 1);
    return text;
}

// A button whose actions click it.
class ClickedButton : public QAccessibleWidget {
public:
    explicit ClickedButton(QAbstractButton *button)
        : QAccessibleWidget(button, roleOf(button))
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        QString text;
        if (kind == QAccessible::Name) {
            // A name set on purpose comes before the button's label; with neither, Qt's own answer
            // is used.
            text = widget()->accessibleName();
            if (text.isEmpty())
                text = withoutMnemonic(button()->text());
        }
        return text.isEmpty() ? QAccessibleWidget::text(kind) : text;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        const QAbstractButton *b = button();
        state.checkable = b->isCheckable();
        state.checked = b->isChecked();
        state.pressed = b->isDown();
        if (auto *box = qobject_cast<const QCheckBox *>(b); box && box->checkState() == Qt::PartiallyChecked)
            state.checkStateMixed = true;
        if (auto *push = qobject_cast<const QPushButton *>(b); push && push->isDefault())
            state.defaultButton = true;
        return state;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        // A disabled button offers neither press nor toggle, only what Qt adds.
        if (widget()->isEnabled())
            names << (button()->isCheckable() ? toggleAction() : pressAction());
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &name) override
    {
        // Both names lead to the same click, whichever of them the button offers.
        if (name != pressAction() && name != toggleAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        if (widget()->isEnabled())
            button()->click();
    }

private:
    // The cast holds because the constructor takes nothing but a QAbstractButton.
    QAbstractButton *button() const { return static_cast<QAbstractButton *>(object()); }
};

// A painted control with actions of its own.
class ActingWidget : public QAccessibleWidget {
public:
    ActingWidget(QWidget *widget, AccessibleActions *acting)
        : QAccessibleWidget(widget, acting->accessibleRole())
        , _acting(acting)
    {
    }

    QStringList actionNames() const override
    {
        return (widget()->isEnabled() ? _acting->accessibleActions() : QStringList()) + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &name) override
    {
        // The list is asked again at the time of the call, since the widget may offer other
        // actions by now; a name not in it goes to Qt.
        if (widget()->isEnabled() && _acting->accessibleActions().contains(name))
            _acting->doAccessibleAction(name);
        else
            QAccessibleWidget::doAction(name);
    }

private:
    // The widget itself seen as its other base class, so it is not owned here.
    AccessibleActions *_acting;
};

// A widget that speaks its text as an alert.
class Alert : public QAccessibleWidget {
public:
    explicit Alert(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::AlertMessage)
    {
    }
};

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    // Only for the object's own class: the lookup walks up the base classes after it.
    if (!object || !object->isWidgetType() || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (widget->property(kAnnounced).toBool())
        return new Alert(widget);
    // AccessibleActions is no QObject, so qobject_cast could not find it. A button that offers
    // actions of its own ends here and does not become a ClickedButton.
    if (auto *acting = dynamic_cast<AccessibleActions *>(widget))
        return new ActingWidget(widget, acting);
    auto *button = qobject_cast<QAbstractButton *>(object);
    // Tool buttons and menu buttons keep Qt's own interface: their action opens a menu.
    if (!button || qobject_cast<QToolButton *>(button))
        return nullptr;
    if (auto *push = qobject_cast<QPushButton *>(button); push && push->menu())
        return nullptr;
    return new ClickedButton(button);
}

} // namespace

// Taking the factory out first keeps a second call from installing it twice.
void installAccessibility()
{
    // Installed after Qt's own factory, so it is asked first.
    QAccessible::removeFactory(factory);
    QAccessible::installFactory(factory);
}

void makeAlert(QWidget *widget)
{
    widget->setProperty(kAnnounced, true);
}

void announce(QWidget *alert, const QString &text)
{
    alert->setAccessibleName(text);
    // A hidden alert only keeps the new name; nothing is read out.
    if (!alert->isVisible())
        return;
    QAccessibleEvent shown(alert, QAccessible::Alert);
    QAccessible::updateAccessibility(&shown);
}

} // namespace quillo::ui
