// Chat media: the upload reservation, the one-time upload paths and the read-only /media paths.
#include "functions/Functions.h"

#include "Services.h"
#include "functions/FunctionSettings.h"
#include "functions/Payload.h"
#include "functions/Rules.h"
#include "functions/media/ByteRange.h"
#include "functions/rooms/MessageRules.h"
#include "http/ContentCheck.h"
#include "http/HttpFront.h"
#include "rpc/RpcRegistry.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>

namespace quillo::server {
namespace {

using Method = HttpMethod;

const QString kRoomId = QStringLiteral("roomId");
const QString kKind = QStringLiteral("kind");

HttpFront::PlainAnswer jsonAnswer(int status, const char *body) { return {status, "application/json", body, {}}; }

HttpFront::PlainAnswer notFound() { return jsonAnswer(404, R"({"code":5,"message":"Not Found"})"); }

RpcResult reservation(const MediaStore::Reservation &r, const QString &kind)
{
    QJsonObject o{{QStringLiteral("id"), r.id}, {QStringLiteral("day"), r.day}};
    if (kind == QLatin1String("photo")) {
        o.insert(QStringLiteral("thumb"), r.paths.value(QStringLiteral("thumb")));
        o.insert(QStringLiteral("full"), r.paths.value(QStringLiteral("full")));
    } else {
        if (kind == QLatin1String("emoticon"))
            o.insert(QStringLiteral("reuse"), r.reuse);
        if (!r.reuse)
            o.insert(QStringLiteral("url"), r.paths.value(QStringLiteral("main")));
    }
    return RpcResult::ok(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
}

RpcResult mediaUpload(Functions &f, const RpcCall &call)
{
    const Payload p(call.payload, {kRoomId, kKind, QStringLiteral("ext"), QStringLiteral("hash"), QStringLiteral("name")},
                    {kRoomId, kKind});
    const QString kind = p.text(kKind);
    const QString ext = p.text(QStringLiteral("ext"));
    const QString hash = p.text(QStringLiteral("hash"));
    const QString name = p.text(QStringLiteral("name"));
    static const QRegularExpression hexHash(QStringLiteral("^[0-9a-f]{64}$"));
    // Only the keys of the kind; everything checked before anything is written.
    if (kind == QLatin1String("photo")) {
        if (p.has(QStringLiteral("ext")) || p.has(QStringLiteral("hash")) || p.has(QStringLiteral("name")))
            refuse(QStringLiteral("BAD_REQUEST"));
    } else if (kind == QLatin1String("emoticon")) {
        if (p.has(QStringLiteral("name")) || !hexHash.match(hash).hasMatch())
            refuse(QStringLiteral("BAD_REQUEST"));
        if (ext != QLatin1String("png") && ext != QLatin1String("gif") && ext != QLatin1String("webp")
            && ext != QLatin1String("jpg"))
            refuse(QStringLiteral("BAD_FILE_TYPE"));
    } else if (kind == QLatin1String("file")) {
        if (p.has(QStringLiteral("ext")) || p.has(QStringLiteral("hash")) || name.trimmed().isEmpty()
            || name.size() > 255 || rules::hasUnsafeCharacters(name))
            refuse(QStringLiteral("BAD_REQUEST"));
        if (messages::isExecutableName(name))
            refuse(QStringLiteral("BAD_FILE_TYPE"));
    } else {
        refuse(QStringLiteral("BAD_REQUEST"));
    }
    f.requireMember(call.userId);
    const Rooms::Room room = f.rooms.memberRoom(p.text(kRoomId), call.userId);
    if (kind == QLatin1String("photo"))
        return reservation(f.media.reservePhoto(call.userId, room.id), kind);
    if (kind == QLatin1String("emoticon"))
        return reservation(f.media.reserveEmoticon(call.userId, room.id, ext, hash), kind);
    return reservation(f.media.reserveFile(call.userId, room.id), kind);
}

// A stored medium as it is served: read-only, never sniffed or run, cached for good (ids never
// change), sent from disk in byte ranges so that a long download can resume; files as downloads.
HttpFront::PlainAnswer serve(const HttpRequest &request, const QString &path, const QByteArray &type)
{
    if (path.isEmpty())
        return notFound();
    const QFileInfo file(path);
    if (!file.isFile())
        return notFound();
    const qint64 size = file.size();
    HttpFront::PlainAnswer out{200, type, {}, content::storedContentHeaders(type == "application/octet-stream")};
    out.headers += QList<std::pair<QByteArray, QByteArray>>{{"Cache-Control", "public, max-age=31536000, immutable"},
                                                            {"Accept-Ranges", "bytes"}};
    const auto range = media::parseRange(request.value("range"), size);
    if (range.kind == media::Range::Unsatisfiable) {
        out.status = 416;
        out.contentType = "application/json";
        out.body = R"({"code":11,"message":"Range Not Satisfiable"})";
        out.headers.append({"Content-Range", "bytes */" + QByteArray::number(size)});
        return out;
    }
    qint64 from = 0;
    qint64 length = size;
    if (range.kind == media::Range::Part) {
        from = range.first;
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

} // namespace

void addMediaFunctions(Functions &f, HttpFront &front)
{
    f.services.rpc.add(QStringLiteral("media_upload"), [&f](const RpcCall &call) { return mediaUpload(f, call); });

    // The body is written to a file of its own as it arrives; the store checks it and moves it into place.
    const qint64 largest = std::max({f.settings.photoMaxBytes, f.settings.emoticonMaxBytes, f.settings.fileMaxBytes});
    front.addStreamRoute(Method::Put, QStringLiteral("/upload/media/([0-9a-f]{32})"), largest,
                         [&f](HttpRequest &request, const QStringList &captures) {
                             const QString token = request.query().queryItemValue(QStringLiteral("token"));
                             const QByteArray type = request.value("content-type").split(';').first().trimmed().toLower();
                             // A picture must be what it claims, judged from its header.
                             if (type.startsWith("image/") && content::pictureTypeOfFile(request.bodyFile()) != type)
                                 return jsonAnswer(415, R"({"code":3,"message":"This kind of content is not accepted here."})");
                             const int status = f.media.commitUpload(captures.value(0), token,
                                                                     request.value("content-type"), request.bodyFile());
                             switch (status) {
                             case 201: return HttpFront::PlainAnswer{201, {}, {}, {}};
                             case 413: return jsonAnswer(413, R"({"code":3,"message":"Request body too large."})");
                             case 415: return jsonAnswer(415, R"({"code":3,"message":"This kind of content is not accepted here."})");
                             case 400: return jsonAnswer(400, R"({"code":3,"message":"The bytes do not match the announced hash."})");
                             default: return notFound();
                             }
                         });

    front.addPlainRoute(Method::Get, QStringLiteral("/media/k/([0-9]{8})/([0-9a-f]{32})\\.(png|gif|webp|jpg)"), 0,
                        [&f](const HttpRequest &request, const QStringList &c) {
                            const QString ext = c.value(2);
                            return serve(request,
                                         f.media.servedFile(QStringLiteral("emoticon"), c.value(0), c.value(1), ext, {}),
                                         "image/" + (ext == QLatin1String("jpg") ? QByteArray("jpeg") : ext.toLatin1()));
                        });
    front.addPlainRoute(Method::Get, QStringLiteral("/media/([0-9]{8})/([0-9a-f]{32})(_t)?\\.jpg"), 0,
                        [&f](const HttpRequest &request, const QStringList &c) {
                            const QString variant = c.value(2).isEmpty() ? QStringLiteral("full") : QStringLiteral("thumb");
                            return serve(request,
                                         f.media.servedFile(QStringLiteral("photo"), c.value(0), c.value(1), {}, variant),
                                         "image/jpeg");
                        });
    front.addPlainRoute(Method::Get, QStringLiteral("/media/([0-9]{8})/([0-9a-f]{32})\\.dat"), 0,
                        [&f](const HttpRequest &request, const QStringList &c) {
                            return serve(request,
                                         f.media.servedFile(QStringLiteral("file"), c.value(0), c.value(1), {}, {}),
                                         "application/octet-stream");
                        });
}

} // namespace quillo::server
