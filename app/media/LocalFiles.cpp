#include "media/LocalFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

#include <stdexcept>

namespace quillo::media {

namespace {

bool isReserved(QChar c)
{
    return c == u'\\' || c == u'/' || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' || c == u'>'
           || c == u'|';
}

bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7f;
}

// Windows opens a device for these names, with or without an extension (NUL.txt).
bool isDeviceName(const QString &name)
{
    QString stem = name.section(u'.', 0, 0);
    while (stem.endsWith(u' '))
        stem.chop(1);
    stem = stem.toUpper();
    static const QStringList devices{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                     QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (devices.contains(stem))
        return true;
    if (stem.size() == 4 && (stem.startsWith(QStringLiteral("COM")) || stem.startsWith(QStringLiteral("LPT")))) {
        const QChar digit = stem.at(3);
        return (digit >= u'0' && digit <= u'9') || digit == u'\u00b9' || digit == u'\u00b2' || digit == u'\u00b3';
    }
    return false;
}

// The path of `name` directly inside `folder`; anything but one plain path element is refused.
QString inside(const QString &folder, const QString &name)
{
    if (name.isEmpty() || name == u'.' || name == QStringLiteral("..") || name.contains(u'/') || name.contains(u'\\'))
        throw std::runtime_error("not a plain file name: " + name.toStdString());
    return QDir(folder).filePath(name);
}

} // namespace

QString sanitizedFileName(const QString &name)
{
    QString out = name;
    for (QChar &c : out) {
        if (isReserved(c) || isControl(c))
            c = u'_';
    }
    bool onlyDotsAndBlanks = true;
    for (QChar c : out)
        onlyDotsAndBlanks = onlyDotsAndBlanks && (c == u'.' || c.isSpace());
    if (onlyDotsAndBlanks)
        return out.isEmpty() ? QStringLiteral("_") : QString(out.size(), u'_');
    if (isDeviceName(out))
        out.prepend(u'_');
    return out;
}

QString downloadsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

QString _localFile(const QString &mediaId, const QString &name, qint64 size)
{
    return _localFileIn(downloadsFolder(), mediaId, name, size);
}

QString _localFileIn(const QString &downloads, const QString &mediaId, const QString &name, qint64 size)
{
    const QString clean = sanitizedFileName(name);
    if (downloads.isEmpty()) {
        const QString folder = inside(QDir::tempPath() + QStringLiteral("/files"), sanitizedFileName(mediaId));
        return inside(folder, clean);
    }
    const QString base = QDir(downloads).filePath(QStringLiteral("Quillo"));
    const qsizetype dot = clean.lastIndexOf(u'.');
    const QString stem = dot >= 1 ? clean.left(dot) : clean;
    const QString ext = dot >= 1 ? clean.mid(dot) : QString();
    for (int n = 1;; ++n) {
        const QString candidate = n == 1 ? clean : stem + QStringLiteral(" (%1)").arg(n) + ext;
        const QString path = inside(base, candidate);
        const QFileInfo info(path);
        // A dangling link reports exists() == false: it is taken, never written through.
        if (!info.exists() && !info.isSymLink())
            return path;
        if (info.isFile() && !info.isSymLink() && info.size() == size)
            return path;
        if (n == 1000000)
            throw std::runtime_error("no free name for " + clean.toStdString());
    }
}

QString sizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral("B");
    if (bytes >= 1048576)
        return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral("MB");
    return QString::number((2 * bytes + 1024) / 2048) + QStringLiteral("KB");
}

QString extOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0 || dot == name.size() - 1)
        return {};
    return name.mid(dot + 1).toLower();
}

FileIcon fileIcon(const QString &name)
{
    static const QHash<QString, FileIcon> kinds = [] {
        QHash<QString, FileIcon> map;
        auto add = [&map](FileIcon icon, std::initializer_list<const char *> exts) {
            for (const char *ext : exts)
                map.insert(QString::fromLatin1(ext), icon);
        };
        add(FileIcon::pdf, {"pdf"});
        add(FileIcon::image, {"jpg", "jpeg", "png", "gif", "webp", "heic", "bmp"});
        add(FileIcon::movie, {"mp4", "mov", "avi", "mkv", "webm"});
        add(FileIcon::audio, {"mp3", "m4a", "wav", "aac", "ogg"});
        add(FileIcon::archive, {"zip", "7z", "rar", "tar", "gz"});
        add(FileIcon::table, {"xls", "xlsx", "csv", "cell"});
        add(FileIcon::slides, {"ppt", "pptx", "show"});
        add(FileIcon::document, {"doc", "docx", "hwp", "hwpx", "txt", "rtf", "md"});
        return map;
    }();
    return kinds.value(extOf(name), FileIcon::file);
}

QString fileIconName(FileIcon icon)
{
    switch (icon) {
    case FileIcon::pdf: return QStringLiteral("picture_as_pdf_outlined");
    case FileIcon::image: return QStringLiteral("image_outlined");
    case FileIcon::movie: return QStringLiteral("movie_outlined");
    case FileIcon::audio: return QStringLiteral("audiotrack_outlined");
    case FileIcon::archive: return QStringLiteral("folder_zip_outlined");
    case FileIcon::table: return QStringLiteral("table_chart_outlined");
    case FileIcon::slides: return QStringLiteral("slideshow_outlined");
    case FileIcon::document: return QStringLiteral("description_outlined");
    case FileIcon::file: break;
    }
    return QStringLiteral("insert_drive_file_outlined");
}

} // namespace quillo::media
