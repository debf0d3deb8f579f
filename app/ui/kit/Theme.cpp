/*
 * Sets up the application's look: palette, style sheet, fonts and text scale. Font sizes are given
 * in units and turned into pixels by the platform's scale times the app's own. setUnitFont leaves
 * the units on the widget as dynamic properties, and setTextScale reads them back to resize
 * widgets that already exist. applyTheme installs everything at startup and needs a live
 * QApplication.
 */
#include "Theme.h"

#include "ui/kit/Accessibility.h"
#include "ui/kit/ThemeStyle.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontDatabase>
#include <QSettings>
#include <QStyle>
#include <QVariant>
#include <QWidget>

namespace quillo::ui {

namespace {

// Property names shared by setUnitFont, which writes them, and setTextScale, which reads them; a
// widget without them keeps its font when the scale changes.
const char *const kUnits = "quilloUnits";
const char *const kWeight = "quilloWeight";
const char *const kScaled = "quilloScaled";
constexpr double kBodyUnits = 14;

// The app's own factor, kept apart from the platform's so that setting one does not overwrite the
// other.
double &appScale()
{
    static double scale = 1.0;
    return scale;
}

QString css(const QColor &color)
{
    // HexRgb drops the alpha channel, so a translucent colour would come out opaque in the sheet.
    return color.name(QColor::HexRgb);
}

// Shapes that a palette cannot express: rounded buttons per kind, flat inputs, thin scroll bars.
QString styleSheet()
{
    // Placeholders: %1 corner radius, %2 gold, %3 text on gold, %4 hovered gold, %5 raised, %6
    // muted, %7 error, %8 surface, %9 text. A literal percent sign followed by a digit would be
    // taken for another placeholder.
    const QString sheet = QStringLiteral(R"(
QPushButton, QToolButton[kind] {
    border: none; border-radius: %1px; padding: 8px 16px; color: %2; background: transparent;
}
QPushButton[kind="filled"] { background: %2; color: %3; font-weight: 600; }
QPushButton[kind="filled"]:hover { background: %4; }
QPushButton[kind="filled"]:disabled { background: %5; color: %6; }
QPushButton[kind="danger"] { background: %7; color: #000000; font-weight: 600; }
QPushButton[kind="danger"]:disabled { background: %5; color: %6; }
QPushButton[kind="elevated"], QPushButton[kind="outlined"] { background: %5; color: %2; }
QPushButton[kind="outlined"]:checked { background: %5; }
QPushButton:hover { background: rgba(230, 185, 74, 0.10); }
QPushButton[kind="elevated"]:hover, QPushButton[kind="outlined"]:hover { background: #2E291F; }
QPushButton:disabled { color: %6; }
QLineEdit, QTextEdit, QPlainTextEdit {
    background: %8; color: %9; border: 1px solid %5; border-radius: %1px; padding: 8px 10px;
    selection-background-color: %2; selection-color: %3;
}
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus { border: 1px solid %2; }
QComboBox { background: %8; color: %9; border: 1px solid %5; border-radius: %1px; padding: 8px 10px; }
QComboBox:focus { border: 1px solid %2; }
QComboBox QAbstractItemView { background: %8; color: %9; border: 1px solid %5; selection-background-color: %5; selection-color: %9; }
QScrollArea { border: none; background: transparent; }
QScrollArea > #qt_scrollarea_viewport, QScrollArea > #qt_scrollarea_viewport > QWidget { background: transparent; }
QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }
QScrollBar::handle:vertical { background: %5; border-radius: 4px; min-height: 32px; }
QScrollBar:horizontal { background: transparent; height: 8px; margin: 0; }
QScrollBar::handle:horizontal { background: %5; border-radius: 4px; min-width: 32px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QToolTip { background: %5; color: %9; border: none; padding: 4px 8px; }
QRadioButton { spacing: 10px; }
QRadioButton::indicator { width: 16px; height: 16px; border-radius: 10px; border: 2px solid %6; background: transparent; }
QRadioButton::indicator:checked {
    border: 2px solid %2;
    background: qradialgradient(cx: 0.5, cy: 0.5, radius: 0.5, fx: 0.5, fy: 0.5,
                                stop: 0 %2, stop: 0.5 %2, stop: 0.58 transparent, stop: 1 transparent);
}
QRadioButton::indicator:disabled { border-color: %5; }
QMenu { background: %8; color: %9; border: 1px solid %5; border-radius: %1px; padding: 6px 0; }
QMenu::item { padding: 8px 16px; }
QMenu::item:selected { background: %5; }
)");
    // The first arg() fills the lowest number, %1. The second replaces %2 to %9 in one pass, so
    // its eight values must stay in this order.
    return sheet.arg(theme::buttonRadius)
        .arg(css(theme::gold), css(theme::onGold), QStringLiteral("#F0C95E"), css(theme::raised), css(theme::muted),
             css(theme::error), css(theme::surface), css(theme::text));
}

QFont baseFont()
{
    QFont font;
    // The emoji family comes second, so it serves characters that the text font lacks.
    font.setFamilies({uiFontFamily(), emojiFontFamily()});
    // Rounded to whole pixels: a scale of 1.25 gives 17.5, so 18.
    font.setPixelSize(qRound(kBodyUnits * textScale()));
    return font;
}

} // namespace

QPalette quilloTheme()
{
    QPalette palette;
    palette.setColor(QPalette::Window, theme::page);
    palette.setColor(QPalette::WindowText, theme::text);
    palette.setColor(QPalette::Base, theme::surface);
    palette.setColor(QPalette::AlternateBase, theme::raised);
    palette.setColor(QPalette::Text, theme::text);
    palette.setColor(QPalette::PlaceholderText, theme::muted);
    palette.setColor(QPalette::Button, theme::raised);
    palette.setColor(QPalette::ButtonText, theme::gold);
    palette.setColor(QPalette::BrightText, theme::error);
    palette.setColor(QPalette::Highlight, theme::gold);
    palette.setColor(QPalette::HighlightedText, theme::onGold);
    palette.setColor(QPalette::Link, theme::gold);
    palette.setColor(QPalette::ToolTipBase, theme::raised);
    palette.setColor(QPalette::ToolTipText, theme::text);
    palette.setColor(QPalette::Light, theme::raised.lighter(130));
    palette.setColor(QPalette::Midlight, theme::raised);
    palette.setColor(QPalette::Mid, theme::raised);
    palette.setColor(QPalette::Dark, theme::page);
    palette.setColor(QPalette::Shadow, Qt::black);
    // The calls above set a role for all colour groups, so the disabled colours have to come after
    // them or they would be overwritten.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, theme::muted);
    }
    return palette;
}

QString emojiFontFamily()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("Segoe UI Emoji");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("Apple Color Emoji");
#else
    return QStringLiteral("Noto Color Emoji");
#endif
}

QString uiFontFamily()
{
#if defined(Q_OS_WIN)
    const QString preferred = QStringLiteral("Malgun Gothic");
#elif defined(Q_OS_MACOS)
    const QString preferred = QStringLiteral("Apple SD Gothic Neo");
#else
    const QString preferred = QStringLiteral("Noto Sans CJK KR");
#endif
    // Looked up once and kept for the life of the process. The font database needs the application
    // object, so the first call must come after it is created. Without the preferred family, the
    // default font's family at that moment is used.
    static const QString family = QFontDatabase::hasFamily(preferred) ? preferred : QFont().family();
    return family;
}

double platformTextScale()
{
#if defined(Q_OS_WIN)
    // Settings > Accessibility > Text size, in percent (100 to 225).
    const QSettings accessibility(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Accessibility"),
                                  QSettings::NativeFormat);
    bool ok = false;
    const int percent = accessibility.value(QStringLiteral("TextScaleFactor")).toInt(&ok);
    // A missing or non-numeric value leaves `ok` false, and a number outside the range is ignored
    // too; both fall through to 1.0. A value of 150 yields 1.5.
    if (ok && percent >= 100 && percent <= 225)
        return percent / 100.0;
#endif
    return 1.0;
}

double textScale()
{
    // The factors multiply: 1.5 from the platform and 1.2 from the app give 1.8. The platform's is
    // read anew on each call.
    return platformTextScale() * appScale();
}

void applyTheme(QApplication &app)
{
    // The application takes ownership of the style. It is set first because changing the style can
    // reset the palette.
    app.setStyle(new ThemeStyle);
    app.setPalette(quilloTheme());
    app.setFont(baseFont());
    app.setStyleSheet(styleSheet());
    // Part of how the kit's widgets behave: their accessibility actions do what a click does.
    installAccessibility();
}

// Makes a font whose pixel size is fixed at the moment of the call; a later scale change does not
// reach it. Code that paints with it must ask again on each paint, while widgets use setUnitFont
// to be updated.
QFont unitFont(double units, QFont::Weight weight, bool scaled)
{
    QFont font;
    font.setFamilies({uiFontFamily(), emojiFontFamily()});
    // 13 units at a scale of 1.5 give 19.5, so 20 pixels. Qt rejects pixel sizes of 0 or less,
    // hence the minimum of 1.
    font.setPixelSize(qMax(1, qRound(units * (scaled ? textScale() : 1.0))));
    font.setWeight(weight);
    return font;
}

void setUnitFont(QWidget *widget, double units, QFont::Weight weight, bool scaled)
{
    // The units are stored rather than the pixels, so repeated scale changes start from the
    // original size and rounding errors do not add up.
    widget->setProperty(kUnits, units);
    widget->setProperty(kWeight, int(weight));
    widget->setProperty(kScaled, scaled);
    widget->setFont(unitFont(units, weight, scaled));
}

void setTextScale(double scale)
{
    // Stored before the early return, so a scale set before the application exists is used by the
    // fonts made later.
    appScale() = scale;
    if (!qApp)
        return;
    // Reaches widgets that have no font of their own; those given one by setUnitFont are handled
    // in the loop.
    QApplication::setFont(baseFont());
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget *widget : widgets) {
        const QVariant units = widget->property(kUnits);
        // Skips widgets that never went through setUnitFont and those that asked for a fixed size.
        if (!units.isValid() || !widget->property(kScaled).toBool())
            continue;
        widget->setFont(unitFont(units.toDouble(), QFont::Weight(widget->property(kWeight).toInt())));
    }
    // Painted widgets and list rows take their fonts when they paint: everything is laid out and
    // painted again at once, not when a widget happens to change next.
    for (QWidget *widget : widgets) {
        // Item views keep the row positions from their last layout, so a repaint alone would draw
        // the new font in rows of the old height.
        if (auto *view = qobject_cast<QAbstractItemView *>(widget))
            view->doItemsLayout();
        widget->updateGeometry();
        widget->update();
    }
}

void setButtonKind(QWidget *button, ButtonKind kind)
{
    // Indexed by the enum's value, so the order must match ButtonKind, and the names must match
    // the `kind` selectors in the style sheet. "text" has no rule of its own and takes the plain
    // QPushButton look.
    static const char *const names[] = {"filled", "outlined", "elevated", "text", "danger"};
    button->setProperty("kind", QString::fromLatin1(names[int(kind)]));
    // Changing a dynamic property does not make Qt match the style sheet's selectors again;
    // unpolishing and polishing does, so a kind can be changed on a button already shown.
    button->style()->unpolish(button);
    button->style()->polish(button);
}

} // namespace quillo::ui
