#pragma once

#include <QString>

#include <optional>

namespace quillo::media {

// Which received file each download became, kept in the download folder beside the files
// (".quillo-downloads"): media id → file name, length and modification time. Names repeat and
// lengths coincide; only a media id says which message a file came from. A recorded file counts
// only while it is still the plain file of the length and time it was written with, so a file
// changed or put there since is never taken for the download.
class DownloadIndex {
public:
    explicit DownloadIndex(QString folder);

    // The file downloaded for `mediaId`, when it is still there as it was written.
    std::optional<QString> find(const QString &mediaId) const;
    // `path` (a file in the folder) now holds the media. Entries of files that are gone leave.
    void record(const QString &mediaId, const QString &path);

    static QString fileName() { return QStringLiteral(".quillo-downloads"); }

private:
    QString _folder;
};

} // namespace quillo::media
