#pragma once

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <functional>

class QIODevice;

namespace quillo::service {

struct UploadOptions {
    // The body as a stream (for example an open file) read chunk by chunk instead of `bytes`;
    // `length` is then required. The stream must stay open until the upload ends.
    QIODevice *stream = nullptr;
    qint64 length = -1;
    // Receives the fraction sent, 0 to 1, after each chunk.
    std::function<void(double)> onProgress;
    // Largest chunk taken from the stream at a time.
    qint64 chunkSize = 64 * 1024;
};

// Uploads started and not yet ended (quitting asks first while one runs).
int uploadsInFlight();

// How long an upload of `length` bytes waits for the answer once its body is sent: 60 seconds
// plus one second for every whole 256 KiB.
int uploadResponseTimeoutMs(qint64 length);

// PUT of a body to base + path (an upload path handed out by a server function). 201 and 204 mean
// stored; 413 and other statuses fail with a state error carrying the Korean message; transport
// failures go through failRequest under "첨부 올리기". Give either `bytes` or `options.stream`.
QCoro::Task<> putUpload(QString base, QString path, QString contentType, QByteArray bytes,
                        UploadOptions options = {});

// The same, streaming the file at `filePath` without reading it into memory.
QCoro::Task<> putUploadFile(QString base, QString path, QString contentType, QString filePath,
                            std::function<void(double)> onProgress = {});

} // namespace quillo::service
