#include "media/Download.h"

#include "diagnostics/Failures.h"
#include "media/DownloadIndex.h"
#include "media/LocalFiles.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <memory>
#include <stdexcept>

namespace quillo::media {

namespace {

// A download that stalls this long without a byte is given up.
constexpr int stallTimeoutMs = 30000;

// One manager for all downloads, owned by the application so that it outlives every reply.
QNetworkAccessManager &manager()
{
    static QPointer<QNetworkAccessManager> shared;
    if (!shared)
        shared = new QNetworkAccessManager(QCoreApplication::instance());
    return *shared;
}

// Stops a reply that is still running when the download ends early, so that no signal reaches
// a finished coroutine.
struct ReplyDeleter {
    void operator()(QNetworkReply *reply) const
    {
        reply->disconnect();
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
    }
};

bool successful(int status)
{
    return status >= 200 && status <= 299;
}

#if defined(Q_OS_WIN)
// Windows' mark of the web, as browsers set it: the shell asks before it runs a received program
// or opens a document from it with full trust.
void markAsFromInternet(const QString &path)
{
    QFile zone(path + QStringLiteral(":Zone.Identifier"));
    if (zone.open(QIODevice::WriteOnly))
        zone.write("[ZoneTransfer]\r\nZoneId=3\r\n");
}
#endif

} // namespace

QCoro::Task<QString> downloadFile(QUrl url, QString mediaId, QString name, qint64 size, DownloadProgress progress,
                                  int keepDays)
{
    // A named task: GCC 12 can destroy a temporary of a co_await expression twice.
    auto download = _downloadFileIn(downloadsFolder(), std::move(url), std::move(mediaId), std::move(name), size,
                                    std::move(progress), keepDays);
    QString path = co_await std::move(download);
    co_return path;
}

QCoro::Task<QString> _downloadFileIn(QString downloads, QUrl url, QString mediaId, QString name, qint64 size,
                                     DownloadProgress progress, int keepDays)
{
    const QString folder = downloadFolder(downloads, mediaId);
    DownloadIndex index(folder);
    if (const std::optional<QString> done = index.find(mediaId))
        co_return *done;
    if (!QDir().mkpath(folder))
        throw std::runtime_error("cannot create folder " + folder.toStdString());
    const QString path = _localFileIn(downloads, mediaId, name, size);
    QFile file(path);
    // NewOnly: never write through a link or over a file someone put there meanwhile.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw std::runtime_error("cannot create " + path.toStdString() + ": " + file.errorString().toStdString());
#if defined(Q_OS_WIN)
    markAsFromInternet(path);
#endif

    QNetworkRequest request(url);
    request.setTransferTimeout(stallTimeoutMs);
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(manager().get(request));

    qint64 received = 0;
    QString writeError;
    auto status = [&reply] { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); };
    auto take = [&] {
        // An error page's body is no part of the file.
        if (!writeError.isEmpty() || !successful(status())) {
            reply->readAll();
            return;
        }
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty())
            return;
        if (file.write(chunk) != chunk.size()) {
            writeError = file.errorString();
            reply->abort();
            return;
        }
        received += chunk.size();
        if (progress) {
            qint64 total = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            if (total < 1)
                total = size >= 1 ? size : 1;
            progress(double(received) / double(total));
        }
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), take);

    auto watched = qCoro(reply.get());
    auto finished = watched.waitForFinished();
    co_await std::move(finished);
    take();

    // A connection closed before the announced length arrived is no success (Qt reports none).
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    const QByteArray encoding = reply->rawHeader("Content-Encoding").toLower();
    const bool complete = !announced.isValid() || (!encoding.isEmpty() && encoding != "identity")
                          || announced.toLongLong() == received;
    const bool ok = writeError.isEmpty() && reply->error() == QNetworkReply::NoError && successful(status()) && complete;
    if (ok && file.flush()) {
        file.close();
        if (file.error() == QFileDevice::NoError) {
            index.record(mediaId, path);
            co_return path;
        }
    }
    if (writeError.isEmpty() && file.error() != QFileDevice::NoError)
        writeError = file.errorString();
    file.close();
    file.remove();
    if (!writeError.isEmpty())
        throw std::runtime_error("cannot write " + path.toStdString() + ": " + writeError.toStdString());
    if (status() == 404)
        throw diagnostics::StateError(QStringLiteral("보관 기간(%1일)이 지난 파일입니다").arg(keepDays));
    throw diagnostics::StateError(QStringLiteral("파일을 받지 못했습니다"));
}

} // namespace quillo::media
