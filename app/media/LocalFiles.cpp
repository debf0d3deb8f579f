#include "media/LocalFiles.h"

#include "media/DownloadIndex.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QTextBoundaryFinder>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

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
    // Windows drops dots and blanks at the end of a name, so that "report." would be written as
    // "report": they become "_", everywhere, so that a name means the same file on every system.
    for (qsizetype i = out.size() - 1; i >= 0 && (out.at(i) == u'.' || out.at(i) == u' '); --i)
        out[i] = u'_';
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
    Q_UNUSED(size); // a length says nothing about which message a file came from
    const QString folder = downloadFolder(downloads, mediaId);
    if (const std::optional<QString> done = DownloadIndex(folder).find(mediaId))
        return *done;
    const NameLimit limit = nameLimitOf(folder);
    const QString clean = sanitizedFileName(name);
    const qsizetype dot = clean.lastIndexOf(u'.');
    QString stem = dot >= 1 ? clean.left(dot) : clean;
    QString ext = dot >= 1 ? clean.mid(dot) : QString();
    // A "suffix" that is most of the name is no file type to keep: the whole name is cut instead.
    if (limit.length(ext) > limit.max / 2 || ext.size() > limit.units / 2) {
        stem = clean;
        ext.clear();
    }
    for (int n = 1;; ++n) {
        const QString suffix = (n == 1 ? QString() : QStringLiteral(" (%1)").arg(n)) + ext;
        const QString path = inside(folder, fitName(stem, suffix, limit));
        const QFileInfo info(path);
        // A dangling link reports exists() == false: it is taken, never written through.
        if (!info.exists() && !info.isSymLink())
            return path;
        if (n == 1000000)
            throw std::runtime_error("no free name for " + clean.toStdString());
    }
}

QString downloadFolder(const QString &downloads, const QString &mediaId)
{
    if (downloads.isEmpty())
        return inside(QDir::tempPath() + QStringLiteral("/files"), sanitizedFileName(mediaId));
    return QDir(downloads).filePath(QStringLiteral("Quillo"));
}

NameLimit nameLimitOf(const QString &folder)
{
#if defined(Q_OS_WIN)
    constexpr int maxPath = 259; // MAX_PATH without the closing null
    const int left = maxPath - int(QDir::toNativeSeparators(QDir(folder).absolutePath()).size()) - 1;
    return {NameLimit::Unit::utf8, 255, qBound(1, left, 255)};
#else
    // The file system's own limit (255 bytes mostly; less on some, such as encrypted homes):
    // asked of the folder, or of the nearest one that exists while it is still to be made.
    QString probe = QDir::cleanPath(QDir(folder).absolutePath());
    while (!QFileInfo(probe).isDir() && probe != QDir(probe).filePath(QStringLiteral("..")))
        probe = QFileInfo(probe).absolutePath();
    const long max = ::pathconf(QFile::encodeName(probe).constData(), _PC_NAME_MAX);
    return {NameLimit::Unit::utf8, max > 0 && max < 255 ? int(max) : 255};
#endif
}

int NameLimit::length(const QString &text) const
{
    return int(unit == Unit::utf8 ? text.toUtf8().size() : text.size());
}

QString fitName(const QString &stem, const QString &suffix, const NameLimit &limit)
{
    const QString whole = stem + suffix;
    if (limit.fits(whole))
        return whole;
    // Cut the stem at the last whole character (a Korean syllable, an emoji with its modifiers)
    // that leaves room for the suffix.
    const int room = limit.max - limit.length(suffix);
    const qsizetype unitRoom = limit.units - suffix.size();
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, stem);
    qsizetype fits = 0;
    int used = 0;
    for (qsizetype at = graphemes.toNextBoundary(); at > 0; at = graphemes.toNextBoundary()) {
        used += limit.length(stem.mid(fits, at - fits));
        if (used > room || at > unitRoom)
            break;
        fits = at;
    }
    QString cut = stem.left(fits);
    // Windows drops blanks and dots at the end of a name; the cut is kept as it will be seen.
    while (!cut.isEmpty() && (cut.endsWith(u' ') || cut.endsWith(u'.')))
        cut.chop(1);
    if (cut.isEmpty())
        cut = QStringLiteral("_");
    return cut + suffix;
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
