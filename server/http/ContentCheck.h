#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

class QIODevice;

namespace quillo::server::content {

// The picture format stored bytes really hold, judged from their header alone (nothing is
// decoded in full): "image/jpeg" when libjpeg reads a valid JPEG header, "image/png",
// "image/gif" or "image/webp" when Qt's reader for that format reads the picture's size;
// empty for anything else. Reads from the device's start.
QByteArray pictureType(QIODevice &device);
QByteArray pictureType(const QByteArray &bytes);
QByteArray pictureTypeOfFile(const QString &path);

// The picture type of a stored extension ("jpg" is "image/jpeg").
QByteArray typeOfExtension(const QString &ext);
// Whether the first bytes are those of a picture with the extension (png, gif, webp, jpg).
bool startsLike(const QByteArray &head, const QString &ext);
// Windows, Linux and macOS programs, by their first bytes.
bool looksExecutable(const QByteArray &head);

// Headers for serving stored user content so that a browser neither guesses another type nor
// runs anything in it; `attachment` makes it a download (named `fileName` when given).
QList<std::pair<QByteArray, QByteArray>> storedContentHeaders(bool attachment = false, const QString &fileName = {});

} // namespace quillo::server::content
