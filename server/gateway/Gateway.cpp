/*
 * Runs the HTTP side of a server that stands beside Nakama and does the work there that needs
 * files or mail. The constructor builds the front, hangs the health check, the internal JSON
 * routes and the media routes on it, and listen() opens the port afterwards. The internal routes
 * keep one order: signature, shape of the body, then the work, so an unsigned request reads no
 * file and sends no mail. Mail alone is answered later: a pool thread sends it, and a continuation
 * turns the outcome into the HTTP answer.
 */
#include "gateway/Gateway.h"

#include "core/ApiError.h"
#include "gateway/MediaFiles.h"
#include "http/HttpFront.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>

Q_LOGGING_CATEGORY(lcGateway, "quillo.server.gateway")

namespace quillo::server {
namespace {

using Method = HttpMethod;
using Answer = HttpFront::PlainAnswer;

// Mails handed over at once; more wait in the pool's queue.
constexpr int kMailWorkers = 4;

Answer json(int status, const QJsonObject &body) { return HttpAnswer::json(status, body); }

Answer refused(const char *code, int status) { return json(status, {{QStringLiteral("code"), QLatin1String(code)}}); }

// The trailing underscore is needed because `unsigned` is a C++ keyword.
Answer unsigned_() { return HttpAnswer::error(401, grpc::Unauthenticated, QStringLiteral("Request not signed.")); }

// Empty for broken JSON and also for valid JSON that is not an object, such as an array, so
// callers can look up keys without checking the shape again.
std::optional<QJsonObject> bodyObject(const HttpRequest &request)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

Answer badRequest() { return HttpAnswer::error(400, grpc::InvalidArgument, QStringLiteral("Bad request.")); }

} // namespace

Gateway::Gateway(const QString &dataDir, const FrontSettings &front, const FunctionSettings &functions,
                 const QByteArray &secret)
    : m_functions(functions)
    , m_front(std::make_unique<HttpFront>(dataDir, front))
    , m_transport(mailTransport(functions))
    , m_signature(secret)
{
    m_mailWorkers.setMaxThreadCount(kMailWorkers);
    m_front->addPlainRoute(Method::Get, QStringLiteral("/healthcheck"), 0,
                           [](const HttpRequest &, const QStringList &) { return json(200, {}); });
    addInternalRoutes();
    // Its constructor registers routes on the front and is given the signature, so both members
    // must exist by now; the order in which Gateway declares them sees to that.
    m_media = std::make_unique<GatewayMedia>(dataDir, m_functions, *m_front, m_signature);
    const FunctionSettings &f = m_functions;
    if (f.mail == FunctionSettings::Mail::Off)
        qCInfo(lcGateway).noquote() << "mail is off: sign-up and reset mails are refused";
    else if (f.mail == FunctionSettings::Mail::Smtp)
        qCInfo(lcGateway).noquote() << "mail goes to" << f.smtp.url() << "from" << f.smtp.from;
    else
        qCInfo(lcGateway).noquote() << "mail goes to the outbox" << f.outboxDir;
}

// The workers hold a bare pointer to the transport. Waiting here, before the members are
// destroyed, keeps m_transport alive until the last mail is through, so a slow transport delays
// shutdown.
Gateway::~Gateway() { m_mailWorkers.waitForDone(); }

quint16 Gateway::listen(const QHostAddress &address, quint16 port) { return m_front->listen(address, port); }

void Gateway::addInternalRoutes()
{
    // 262,144 bytes, shared by the internal routes. The longest mail text allowed, 16,384 units,
    // takes 98,304 bytes even with each unit escaped as six characters, so the mail checks decide
    // and not this limit.
    constexpr qsizetype kMaxBody = 256 * 1024;

    // The handler returns a future, so a slow mail server holds up a pool thread and not the
    // thread that takes requests. Refusals are known at once and go back as ready futures.
    m_front->addLaterPlainRoute(Method::Post, QStringLiteral("/internal/mail"), kMaxBody,
                                [this](const HttpRequest &request, const QStringList &) -> QFuture<Answer> {
        if (!m_signature.accept(request))
            return QtFuture::makeReadyFuture(unsigned_());
        const auto body = bodyObject(request);
        // A body that is no object gives three empty strings, as does a missing field or one that
        // is not a string. The check below then refuses them all with the same 400.
        const Mail mail{body ? body->value(QStringLiteral("to")).toString() : QString(),
                        body ? body->value(QStringLiteral("subject")).toString() : QString(),
                        body ? body->value(QStringLiteral("body")).toString() : QString()};
        // Lengths count UTF-16 units and the limits are inclusive: a subject of 200 passes, one of
        // 201 is refused. The address is only tested for an @ and its length; the rest is left to
        // the transport.
        if (!mail.to.contains(QLatin1Char('@')) || mail.to.size() > 254 || mail.subject.isEmpty()
            || mail.subject.size() > 200 || mail.body.isEmpty() || mail.body.size() > 16 * 1024)
            return QtFuture::makeReadyFuture(badRequest());
        if (!m_transport)
            return QtFuture::makeReadyFuture(refused("MAIL_NOT_CONFIGURED", 503));
        // Built before the mail is sent and copied into the continuation, which runs after this
        // handler has returned. The address is masked because the text goes into the log.
        const QString where = m_transport->name() + QStringLiteral(" to ") + maskedAddress(mail.to);
        // The failure's text names the transport's trouble, never the mail's body.
        return QtConcurrent::run(&m_mailWorkers, [transport = m_transport.get(), mail]() -> QString {
                   // The failure travels as text, with an empty string for success. An exception
                   // that left this function would be stored in the future, and the continuation
                   // that writes the log and the answer would not run.
                   try {
                       transport->send(mail);
                       return {};
                   } catch (const std::exception &e) {
                       return QString::fromUtf8(e.what());
                   }
               })
            .then(&m_eventLoop, [where](const QString &failure) {
                if (!failure.isEmpty()) {
                    qCWarning(lcGateway).noquote() << "mail not sent via" << where << '-' << failure;
                    return refused("MAIL_FAILED", 502);
                }
                qCInfo(lcGateway).noquote() << "mail sent via" << where;
                return Answer{204, {}, {}, {}};
            });
    });

    m_front->addPlainRoute(Method::Post, QStringLiteral("/internal/media/state"), kMaxBody,
                           [this](const HttpRequest &request, const QStringList &) {
        if (!m_signature.accept(request))
            return unsigned_();
        const auto body = bodyObject(request);
        if (!body)
            return badRequest();
        // The size lets the module hold a file message to the bytes that were uploaded.
        QJsonArray complete;
        // Keyed by medium id and filled together with `complete`, so an id is either in both or in
        // neither.
        QJsonObject sizes;
        for (const QJsonValue v : body->value(QStringLiteral("media")).toArray()) {
            const auto m = GatewayMedium::from(v);
            if (!m)
                return badRequest();
            // A medium counts only when each of its files is there, and its size is their sum: a
            // photo with a thumbnail of 20,000 bytes and a full picture of 300,000 is reported as
            // 320,000. With one of them missing the sum is dropped.
            bool all = true;
            qint64 size = 0;
            for (const QString &file : m->files(m_functions.mediaDir)) {
                const QFileInfo info(file);
                all = all && info.isFile();
                size += info.size();
            }
            if (all) {
                complete.append(m->id);
                sizes.insert(m->id, size);
            }
        }
        return json(200, {{QStringLiteral("complete"), complete}, {QStringLiteral("sizes"), sizes}});
    });

    m_front->addPlainRoute(Method::Post, QStringLiteral("/internal/avatars/state"), kMaxBody,
                           [this](const HttpRequest &request, const QStringList &) {
        if (!m_signature.accept(request))
            return unsigned_();
        const auto body = bodyObject(request);
        if (!body)
            return badRequest();
        QJsonArray stored;
        for (const QJsonValue v : body->value(QStringLiteral("ids")).toArray()) {
            const QString id = v.toString();
            // One malformed id refuses the whole request, while a well-formed id without a picture
            // is merely left out of the answer.
            if (!isMediaId(id))
                return badRequest();
            if (QFile::exists(QDir(m_functions.avatarsDir).filePath(id + QStringLiteral(".jpg"))))
                stored.append(id);
        }
        return json(200, {{QStringLiteral("stored"), stored}});
    });

    m_front->addPlainRoute(Method::Post, QStringLiteral("/internal/remove"), kMaxBody,
                           [this](const HttpRequest &request, const QStringList &) {
        if (!m_signature.accept(request))
            return unsigned_();
        const auto body = bodyObject(request);
        if (!body)
            return badRequest();
        // Paths are collected first and removed only after the last entry has been checked, so a
        // request refused with 400 has deleted nothing.
        QStringList files;
        for (const QJsonValue v : body->value(QStringLiteral("media")).toArray()) {
            const auto m = GatewayMedium::from(v);
            if (!m)
                return badRequest();
            files += m->files(m_functions.mediaDir);
        }
        for (const QJsonValue v : body->value(QStringLiteral("avatars")).toArray()) {
            if (!isMediaId(v.toString()))
                return badRequest();
            files << QDir(m_functions.avatarsDir).filePath(v.toString() + QStringLiteral(".jpg"));
        }
        // The result of each removal is ignored, so files that are already gone do not change the
        // answer and the same request can be repeated.
        for (const QString &file : files)
            QFile::remove(file);
        return Answer{204, {}, {}, {}};
    });
}

} // namespace quillo::server
