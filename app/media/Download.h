#pragma once

#include "shared/MediaRules.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>

namespace quillo::media {

// Receives the share of the file downloaded so far, 0..1.
using DownloadProgress = std::function<void(double)>;

// Downloads a received file into the download folder (see _localFile) and gives its path. The
// file an earlier download of the same media id became is given at once while it is unchanged. The body streams to disk; a failed
// download deletes what it wrote and fails with a state error: "보관 기간(5일)이 지난 파일입니다"
// for 404 (with the service's `keepDays`), "파일을 받지 못했습니다" otherwise. File system failures
// propagate as they are. The request carries no credentials. Call on the thread that owns the
// event loop.
QCoro::Task<QString> downloadFile(QUrl url, QString mediaId, QString name, qint64 size,
                                  DownloadProgress progress = {}, int keepDays = shared::kMediaKeepDays);

// The same into a given Downloads folder ("" for none).
QCoro::Task<QString> _downloadFileIn(QString downloads, QUrl url, QString mediaId, QString name, qint64 size,
                                     DownloadProgress progress, int keepDays = shared::kMediaKeepDays);

} // namespace quillo::media
