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
// while another file of that name exists, and shortened (keeping the extension and the number) to
// what the file system takes. The file an earlier download of the same media id became is given
// again while it is unchanged (see DownloadIndex). Without a Downloads folder the folder is
// <temp>/files/<media id>/.
QString _localFile(const QString &mediaId, const QString &name, qint64 size);
// The same for a given Downloads folder ("" for none).
QString _localFileIn(const QString &downloads, const QString &mediaId, const QString &name, qint64 size);
// The folder the media's file goes to, for a given Downloads folder ("" for none).
QString downloadFolder(const QString &downloads, const QString &mediaId);

// How long a file name may be in a folder: what the file system says, in UTF-8 bytes (255 on
// most: about 85 Korean syllables); on Windows 255 bytes too, as Samba shares and Wine keep names
// on Linux file systems (NTFS's 255 UTF-16 units are never fewer), and within `units` UTF-16 units,
// what MAX_PATH leaves after the folder, beyond which Explorer and most programs cannot open a file.
struct NameLimit {
    enum class Unit { utf8, utf16 };
    Unit unit;
    int max;
    int units = 255;
    int length(const QString &text) const;
    bool fits(const QString &text) const { return length(text) <= max && text.size() <= units; }
};
NameLimit nameLimitOf(const QString &folder);
// `stem` + `suffix`, the stem cut at a character boundary so that the whole fits `limit`.
QString fitName(const QString &stem, const QString &suffix, const NameLimit &limit);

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
