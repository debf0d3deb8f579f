#pragma once

#include <QString>

namespace quillo::media {

// The name as it may be stored: the characters file systems reserve become "_". Beyond that,
// names that are not a plain file name anywhere ("", ".", "..", only dots and blanks, control
// characters, Windows device names such as CON or com1.txt) are made harmless too, so that a
// name from a message can never point outside the download folder or at a device.
QString sanitizedFileName(const QString &name);

// The system's Downloads folder, "" when it has none.
QString downloadsFolder();

// Where a received file goes: Downloads/Quillo/<name>, numbered "name (2).ext", "name (3).ext"
// while a different file of that name exists. An existing plain file of exactly `size` bytes is
// taken as already downloaded. Without a Downloads folder: <temp>/files/<media id>/<name>.
QString _localFile(const QString &mediaId, const QString &name, qint64 size);
// The same for a given Downloads folder ("" for none).
QString _localFileIn(const QString &downloads, const QString &mediaId, const QString &name, qint64 size);

// 512B, 2KB, 3.4MB.
QString sizeText(qint64 bytes);
// The lower-case extension without its dot, "" when there is none.
QString extOf(const QString &name);

// The kind of icon a file shows; the screens draw it as the Material outlined icon named by
// fileIconName.
enum class FileIcon { pdf, image, movie, audio, archive, table, slides, document, file };
FileIcon fileIcon(const QString &name);
QString fileIconName(FileIcon icon); // e.g. "picture_as_pdf_outlined"

} // namespace quillo::media
