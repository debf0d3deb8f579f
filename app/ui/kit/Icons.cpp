/*
 * Draws the kit's icons from small SVG bodies in whatever colour is asked for. paintIcon looks up
 * the body and passes it to paintGlyph, which wraps it in an SVG document, parses it once per key
 * and colour, and renders it into a square. iconOf takes the same path through iconFrom, which
 * paints into a pixmap at the screen's pixel ratio. The parsed renderers are shared by all callers
 * and kept until the program ends.
 */
#include "Icons.h"

#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace quillo::ui {

namespace {

// "C" stands for the colour; every shape is made of simple paths on a 24 × 24 grid.
const char *svgBody(Icon icon)
{
    // There is no default case, so a compiler with switch warnings can point out an icon that has
    // no body. A body holds elements only; paintGlyph adds the root element. Write the colour as
    // the complete attribute value "C", since nothing else is replaced.
    switch (icon) {
    case Icon::person:
        return R"(<circle cx="12" cy="8" r="4.2" fill="C"/>
<path d="M3.5 20.5c0-4.2 3.8-6.8 8.5-6.8s8.5 2.6 8.5 6.8v.5h-17z" fill="C"/>)";
    // The side figures mirror each other about x = 12 (5.2 + 18.8 = 24), so change them together.
    case Icon::groups:
        return R"(<circle cx="12" cy="7.5" r="3.4" fill="C"/><circle cx="5.2" cy="9.6" r="2.4" fill="C"/>
<circle cx="18.8" cy="9.6" r="2.4" fill="C"/>
<path d="M6 19.5c0-3.4 2.7-5.6 6-5.6s6 2.2 6 5.6v.5H6z" fill="C"/>
<path d="M.8 19.5c0-2.6 1.9-4.2 4.4-4.2.7 0 1.3.1 1.9.4-1.2 1.1-1.9 2.6-2 4.3H.8z" fill="C"/>
<path d="M23.2 19.5c0-2.6-1.9-4.2-4.4-4.2-.7 0-1.3.1-1.9.4 1.2 1.1 1.9 2.6 2 4.3h4.3z" fill="C"/>)";
    // The corner radius is half the height, which makes the ends fully round, and 10.6 + 1.4 puts
    // the bar's middle at 12.
    case Icon::remove:
        return R"(<rect x="5" y="10.6" width="14" height="2.8" rx="1.4" fill="C"/>)";
    case Icon::school:
        return R"(<path d="M12 3.5 1.5 9 12 14.5 22.5 9z" fill="C"/>
<path d="M5.5 12.2v4.3c0 1.8 2.9 3.5 6.5 3.5s6.5-1.7 6.5-3.5v-4.3L12 15.6z" fill="C"/>
<rect x="20.4" y="9" width="1.6" height="7" rx=".8" fill="C"/>)";
    // The round caps add half the stroke width, so the cross reaches from 4.7 to 19.3 rather than
    // from 6 to 18.
    case Icon::close:
        return R"(<path d="M6 6l12 12M18 6 6 18" stroke="C" stroke-width="2.6" stroke-linecap="round" fill="none"/>)";
    case Icon::flight:
        return R"(<path d="M21.5 15.5v-2l-8-5V3.2c0-.9-.7-1.7-1.5-1.7s-1.5.8-1.5 1.7v5.3l-8 5v2l8-2.5v5.4L8.5 20v1.5L12 20.5l3.5 1V20l-2-1.6V13z" fill="C"/>)";
    case Icon::restaurant:
        return R"(<path d="M6 2.5v7M4 2.5v5.5c0 1.4.9 2.5 2 2.5s2-1.1 2-2.5V2.5M6 10.5v11" stroke="C" stroke-width="1.9" stroke-linecap="round" fill="none"/>
<path d="M17.5 2.5c-2 0-3.5 2.6-3.5 6.3 0 2.2 1 3.4 2.2 3.7v9h2.3v-19z" fill="C"/>)";
    case Icon::coffee:
        return R"(<path d="M3.5 9h13v6.5c0 2.8-2.2 5-5 5h-3c-2.8 0-5-2.2-5-5z" fill="C"/>
<path d="M16.5 10.5h1.5a2.7 2.7 0 0 1 0 5.4h-1.8" stroke="C" stroke-width="1.9" fill="none"/>
<path d="M7.5 2.8c-1 1 1 2 0 3.4M11.5 2.8c-1 1 1 2 0 3.4" stroke="C" stroke-width="1.5" stroke-linecap="round" fill="none"/>)";
    // The buttons are half-transparent black and not "C": they darken whatever colour the body has
    // and stay visible on it.
    case Icon::sportsEsports:
        return R"(<path d="M7 6.5h10c3 0 5 2.6 5.5 6.5l.4 3.2c.3 2.2-2.1 3.6-3.7 2.1L16.5 16h-9l-2.7 2.3c-1.6 1.5-4 .1-3.7-2.1L1.5 13C2 9.1 4 6.5 7 6.5z" fill="C"/>
<path d="M7.5 9.2v4.4M5.3 11.4h4.4" stroke="#000000" stroke-opacity=".45" stroke-width="1.6" stroke-linecap="round"/>
<circle cx="16" cy="10.2" r="1.1" fill="#000000" fill-opacity=".45"/><circle cx="18" cy="12.6" r="1.1" fill="#000000" fill-opacity=".45"/>)";
    case Icon::fitnessCenter:
        return R"(<rect x="1.5" y="9" width="3" height="6" rx="1" fill="C"/><rect x="19.5" y="9" width="3" height="6" rx="1" fill="C"/>
<rect x="4.5" y="6" width="3.5" height="12" rx="1.2" fill="C"/><rect x="16" y="6" width="3.5" height="12" rx="1.2" fill="C"/>
<rect x="8" y="10.8" width="8" height="2.4" fill="C"/>)";
    // Both arcs run between the same two points, the outer with radius 9.6 and the inner with 7.8;
    // the crescent is what lies between them.
    case Icon::bedtime:
        return R"(<path d="M14.5 2.6A9.6 9.6 0 1 0 21.4 15a7.8 7.8 0 0 1-6.9-12.4z" fill="C"/>)";
    case Icon::cloudOff:
        return R"(<path d="M7.3 8.2A5.6 5.6 0 0 0 6.5 19h10.3zM10 5.4A6.5 6.5 0 0 1 19.3 10.6 4.4 4.4 0 0 1 20.7 18.6z" fill="C"/>
<path d="M3 3l18 18" stroke="C" stroke-width="2.2" stroke-linecap="round"/>)";
    case Icon::emoticon:
        return R"(<circle cx="12" cy="12" r="9.2" stroke="C" stroke-width="1.9" fill="none"/>
<circle cx="8.8" cy="9.8" r="1.4" fill="C"/><circle cx="15.2" cy="9.8" r="1.4" fill="C"/>
<path d="M7.8 14c1 1.7 2.5 2.6 4.2 2.6s3.2-.9 4.2-2.6" stroke="C" stroke-width="1.9" stroke-linecap="round" fill="none"/>)";
    // An SVG shape without a fill attribute is filled black, so fill="none" is what keeps this a
    // ring. The same holds for the other outlined shapes that enclose an area.
    case Icon::radioUnchecked:
        return R"(<circle cx="12" cy="12" r="8.6" stroke="C" stroke-width="2" fill="none"/>)";
    // The bar's ends are 6.1 from the centre on both axes, about 8.6 along the diagonal, so they
    // meet the ring's line.
    case Icon::block:
        return R"(<circle cx="12" cy="12" r="8.6" stroke="C" stroke-width="2" fill="none"/>
<path d="M5.9 18.1 18.1 5.9" stroke="C" stroke-width="2"/>)";
    case Icon::check:
        return R"(<path d="M4.5 12.5l5 5 10-11" stroke="C" stroke-width="2.6" stroke-linecap="round" stroke-linejoin="round" fill="none"/>)";
    case Icon::people:
        return R"(<circle cx="9" cy="8" r="3.6" fill="C"/><circle cx="17" cy="9" r="2.8" fill="C"/>
<path d="M2 19.5c0-3.6 3.1-6 7-6s7 2.4 7 6v.5H2z" fill="C"/>
<path d="M16.6 13.6c3.1.2 5.4 2.2 5.4 5.4v1h-4.4c0-2.6-.4-4.6-1-6.4z" fill="C"/>)";
    case Icon::chatBubble:
        return R"(<path d="M12 3c5.2 0 9.5 3.4 9.5 7.7s-4.3 7.7-9.5 7.7c-.9 0-1.8-.1-2.6-.3L4.6 20.6l1.2-4.1C3.8 15.1 2.5 13 2.5 10.7 2.5 6.4 6.8 3 12 3z" fill="C"/>)";
    // The even-odd rule leaves out what two outlines cover, so the inner circle is a real hole
    // that shows the background, whichever way it is drawn.
    case Icon::settings:
        return R"(<path d="M10.3 2h3.4l.5 2.7 1.6.7 2.3-1.6 2.4 2.4-1.6 2.3.7 1.6 2.7.5v3.4l-2.7.5-.7 1.6 1.6 2.3-2.4 2.4-2.3-1.6-1.6.7-.5 2.7h-3.4l-.5-2.7-1.6-.7-2.3 1.6-2.4-2.4 1.6-2.3-.7-1.6L2 13.7v-3.4l2.7-.5.7-1.6-1.6-2.3 2.4-2.4 2.3 1.6 1.6-.7zM12 8.4a3.6 3.6 0 1 0 0 7.2 3.6 3.6 0 0 0 0-7.2z" fill="C" fill-rule="evenodd"/>)";
    // The tick is a hole as well. Its "m" is relative to the start of the circle at 12,2, so it
    // begins at 10.4,16.6 and moves along if the circle is moved.
    case Icon::checkCircle:
        return R"(<path d="M12 2a10 10 0 1 0 0 20 10 10 0 0 0 0-20zm-1.6 14.6-4.6-4.6 1.6-1.6 3 3 6.4-6.4 1.6 1.6z" fill="C" fill-rule="evenodd"/>)";
    case Icon::cake:
        return R"(<path d="M12 1.8c1.3 1.5 1.9 2.6 1.9 3.4a1.9 1.9 0 0 1-3.8 0c0-.8.6-1.9 1.9-3.4z" fill="C"/>
<rect x="11" y="7.5" width="2" height="3.5" fill="C"/>
<path d="M4.5 11.5h15c1 0 1.8.8 1.8 1.8v2.4c-1.3 0-1.9-1.2-3.2-1.2s-1.9 1.2-3.2 1.2-1.9-1.2-3.2-1.2-1.9 1.2-3.2 1.2-1.9-1.2-3.2-1.2-1.9 1.2-2.6 1.2v-2.4c0-1 .8-1.8 1.8-1.8z" fill="C"/>
<path d="M2.7 17.4c1.1-.2 1.7-1 2.6-1 1.3 0 1.9 1.2 3.2 1.2s1.9-1.2 3.2-1.2 1.9 1.2 3.2 1.2 1.9-1.2 3.2-1.2c.9 0 1.5.8 2.6 1V22H2.7z" fill="C"/>)";
    // The opening is a second outline cut out by the even-odd rule; it starts 2.4 below the tip,
    // at y = 1.8 + 2.4 = 4.2.
    case Icon::mailRead:
        return R"(<path d="M12 1.8 2 8v12.2c0 1 .8 1.8 1.8 1.8h16.4c1 0 1.8-.8 1.8-1.8V8zm0 2.4 7.6 4.7L12 13.6 4.4 8.9z" fill="C" fill-rule="evenodd"/>)";
    // Squares of 7.5 from 3 and from 13.5 leave a gap of 3 between them and a margin of 3 around
    // them.
    case Icon::grid:
        return R"(<rect x="3" y="3" width="7.5" height="7.5" rx="1.5" fill="C"/><rect x="13.5" y="3" width="7.5" height="7.5" rx="1.5" fill="C"/>
<rect x="3" y="13.5" width="7.5" height="7.5" rx="1.5" fill="C"/><rect x="13.5" y="13.5" width="7.5" height="7.5" rx="1.5" fill="C"/>)";
    // The hills are cut out and show the background, while the sun is a dark overlay on the plate.
    case Icon::photo:
        return R"(<path d="M4.5 3h15A1.5 1.5 0 0 1 21 4.5v15a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 19.5v-15A1.5 1.5 0 0 1 4.5 3zm1 14.5h13l-4.2-5.6-3.3 4.2-2.3-2.8z" fill="C" fill-rule="evenodd"/>
<circle cx="8.3" cy="8.3" r="1.8" fill="#000000" fill-opacity=".45"/>)";
    case Icon::badge:
        return R"(<rect x="2.5" y="5" width="19" height="15" rx="2.2" stroke="C" stroke-width="1.9" fill="none"/>
<circle cx="9" cy="11" r="2.3" fill="C"/><path d="M5.5 17c.4-1.9 1.8-3 3.5-3s3.1 1.1 3.5 3z" fill="C"/>
<path d="M14.5 10.5h4.5M14.5 14h3.5" stroke="C" stroke-width="1.8" stroke-linecap="round"/>
<path d="M9.5 5V3h5v2" stroke="C" stroke-width="1.9" fill="none"/>)";
    // The shackle is an open path, but a fill would still close it and cover the space under the
    // arch.
    case Icon::lock:
        return R"(<rect x="4.5" y="10" width="15" height="11" rx="2" fill="C"/>
<path d="M8 10V7a4 4 0 0 1 8 0v3" stroke="C" stroke-width="2" fill="none"/>)";
    case Icon::bell:
        return R"(<path d="M12 3a6 6 0 0 0-6 6v4.5L4 17v1h16v-1l-2-3.5V9a6 6 0 0 0-6-6z" fill="C"/>
<path d="M9.7 19.5a2.4 2.4 0 0 0 4.6 0z" fill="C"/>)";
    case Icon::textSize:
        return R"(<path d="M3 6.5h10M8 6.5v13M13.5 11.5h7.5M17.25 11.5v8" stroke="C" stroke-width="2.2" stroke-linecap="round" fill="none"/>)";
    case Icon::keyboard:
        return R"(<rect x="2" y="5.5" width="20" height="13" rx="2.2" stroke="C" stroke-width="1.8" fill="none"/>
<path d="M5.5 9h1.6M9.2 9h1.6M13 9h1.6M16.9 9h1.6M5.5 12h1.6M9.2 12h1.6M13 12h1.6M16.9 12h1.6M8 15.2h8" stroke="C" stroke-width="1.6" stroke-linecap="round"/>)";
    case Icon::document:
        return R"(<path d="M6 2.5h8l5 5v14H6z" stroke="C" stroke-width="1.9" stroke-linejoin="round" fill="none"/>
<path d="M14 2.5v5h5M9 12.5h7M9 16.5h7" stroke="C" stroke-width="1.8" stroke-linecap="round" fill="none"/>)";
    case Icon::privacy:
        return R"(<path d="M12 2.5 4 5.5v6c0 5 3.4 9 8 10.5 4.6-1.5 8-5.5 8-10.5v-6z" stroke="C" stroke-width="1.9" stroke-linejoin="round" fill="none"/>
<path d="M8.5 12l2.5 2.5 4.5-5" stroke="C" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" fill="none"/>)";
    case Icon::mail:
        return R"(<rect x="2.5" y="5" width="19" height="14" rx="2" stroke="C" stroke-width="1.9" fill="none"/>
<path d="M3.5 6.5 12 13l8.5-6.5" stroke="C" stroke-width="1.9" stroke-linejoin="round" fill="none"/>)";
    // The mark is a dark overlay on a full disc; infoOutline draws its mark in the icon's own
    // colour because it has no disc behind it.
    case Icon::info:
        return R"(<circle cx="12" cy="12" r="9.5" fill="C"/><rect x="10.9" y="10.5" width="2.2" height="7" rx="1" fill="#000000" fill-opacity=".55"/>
<circle cx="12" cy="7.3" r="1.4" fill="#000000" fill-opacity=".55"/>)";
    case Icon::logout:
        return R"(<path d="M10 3.5H5.5a1.5 1.5 0 0 0-1.5 1.5v14a1.5 1.5 0 0 0 1.5 1.5H10" stroke="C" stroke-width="1.9" stroke-linecap="round" fill="none"/>
<path d="M10 12h10.5M16.5 7.5l4.5 4.5-4.5 4.5" stroke="C" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" fill="none"/>)";
    // The shoulders are cut off on a slant towards 10,20 to leave room for the cross at the lower
    // right.
    case Icon::personOff:
        return R"(<circle cx="10" cy="8" r="4" fill="C"/><path d="M2 20c0-3.9 3.6-6.4 8-6.4 1.4 0 2.7.3 3.8.7L10 20z" fill="C"/>
<path d="M15 15l6 6M21 15l-6 6" stroke="C" stroke-width="2.1" stroke-linecap="round"/>)";
    case Icon::developer:
        return R"(<path d="M8 7 3 12l5 5M16 7l5 5-5 5M13.5 4.5l-3 15" stroke="C" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" fill="none"/>)";
    case Icon::chevronRight:
        return R"(<path d="M9 5.5 15.5 12 9 18.5" stroke="C" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round" fill="none"/>)";
    // The two parts are 1.5 apart on both axes (16.6,10.7 against 18.1,9.2), which leaves a strip
    // of background between tip and shaft.
    case Icon::edit:
        return R"(<path d="M3.5 17.2V20.5h3.3l9.8-9.8-3.3-3.3zM18.1 9.2l-3.3-3.3 1.9-1.9c.4-.4 1-.4 1.4 0l1.9 1.9c.4.4.4 1 0 1.4z" fill="C"/>)";
    case Icon::share:
        return R"(<circle cx="18" cy="5.5" r="2.8" fill="C"/><circle cx="6" cy="12" r="2.8" fill="C"/><circle cx="18" cy="18.5" r="2.8" fill="C"/>
<path d="M8.5 10.7 15.5 6.8M8.5 13.3l7 3.9" stroke="C" stroke-width="1.8"/>)";
    // Neither sheet is filled, so a complete back sheet would show through the front one. Its path
    // therefore stops before the front sheet begins.
    case Icon::copy:
        return R"(<rect x="8" y="7.5" width="12" height="14" rx="1.8" stroke="C" stroke-width="1.9" fill="none"/>
<path d="M5.5 16.5H5A1.5 1.5 0 0 1 3.5 15V4A1.5 1.5 0 0 1 5 2.5h9A1.5 1.5 0 0 1 15.5 4v.5" stroke="C" stroke-width="1.9" fill="none"/>)";
    // As with the copy icon, only the left and bottom edges of the back picture are drawn.
    case Icon::photoLibrary:
        return R"(<rect x="6.5" y="2.5" width="15" height="15" rx="1.8" stroke="C" stroke-width="1.9" fill="none"/>
<path d="M9 14.5l3-4 2.2 2.8 1.6-2 3.2 3.2z" fill="C"/><path d="M3 6.5v13A1.5 1.5 0 0 0 4.5 21h13" stroke="C" stroke-width="1.9" fill="none"/>)";
    case Icon::folderOpen:
        return R"(<path d="M2.5 19V5.5A1.5 1.5 0 0 1 4 4h5l2 2.5h8A1.5 1.5 0 0 1 20.5 8v2" stroke="C" stroke-width="1.9" stroke-linejoin="round" fill="none"/>
<path d="M2.5 19l3-8.5h17L19.5 19z" stroke="C" stroke-width="1.9" stroke-linejoin="round" fill="none"/>)";
    // The frame is left open at the upper right, where the plus sign stands.
    case Icon::addPhoto:
        return R"(<path d="M13 4.5H5A1.5 1.5 0 0 0 3.5 6v13A1.5 1.5 0 0 0 5 20.5h13a1.5 1.5 0 0 0 1.5-1.5v-7.5" stroke="C" stroke-width="1.9" fill="none"/>
<path d="M6.5 17.5l3.2-4.2 2.3 2.9 1.7-2.1 3.3 3.4z" fill="C"/><path d="M19 2v7M15.5 5.5h7" stroke="C" stroke-width="1.9" stroke-linecap="round"/>)";
    case Icon::magicWand:
        return R"(<path d="M4 20 15.5 8.5" stroke="C" stroke-width="2.4" stroke-linecap="round"/>
<path d="M17 2.5l.8 2.2 2.2.8-2.2.8-.8 2.2-.8-2.2-2.2-.8 2.2-.8zM20.5 10l.5 1.3 1.3.5-1.3.5-.5 1.3-.5-1.3-1.3-.5 1.3-.5zM10.5 3l.5 1.3 1.3.5-1.3.5-.5 1.3-.5-1.3-1.3-.5 1.3-.5z" fill="C"/>)";
    case Icon::play:
        return R"(<circle cx="12" cy="12" r="9.5" stroke="C" stroke-width="1.9" fill="none"/><path d="M10 8.2v7.6l6-3.8z" fill="C"/>)";
    // The arcs are open curves; without fill="none" each would become a black segment.
    case Icon::networkCheck:
        return R"(<path d="M2 9.5a14.5 14.5 0 0 1 20 0M5 12.8a10 10 0 0 1 14 0M8 16a5.5 5.5 0 0 1 8 0" stroke="C" stroke-width="1.9" stroke-linecap="round" fill="none"/>
<circle cx="12" cy="19.3" r="1.7" fill="C"/>)";
    // The same ring as infoOutline with the mark the other way up: here the dot is below the line.
    case Icon::errorOutline:
        return R"(<circle cx="12" cy="12" r="9" stroke="C" stroke-width="1.9" fill="none"/>
<path d="M12 7v6.5" stroke="C" stroke-width="2.1" stroke-linecap="round"/><circle cx="12" cy="16.8" r="1.3" fill="C"/>)";
    case Icon::infoOutline:
        return R"(<circle cx="12" cy="12" r="9" stroke="C" stroke-width="1.9" fill="none"/>
<path d="M12 10.5V17" stroke="C" stroke-width="2.1" stroke-linecap="round"/><circle cx="12" cy="7.4" r="1.3" fill="C"/>)";
    // The body spans 7 to 17 and the legs reach 3.5 and 20.5, both symmetric about x = 12.
    case Icon::bugReport:
        return R"(<rect x="7" y="7.5" width="10" height="13" rx="5" stroke="C" stroke-width="1.9" fill="none"/>
<path d="M9 7.5a3 3 0 0 1 6 0M12 11v9M3.5 13.5H7M17 13.5h3.5M4 8.5l3.2 2M20 8.5l-3.2 2M4 19.5l3.3-2M20 19.5l-3.3-2" stroke="C" stroke-width="1.8" stroke-linecap="round" fill="none"/>)";
    case Icon::trash:
        return R"(<path d="M6 7h12l-1 13.5H7z" stroke="C" stroke-width="1.9" stroke-linejoin="round" fill="none"/>
<path d="M4 7h16M9.5 7V4h5v3M10 10.5v7M14 10.5v7" stroke="C" stroke-width="1.8" stroke-linecap="round" fill="none"/>)";
    }
    // Reached only for a value without a case; the document is then empty and nothing is painted.
    return "";
}

} // namespace

// Paints a glyph body centred in the box. The body is read only the first time a key and colour
// meet, so a key must stand for one body throughout the run; a second body under the same key
// would show the first. The table is shared without a lock, so calls belong on one thread.
void paintGlyph(QPainter &painter, const QString &key, const char *body, const QRectF &box, const QColor &color)
{
    // Renderers are cheap to keep and costly to parse: one per glyph and colour.
    static QHash<QString, QSvgRenderer *> renderers;
    // The key and the colour are joined, as in "kit3#ff2f6bd8"; the "#" keeps "kit1" and "kit12"
    // apart. Alpha is part of it because it is written into the document. A new key gets a null
    // pointer, and the reference lets the renderer be stored without a second lookup.
    QSvgRenderer *&renderer = renderers[key + color.name(QColor::HexArgb)];
    if (!renderer) {
        QByteArray glyph(body);
        // The quotes are part of the search, so a curve command C inside path data is left alone.
        // The colour goes in without alpha, as "#2f6bd8".
        glyph.replace("\"C\"", "\"" + color.name(QColor::HexRgb).toLatin1() + "\"");
        QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"";
        // The alpha goes on the root element instead, so that it applies to the dark overlays too;
        // 128 becomes about 0.502.
        if (color.alpha() < 255)
            svg += " opacity=\"" + QByteArray::number(color.alphaF()) + "\"";
        renderer = new QSvgRenderer(svg + ">" + glyph + "</svg>");
    }
    // The drawing grid is square, so a box of 30 x 20 gets a glyph of 20 that starts 5 from its
    // left edge, undistorted.
    const qreal side = qMin(box.width(), box.height());
    renderer->render(&painter, QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side));
}

QIcon iconFrom(const std::function<void(QPainter &, const QRectF &)> &paint, int side)
{
    // Side 24 at a ratio of 1.5 gives 36 pixels. With the ratio set on the pixmap before painting
    // starts, the callback still works in a box of 24.
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap has undefined content, and the glyph covers only part of it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter, QRectF(0, 0, side, side));
    // The painter has to release the pixmap before it is handed to the icon.
    painter.end();
    return QIcon(pixmap);
}

void paintIcon(QPainter &painter, Icon icon, const QRectF &box, const QColor &color)
{
    // The prefix separates these keys from those of other paintGlyph callers, which must not use
    // "kit" and a number themselves. The enum's number serves only within a run, so icons may be
    // reordered.
    paintGlyph(painter, QStringLiteral("kit") + QString::number(int(icon)), svgBody(icon), box, color);
}

QIcon iconOf(Icon icon, const QColor &color, int side)
{
    // Capturing by reference is enough, because iconFrom calls the function before it returns. The
    // colour is fixed in the pixmap; another colour needs a new icon.
    return iconFrom([&](QPainter &painter, const QRectF &box) { paintIcon(painter, icon, box, color); }, side);
}

} // namespace quillo::ui
