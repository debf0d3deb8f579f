/*
 * Takes uploads on signed paths, serves the stored media and pictures, and clears out old day
 * folders. The constructor registers the routes, purges once and starts the timer for further
 * purges. An upload passes its ticket, a mark that claims the path, then the size and content
 * checks, and is moved into place before the mark is kept; a return on the way frees the path for
 * another try. Uploads and downloads both build a GatewayMedium from their parts, so that they
 * agree on where a file lies. Uploads and purge() share the folder of marks.
 */
#include "gateway/GatewayMedia.h"

#include "core/Time.h"
#include "functions/FunctionSettings.h"
#include "functions/media/ServeMedium.h"
#include "gateway/MediaFiles.h"
#include "gateway/RequestSignature.h"
#include "gateway/UploadTicket.h"
#include "http/ContentCheck.h"
#include "http/HttpFront.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSaveFile>

// Defined in Gateway.cpp. It has to be declared outside the namespace, as it is defined there, or
// the linker would look for a different function.
Q_DECLARE_LOGGING_CATEGORY(lcGateway)

namespace quillo::server {
namespace {

using Method = HttpMethod;
using Answer = HttpFront::PlainAnswer;

Answer jsonAnswer(int status, const char *body) { return {status, "application/json", body, {}}; }
Answer notFound() { return jsonAnswer(404, R"({"code":5,"message":"Not Found"})"); }
Answer tooLarge() { return jsonAnswer(413, R"({"code":3,"message":"Request body too large."})"); }
Answer wrongContent() { return jsonAnswer(415, R"({"code":3,"message":"This kind of content is not accepted here."})"); }

// The mark that a path was used: made before the body is looked at, so that two uploads on one
// path cannot both pass; dropped again when the upload is refused for its content.
class UsedMark
{
public:
    UsedMark(const QString &dir, const QString &name) : m_file(QDir(dir).filePath(name))
    {
        QDir().mkpath(dir);
        // NewOnly makes the open fail when the file exists, so the test and the claim are one
        // step: of two uploads arriving together on one path, exactly one gets the mark. The file
        // stays empty, as only its name and time matter.
        m_taken = m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
        m_file.close();
    }
    ~UsedMark()
    {
        // An upload that found the path taken must not remove the mark, since it belongs to
        // another upload. Only the one that made it, and did not keep it, takes it back.
        if (m_taken && !m_kept)
            m_file.remove();
    }
    bool taken() const { return m_taken; }
    void keep() { m_kept = true; }

private:
    QFile m_file;
    bool m_taken = false;
    bool m_kept = false;
};

// Reads the file in pieces through the device, so a large upload is not held in memory. The result
// is lower-case hex, or empty when the file cannot be opened.
QByteArray sha256Hex(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

// The first 16 bytes at most, enough for the checks on how a file begins; a shorter file gives
// what it has.
QByteArray headOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(16) : QByteArray();
}

// The answer names the path in its last field and leaves the body empty. Caches may keep the
// picture for 86,400 seconds, which is one day.
Answer picture(const QString &path, const QByteArray &type)
{
    if (!QFileInfo(path).isFile())
        return notFound();
    Answer out{200, type, {}, content::storedContentHeaders(), path};
    out.headers.append(std::pair<QByteArray, QByteArray>("Cache-Control", "public, max-age=86400"));
    return out;
}

} // namespace

GatewayMedia::GatewayMedia(const QString &dataDir, const FunctionSettings &functions, HttpFront &front,
                           const RequestSignature &signature)
    : m_front(front)
    , m_dataDir(dataDir)
    , m_functions(functions)
    , m_signature(signature)
    , m_catalog(CharacterCatalog::load(functions.catalogFile))
{
    // The route handlers capture `this`, so the object must stay where it is for as long as the
    // front may call them.
    const FunctionSettings &f = functions;
    const QString usedDir = QDir(dataDir).filePath(QStringLiteral("used"));
    // One route serves the three kinds, so its fixed limit must fit the largest. With limits of 5,
    // 1 and 20 MB it is 20 MB, and the ticket brings it down for each upload.
    const qint64 largest = std::max({f.photoMaxBytes, f.emoticonMaxBytes, f.fileMaxBytes});

    // The body is written to a file of its own as it arrives; checked, it is moved into place.
    front.addStreamRoute(Method::Put, QStringLiteral("/upload/media/([0-9a-f]{32})/(thumb|full|main)"), largest,
                         [this, usedDir](HttpRequest &request, const QStringList &c) {
        const auto ticket = UploadTicket::read(m_signature, request.path().toLatin1(),
                                               request.query().queryItemValue(QStringLiteral("t")), timeutil::nowMs());
        if (!ticket)
            return notFound();
        const QString part = c.value(1);
        // Only the id comes from the path; kind, day and extension are taken from the ticket, so
        // the uploader cannot choose them.
        const auto medium = GatewayMedium::from(QJsonObject{{QStringLiteral("id"), c.value(0)},
                                                            {QStringLiteral("kind"), ticket->kind},
                                                            {QStringLiteral("day"), ticket->day},
                                                            {QStringLiteral("ext"), ticket->ext}});
        // Photos come as `thumb` and `full`, other kinds as `main`. A photo sent to `main`
        // compares true with false and is refused; a file sent to `main` compares false with false
        // and passes.
        if (!medium || (medium->kind == QLatin1String("photo")) != (part != QLatin1String("main")))
            return notFound();
        // The part belongs to the name because a photo is uploaded in two requests: with the id
        // alone, the second picture would find the path used.
        UsedMark mark(usedDir, medium->id + QLatin1Char('.') + part);
        if (!mark.taken())
            return notFound();
        const QString body = request.bodyFile();
        // Compares the bytes that arrived with the limit in the ticket; a body of exactly that
        // size passes.
        if (QFileInfo(body).size() > ticket->maxBytes)
            return tooLarge();
        // Drops parameters and case, so `Image/PNG; q=1` is compared as `image/png`.
        const QByteArray type = request.value("content-type").split(';').first().trimmed().toLower();
        const QByteArray head = headOf(body);
        // A picture must be what it claims, judged from its header; a file must be no program.
        if (type.startsWith("image/") && content::pictureTypeOfFile(body) != type)
            return wrongContent();
        if (medium->kind == QLatin1String("file")) {
            // A file may have any type that passed the picture check above, but must not begin
            // like a program. Other kinds must have both the type and the first bytes that belong
            // to their extension.
            if (content::looksExecutable(head))
                return wrongContent();
        } else if (type != content::typeOfExtension(medium->ext) || !content::startsLike(head, medium->ext)) {
            return wrongContent();
        }
        // Only emoticons are held to a hash. The comparison is of plain text, so the ticket must
        // carry its hash in lower case.
        if (medium->kind == QLatin1String("emoticon") && sha256Hex(body) != ticket->hash.toLatin1())
            return jsonAnswer(400, R"({"code":3,"message":"The bytes do not match the announced hash."})");
        const QString target = medium->fileOf(m_functions.mediaDir, part);
        // The folder must exist before the body can be moved there. Should either step fail, the
        // mark is dropped on return and the path can be used again.
        if (!QDir().mkpath(QFileInfo(target).path()) || !request.keepBodyAs(target)) {
            qCCritical(lcGateway).noquote() << "cannot move medium into place" << medium->id;
            return jsonAnswer(500, R"({"code":13,"message":"Internal server error."})");
        }
        // Comes after the move, because from here on the path counts as used for good: a later
        // upload on it gets 404.
        mark.keep();
        return Answer{201, {}, {}, {}};
    }, [this, largest](const HttpRequest &request, const QStringList &) {
        // The ticket names the limit of its kind: a body over it is refused unread.
        const auto ticket = UploadTicket::read(m_signature, request.path().toLatin1(),
                                               request.query().queryItemValue(QStringLiteral("t")), timeutil::nowMs());
        return ticket ? ticket->maxBytes : largest;
    });

    front.addPlainRoute(Method::Put, QStringLiteral("/upload/avatars/([0-9a-f]{32})"), f.avatarMaxBytes,
                        [this, usedDir](const HttpRequest &request, const QStringList &c) {
        const auto ticket = UploadTicket::read(m_signature, request.path().toLatin1(),
                                               request.query().queryItemValue(QStringLiteral("t")), timeutil::nowMs());
        // The kind is checked because this route builds no GatewayMedium that could tell a ticket
        // for another kind apart.
        if (!ticket || ticket->kind != QLatin1String("avatar"))
            return notFound();
        // The prefix keeps avatar marks apart from those of media, which lie in the same folder.
        UsedMark mark(usedDir, QStringLiteral("avatar-") + c.value(0));
        if (!mark.taken())
            return notFound();
        if (request.body().size() > ticket->maxBytes)
            return tooLarge();
        const QByteArray type = request.value("content-type").split(';').first().trimmed().toLower();
        // The announced type and the type found in the bytes must both be JPEG; either one alone
        // is not enough.
        if (type != "image/jpeg" || content::pictureType(request.body()) != "image/jpeg")
            return jsonAnswer(415, R"({"code":3,"message":"Only image/jpeg pictures are accepted."})");
        QDir().mkpath(m_functions.avatarsDir);
        // QSaveFile writes to a temporary file and renames it on commit, so a reader never meets
        // half an avatar. A short write skips the commit, and the temporary file is discarded.
        QSaveFile file(QDir(m_functions.avatarsDir).filePath(c.value(0) + QStringLiteral(".jpg")));
        if (!file.open(QIODevice::WriteOnly) || file.write(request.body()) != request.body().size() || !file.commit()) {
            qCCritical(lcGateway).noquote() << "cannot write avatar" << c.value(0);
            return jsonAnswer(500, R"({"code":13,"message":"Internal server error."})");
        }
        mark.keep();
        return Answer{201, {}, {}, {}};
    });

    // Turns the parts of a URL back into a medium; the routes below answer 404 when these make no
    // valid one.
    const auto medium = [this](const QString &kind, const QString &day, const QString &id, const QString &ext) {
        return GatewayMedium::from(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("kind"), kind},
                                               {QStringLiteral("day"), day}, {QStringLiteral("ext"), ext}});
    };
    front.addPlainRoute(Method::Get, QStringLiteral("/media/k/([0-9]{8})/([0-9a-f]{32})\\.(png|gif|webp|jpg)"), 0,
                        [this, medium](const HttpRequest &request, const QStringList &c) {
        const auto m = medium(QStringLiteral("emoticon"), c.value(0), c.value(1), c.value(2));
        return m ? media::serveMedium(request, m->fileOf(m_functions.mediaDir, QStringLiteral("main")),
                                      content::typeOfExtension(m->ext))
                 : notFound();
    });
    // A photo is served once both of its pictures are there.
    front.addPlainRoute(Method::Get, QStringLiteral("/media/([0-9]{8})/([0-9a-f]{32})(_t)?\\.jpg"), 0,
                        [this, medium](const HttpRequest &request, const QStringList &c) {
        const auto m = medium(QStringLiteral("photo"), c.value(0), c.value(1), QStringLiteral("jpg"));
        if (!m)
            return notFound();
        for (const QString &file : m->files(m_functions.mediaDir))
            if (!QFileInfo(file).isFile())
                return notFound();
        // The optional group picks the picture: `<id>_t.jpg` gives the thumbnail, `<id>.jpg`
        // leaves the group empty and gives the full one.
        return media::serveMedium(request,
                                  m->fileOf(m_functions.mediaDir,
                                            c.value(2).isEmpty() ? QStringLiteral("full") : QStringLiteral("thumb")),
                                  "image/jpeg");
    });
    front.addPlainRoute(Method::Get, QStringLiteral("/media/([0-9]{8})/([0-9a-f]{32})\\.dat"), 0,
                        [this, medium](const HttpRequest &request, const QStringList &c) {
        // Sent as plain bytes whatever type the uploader announced, as that type is not stored
        // with the file.
        const auto m = medium(QStringLiteral("file"), c.value(0), c.value(1), QStringLiteral("dat"));
        return m ? media::serveMedium(request, m->fileOf(m_functions.mediaDir, QStringLiteral("main")),
                                      "application/octet-stream")
                 : notFound();
    });
    front.addPlainRoute(Method::Get, QStringLiteral("/avatars/([0-9a-f]{32})\\.jpg"), 0,
                        [this](const HttpRequest &, const QStringList &c) {
        return picture(QDir(m_functions.avatarsDir).filePath(c.value(0) + QStringLiteral(".jpg")), "image/jpeg");
    });
    // Pictures of the catalogue's characters; the version in the query only defeats caches.
    front.addPlainRoute(Method::Get, QStringLiteral("/characters/([A-Z]{1,4}[0-9]{1,4})\\.png"), 0,
                        [this](const HttpRequest &, const QStringList &c) {
        // The catalogue decides first, so a picture lying in the folder for a character that is
        // not listed is not served.
        if (!m_catalog.contains(c.value(0)))
            return notFound();
        return picture(QDir(m_functions.charactersDir).filePath(c.value(0) + QStringLiteral(".png")), "image/png");
    });

    // Runs once at start, since the timer fires for the first time only after ten minutes and a
    // server restarted more often would otherwise never purge.
    purge();
    m_purge.setInterval(10 * 60 * 1000);
    QObject::connect(&m_purge, &QTimer::timeout, [this] { purge(); });
    m_purge.start();
}

void GatewayMedia::purge()
{
    const FunctionSettings &f = m_functions;
    // A day folder goes once its last hour is past the keeping time.
    const qint64 keepMs = qint64(f.mediaKeepDays) * 24 * 60 * 60 * 1000;
    // The 64-bit product matters: 25 days are 2,160,000,000 ms, more than a 32-bit int holds. With
    // 7 days kept, at noon UTC on the 10th `oldest` is the 3rd: the folder of the 3rd stays and
    // that of the 2nd goes.
    const QDate oldest = QDateTime::fromMSecsSinceEpoch(timeutil::nowMs() - keepMs, Qt::UTC).date();
    const QDir root(f.mediaDir);
    // Only folders beginning with a digit are listed, and below only names of eight characters
    // that form a real date are removed, so other folders in the media directory stay.
    for (const QString &day : root.entryList({QStringLiteral("[0-9]*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDate date = QDate::fromString(day, QStringLiteral("yyyyMMdd"));
        if (date.isValid() && day.size() == 8 && date < oldest)
            QDir(root.filePath(day)).removeRecursively();
    }
    // A used path's mark outlives the path's lifetime by a day; then the path is dead anyway.
    const QDateTime markLimit = QDateTime::currentDateTimeUtc().addSecs(-(f.uploadPathLifetimeSec + 24 * 60 * 60));
    // Must name the same folder as `usedDir` in the constructor. A mark is never written to after
    // it is made, so its modification time tells when the path was claimed; with a path lifetime
    // of 3,600 seconds it goes after 25 hours.
    QDir used(QDir(m_dataDir).filePath(QStringLiteral("used")));
    for (const QFileInfo &mark : used.entryInfoList(QDir::Files))
        if (mark.lastModified() < markLimit)
            QFile::remove(mark.filePath());
}

} // namespace quillo::server
