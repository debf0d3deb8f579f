#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>

namespace quillo::media {

// Receives the share of the file downloaded so far, 0..1.
using DownloadProgress = std::function<void(double)>;

// Downloads a received file into the download folder (see _localFile) and gives its path. A file
// already there with the expected size is given at once. The body streams to disk; a failed
// download deletes what it wrote and fails with a state error: "보관 기간(5일)이 지난 파일입니다"
// for 404, "파일을 받지 못했습니다" otherwise. File system failures propagate as they are.
// The request carries no credentials. Call on the thread that owns the event loop.
QCoro::Task<QString> downloadFile(QUrl url, QString mediaId, QString name, qint64 size,
                                  DownloadProgress progress = {});

// The same into a given Downloads folder ("" for none).
QCoro::Task<QString> _downloadFileIn(QString downloads, QUrl url, QString mediaId, QString name, qint64 size,
                                     DownloadProgress progress);

} // namespace quillo::media
