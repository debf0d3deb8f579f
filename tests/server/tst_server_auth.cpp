// Accounts, sessions and the REST error answers of a real quillo-server.
#include "RawHttp.h"
#include "ServerProcess.h"
#include "WireClient.h"

#include "auth/Accounts.h"
#include "auth/AuthSettings.h"
#include "auth/Sessions.h"
#include "store/Database.h"
#include "store/Users.h"

#include <QJsonDocument>
#include <QtTest>

#include <sodium.h>

using namespace quillo::test;

// Wrong passwords in a row that lock an account's sign-in from one address.
constexpr int kLockAfterFailures = 5;

class ServerAuthTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<RestClient> rest;

    QByteArray json(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

    // The sign-up function's internal operation, run on the live data folder.
    static void createEmailAccount(const ServerProcess &on, const QString &email, const QString &password,
                                   const QString &username)
    {
        using namespace quillo::server;
        AuthSettings settings;
        Database db(on.dataDir(), QStringLiteral("test-side"));
        Users users(db);
        Sessions sessions(db, settings);
        Accounts(db, users, sessions, settings).createEmailAccount(email, password, username);
    }

    static QByteArray signInRequest(const ServerProcess &on, const QString &email, const QString &password)
    {
        const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}})
                                    .toJson(QJsonDocument::Compact);
        return "POST /v2/account/authenticate/email?create=false HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic "
               + (on.serverKey() + QLatin1Char(':')).toUtf8().toBase64()
               + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
               + body;
    }

    struct SignIn
    {
        int status = 0;
        QString message;
    };

    // A sign-in by e-mail over its own connection from `from`: another loopback address stands
    // for another place.
    static SignIn signIn(const ServerProcess &on, const char *from, const QString &email, const QString &password)
    {
        RawHttp http(on.port(), QHostAddress(QString::fromLatin1(from)));
        http.send(signInRequest(on, email, password));
        const auto answer = http.read(20000);
        if (!answer)
            return {};
        return {answer->status, QJsonDocument::fromJson(answer->body).object().value(QStringLiteral("message")).toString()};
    }

    static std::unique_ptr<ServerProcess> started(const QStringList &args)
    {
        auto s = std::make_unique<ServerProcess>(args);
        if (!s->start())
            qWarning("%s", s->output().constData());
        return s;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(sodium_init() >= 0);
        server = std::make_unique<ServerProcess>(QStringList{QStringLiteral("--session-lifetime"), QStringLiteral("2")});
        QVERIFY2(server->start(), server->output().constData());
        rest = std::make_unique<RestClient>(server->baseUrl(), server->serverKey());
        createEmailAccount(*server, QStringLiteral("kim@example.com"), QStringLiteral("correct-horse"), QStringLiteral("kim01"));
    }

    void deviceAccounts()
    {
        const QJsonObject first = rest->device(QStringLiteral("vantor-device-one"));
        QCOMPARE(first.value(QStringLiteral("created")).toBool(), true);
        const QJsonObject again = rest->device(QStringLiteral("vantor-device-one"));
        QVERIFY(!again.contains(QStringLiteral("created")));
        const auto account = rest->call("GET", QStringLiteral("/v2/account"), {}, again.value(QStringLiteral("token")).toString());
        QCOMPARE(account.status, 200);
        const QString username = account.body.value(QStringLiteral("user")).toObject().value(QStringLiteral("username")).toString();
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z]{10}$")).match(username).hasMatch());
        QCOMPARE(account.body.value(QStringLiteral("devices")).toArray().at(0).toObject().value(QStringLiteral("id")).toString(),
                 QStringLiteral("vantor-device-one"));

        const auto unknown = rest->call("POST", QStringLiteral("/v2/account/authenticate/device?create=false"),
                                        json({{QStringLiteral("id"), QStringLiteral("vantor-nobody")}}), QStringLiteral("basic"));
        QCOMPARE(unknown.status, 404);
        QCOMPARE(unknown.body.value(QStringLiteral("code")).toInt(), 5);

        rest->device(QStringLiteral("vantor-device-two"), QStringLiteral("takenname"));
        const auto taken = rest->call("POST", QStringLiteral("/v2/account/authenticate/device?username=takenname"),
                                      json({{QStringLiteral("id"), QStringLiteral("vantor-device-three")}}), QStringLiteral("basic"));
        QCOMPARE(taken.status, 409);
    }

    void emailSignIn_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("code");
        QTest::newRow("by e-mail") << "create=false" << "kim@example.com" << "correct-horse" << 200 << 0;
        QTest::newRow("e-mail any case") << "create=false" << "KIM@example.com" << "correct-horse" << 200 << 0;
        QTest::newRow("by user name") << "create=false&username=kim01" << "" << "correct-horse" << 200 << 0;
        QTest::newRow("wrong password") << "create=false" << "kim@example.com" << "wrong-horse!" << 401 << 16;
        QTest::newRow("wrong password by name") << "create=false&username=kim01" << "" << "wrong-horse!" << 401 << 16;
        // Whether an account exists is not told: the answer is a wrong password's.
        QTest::newRow("unknown e-mail") << "create=false" << "lee@example.com" << "correct-horse" << 401 << 16;
        QTest::newRow("unknown name") << "create=false&username=nobody1" << "" << "correct-horse" << 401 << 16;
        QTest::newRow("short password") << "create=false" << "kim@example.com" << "short" << 400 << 3;
        QTest::newRow("bad address") << "create=false" << "not-an-address" << "correct-horse" << 400 << 3;
        // Accounts come from the sign-up function, not from AuthenticateEmail.
        QTest::newRow("create refused") << "create=true" << "new@example.com" << "correct-horse" << 401 << 16;
    }
    void emailSignIn()
    {
        QFETCH(QString, query);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(int, status);
        QFETCH(int, code);
        const auto a = rest->call("POST", QStringLiteral("/v2/account/authenticate/email?") + query,
                                  json({{QStringLiteral("email"), email}, {QStringLiteral("password"), password}}),
                                  QStringLiteral("basic"));
        QCOMPARE(a.status, status);
        if (status == 200)
            QVERIFY(!a.body.value(QStringLiteral("token")).toString().isEmpty());
        else
            QCOMPARE(a.body.value(QStringLiteral("code")).toInt(), code);
    }

    void passwordChecksLeaveTheEventLoopFree()
    {
        // One check at a time: four right passwords take turns while the health check answers.
        const auto one = started({QStringLiteral("--hash-workers"), QStringLiteral("1")});
        QVERIFY(one->isRunning());
        createEmailAccount(*one, QStringLiteral("choi@example.com"), QStringLiteral("correct-horse"), QStringLiteral("choi01"));
        std::vector<std::unique_ptr<RawHttp>> burst;
        for (int i = 0; i < 4; ++i) {
            burst.push_back(std::make_unique<RawHttp>(one->port()));
            burst.back()->send(signInRequest(*one, QStringLiteral("choi@example.com"), QStringLiteral("correct-horse")));
        }
        RawHttp health(one->port());
        health.send("GET /healthcheck HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        const auto healthy = health.read(20000);
        QVERIFY(healthy);
        QCOMPARE(healthy->status, 200);
        int answeredBefore = 0;
        for (const auto &c : burst)
            answeredBefore += c->socket().bytesAvailable() > 0 || c->socket().waitForReadyRead(0) ? 1 : 0;
        QVERIFY2(answeredBefore < 4, "the health check waited for every password check");
        for (const auto &c : burst) {
            const auto a = c->read(20000);
            QVERIFY(a);
            QCOMPARE(a->status, 200);
        }
    }

    void passwordCheckBurstRefusedBeyondTheQueue()
    {
        // No check may wait: of a burst, the ones beyond the running check are refused as busy,
        // a name without an account too (it is checked against a dummy, like a real account).
        const auto one = started({QStringLiteral("--hash-workers"), QStringLiteral("1"), QStringLiteral("--hash-queue"), QStringLiteral("0")});
        QVERIFY(one->isRunning());
        std::vector<std::unique_ptr<RawHttp>> burst;
        for (int i = 0; i < 4; ++i) {
            burst.push_back(std::make_unique<RawHttp>(one->port()));
            burst.back()->send(signInRequest(*one, QStringLiteral("nobody@example.com"), QStringLiteral("correct-horse")));
        }
        QList<int> statuses;
        QStringList seen;
        for (const auto &c : burst) {
            const auto a = c->read(20000);
            QVERIFY(a);
            statuses << a->status;
            seen << QString::number(a->status);
        }
        QVERIFY2(statuses.contains(503), qPrintable(seen.join(u' ')));
        QCOMPARE(statuses.count(401) + statuses.count(503), statuses.size());
        // Only the checks made count towards the lock-out: five wrong passwords in all.
        const int counted = int(statuses.count(401));
        for (int i = counted; i < kLockAfterFailures - 1; ++i)
            QCOMPARE(signIn(*one, "127.0.0.1", QStringLiteral("nobody@example.com"), QStringLiteral("correct-horse")).status, 401);
        QVERIFY(signIn(*one, "127.0.0.1", QStringLiteral("nobody@example.com"), QStringLiteral("correct-horse"))
                    .message.startsWith(QStringLiteral("LOGIN_LOCKED:")));
    }

    void lockOutCountsPerAccountAndAddress()
    {
        const auto s = started({QStringLiteral("--login-lock"), QStringLiteral("60")});
        QVERIFY(s->isRunning());
        createEmailAccount(*s, QStringLiteral("park@example.com"), QStringLiteral("correct-horse"), QStringLiteral("park01"));
        for (const QString &email : {QStringLiteral("park@example.com"), QStringLiteral("ghost@example.com")}) {
            for (int i = 0; i < 4; ++i)
                QCOMPARE(signIn(*s, "127.0.0.2", email, QStringLiteral("wrong-horse!")).status, 401);
            // A name without an account locks like a real one, so the lock tells nothing either.
            QCOMPARE(signIn(*s, "127.0.0.2", email, QStringLiteral("wrong-horse!")).message, QStringLiteral("LOGIN_LOCKED:60"));
        }
        const SignIn there = signIn(*s, "127.0.0.2", QStringLiteral("park@example.com"), QStringLiteral("correct-horse"));
        QCOMPARE(there.status, 403);
        QVERIFY(there.message.startsWith(QStringLiteral("LOGIN_LOCKED:")));
        // The owner, elsewhere, is not locked out by someone else's guesses.
        QCOMPARE(signIn(*s, "127.0.0.1", QStringLiteral("park@example.com"), QStringLiteral("correct-horse")).status, 200);
    }

    void addressLockedAfterFailuresAcrossAccounts()
    {
        const auto s = started({QStringLiteral("--signin-address-failures"), QStringLiteral("3"), QStringLiteral("--login-lock"),
                                QStringLiteral("60")});
        QVERIFY(s->isRunning());
        createEmailAccount(*s, QStringLiteral("jung@example.com"), QStringLiteral("correct-horse"), QStringLiteral("jung01"));
        QCOMPARE(signIn(*s, "127.0.0.3", QStringLiteral("one@example.com"), QStringLiteral("wrong-horse!")).status, 401);
        QCOMPARE(signIn(*s, "127.0.0.3", QStringLiteral("jung@example.com"), QStringLiteral("wrong-horse!")).status, 401);
        QCOMPARE(signIn(*s, "127.0.0.3", QStringLiteral("two@example.com"), QStringLiteral("wrong-horse!")).message,
                 QStringLiteral("LOGIN_LOCKED:60"));
        QVERIFY(signIn(*s, "127.0.0.3", QStringLiteral("jung@example.com"), QStringLiteral("correct-horse"))
                    .message.startsWith(QStringLiteral("LOGIN_LOCKED:")));
        QCOMPARE(signIn(*s, "127.0.0.1", QStringLiteral("jung@example.com"), QStringLiteral("correct-horse")).status, 200);
    }

    void signInsThrottledPerAddress()
    {
        const auto s = started({QStringLiteral("--signin-limit"), QStringLiteral("3")});
        QVERIFY(s->isRunning());
        createEmailAccount(*s, QStringLiteral("kang@example.com"), QStringLiteral("correct-horse"), QStringLiteral("kang01"));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(signIn(*s, "127.0.0.4", QStringLiteral("kang@example.com"), QStringLiteral("correct-horse")).status, 200);
        QCOMPARE(signIn(*s, "127.0.0.4", QStringLiteral("kang@example.com"), QStringLiteral("correct-horse")).status, 429);
        QCOMPARE(signIn(*s, "127.0.0.1", QStringLiteral("kang@example.com"), QStringLiteral("correct-horse")).status, 200);
    }

    void refreshAndLogout_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("refreshKey");
        QTest::newRow("proto name") << QStringLiteral("vantor-refresher") << QStringLiteral("refresh_token");
        QTest::newRow("JSON name") << QStringLiteral("vantor-refresher-json") << QStringLiteral("refreshToken");
    }

    void refreshAndLogout()
    {
        QFETCH(QString, device);
        QFETCH(QString, refreshKey);
        const QJsonObject s = rest->device(device);
        const QString refresh = s.value(QStringLiteral("refresh_token")).toString();
        const auto renewed = rest->call("POST", QStringLiteral("/v2/account/session/refresh"),
                                        json({{QStringLiteral("token"), refresh}}), QStringLiteral("basic"));
        QCOMPARE(renewed.status, 200);
        // The refresh token is used up.
        const auto reused = rest->call("POST", QStringLiteral("/v2/account/session/refresh"),
                                       json({{QStringLiteral("token"), refresh}}), QStringLiteral("basic"));
        QCOMPARE(reused.status, 401);
        QCOMPARE(reused.body.value(QStringLiteral("message")).toString(), QStringLiteral("Refresh token invalid or expired."));

        const QString token = renewed.body.value(QStringLiteral("token")).toString();
        const QString newRefresh = renewed.body.value(QStringLiteral("refresh_token")).toString();
        QCOMPARE(rest->call("GET", QStringLiteral("/v2/account"), {}, token).status, 200);
        QCOMPARE(rest->call("POST", QStringLiteral("/v2/session/logout"),
                            json({{QStringLiteral("token"), token}, {refreshKey, newRefresh}}), token).status, 200);
        const auto after = rest->call("GET", QStringLiteral("/v2/account"), {}, token);
        QCOMPARE(after.status, 401);
        QCOMPARE(after.body.value(QStringLiteral("code")).toInt(), 16);
        QCOMPARE(rest->call("POST", QStringLiteral("/v2/account/session/refresh"),
                            json({{QStringLiteral("token"), newRefresh}}), QStringLiteral("basic")).status, 401);
    }

    void sessionsSurviveRestartAndExpire()
    {
        const QString token = rest->device(QStringLiteral("vantor-restarter")).value(QStringLiteral("token")).toString();
        QVERIFY(server->restart());
        QCOMPARE(rest->call("GET", QStringLiteral("/v2/account"), {}, token).status, 200);
        QTest::qWait(3000); // the session lifetime of this server is 2 s
        QCOMPARE(rest->call("GET", QStringLiteral("/v2/account"), {}, token).status, 401);
    }

    void badRequests_data()
    {
        const QByteArray device = "{\"id\":\"vantor-bad-input\"}";
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("auth");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("code");
        QTest::newRow("no server key") << QByteArray("POST") << "/v2/account/authenticate/device" << device << "" << 401 << 16;
        QTest::newRow("wrong server key") << QByteArray("POST") << "/v2/account/authenticate/device" << device << "forged" << 401 << 16;
        QTest::newRow("malformed json") << QByteArray("POST") << "/v2/account/authenticate/device" << QByteArray("{\"id\":") << "basic" << 400 << 3;
        QTest::newRow("wrong type") << QByteArray("POST") << "/v2/account/authenticate/device" << QByteArray("{\"id\":12345678}") << "basic" << 400 << 3;
        QTest::newRow("array body") << QByteArray("POST") << "/v2/account/authenticate/device" << QByteArray("[1]") << "basic" << 400 << 3;
        QTest::newRow("invalid utf-8") << QByteArray("POST") << "/v2/account/authenticate/device" << QByteArray("{\"id\":\"ab\xff\xfe" "cdefg\"}") << "basic" << 400 << 3;
        QTest::newRow("short device id") << QByteArray("POST") << "/v2/account/authenticate/device" << QByteArray("{\"id\":\"abc\"}") << "basic" << 400 << 3;
        QTest::newRow("bad bool") << QByteArray("POST") << "/v2/account/authenticate/device?create=maybe" << device << "basic" << 400 << 3;
        QTest::newRow("oversized body") << QByteArray("POST") << "/v2/account/authenticate/device"
                                        << QByteArray("{\"id\":\"") + QByteArray(300 * 1024, 'a') + "\"}" << "basic" << 413 << 3;
        QTest::newRow("no token") << QByteArray("GET") << "/v2/account" << QByteArray() << "" << 401 << 16;
        QTest::newRow("forged token") << QByteArray("GET") << "/v2/account" << QByteArray()
                                      << "eyJhbGciOiJIUzI1NiJ9.eyJ1aWQiOiJ4In0.c2lnbmF0dXJl" << 401 << 16;
        QTest::newRow("unknown path") << QByteArray("GET") << "/v2/nothing" << QByteArray() << "basic" << 404 << 5;
    }
    void badRequests()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QString, auth);
        QFETCH(int, status);
        QFETCH(int, code);
        const auto a = rest->call(method, path, body, auth);
        QCOMPARE(a.status, status);
        QCOMPARE(a.body.value(QStringLiteral("code")).toInt(), code);
        QVERIFY(!a.body.value(QStringLiteral("message")).toString().isEmpty());
        QCOMPARE(rest->call("GET", QStringLiteral("/healthcheck")).status, 200);
    }

    void tamperedTokenRefused()
    {
        QString token = rest->device(QStringLiteral("vantor-tamper")).value(QStringLiteral("token")).toString();
        const QStringList parts = token.split(QLatin1Char('.'));
        QJsonObject claims = QJsonDocument::fromJson(QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding)).object();
        claims.insert(QStringLiteral("uid"), QStringLiteral("00000000-0000-4000-8000-000000000000"));
        const QString forged = parts[0] + QLatin1Char('.')
            + QString::fromLatin1(QJsonDocument(claims).toJson(QJsonDocument::Compact).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
            + QLatin1Char('.') + parts[2];
        QCOMPARE(rest->call("GET", QStringLiteral("/v2/account"), {}, forged).status, 401);
    }

    void rpcFraming()
    {
        const QString token = rest->device(QStringLiteral("vantor-rpc")).value(QStringLiteral("token")).toString();
        const auto unknown = rest->call("POST", QStringLiteral("/v2/rpc/no_such_function"), "\"{\\\"since\\\":0}\"", token);
        QCOMPARE(unknown.status, 404);
        QCOMPARE(unknown.body.value(QStringLiteral("code")).toInt(), 5);
        QCOMPARE(unknown.body.value(QStringLiteral("message")).toString(), QStringLiteral("RPC function not found"));
        const auto notString = rest->call("POST", QStringLiteral("/v2/rpc/chat_list"), "{\"since\":0}", token);
        QCOMPARE(notString.status, 400);
        QCOMPARE(rest->call("POST", QStringLiteral("/v2/rpc/chat_list"), "\"{}\"").status, 401);
    }
};

QTEST_GUILESS_MAIN(ServerAuthTest)
#include "tst_server_auth.moc"
