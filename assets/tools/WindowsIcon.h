#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

namespace quillo::assetgen {

// A Windows .ico file holding the images, each stored as PNG (read by Windows Vista and later,
// and by windres for an icon resource). Empty when an image is larger than 256 pixels.
QByteArray windowsIcon(const QList<QImage> &images);

} // namespace quillo::assetgen
