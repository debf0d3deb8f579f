/*
 * Draws the chat icons from SVG fragments kept as string literals. svgBody() picks the fragment
 * for an icon, paintChatIcon() hands it to the kit's paintGlyph() with a key, a target box and a
 * colour, and chatIconOf() wraps the same painting in a QIcon. Nothing is stored here between
 * calls. A new icon needs a name in the enum and a case in svgBody().
 */
#include "ChatIcons.h"

#include "ui/kit/Icons.h"

#include <QPainter>

namespace quillo::ui {

namespace {

// "C" stands for the colour.
const char *svgBody(ChatIcon icon)
{
    // There is no default case, so a compiler that checks enum switches can warn when a new icon
    // has no fragment.
    switch (icon) {
    case ChatIcon::plus:
        // A raw literal needs no escaping for its quotes, but it ends at the first closing bracket
        // followed by a quote, so that pair cannot occur inside a fragment.
        return R"(<path d="M12 4.5v15M4.5 12h15" stroke="C" stroke-width="2.6" stroke-linecap="round"/>)";
    case ChatIcon::send:
        // The notch is symmetrical about y = 12: the step l.1 6.6 from (3, 3.5) lands on (3.1,
        // 10.1), and the last point is (3.1, 13.9), each 1.9 from the middle.
        return R"(<path d="M3 20.5 21.5 12 3 3.5l.1 6.6L15 12 3.1 13.9z" fill="C"/>)";
    case ChatIcon::keyboard:
        return R"(<rect x="2" y="5.5" width="20" height="13" rx="2.2" stroke="C" stroke-width="1.8" fill="none"/>
<path d="M5.5 9h1.6M9.2 9h1.6M13 9h1.6M16.9 9h1.6M5.5 12h1.6M9.2 12h1.6M13 12h1.6M16.9 12h1.6M8 15.2h8" stroke="C" stroke-width="1.6" stroke-linecap="round"/>)";
    case ChatIcon::copy:
        // The second path uses the curve command C in its data (V5.2C5 4), so the colour
        // placeholder can be told from it only by the quotes directly around the letter.
        return R"(<rect x="8" y="7.5" width="11.5" height="13.5" rx="2" stroke="C" stroke-width="1.9" fill="none"/>
<path d="M5 16.5V5.2C5 4 6 3 7.2 3H15" stroke="C" stroke-width="1.9" stroke-linecap="round" fill="none"/>)";
    case ChatIcon::folder:
        return R"(<path d="M2.5 6.5c0-1.1.9-2 2-2h5l2 2.2h8c1.1 0 2 .9 2 2v9.3c0 1.1-.9 2-2 2h-15c-1.1 0-2-.9-2-2z" stroke="C" stroke-width="1.9" stroke-linejoin="round" fill="none"/>)";
    case ChatIcon::trash:
        return R"(<path d="M4 6.5h16M9.5 6.5V4.2h5v2.3M6.2 6.5l.9 13.3c.1 1 .9 1.7 1.9 1.7h6c1 0 1.8-.7 1.9-1.7l.9-13.3M10 10.5v7M14 10.5v7" stroke="C" stroke-width="1.9" stroke-linecap="round" stroke-linejoin="round" fill="none"/>)";
    case ChatIcon::eyeOff:
        // The slash comes last because SVG paints in document order, which puts it over the eye.
        return R"(<path d="M2 12s3.6-6.5 10-6.5S22 12 22 12s-3.6 6.5-10 6.5S2 12 2 12z" stroke="C" stroke-width="1.9" fill="none"/>
<circle cx="12" cy="12" r="3" stroke="C" stroke-width="1.9" fill="none"/><path d="M3.5 3.5l17 17" stroke="C" stroke-width="2.1" stroke-linecap="round"/>)";
    case ChatIcon::photoLibrary:
        // The second sheet is an open path showing only its left and lower edges, so it seems to
        // lie behind the front frame.
        return R"(<rect x="6.5" y="2.5" width="15" height="15" rx="2" stroke="C" stroke-width="1.9" fill="none"/>
<path d="M2.5 6.5v13c0 1.1.9 2 2 2h13" stroke="C" stroke-width="1.9" stroke-linecap="round" fill="none"/>
<path d="M8.5 15l3.5-4.5 2.5 3 2-2.3 3 3.8z" fill="C"/>)";
    case ChatIcon::paperclip:
        // The bends are half circles because each radius is half the arc's sideways step: 4.5 for
        // -9, 3 for 6 and 1.5 for -3. Change both numbers together.
        return R"(<path d="M16.5 6.5v9.8a4.5 4.5 0 0 1-9 0V5.5a3 3 0 0 1 6 0v10.3a1.5 1.5 0 0 1-3 0V7" stroke="C" stroke-width="1.9" stroke-linecap="round" fill="none"/>)";
    case ChatIcon::hiddenImage:
        // Shares its frame and hills with ChatIcon::image, so an edit to those shapes belongs in
        // both.
        return R"(<rect x="3" y="3" width="18" height="18" rx="2" stroke="C" stroke-width="1.8" fill="none"/>
<path d="M6 17l4-5 3 3.5 2-2 3 3.5z" fill="C"/><path d="M2.5 2.5l19 19" stroke="C" stroke-width="1.8" stroke-linecap="round"/>)";
    case ChatIcon::backspace:
        return R"(<path d="M8 5h12c1.1 0 2 .9 2 2v10c0 1.1-.9 2-2 2H8l-6-7z" stroke="C" stroke-width="1.9" stroke-linejoin="round" fill="none"/>
<path d="M11 9l6 6M17 9l-6 6" stroke="C" stroke-width="1.9" stroke-linecap="round"/>)";
    case ChatIcon::recent:
        return R"(<circle cx="12" cy="12" r="9" stroke="C" stroke-width="1.9" fill="none"/><path d="M12 7v5.3l3.5 2.2" stroke="C" stroke-width="1.9" stroke-linecap="round" fill="none"/>)";
    case ChatIcon::more:
        return R"(<circle cx="12" cy="5" r="2" fill="C"/><circle cx="12" cy="12" r="2" fill="C"/><circle cx="12" cy="19" r="2" fill="C"/>)";
    case ChatIcon::file:
        return R"(<path d="M6 2.5h8l5 5v13c0 .6-.4 1-1 1H6c-.6 0-1-.4-1-1v-17c0-.6.4-1 1-1z" stroke="C" stroke-width="1.8" stroke-linejoin="round" fill="none"/><path d="M14 2.5v5h5" stroke="C" stroke-width="1.8" fill="none"/>)";
    case ChatIcon::pdf:
        // The letters are real SVG text, so their look depends on the sans-serif font found. y is
        // the baseline, hence 15.5 and not 12 to bring them near the middle.
        return R"(<rect x="3" y="3" width="18" height="18" rx="2" stroke="C" stroke-width="1.8" fill="none"/><text x="12" y="15.5" font-size="7" font-family="sans-serif" font-weight="bold" text-anchor="middle" fill="C">PDF</text>)";
    case ChatIcon::image:
        return R"(<rect x="3" y="3" width="18" height="18" rx="2" stroke="C" stroke-width="1.8" fill="none"/><path d="M6 17l4-5 3 3.5 2-2 3 3.5z" fill="C"/><circle cx="15.5" cy="8.5" r="1.6" fill="C"/>)";
    case ChatIcon::movie:
        return R"(<rect x="3" y="5" width="18" height="14" rx="2" stroke="C" stroke-width="1.8" fill="none"/><path d="M10 9v6l5-3z" fill="C"/>)";
    case ChatIcon::audio:
        return R"(<path d="M9 17.5V5l11-2v12.5" stroke="C" stroke-width="1.8" fill="none"/><circle cx="6.5" cy="17.5" r="2.6" fill="C"/><circle cx="17.5" cy="15.5" r="2.6" fill="C"/>)";
    case ChatIcon::archive:
        return R"(<rect x="3" y="4" width="18" height="5" rx="1" stroke="C" stroke-width="1.8" fill="none"/><path d="M4.5 9v10c0 .6.4 1 1 1h13c.6 0 1-.4 1-1V9M10 12.5h4" stroke="C" stroke-width="1.8" stroke-linecap="round" fill="none"/>)";
    case ChatIcon::table:
        return R"(<rect x="3" y="3" width="18" height="18" rx="2" stroke="C" stroke-width="1.8" fill="none"/><path d="M3 9h18M3 15h18M9 3v18" stroke="C" stroke-width="1.6"/>)";
    case ChatIcon::slides:
        return R"(<rect x="3" y="4" width="18" height="13" rx="2" stroke="C" stroke-width="1.8" fill="none"/><path d="M12 17v3.5M8 20.5h8" stroke="C" stroke-width="1.8" stroke-linecap="round"/>)";
    case ChatIcon::document:
        // The sheet outline is the same as in ChatIcon::file, with text lines in place of the
        // folded corner.
        return R"(<path d="M6 2.5h8l5 5v13c0 .6-.4 1-1 1H6c-.6 0-1-.4-1-1v-17c0-.6.4-1 1-1z" stroke="C" stroke-width="1.8" stroke-linejoin="round" fill="none"/><path d="M8.5 12h7M8.5 15h7M8.5 18h4.5" stroke="C" stroke-width="1.6" stroke-linecap="round"/>)";
    case ChatIcon::personAdd:
        return R"(<circle cx="9" cy="8" r="3.8" fill="C"/><path d="M1.5 20c0-3.9 3.4-6.3 7.5-6.3s7.5 2.4 7.5 6.3v.5h-15z" fill="C"/><path d="M19 7.5v7M15.5 11h7" stroke="C" stroke-width="2" stroke-linecap="round"/>)";
    case ChatIcon::edit:
        return R"(<path d="M4 20l1-4.5L16 4.5l3.5 3.5L8.5 19z" stroke="C" stroke-width="1.8" stroke-linejoin="round" fill="none"/>)";
    case ChatIcon::exit:
        return R"(<path d="M14 4H6c-.6 0-1 .4-1 1v14c0 .6.4 1 1 1h8M10.5 12H21M17.5 8l4 4-4 4" stroke="C" stroke-width="1.9" stroke-linecap="round" stroke-linejoin="round" fill="none"/>)";
    }
    // Reached only for a value outside the enum.
    return "";
}

} // namespace

void paintChatIcon(QPainter &painter, ChatIcon icon, const QRectF &box, const QColor &color)
{
    // The key comes from the icon's position in the enum: plus gives "chat0" and send gives
    // "chat1". Colour and box are not part of it and are passed separately.
    paintGlyph(painter, QStringLiteral("chat") + QString::number(int(icon)), svgBody(icon), box, color);
}

QIcon chatIconOf(ChatIcon icon, const QColor &color, int side)
{
    // The lambda captures `icon` and `color` by reference, so it may be called only until this
    // function returns; keeping it longer would need captures by value.
    return iconFrom([&](QPainter &painter, const QRectF &box) { paintChatIcon(painter, icon, box, color); }, side);
}

} // namespace quillo::ui
