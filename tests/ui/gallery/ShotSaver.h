// What every screenshot program does with a screen: let it settle, write its picture and check that
// each control a user can reach on it has a name a screen reader can say, and that every field's
// label stands right above the field (a label drifting away from its field when the window has
// height to spare was on the pictures for long, and no check read them).
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <QTextEdit>
#include <QWidget>

#include <cstdio>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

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

// The visible labels that stand more than a line's gap above the field they name.
inline QStringList detachedLabels(QWidget &window)
{
    QStringList detached;
    for (QLabel *label : window.findChildren<QLabel *>()) {
        QWidget *field = label->buddy();
        if (!label->isVisible() || !field || !field->isVisible())
            continue;
        const QRect text(label->mapTo(&window, QPoint()), label->size());
        const QRect box(field->mapTo(&window, QPoint()), field->size());
        if (text.bottom() < box.top() && box.top() - text.bottom() > 16)
            detached << QStringLiteral("\"%1\" %2 px above its field").arg(label->text()).arg(box.top() - text.bottom());
    }
    return detached;
}

// With QUILLO_SHOTS_AUDIT set, a screen reader walk (an AT-SPI client) reads each screen before
// the next: "audit <picture>" on standard output, then the program waits, its event loop serving
// the walk, for a line on standard input.
inline void waitForAudit(const QString &path)
{
#if defined(Q_OS_UNIX)
    if (qEnvironmentVariableIsEmpty("QUILLO_SHOTS_AUDIT"))
        return;
    std::printf("audit %s\n", qPrintable(path));
    std::fflush(stdout);
    QEventLoop loop;
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &loop, [&loop] {
        char line[64];
        if (::read(0, line, sizeof line) >= 0)
            loop.quit();
    });
    loop.exec();
#else
    Q_UNUSED(path)
#endif
}

inline bool saveShot(QWidget &window, const QString &path)
{
    const bool written = window.grab().save(path);
    waitForAudit(path);
    std::fprintf(stderr, "%s %s\n", written ? "wrote" : "could not write", qPrintable(path));
    const QStringList nameless = namelessControls(window);
    for (const QString &control : nameless)
        std::fprintf(stderr, "  no accessible name: %s\n", qPrintable(control));
    const QStringList detached = detachedLabels(window);
    for (const QString &label : detached)
        std::fprintf(stderr, "  label away from its field: %s\n", qPrintable(label));
    return written && nameless.isEmpty() && detached.isEmpty();
}

} // namespace quillo::test
