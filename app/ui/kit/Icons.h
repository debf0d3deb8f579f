#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

#include <functional>

class QPainter;

namespace quillo::ui {

// The small line and solid icons of the screens, drawn for this application on a 24-unit grid.
enum class Icon {
    person,
    groups,
    remove,
    school,
    close,
    flight,
    restaurant,
    coffee,
    sportsEsports,
    fitnessCenter,
    bedtime,
    cloudOff,
    emoticon,
    radioUnchecked,
    block,
    check,
    people,
    chatBubble,
    settings,
    checkCircle,
    cake,
    mailRead,
    grid,
    photo,
    // Profile, settings and developer screens.
    badge,
    lock,
    bell,
    textSize,
    keyboard,
    document,
    privacy,
    mail,
    info,
    logout,
    personOff,
    developer,
    chevronRight,
    edit,
    share,
    copy,
    photoLibrary,
    folderOpen,
    addPhoto,
    magicWand,
    play,
    networkCheck,
    errorOutline,
    infoOutline,
    bugReport,
    trash,
};

// Paints a 24 × 24 SVG glyph whose strokes and fills name their colour "C" into `box` (kept square
// and centred) in `color`; `key` names the glyph for the parse cache.
void paintGlyph(QPainter &painter, const QString &key, const char *body, const QRectF &box, const QColor &color);
// What `paint` draws into a square of `side` logical pixels, as a pixmap-backed QIcon.
QIcon iconFrom(const std::function<void(QPainter &, const QRectF &)> &paint, int side);

// Paints the icon into `box` (kept square and centred) in one colour.
void paintIcon(QPainter &painter, Icon icon, const QRectF &box, const QColor &color);
// The icon as a pixmap-backed QIcon of `side` logical pixels.
QIcon iconOf(Icon icon, const QColor &color, int side = 24);

} // namespace quillo::ui
