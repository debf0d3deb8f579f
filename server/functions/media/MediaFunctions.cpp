// Chat media: the upload reservation, the one-time upload paths and the read-only /media paths.
#include "functions/media/MediaFunctions.h"

#include "api/Services.h"
#include "functions/FunctionSettings.h"
#include "functions/Payload.h"
#include "functions/Rules.h"
#include "functions/accounts/AccountFunctions.h"
#include "functions/media/ServeMedium.h"
#include "http/ContentCheck.h"
#include "http/HttpFront.h"
#include "rpc/RpcRegistry.h"
#include "shared/BlockedFiles.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>

namespace quillo::server {
namespace {

using Method = HttpMethod;

// Spelled once because upload() uses both names twice: in the list of keys and in the list after
// it.
const QString kRoomId = QStringLiteral("roomId");
const QString kKind = QStringLiteral("kind");

// Gives a route handler a JSON body under the given status, with the last field of the answer left
// empty.
HttpFront::PlainAnswer jsonAnswer(int status, const char *body) { return {status, "application/json", body, {}}; }

// One answer for every upload failure that has no case of its own, so a client can't tell a wrong
// token from an expired or unknown path.
HttpFront::PlainAnswer notFound() { return jsonAnswer(404, R"({"code":5,"message":"Not Found"})"); }

// Shapes the reply by kind: a photo gets `thumb` and `full`, a file gets `url`, an emoticon gets
// `reuse` and, unless it is reused, `url`. A client that reads `reuse` as true has nothing to
// upload and refers to the medium by `id` and `day` alone.
RpcResult reservation(const MediaStore::Reservation &r, const QString &kind)
{
    QJsonObject o{{QStringLiteral("id"), r.id}, {QStringLiteral("day"), r.day}};
    if (kind == QLatin1String("photo")) {
        o.insert(QStringLiteral("thumb"), r.paths.value(QStringLiteral("thumb")));
        o.insert(QStringLiteral("full"), r.paths.value(QStringLiteral("full")));
    } else {
        if (kind == QLatin1String("emoticon"))
            o.insert(QStringLiteral("reuse"), r.reuse);
        // `reuse` stays false for a file, so a file's reply carries its `url` here too.
        if (!r.reuse)
            o.insert(QStringLiteral("url"), r.paths.value(QStringLiteral("main")));
    }
    return RpcResult::ok(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
}

} // namespace

// The store is built from the parameter, not from m_accounts: it is declared first in the class
// and so is initialised before m_accounts is set.
MediaFunctions::MediaFunctions(AccountFunctions &accounts, HttpFront &front, RoomOfMember roomOf)
    : store(accounts.services.db, accounts.settings, accounts.quota), m_accounts(accounts), m_roomOf(std::move(roomOf))
{
    // The quota counts media through this callback while the store itself asks the quota for
    // space, so the two are joined here, once the store exists.
    accounts.quota.mediaBytesOf = [this](const QString &userId) { return store.storedBytesOf(userId); };
    accounts.services.rpc.add(QStringLiteral("media_upload"), [this](const RpcCall &call) { return upload(call); });
    addPaths(front);
}

MediaFunctions::~MediaFunctions()
{
    // The callback captured `this`; left in place, the quota would call into a destroyed store.
    // The accounts object must therefore still be alive at this point.
    m_accounts.quota.mediaBytesOf = nullptr;
}

// Checks the payload by kind, then the member, then the room, and only then lets the store write a
// row. It relies on refuse() not returning: an unknown kind would otherwise fall through to
// reserveFile.
RpcResult MediaFunctions::upload(const RpcCall &call)
{
    // The first list is the union of the keys of the three kinds, so each branch below has to turn
    // away those that belong to another kind.
    const Payload p(call.payload, {kRoomId, kKind, QStringLiteral("ext"), QStringLiteral("hash"), QStringLiteral("name")},
                    {kRoomId, kKind});
    const QString kind = p.text(kKind);
    const QString ext = p.text(QStringLiteral("ext"));
    const QString hash = p.text(QStringLiteral("hash"));
    const QString name = p.text(QStringLiteral("name"));
    // Lower case only, because commitUpload compares the text with the lower-case digits that
    // toHex() gives; an upper-case hash could never match.
    static const QRegularExpression hexHash(QStringLiteral("^[0-9a-f]{64}$"));
    // Only the keys of the kind; everything checked before anything is written.
    if (kind == QLatin1String("photo")) {
        if (p.has(QStringLiteral("ext")) || p.has(QStringLiteral("hash")) || p.has(QStringLiteral("name")))
            refuse(QStringLiteral("BAD_REQUEST"));
    } else if (kind == QLatin1String("emoticon")) {
        if (p.has(QStringLiteral("name")) || !hexHash.match(hash).hasMatch())
            refuse(QStringLiteral("BAD_REQUEST"));
        // Keep this list in step with the extensions in the /media/k/ route below. "jpeg" is
        // refused: the stored extension is "jpg".
        if (ext != QLatin1String("png") && ext != QLatin1String("gif") && ext != QLatin1String("webp")
            && ext != QLatin1String("jpg"))
            refuse(QStringLiteral("BAD_FILE_TYPE"));
    } else if (kind == QLatin1String("file")) {
        // size() counts UTF-16 units, so 255 plain letters pass, while 128 emoji of two units each
        // make 256 and are refused.
        if (p.has(QStringLiteral("ext")) || p.has(QStringLiteral("hash")) || name.trimmed().isEmpty()
            || name.size() > 255 || rules::hasUnsafeCharacters(name))
            refuse(QStringLiteral("BAD_REQUEST"));
        if (shared::isBlockedFile(name))
            refuse(QStringLiteral("BAD_FILE_TYPE"));
    } else {
        refuse(QStringLiteral("BAD_REQUEST"));
    }
    m_accounts.requireMember(call.userId);
    // The reservation is stored under the id that m_roomOf returns, not under the text the client
    // sent.
    const QString roomId = m_roomOf(p.text(kRoomId), call.userId);
    if (kind == QLatin1String("photo"))
        return reservation(store.reservePhoto(call.userId, roomId), kind);
    if (kind == QLatin1String("emoticon"))
        return reservation(store.reserveEmoticon(call.userId, roomId, ext, hash), kind);
    return reservation(store.reserveFile(call.userId, roomId, name), kind);
}

void MediaFunctions::addPaths(HttpFront &front)
{
    // The body is written to a file of its own as it arrives; the store checks it and moves it into place.
    const FunctionSettings &settings = m_accounts.settings;
    // One route takes uploads of each kind, so its own ceiling has to be the largest of the three
    // limits; the uploadLimit callback below narrows it for the path in question.
    const qint64 largest = std::max({settings.photoMaxBytes, settings.emoticonMaxBytes, settings.fileMaxBytes});
    front.addStreamRoute(Method::Put, QStringLiteral("/upload/media/([0-9a-f]{32})"), largest,
                         [this](HttpRequest &request, const QStringList &captures) {
                             const QString token = request.query().queryItemValue(QStringLiteral("token"));
                             // Parameters and letter case are dropped before comparing:
                             // "Image/PNG; x=1" becomes "image/png". A mismatch answers 415 before
                             // commitUpload is reached, so the upload path is not used up.
                             const QByteArray type = request.value("content-type").split(';').first().trimmed().toLower();
                             // A picture must be what it claims, judged from its header.
                             if (type.startsWith("image/") && content::pictureTypeOfFile(request.bodyFile()) != type)
                                 return jsonAnswer(415, R"({"code":3,"message":"This kind of content is not accepted here."})");
                             // The header goes in unprocessed, since the store strips and
                             // lower-cases it itself.
                             const int status = store.commitUpload(captures.value(0), token,
                                                                   request.value("content-type"), request.bodyFile());
                             switch (status) {
                             case 201: return HttpFront::PlainAnswer{201, {}, {}, {}};
                             case 413: return jsonAnswer(413, R"({"code":3,"message":"Request body too large."})");
                             case 415: return jsonAnswer(415, R"({"code":3,"message":"This kind of content is not accepted here."})");
                             case 507: return StorageQuota::full();
                             // Only an emoticon gets here, as the other kinds are reserved without
                             // a hash.
                             case 400: return jsonAnswer(400, R"({"code":3,"message":"The bytes do not match the announced hash."})");
                             default: return notFound();
                             }
                         },
                         [this](const HttpRequest &, const QStringList &captures) {
                             return store.uploadLimit(captures.value(0));
                         },
                         [this](const HttpRequest &, const QStringList &captures,
                                qint64 length) -> std::optional<HttpFront::PlainAnswer> {
                             if (!store.fits(captures.value(0), length))
                                 return StorageQuota::full();
                             // No answer means the upload goes on; commitUpload checks the share
                             // again with the real size.
                             return std::nullopt;
                         });

    // The captures are day, id and extension. The extension has to equal the stored one, or
    // servedFile finds nothing.
    front.addPlainRoute(Method::Get, QStringLiteral("/media/k/([0-9]{8})/([0-9a-f]{32})\\.(png|gif|webp|jpg)"), 0,
                        [this](const HttpRequest &request, const QStringList &c) {
                            const QString ext = c.value(2);
                            // "jpg" is the one extension that differs from its image subtype;
                            // "png", "gif" and "webp" are used as they are.
                            return media::serveMedium(request,
                                         store.servedFile(QStringLiteral("emoticon"), c.value(0), c.value(1), ext, {}),
                                         "image/" + (ext == QLatin1String("jpg") ? QByteArray("jpeg") : ext.toLatin1()));
                        });
    front.addPlainRoute(Method::Get, QStringLiteral("/media/([0-9]{8})/([0-9a-f]{32})(_t)?\\.jpg"), 0,
                        [this](const HttpRequest &request, const QStringList &c) {
                            // The optional "_t" picks the picture: "/media/20240131/<id>_t.jpg"
                            // gives "thumb", and the same path without it gives "full".
                            const QString variant = c.value(2).isEmpty() ? QStringLiteral("full") : QStringLiteral("thumb");
                            return media::serveMedium(request,
                                         store.servedFile(QStringLiteral("photo"), c.value(0), c.value(1), {}, variant),
                                         "image/jpeg");
                        });
    front.addPlainRoute(Method::Get, QStringLiteral("/media/([0-9]{8})/([0-9a-f]{32})\\.dat"), 0,
                        [this](const HttpRequest &request, const QStringList &c) {
                            // A file goes out as plain bytes whatever its reserved name says, and
                            // that name appears nowhere in the path.
                            return media::serveMedium(request,
                                         store.servedFile(QStringLiteral("file"), c.value(0), c.value(1), {}, {}),
                                         "application/octet-stream");
                        });
}

} // namespace quillo::server
