/*
 * Turns a path on disk and a request's Range header into an answer that describes what to send: a
 * status, headers and a slice of the file. The bytes are not read here; file, fileOffset and
 * fileLength tell the sender where they are, while 404 and 416 carry a small JSON body instead.
 */
#include "functions/media/ServeMedium.h"

#include "functions/media/ByteRange.h"
#include "http/ContentCheck.h"
#include "http/HttpRequest.h"

#include <QFileInfo>

namespace quillo::server::media {

HttpAnswer serveMedium(const HttpRequest &request, const QString &path, const QByteArray &type)
{
    const QFileInfo file(path);
    if (path.isEmpty() || !file.isFile())
        return HttpAnswer{404, "application/json", R"({"code":5,"message":"Not Found"})", {}};
    const qint64 size = file.size();
    HttpAnswer out{200, type, {}, content::storedContentHeaders(type == "application/octet-stream")};
    out.headers += QList<std::pair<QByteArray, QByteArray>>{{"Cache-Control", "public, max-age=31536000, immutable"},
                                                            {"Accept-Ranges", "bytes"}};
    const auto range = parseRange(request.value("range"), size);
    if (range.kind == Range::Unsatisfiable) {
        out.status = 416;
        out.contentType = "application/json";
        out.body = R"({"code":11,"message":"Range Not Satisfiable"})";
        // A 416 gives the full size with a star in place of the range, so the client can ask again
        // within it.
        out.headers.append({"Content-Range", "bytes */" + QByteArray::number(size)});
        return out;
    }
    qint64 from = 0;
    qint64 length = size;
    if (range.kind == Range::Part) {
        from = range.first;
        // Both ends are inclusive, hence the + 1: first 0 and last 499 are 500 bytes.
        length = range.last - range.first + 1;
        out.status = 206;
        out.headers.append({"Content-Range", QByteArray("bytes %1-%2/%3")
                                                 .replace("%1", QByteArray::number(range.first))
                                                 .replace("%2", QByteArray::number(range.last))
                                                 .replace("%3", QByteArray::number(size))});
    }
    out.file = path;
    out.fileOffset = from;
    out.fileLength = length;
    return out;
}

} // namespace quillo::server::media
