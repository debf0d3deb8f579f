// What every screenshot program does with a screen: let it settle, write its picture and check that
// each control a user can reach on it has a name a screen reader can say.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QEventLoop>
#include <QTimer>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QTextEdit>
#include <QWidget>

#include <cstdio>

namespace quillo::test {

// Lets the screen run for `ms` (animations, pictures arriving) before its picture is taken.
inline void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

inline bool isControl(const QWidget *widget)
{
    if (qobject_cast<const QAbstractSlider *>(widget) && widget->inherits("QScrollBar"))
        return false;
    return qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QLineEdit *>(widget)
        || qobject_cast<const QTextEdit *>(widget) || qobject_cast<const QPlainTextEdit *>(widget)
        || qobject_cast<const QAbstractItemView *>(widget) || qobject_cast<const QComboBox *>(widget)
        || qobject_cast<const QAbstractSpinBox *>(widget) || qobject_cast<const QAbstractSlider *>(widget);
}

// The visible controls under `window` that a screen reader would announce without a name.
inline QStringList namelessControls(QWidget &window)
{
    QStringList nameless;
    for (QWidget *widget : window.findChildren<QWidget *>()) {
        if (!widget->isVisible() || !isControl(widget))
            continue;
        // Inside an item view the view speaks for its rows.
        if (widget->parentWidget() && qobject_cast<QAbstractItemView *>(widget->parentWidget()->parentWidget()))
            continue;
        QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(widget);
        if (spoken && !spoken->text(QAccessible::Name).trimmed().isEmpty())
            continue;
        nameless << QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(widget->metaObject()->className()),
                                                   widget->objectName());
    }
    return nameless;
}

inline bool saveShot(QWidget &window, const QString &path)
{
    const bool written = window.grab().save(path);
    std::fprintf(stderr, "%s %s\n", written ? "wrote" : "could not write", qPrintable(path));
    const QStringList nameless = namelessControls(window);
    for (const QString &control : nameless)
        std::fprintf(stderr, "  no accessible name: %s\n", qPrintable(control));
    return written && nameless.isEmpty();
}

} // namespace quillo::test
