#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QSize>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillo::media {

// A picked photo ready for a photo message.
struct Photo {
    QByteArray full;      // JPEG, longest side at most 1600, quality 80
    QByteArray thumbnail; // JPEG, longest side at most 480, quality 70, made from `full`
    int width = 0;        // of `full`
    int height = 0;
};

inline constexpr int photoLongest = 1600;
inline constexpr int photoQuality = 80;
inline constexpr int thumbnailLongest = 480;
inline constexpr int thumbnailQuality = 70;
inline constexpr int avatarLongest = 2048;
inline constexpr int avatarQuality = 92;
inline constexpr int croppedLongest = 384;
inline constexpr int croppedQuality = 88;

// The shrink step's size for an upright picture: kept when both sides fit, otherwise the longer
// side (the width for a square) becomes `longest` and the other follows, rounded half up.
QSize shrunkSize(QSize upright, int longest);

// The shrink step on the calling thread: decode by content, turn upright, box-average down to
// `longest`, and re-encode as baseline JPEG at `quality` without any metadata. Fails with
// "그림 파일을 읽지 못했습니다" when the bytes are no picture it can decode.
QByteArray _shrink(const QByteArray &bytes, int longest, int quality);

// The shrink step on a worker thread.
QCoro::Task<QByteArray> shrinkPhoto(QByteArray bytes, int longest, int quality);
// The crop screen's PNG as the avatar JPEG: shrinkPhoto(bytes, 384, 88).
QCoro::Task<QByteArray> pngToJpeg(QByteArray bytes);
// The stored pixel size read from the header, without decoding the pixels and without applying
// any orientation. Fails with "그림 파일을 읽지 못했습니다" when no size can be read.
QSize imageSize(const QByteArray &bytes);

// Where the screens open their photo picker, and the names it offers.
QString photoPickerFolder();
// The user's folder of a kind when it exists, else the home folder: a file dialog opened on a
// missing folder types the folder's name into its name box.
QString existingFolder(QStandardPaths::StandardLocation location);
QStringList photoPickerPatterns();

// The work after the picker: the screen shows the desktop's file dialog on photoPickerFolder()
// and hands over the chosen path; an empty path (the dialog was cancelled) gives nothing.
// The file is read and shrunk twice on workers: full picture, then the thumbnail from it.
QCoro::Task<std::optional<Photo>> pickPhoto(QString pickedPath);

} // namespace quillo::media
