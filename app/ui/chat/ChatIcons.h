/*
 * Names the chat icons and declares two ways to draw them: onto a painter within a given box, or
 * as a QIcon whose side is 24 unless the caller says otherwise.
 */
#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace quillo::ui {

// The chat screen's own icons, on the kit's 24-unit grid.
enum class ChatIcon {
    plus,
    send,
    keyboard,
    copy,
    folder,
    trash,
    eyeOff,
    photoLibrary,
    paperclip,
    hiddenImage,
    backspace,
    recent,
    more,
    file,
    pdf,
    image,
    movie,
    audio,
    archive,
    table,
    slides,
    document,
    personAdd,
    edit,
    exit,
};

void paintChatIcon(QPainter &painter, ChatIcon icon, const QRectF &box, const QColor &color);
QIcon chatIconOf(ChatIcon icon, const QColor &color, int side = 24);

} // namespace quillo::ui
