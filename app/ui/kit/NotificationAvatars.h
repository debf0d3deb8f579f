#pragma once

#include "desktop/DesktopIntegration.h"

namespace quillo::ui {

// Avatars for system notifications, drawn as the screens draw their avatar tiles: a photo avatar
// comes through the shared image loader and its caches; until it is in memory, or when it fails,
// the tile's stand-in shows.
desktop::DesktopIntegration::AvatarPictures notificationAvatars();

// The avatar tile of `code` as it can be drawn now, `side` pixels square with clear corners.
QImage drawnAvatar(const QString &code, int side = 64);

} // namespace quillo::ui
