// Characters and photo avatars: the character list, the avatar upload reservation, the one-time
// upload path, and the plain HTTP paths that serve the pictures.
#include "functions/accounts/AccountFunctions.h"

#include "api/Services.h"
#include "functions/FunctionSettings.h"
#include "functions/Payload.h"
#include "http/ContentCheck.h"
#include "http/HttpFront.h"
#include "rpc/RpcRegistry.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

namespace quillo::server {
namespace {

using Method = HttpMethod;

// One fixed body for every missing picture or unusable upload path, so the answer does not tell
// which check failed. The 5 is the gRPC status NOT_FOUND.
HttpFront::PlainAnswer notFound()
{
    return {404, "application/json", R"({"code":5,"message":"Not Found"})", {}};
}

// A stored picture, sent from disk with the headers that keep browsers from reading it as
// anything else.
HttpFront::PlainAnswer picture(const QString &path, const QByteArray &type)
{
    // A database row or catalogue entry can exist without its file; that case becomes a 404
    // instead of a broken 200.
    if (!QFileInfo(path).isFile())
        return notFound();
    HttpFront::PlainAnswer out{200, type, {}, content::storedContentHeaders(), path};
    // 86400 s is one day. A removed photo may therefore still be shown from caches for up to that
    // long, while a new photo has a new id and so a new address.
    out.headers.append(std::pair<QByteArray, QByteArray>("Cache-Control", "public, max-age=86400"));
    return out;
}

} // namespace

// Registers two RPC calls and three plain HTTP routes that share f by reference. A photo goes from
// avatar_upload, which hands out the path, through the PUT route to the GET route, which serves it
// only after storing succeeded.
void addAvatarFunctions(AccountFunctions &f, HttpFront &front)
{
    RpcRegistry &rpc = f.services.rpc;

    rpc.add(QStringLiteral("character_list"), [&f](const RpcCall &call) {
        const Payload p(call.payload, {QStringLiteral("kind")});
        const auto kind = p.optionalText(QStringLiteral("kind"));
        // Only a kind that was given is checked; an absent one turns into an empty string below,
        // for which items() returns the whole catalogue.
        if (kind && !CharacterCatalog::isKind(*kind))
            refuse(QStringLiteral("BAD_KIND"));
        QJsonArray items;
        for (const CharacterCatalog::Item &i : f.catalog.items(kind.value_or(QString())))
            items.append(QJsonObject{{QStringLiteral("code"), i.code}, {QStringLiteral("kind"), i.kind},
                                     {QStringLiteral("ver"), i.ver}});
        return RpcResult::ok(QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("items"), items}}).toJson(QJsonDocument::Compact)));
    });

    // Callable by a guest session too: the sign-up wizard uploads the photo before the account exists.
    rpc.add(QStringLiteral("avatar_upload"), [&f](const RpcCall &call) {
        const Payload p(call.payload, {});
        // Asked before reserving, so a user without room does not spend one of the day's
        // reservations.
        f.quota.requireRoom(call.userId);
        const Avatars::Reservation r = f.avatars.reserve(call.userId);
        return RpcResult::ok(QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("id"), r.id}, {QStringLiteral("url"), r.path}})
                .toJson(QJsonDocument::Compact)));
    });

    // Takes two callbacks. The second sees only the announced length and can turn the upload down
    // before its body is read; the first then stores the body and maps the status of store() to an
    // answer.
    front.addPlainRoute(Method::Put, QStringLiteral("/upload/avatars/([0-9a-f]{32})"), f.settings.avatarMaxBytes,
                        [&f](const HttpRequest &request, const QStringList &captures) {
                            const QString token = QUrlQuery(request.query()).queryItemValue(QStringLiteral("token"));
                            const int status = f.avatars.store(captures.value(0), token,
                                                               request.value("content-type"), request.body());
                            if (status == 404)
                                return notFound();
                            if (status == 507)
                                return StorageQuota::full();
                            if (status == 415)
                                return HttpFront::PlainAnswer{
                                    415, "application/json",
                                    R"({"code":3,"message":"Only image/jpeg pictures are accepted."})", {}};
                            // Only 201 is left at this point, and it needs no body.
                            return HttpFront::PlainAnswer{status, {}, {}, {}};
                        },
                        [&f](const HttpRequest &, const QStringList &captures,
                             qint64 length) -> std::optional<HttpFront::PlainAnswer> {
                            // An unknown id counts as fitting here, so the request goes on to
                            // store(), which answers it with 404.
                            if (!f.avatars.fits(captures.value(0), length))
                                return StorageQuota::full();
                            return std::nullopt;
                        });

    front.addPlainRoute(Method::Get, QStringLiteral("/avatars/([0-9a-f]{32})\\.jpg"), 0,
                        [&f](const HttpRequest &, const QStringList &captures) {
                            const QString id = captures.value(0);
                            // The database decides, not the disk: a photo marked as removed gives
                            // 404 even if its file is still there.
                            if (!f.avatars.isStored(id))
                                return notFound();
                            return picture(f.avatars.fileOf(id), "image/jpeg");
                        });

    // Pictures of the catalogue's characters, from <data>/characters/<code>.png; the version in
    // the query only defeats caches.
    front.addPlainRoute(Method::Get, QStringLiteral("/characters/([A-Z]{1,4}[0-9]{1,4})\\.png"), 0,
                        [&f](const HttpRequest &, const QStringList &captures) {
                            const QString code = captures.value(0);
                            // The route pattern accepts codes that no character has, such as "Z9";
                            // only catalogue codes go on to become file names.
                            if (!f.catalog.contains(code))
                                return notFound();
                            return picture(QDir(f.settings.charactersDir).filePath(code + QStringLiteral(".png")),
                                           "image/png");
                        });
}

} // namespace quillo::server
