// The functions of a signed-in member against a real quillo-server: profile, avatars and
// characters, account information, password change, inquiries, account deletion, and that no
// password, birth date or code is kept in the clear.
#include "FunctionsClient.h"
#include "RawHttp.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace quillo::test;

namespace {

// Text that is not a JSON object gives an empty object, so a comparison with a filled one fails
// instead of crashing.
QJsonObject obj(const QString &json) { return QJsonDocument::fromJson(json.toUtf8()).object(); }

// A file that cannot be opened reads as empty.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}


} // namespace

// Runs all tests against one server with the members me and friendOf. Qt Test calls the slots in
// the order they are declared, and they build on each other: the first profile test expects the
// values from sign-up, and nothingSecretInTheClear() comes last because it searches what the
// earlier tests left behind. Tests that change a password or delete an account sign up a member of
// their own, so me and friendOf stay usable.
class ServerAccountTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<ServerProcess> server;
    // Built from *server and declared after it, so it is destroyed before the server process is.
    std::unique_ptr<FunctionsClient> fn;
    FunctionsClient::Member me;
    FunctionsClient::Member friendOf;
    // A session that never signed up; the member functions must refuse it, while the character
    // list is open to it.
    QString guestToken;

private slots:
    void initTestCase()
    {
        // Both limits are kept low so that avatarUploadPaths() can reach them: a fifth reservation
        // in a day, and an upload of more than 4096 bytes.
        server = std::make_unique<ServerProcess>(QStringList{QStringLiteral("--avatar-day-limit"), QStringLiteral("4"),
                                                             QStringLiteral("--avatar-max-bytes"), QStringLiteral("4096")});
        // A picture for one character, as an operator would place it.
        QVERIFY(QDir().mkpath(server->dataDir() + QStringLiteral("/characters")));
        QFile png(server->dataDir() + QStringLiteral("/characters/B02.png"));
        QVERIFY(png.open(QIODevice::WriteOnly));
        // Just the PNG signature and some text. characterCatalogue() compares only the start of
        // what is served, so no real picture is needed.
        png.write("\x89PNG\r\n\x1a\n-picture-");
        png.close();
        QVERIFY2(server->start(), server->output().constData());
        fn = std::make_unique<FunctionsClient>(*server);
        me = fn->signUp(QStringLiteral("profile_me"), QStringLiteral("me@quillo-mail.kr"));
        friendOf = fn->signUp(QStringLiteral("friend_1"), QStringLiteral("friend@quillo-mail.kr"));
        guestToken = fn->guest();
    }

    // Each row is one call by a real member that must fail with the given code. The payloads are
    // plain strings, which lets rows send broken JSON too. None of them may change anything, since
    // the next profile test expects the profile as sign-up left it.
    void memberErrors_data()
    {
        QTest::addColumn<QString>("rpc");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("code");
        const QString profile = QStringLiteral("profile_update");
        QTest::newRow("profile not JSON") << profile << "nickname=kim" << "BAD_REQUEST";
        QTest::newRow("profile extra key") << profile << R"({"username":"other"})" << "BAD_REQUEST";
        QTest::newRow("profile wrong type") << profile << R"({"status":null})" << "BAD_REQUEST";
        QTest::newRow("nickname short") << profile << R"({"nickname":"a"})" << "BAD_NICKNAME";
        // In a raw string the backslash and the t stay two characters, so the payload is valid
        // JSON and the server decodes a real tab from it. The newline and control character rows
        // work the same way.
        QTest::newRow("nickname tab") << profile << R"({"nickname":"ab\tcd"})" << "BAD_NICKNAME";
        // 51 copies of the Hangul syllable U+AC00, which take 153 bytes in UTF-8.
        QTest::newRow("status 51") << profile << QStringLiteral(R"({"status":"%1"})").arg(QString(51, QChar(0xAC00))) << "BAD_STATUS";
        QTest::newRow("status newline") << profile << R"({"status":"a\nb"})" << "BAD_STATUS";
        QTest::newRow("icon unknown") << profile << R"({"statusIcon":"party"})" << "BAD_STATUS_ICON";
        // Differs only in case from "busy", which the profile test below sets with success.
        QTest::newRow("icon case") << profile << R"({"statusIcon":"Busy"})" << "BAD_STATUS_ICON";
        QTest::newRow("avatar unknown") << profile << R"({"avatar":"B99"})" << "BAD_AVATAR";
        // Has the form of a photo reference, p: and 32 hex digits, but no photo was uploaded under
        // that id.
        QTest::newRow("photo of nobody") << profile << R"({"avatar":"p:ffffffffffffffffffffffffffffffff"})" << "BAD_AVATAR";
        QTest::newRow("bubble word") << profile << R"({"bubble":"gold"})" << "BAD_BUBBLE";
        QTest::newRow("bubble no hash") << profile << R"({"bubble":"2F6BD8"})" << "BAD_BUBBLE";
        QTest::newRow("info with keys") << "account_info" << R"({"all":true})" << "BAD_REQUEST";
        QTest::newRow("change wrong current") << "account_change_password" << R"({"current":"Nope12345","password":"Fresh1234"})" << "WRONG_PASSWORD";
        // Both passwords are bad here: the current one is wrong and the new one has no digit.
        // Expecting BAD_PASSWORD fixes the order: the new password is judged before the current
        // one is compared.
        QTest::newRow("change bad new") << "account_change_password" << R"({"current":"x","password":"onlyletters"})" << "BAD_PASSWORD";
        QTest::newRow("change missing") << "account_change_password" << R"({"password":"Fresh1234"})" << "BAD_REQUEST";
        QTest::newRow("delete wrong") << "account_delete" << R"({"password":"Nope12345"})" << "WRONG_PASSWORD";
        QTest::newRow("delete number") << "account_delete" << R"({"password":12345})" << "BAD_REQUEST";
        // Eight characters as sent but four without the outer blanks, so the length has to be
        // taken after trimming.
        QTest::newRow("inquiry 4") << "support_inquiry" << R"({"body":"  abcd  ","appVersion":"1.0.0"})" << "BAD_INQUIRY";
        QTest::newRow("inquiry 1001") << "support_inquiry"
                                      << QStringLiteral(R"({"body":"%1","appVersion":"1.0.0"})").arg(QString(1001, 'x')) << "BAD_INQUIRY";
        QTest::newRow("inquiry control") << "support_inquiry" << R"({"body":"hello\u0007there","appVersion":"1.0.0"})" << "BAD_INQUIRY";
        // The body is acceptable, so the refusal comes from the version, and its code is the
        // general one instead of BAD_INQUIRY.
        QTest::newRow("inquiry version") << "support_inquiry" << R"({"body":"hello there","appVersion":"1\n2"})" << "BAD_REQUEST";
        QTest::newRow("active with keys") << "desktop_active" << R"({"at":1})" << "BAD_REQUEST";
    }
    void memberErrors()
    {
        QFETCH(QString, rpc);
        QFETCH(QString, payload);
        QFETCH(QString, code);
        QCOMPARE(FunctionsClient::codeOf(fn->rpc(me.token, rpc, payload)), code);
    }

    // The payloads have the form a member would send, so the kind of session is the only reason
    // left to refuse them. A row that got BAD_REQUEST instead would show the payload being judged
    // before the session.
    void guestSessionsAreNoMembers_data()
    {
        QTest::addColumn<QString>("rpc");
        QTest::addColumn<QString>("payload");
        QTest::newRow("profile") << "profile_update" << R"({"status":"hi"})";
        QTest::newRow("info") << "account_info" << "{}";
        QTest::newRow("password") << "account_change_password" << R"({"current":"Abc12345","password":"Def12345"})";
        QTest::newRow("delete") << "account_delete" << R"({"password":"Abc12345"})";
        QTest::newRow("inquiry") << "support_inquiry" << R"({"body":"hello there","appVersion":"1.0"})";
        QTest::newRow("active") << "desktop_active" << "{}";
    }
    void guestSessionsAreNoMembers()
    {
        QFETCH(QString, rpc);
        QFETCH(QString, payload);
        QCOMPARE(FunctionsClient::codeOf(fn->rpc(guestToken, rpc, payload)), QStringLiteral("SIGNUP_REQUIRED"));
    }

    // The first call gives two keys and checks that the others still hold their sign-up values.
    // The second leaves out the status and expects the one set before. At the end the same values
    // are read by another user through the account API, so the card and the stored record have to
    // agree.
    void profileUpdateChangesOnlyTheGivenKeys()
    {
        QJsonObject card = FunctionsClient::ok(fn->rpc(me.token, QStringLiteral("profile_update"),
                                                       obj(R"({"status":"회의 중","statusIcon":"busy"})")));
        QCOMPARE(card.value(QStringLiteral("username")).toString(), me.kelId);
        QCOMPARE(card.value(QStringLiteral("name")).toString(), me.nickname);
        QCOMPARE(card.value(QStringLiteral("avatar")).toString(), QStringLiteral("B03"));
        QCOMPARE(card.value(QStringLiteral("bubble")).toString(), QStringLiteral("#2E9A5A"));
        QCOMPARE(card.value(QStringLiteral("status")).toString(), QStringLiteral("회의 중"));
        QCOMPARE(card.value(QStringLiteral("statusIcon")).toString(), QStringLiteral("busy"));

        // Three values come back changed or cleared: the nickname loses its outer blanks, the
        // colour pair is put in upper case, so #ffeedd returns as #FFEEDD, and the empty icon
        // removes "busy".
        card = FunctionsClient::ok(fn->rpc(me.token, QStringLiteral("profile_update"),
                                           QJsonObject{{QStringLiteral("nickname"), QStringLiteral(" 새 이름 ")},
                                                       {QStringLiteral("avatar"), QStringLiteral("AI04")},
                                                       {QStringLiteral("bubble"), QStringLiteral("#112233/#ffeedd")},
                                                       {QStringLiteral("statusIcon"), QString()}}));
        QCOMPARE(card.value(QStringLiteral("name")).toString(), QStringLiteral("새 이름"));
        QCOMPARE(card.value(QStringLiteral("bubble")).toString(), QStringLiteral("#112233/#FFEEDD"));
        QCOMPARE(card.value(QStringLiteral("status")).toString(), QStringLiteral("회의 중"));
        QCOMPARE(card.value(QStringLiteral("statusIcon")).toString(), QString());
        // A bubble may also be a known word; "gold" is refused in memberErrors().
        QCOMPARE(FunctionsClient::ok(fn->rpc(me.token, QStringLiteral("profile_update"), obj(R"({"bubble":"purple"})")))
                     .value(QStringLiteral("bubble")).toString(),
                 QStringLiteral("purple"));

        // Others read the same card from the user record.
        const QJsonObject user = fn->rest().call("GET", QStringLiteral("/v2/user?ids=") + me.userId, {}, friendOf.token)
                                     .body.value(QStringLiteral("users")).toArray().at(0).toObject();
        QCOMPARE(user.value(QStringLiteral("display_name")).toString(), QStringLiteral("새 이름"));
        QCOMPARE(user.value(QStringLiteral("avatar_url")).toString(), QStringLiteral("AI04"));
        // The metadata is a string that itself holds JSON, so it has to be parsed a second time.
        const QJsonObject meta = obj(user.value(QStringLiteral("metadata")).toString());
        QCOMPARE(meta.value(QStringLiteral("status")).toString(), QStringLiteral("회의 중"));
        QCOMPARE(meta.value(QStringLiteral("bubble")).toString(), QStringLiteral("purple"));
        // A missing key and an empty string both pass, because a null QString equals an empty one.
        QCOMPARE(meta.value(QStringLiteral("statusIcon")).toString(), QString());
    }

    // Follows one reserved path through its whole life. The refused uploads come first and must
    // not use the path up, because the correct one after them still has to get 201. Then the photo
    // is served, refused to another member, set as avatar, and deleted when another avatar
    // replaces it.
    void avatarUploadPaths()
    {
        const QJsonObject slot = fn->reserveAvatar(me.token);
        const QString id = slot.value(QStringLiteral("id")).toString();
        const QString url = slot.value(QStringLiteral("url")).toString();
        QVERIFY(url.startsWith(QStringLiteral("/")));
        // First the right bytes under another type, then the right type with other bytes: both the
        // declared type and the content have to fit.
        QCOMPARE(fn->put(url, "image/png", FunctionsClient::tinyJpeg()).status, 415);
        QCOMPARE(fn->put(url, "image/jpeg", "not a jpeg at all").status, 415);
        // A JPEG start followed by a page is no picture.
        QCOMPARE(fn->put(url, "image/jpeg", QByteArray("\xFF\xD8\xFF<html><script>alert(1)</script></html>")).status,
                 415);
        // Starts as the real picture, so the size is what is wrong: the padding of 5000 bytes
        // alone is over the limit of 4096.
        QCOMPARE(fn->put(url, "image/jpeg", FunctionsClient::tinyJpeg() + QByteArray(5000, 'x')).status, 413);
        // The path's secret ends it: one digit changed forges it.
        QString forged = url;
        // A last digit of 7 becomes 0, and a 0 becomes 1, so the forged path always differs from
        // the real one.
        forged.back() = forged.back() == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
        QCOMPARE(fn->put(forged, "image/jpeg", FunctionsClient::tinyJpeg()).status, 404);
        QCOMPARE(fn->put(url, "image/jpeg", FunctionsClient::tinyJpeg()).status, 201);
        // One upload per path.
        QCOMPARE(fn->put(url, "image/jpeg", FunctionsClient::tinyJpeg()).status, 404);

        const RestAnswer picture = fn->rest().call("GET", QStringLiteral("/avatars/%1.jpg").arg(id));
        QCOMPARE(picture.status, 200);
        QCOMPARE(picture.raw, FunctionsClient::tinyJpeg());
        // A hand-written request shows the headers exactly as sent. The Host line is required by
        // HTTP/1.1, and the blank line ends the request.
        RawHttp raw(server->port());
        raw.send("GET /avatars/" + id.toLatin1() + ".jpg HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        const auto served = raw.read();
        QVERIFY(served);
        QCOMPARE(served->header("content-type"), QByteArray("image/jpeg"));
        QCOMPARE(served->header("x-content-type-options"), QByteArray("nosniff"));
        QCOMPARE(served->header("content-security-policy"), QByteArray("default-src 'none'"));
        // An id of the right length under which nothing is stored.
        QCOMPARE(fn->rest().call("GET", QStringLiteral("/avatars/%1.jpg").arg(QString(32, 'a'))).status, 404);

        // Somebody else's photo is not an avatar for me.
        QCOMPARE(FunctionsClient::codeOf(fn->rpc(friendOf.token, QStringLiteral("profile_update"),
                                                 QJsonObject{{QStringLiteral("avatar"), QStringLiteral("p:") + id}})),
                 QStringLiteral("BAD_AVATAR"));
        FunctionsClient::ok(fn->rpc(me.token, QStringLiteral("profile_update"),
                                    QJsonObject{{QStringLiteral("avatar"), QStringLiteral("p:") + id}}));
        // A replaced photo is deleted.
        FunctionsClient::ok(fn->rpc(me.token, QStringLiteral("profile_update"), obj(R"({"avatar":"C01"})")));
        // The avatar is C01 now and nothing refers to the photo any more, so its address has to
        // stop working.
        QCOMPARE(fn->rest().call("GET", QStringLiteral("/avatars/%1.jpg").arg(id)).status, 404);

        // This server allows four reservations a day.
        for (int i = 0; i < 3; ++i)
            fn->reserveAvatar(me.token);
        // The reservation at the start of this test counts as well: 1 + 3 makes four, and this is
        // the fifth. From here on me cannot reserve again on this server, so later tests that need
        // a photo use another member.
        QCOMPARE(FunctionsClient::codeOf(fn->rpc(me.token, QStringLiteral("avatar_upload"), QStringLiteral("{}"))),
                 QStringLiteral("AVATAR_DAY_LIMIT"));
    }

    // The built-in list has 32 entries. The checked positions fix its order: the C codes start at
    // 8 and the AI codes at 16, and D08 closes it at 31. The list is read once as a guest and once
    // as a member with a filter for one kind.
    void characterCatalogue()
    {
        const QJsonArray all = FunctionsClient::ok(fn->rpc(guestToken, QStringLiteral("character_list"), QStringLiteral("{}")))
                                   .value(QStringLiteral("items")).toArray();
        QCOMPARE(all.size(), 32);
        QCOMPARE(all.at(0).toObject(), obj(R"({"code":"B01","kind":"M","ver":1})"));
        QCOMPARE(all.at(8).toObject().value(QStringLiteral("code")).toString(), QStringLiteral("C01"));
        QCOMPARE(all.at(16).toObject().value(QStringLiteral("code")).toString(), QStringLiteral("AI01"));
        QCOMPARE(all.at(31).toObject(), obj(R"({"code":"D08","kind":"ETC","ver":1})"));
        const QJsonArray ai = FunctionsClient::ok(fn->rpc(me.token, QStringLiteral("character_list"), obj(R"({"kind":"AI"})")))
                                  .value(QStringLiteral("items")).toArray();
        QCOMPARE(ai.size(), 8);
        for (const QJsonValue &v : ai)
            QVERIFY(v.toObject().value(QStringLiteral("code")).toString().startsWith(QStringLiteral("AI")));

        // The version in the query must not get in the way of finding the file.
        const RestAnswer png = fn->rest().call("GET", QStringLiteral("/characters/B02.png?v=1"));
        QCOMPARE(png.status, 200);
        QVERIFY(png.raw.startsWith("\x89PNG"));
        QCOMPARE(fn->rest().call("GET", QStringLiteral("/characters/B01.png")).status, 404);  // no picture placed
        QCOMPARE(fn->rest().call("GET", QStringLiteral("/characters/Z01.png")).status, 404);  // not in the catalogue
        // %2F is an encoded slash. Once decoded, the name would lead out of the characters folder
        // into its parent, so the answer has to be the same as for an unknown picture.
        QCOMPARE(fn->rest().call("GET", QStringLiteral("/characters/..%2Fquillo.db")).status, 404);
    }

    // Uses two servers of its own, because the catalogue file has to be in place before start()
    // and the shared server is already running.
    void catalogueFromTheDataFolder()
    {
        ServerProcess custom;
        QFile file(custom.dataDir() + QStringLiteral("/characters.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The codes are chosen to differ from the built-in list: AI09 lies beyond its eight AI
        // entries, and B01 has version 2 instead of 1. Two items in this order show that the file
        // replaces the list and is not merged into it.
        file.write(R"({"items":[{"code":"AI09","kind":"AI","ver":3},{"code":"B01","kind":"M","ver":2}]})");
        file.close();
        QVERIFY2(custom.start(), custom.output().constData());
        FunctionsClient c(custom);
        const QJsonArray items = FunctionsClient::ok(c.rpc(c.guest(), QStringLiteral("character_list"), QStringLiteral("{}")))
                                     .value(QStringLiteral("items")).toArray();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items.at(0).toObject(), obj(R"({"code":"AI09","kind":"AI","ver":3})"));
        QCOMPARE(items.at(1).toObject().value(QStringLiteral("ver")).toInt(), 2);

        // A catalogue whose code does not fit its kind stops the server with a reason.
        ServerProcess broken;
        QFile bad(broken.dataDir() + QStringLiteral("/characters.json"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        // C01 is a valid code, but kind M belongs to the B codes in the entries above.
        bad.write(R"({"items":[{"code":"C01","kind":"M","ver":1}]})");
        bad.close();
        // Here start() has to fail, and the reason must be readable in the output.
        QVERIFY(!broken.start(5000));
        QVERIFY(broken.output().contains("does not belong to kind"));
    }

    void inquiryAndActivityAreStored()
    {
        FunctionsClient::ok(fn->rpc(me.token, QStringLiteral("support_inquiry"),
                                    obj(R"({"body":"  앱이 가끔 멈춥니다  ","appVersion":"0.1.0+7"})")));
        // An empty payload is accepted, whereas memberErrors() has one with a key refused.
        FunctionsClient::ok(fn->rpc(me.token, QStringLiteral("desktop_active"), QStringLiteral("")));
        const QByteArray store = server->storeBytes();
        // The text is searched as UTF-8 and without its outer blanks, so it has to be stored as
        // readable text. deletionLeavesNoPersonalData() relies on the same when it looks for
        // traces.
        QVERIFY(store.contains(QStringLiteral("앱이 가끔 멈춥니다").toUtf8()));
        QVERIFY(store.contains("0.1.0+7"));
    }

    // Opens two sessions for a fresh member, one from sign-up and one from login, and changes the
    // password through the first. The refused attempt with the same password comes first and must
    // leave the old one in force, since the second attempt still gives it as current.
    void passwordChangeEndsOtherSessions()
    {
        const FunctionsClient::Member m = fn->signUp(QStringLiteral("changer"), QStringLiteral("changer@quillo-mail.kr"));
        const QString other = fn->login(m.email, m.password).body.value(QStringLiteral("token")).toString();
        QCOMPARE(FunctionsClient::codeOf(fn->rpc(m.token, QStringLiteral("account_change_password"),
                                                 QJsonObject{{QStringLiteral("current"), m.password},
                                                             {QStringLiteral("password"), m.password}})),
                 QStringLiteral("SAME_PASSWORD"));
        // codeOf() is compared with an empty string here and in later tests to mean that the call
        // succeeded.
        QCOMPARE(FunctionsClient::codeOf(fn->rpc(m.token, QStringLiteral("account_change_password"),
                                                 QJsonObject{{QStringLiteral("current"), m.password},
                                                             {QStringLiteral("password"), QStringLiteral("Changed99")}})),
                 QString());
        QCOMPARE(fn->rest().call("GET", QStringLiteral("/v2/account"), {}, other).status, 401);
        // Nakama 3.15 can end all of a user's sessions but not all but one: there the caller's
        // own ends as well (the app signs in again with the new password anyway).
        QCOMPARE(fn->rest().call("GET", QStringLiteral("/v2/account"), {}, m.token).status,
                 ServerProcess::onNakama() ? 401 : 200);
        QCOMPARE(fn->login(m.email, m.password).status, 401);
        // Signing in by id with the new password shows that the change holds for both ways to log
        // in, while the old one is refused just above.
        QCOMPARE(fn->loginById(m.kelId, QStringLiteral("Changed99")).status, 200);
    }

    // Gives a member one of everything that can leave a trace: profile texts, an inquiry, a photo,
    // friends and a block. After the deletion it looks for each of them through the API, on disk
    // and in the raw store. The texts are used nowhere else in these tests, so a hit can only come
    // from this account.
    void deletionLeavesNoPersonalData()
    {
        FunctionsClient::Member gone = fn->signUp(QStringLiteral("leaver_7"), QStringLiteral("leaver@quillo-mail.kr"));
        const QString status = QStringLiteral("떠나기 전 상태");
        const QString inquiry = QStringLiteral("탈퇴 전에 남기는 문의");
        FunctionsClient::ok(fn->rpc(gone.token, QStringLiteral("profile_update"),
                                    QJsonObject{{QStringLiteral("status"), status}, {QStringLiteral("nickname"), QStringLiteral("떠나는사람")}}));
        FunctionsClient::ok(fn->rpc(gone.token, QStringLiteral("support_inquiry"),
                                    QJsonObject{{QStringLiteral("body"), inquiry}, {QStringLiteral("appVersion"), QStringLiteral("1.0")}}));
        const QJsonObject slot = fn->reserveAvatar(gone.token);
        QCOMPARE(fn->put(slot.value(QStringLiteral("url")).toString(), "image/jpeg", FunctionsClient::tinyJpeg()).status, 201);
        const QString photo = slot.value(QStringLiteral("id")).toString();
        FunctionsClient::ok(fn->rpc(gone.token, QStringLiteral("profile_update"),
                                    QJsonObject{{QStringLiteral("avatar"), QStringLiteral("p:") + photo}}));
        // A friend on one side, a block on the other.
        QCOMPARE(fn->rest().call("POST", QStringLiteral("/v2/friend?ids=") + friendOf.userId, {}, gone.token).status, 200);
        // Adding each other puts the leaver into the friend list of friendOf, and the block puts
        // them into a record of me. The deletion has to clean up the data of others too.
        QCOMPARE(fn->rest().call("POST", QStringLiteral("/v2/friend?ids=") + gone.userId, {}, friendOf.token).status, 200);
        QCOMPARE(fn->rest().call("POST", QStringLiteral("/v2/friend/block?ids=") + gone.userId, {}, me.token).status, 200);
        // Shows that the search finds the inquiry while it exists. Without this, the search after
        // the deletion could pass merely because it never finds anything.
        QVERIFY(server->storeBytes().contains(inquiry.toUtf8()));

        QCOMPARE(FunctionsClient::codeOf(fn->rpc(gone.token, QStringLiteral("account_delete"),
                                                 QJsonObject{{QStringLiteral("password"), gone.password}})),
                 QString());
        QCOMPARE(fn->rest().call("GET", QStringLiteral("/v2/account"), {}, gone.token).status, 401);
        // The local service answers a missing account like a wrong password; Nakama says 404.
        QCOMPARE(fn->login(gone.email, gone.password).status, ServerProcess::onNakama() ? 404 : 401);
        QCOMPARE(fn->rest().call("GET", QStringLiteral("/avatars/%1.jpg").arg(photo)).status, 404);
        // A 404 alone could also mean that the picture is just no longer served, so the file
        // itself is checked.
        QVERIFY(!QFile::exists(server->dataDir() + QStringLiteral("/avatars/") + photo + QStringLiteral(".jpg")));
        const QJsonArray friends = fn->rest().call("GET", QStringLiteral("/v2/friend"), {}, friendOf.token)
                                       .body.value(QStringLiteral("friends")).toArray();
        for (const QJsonValue &f : friends)
            QVERIFY(f.toObject().value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString() != gone.userId);

        const QByteArray store = server->storeBytes();
        // The member's ids and the photo id count as personal data as well, so no record may keep
        // a reference to them.
        for (const QString &trace : {gone.email, gone.kelId, gone.userId, QStringLiteral("떠나는사람"), status, inquiry, photo})
            QVERIFY2(!store.contains(trace.toUtf8()), qPrintable(QStringLiteral("still in the store: ") + trace));

        // The address is free again for a new sign-up.
        QCOMPARE(FunctionsClient::codeOf(fn->rpc(fn->guest(), QStringLiteral("auth_send_code"),
                                                 QJsonObject{{QStringLiteral("email"), gone.email},
                                                             {QStringLiteral("purpose"), QStringLiteral("signup")}})),
                 QString());
    }

    // Collects the secrets used by the tests before it and searches the store, the server output
    // and the sent mails for them. It has to stay the last test, and a new test that uses another
    // password has to add it to the list here.
    void nothingSecretInTheClear()
    {
        // Every password, birth date and code that these tests used.
        QStringList secrets = fn->codesSeen();
        for (const FunctionsClient::Member &m : {me, friendOf})
            secrets << m.password;
        // The first is the password set in passwordChangeEndsOtherSessions(). The other two are
        // one birth date in two spellings, because a search for one would miss the other.
        secrets << QStringLiteral("Changed99") << QStringLiteral("2001-03-09") << QStringLiteral("20010309");
        QVERIFY(!fn->codesSeen().isEmpty());

        const QByteArray store = server->storeBytes();
        const QByteArray log = server->output();
        QByteArray outboxHeaders;
        QByteArray outboxBodies;
        const QDir outbox(server->dataDir() + QStringLiteral("/outbox"));
        for (const QString &name : outbox.entryList(QDir::Files)) {
            const QByteArray mail = readAll(outbox.filePath(name));
            // The first empty line separates the headers of a mail from its body. They are kept
            // apart because a code may stand in the body of a mail but not in its headers.
            const qsizetype split = mail.indexOf("\n\n");
            outboxHeaders += mail.left(split);
            outboxBodies += mail.mid(split);
        }
        // An empty log would contain no secret either, and the checks below would prove nothing.
        QVERIFY(!log.isEmpty());
        for (const QString &secret : secrets) {
            const QByteArray s = secret.toUtf8();
            QVERIFY2(!store.contains(s), qPrintable(QStringLiteral("in the database: ") + secret));
            QVERIFY2(!log.contains(s), qPrintable(QStringLiteral("in the log: ") + secret));
            QVERIFY2(!outboxHeaders.contains(s), qPrintable(QStringLiteral("in a mail header: ") + secret));
        }
        // The bodies are searched only for passwords and birth dates, as the codes are sent there
        // on purpose.
        for (const FunctionsClient::Member &m : {me, friendOf})
            QVERIFY(!outboxBodies.contains(m.password.toUtf8()) && !outboxBodies.contains(m.birth.toUtf8()));
        // The data key is kept readable by the owner only.
        const QFileDevice::Permissions keyPermissions = QFile::permissions(server->secretFile());
        QVERIFY(keyPermissions & QFileDevice::ReadOwner);
        // Either read bit is enough to fail: a file with mode 0600 passes, one with 0640 or 0604
        // does not.
        QVERIFY(!(keyPermissions & (QFileDevice::ReadGroup | QFileDevice::ReadOther)));
    }
};

QTEST_GUILESS_MAIN(ServerAccountTest)
#include "tst_server_account.moc"
