/*
 * Sends bytes or a stream to the server with one PUT and turns the outcome into success or an
 * exception with a text for the user. putUploadFile opens a file and passes it to putUpload as a
 * stream; putUpload checks the input, counts the upload and calls send. There ProgressDevice wraps
 * the source, so that the network's own reads drive the progress callback. The source is borrowed
 * throughout and must outlive the awaited upload.
 */
#include "Upload.h"

#include "FailRequest.h"
#include "Http.h"
#include "ServerError.h"
#include "diagnostics/Diagnostics.h"
#include "diagnostics/Failures.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>

#include <memory>
#include <stdexcept>

namespace quillo::service {

using diagnostics::Diagnostics;
using diagnostics::StateError;

namespace {

const QString where = QStringLiteral("첨부 올리기");
constexpr int connectTimeoutMs = 10000;

// Hands the network at most one chunk of the source per read and reports progress after each.
class ProgressDevice : public QIODevice {
public:
    // The source's position at this moment becomes offset 0 of the upload, so a stream may begin
    // partway through. A chunk size of zero or less means no limit besides the length.
    ProgressDevice(QIODevice *source, qint64 length, qint64 chunkSize, std::function<void(double)> onProgress)
        : _source(source)
        , _start(source->pos())
        , _length(length)
        , _chunkSize(chunkSize > 0 ? chunkSize : length)
        , _onProgress(std::move(onProgress))
    {
        // Unbuffered keeps QIODevice from reading ahead, so progress follows what the network
        // actually asks for.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return _source->isSequential(); }
    qint64 size() const override { return _length; }
    bool atEnd() const override { return _sent >= _length; }
    qint64 bytesAvailable() const override { return _length - _sent; }

    bool seek(qint64 position) override
    {
        // The network may start over when it has to send the request again.
        if (isSequential() || position < 0 || position > _length || !_source->seek(_start + position))
            return false;
        // The base class keeps a position of its own, which has to move together with _sent. After
        // a rewind the reported progress starts again from the new position.
        QIODevice::seek(position);
        _sent = position;
        return true;
    }
    bool reset() override { return seek(0); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // With a length of 1000 and chunks of 400, large reads return 400, 400 and 200 bytes and
        // report 0.4, 0.8 and 1.0. Bytes of the source beyond the length are not read. Progress
        // counts bytes handed to the network, not bytes the server has confirmed.
        const qint64 wanted = qMin(qMin(maxSize, _chunkSize), _length - _sent);
        // -1 tells the reader that the body is complete, whereas 0 only means that nothing was
        // asked for.
        if (wanted <= 0)
            return _sent >= _length ? -1 : 0;
        const qint64 got = _source->read(data, wanted);
        if (got < 0)
            return -1;
        _sent += got;
        if (got > 0 && _onProgress && _length > 0)
            _onProgress(double(_sent) / double(_length));
        return got;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QIODevice *_source;
    qint64 _start;
    qint64 _length;
    qint64 _chunkSize;
    qint64 _sent = 0;
    std::function<void(double)> _onProgress;
};

struct DeleteLater {
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};

QCoro::Task<int> send(QString base, QString path, QString contentType, QIODevice *source, qint64 length,
                      UploadOptions options)
{
    // Each upload has a client of its own, so that uploads started together run side by side.
    std::unique_ptr<QNetworkAccessManager, DeleteLater> network(new QNetworkAccessManager());
    ProgressDevice body(source, length, options.chunkSize, options.onProgress);
    QNetworkRequest request(QUrl(base + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    request.setHeader(QNetworkRequest::ContentLengthHeader, length);
    // Keeps Qt from copying the whole body into memory before sending. For a sequential source
    // this needs the content length set above.
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    HttpLimits limits;
    limits.connectMs = connectTimeoutMs;
    limits.responseMs = uploadResponseTimeoutMs(length);
    limits.maxBody = 1024 * 1024;
    const HttpAnswer answer = co_await httpSend(*network, request, "PUT", length > 0 ? &body : nullptr, limits);
    co_return answer.status;
}

// A plain counter without locking, so uploads have to start and end on one thread.
int inFlight = 0;

// Counts an upload from its start to its end, however it ends.
struct InFlight {
    InFlight() { ++inFlight; }
    ~InFlight() { --inFlight; }
    InFlight(const InFlight &) = delete;
    InFlight &operator=(const InFlight &) = delete;
};

} // namespace

int uploadsInFlight()
{
    return inFlight;
}

int uploadResponseTimeoutMs(qint64 length)
{
    // One minute plus one second for each full 256 KiB: 1 MiB gives 60000 + 4 * 1000 = 64000 ms. A
    // negative length counts as zero.
    return 60000 + int(qMax<qint64>(length, 0) / 262144) * 1000;
}

QCoro::Task<> putUpload(QString base, QString path, QString contentType, QByteArray bytes, UploadOptions options)
{
    // Lives in the coroutine's frame, so the count also drops when an exception leaves or the task
    // is destroyed early.
    const InFlight counted;
    QElapsedTimer clock;
    clock.start();
    if (options.stream && !bytes.isEmpty())
        throw std::invalid_argument("putUpload takes either bytes or a stream");
    if (options.stream && options.length < 0)
        throw std::invalid_argument("putUpload needs the length of a stream");

    // The buffer refers to the parameter without copying it; both stay in this coroutine's frame
    // until the upload has ended.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QIODevice *source = options.stream ? options.stream : &buffer;
    const qint64 length = options.stream ? options.length : bytes.size();
    if (!options.stream)
        options.chunkSize = qMax<qint64>(length, 1);

    int status = 0;
    // C++ does not allow co_await inside a catch block, so the exception is carried out of it
    // first. Should failRequest return normally, status is still 0 and the last throw ends the
    // upload.
    std::exception_ptr failure;
    try {
        status = co_await send(base, path, contentType, source, length, options);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_await failRequest(where, failure, base);

    // Only these two statuses count as stored; even 200 is reported as an error.
    if (status == 201 || status == 204) {
        Diagnostics::instance().debug(where, QStringLiteral("%1KB %2ms").arg(length / 1024).arg(clock.elapsed()));
        co_return;
    }
    Diagnostics::instance().error(where, QStringLiteral("HTTP %1").arg(status));
    if (status == 413)
        throw StateError(QStringLiteral("파일이 너무 커서 보낼 수 없습니다"));
    // The ServerError is built only to reuse the table's sentence and is not thrown itself.
    if (status == 507)  // over the user's storage quota
        throw StateError(ServerError(QStringLiteral("STORAGE_FULL"), QString(), QString()).message());
    throw StateError(QStringLiteral("파일을 올리지 못했습니다 (%1)").arg(status));
}

QCoro::Task<> putUploadFile(QString base, QString path, QString contentType, QString filePath,
                            std::function<void(double)> onProgress)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        throw StateError(QStringLiteral("파일을 읽지 못했습니다"));
    UploadOptions options;
    options.stream = &file;
    options.length = file.size();
    options.onProgress = std::move(onProgress);
    // Awaiting here, instead of handing the task on, keeps the file open and alive while the
    // upload reads from it.
    co_await putUpload(std::move(base), std::move(path), std::move(contentType), QByteArray(), std::move(options));
}

} // namespace quillo::service
