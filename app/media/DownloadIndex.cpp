#include "media/DownloadIndex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#if defined(Q_OS_WIN)
#include <windows.h>
#endif

namespace quillo::media {

namespace {

// An index beyond this is not ours to read whole: it is taken as empty and written anew.
constexpr qint64 maxIndexBytes = 4 * 1024 * 1024;

const QString kName = QStringLiteral("name");
const QString kSize = QStringLiteral("size");
const QString kModified = QStringLiteral("modified");

QJsonObject entryFor(const QFileInfo &file)
{
    return {{kName, file.fileName()},
            {kSize, double(file.size())},
            {kModified, double(file.lastModified().toMSecsSinceEpoch())}};
}

// The file the entry names, when it is still the plain file it was written as.
std::optional<QString> stillThere(const QString &folder, const QJsonObject &entry)
{
    const QString name = entry.value(kName).toString();
    // Written by us, read back as data: nothing but a plain name inside the folder is accepted.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(u'/')
        || name.contains(u'\\') || name == DownloadIndex::fileName())
        return std::nullopt;
    const QFileInfo file(QDir(folder).filePath(name));
    if (!file.isFile() || file.isSymLink())
        return std::nullopt;
    if (double(file.size()) != entry.value(kSize).toDouble(-1)
        || double(file.lastModified().toMSecsSinceEpoch()) != entry.value(kModified).toDouble(-1))
        return std::nullopt;
    return file.filePath();
}

QJsonObject readIndex(const QString &path)
{
    QFile file(path);
    if (file.size() > maxIndexBytes || !file.open(QIODevice::ReadOnly))
        return {};
    // Damaged or not ours: read as empty, replaced by the next record.
    return QJsonDocument::fromJson(file.readAll()).object();
}

void hide(const QString &path)
{
#if defined(Q_OS_WIN)
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    const DWORD attributes = GetFileAttributesW(native.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        SetFileAttributesW(native.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN);
#else
    Q_UNUSED(path);
#endif
}

} // namespace

DownloadIndex::DownloadIndex(QString folder)
    : _folder(std::move(folder))
{
}

std::optional<QString> DownloadIndex::find(const QString &mediaId) const
{
    if (mediaId.isEmpty())
        return std::nullopt;
    const QJsonObject index = readIndex(QDir(_folder).filePath(fileName()));
    return stillThere(_folder, index.value(mediaId).toObject());
}

void DownloadIndex::record(const QString &mediaId, const QString &path)
{
    if (mediaId.isEmpty())
        return;
    const QString indexPath = QDir(_folder).filePath(fileName());
    const QJsonObject old = readIndex(indexPath);
    QJsonObject index;
    for (auto it = old.constBegin(); it != old.constEnd(); ++it) {
        if (it.key() != mediaId && stillThere(_folder, it.value().toObject()))
            index.insert(it.key(), it.value());
    }
    index.insert(mediaId, entryFor(QFileInfo(path)));
    // Written whole or not at all: a crash never leaves half an index.
    QSaveFile file(indexPath);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(index).toJson(QJsonDocument::Compact));
    if (file.commit())
        hide(indexPath);
}

} // namespace quillo::media
