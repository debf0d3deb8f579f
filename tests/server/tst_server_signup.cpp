// The functions a guest session calls before an account exists, against a real quillo-server:
// user-ID check, e-mail codes with their limits, sign-up, sign-in, password reset, the user-ID
// reminder, the sign-in lock-out and the mail switch.
#include "FunctionsClient.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace quillo::test;

namespace {

// Text that is not a JSON object gives an empty object. It serves both to write short payloads and
// to open the account's metadata, which arrives as JSON inside a string.
QJsonObject obj(const QString &json) { return QJsonDocument::fromJson(json.toUtf8()).object(); }

// The error message of a channel join over the socket ("" when it was admitted).
QString joinError(RtClient &socket, const QString &target, int type)
{
    // The type is passed through as a number: guestsMayOnlySignUp uses 1 for a room, where the
    // target is a name, and 2 for a direct chat, where it is a user ID.
    nakama::realtime::Envelope join;
    join.mutable_channel_join()->set_target(target.toStdString());
    join.mutable_channel_join()->set_type(type);
    join.mutable_channel_join()->mutable_persistence()->set_value(true);
    const auto answer = socket.request(join);
    // A missing answer gets a text of its own, so silence cannot pass for an admission, which is
    // the empty string.
    if (!answer)
        return QStringLiteral("no answer");
    return answer->has_error() ? QString::fromStdString(answer->error().message()) : QString();
}

} // namespace

// The two shared servers keep their accounts, codes and mail counts for the whole run, so the
// slots use IDs and addresses of their own to stay independent. A slot that needs other limits
// starts a local server. Qt Test runs initTestCase first, and the other slots build on what it
// sets up.
class ServerSignupTest : public QObject
{
    Q_OBJECT
    // Default limits: a minute between mails, ten-minute codes.
    std::unique_ptr<ServerProcess> server;
    // Declared after its server: members are destroyed in reverse order, so the client goes before
    // the process it was built from.
    std::unique_ptr<FunctionsClient> fn;
    // Short windows so that expiry, daily limits and the lock's end are seen in seconds.
    std::unique_ptr<ServerProcess> fast;
    std::unique_ptr<FunctionsClient> fastFn;
    // A member of the default server that gives the guest checks an ID and an address already in
    // use, and the full sign-up a referrer.
    FunctionsClient::Member taken;
    // Shared by the rows of guestInputErrors. No slot signs up with it, so it stays a guest
    // session throughout the run.
    QString guestToken;

private slots:
    // A failed check in here makes Qt Test skip the slots that follow, so they need not test the
    // pointers for null.
    void initTestCase()
    {
        server = std::make_unique<ServerProcess>();
        QVERIFY2(server->start(), server->output().constData());
        fn = std::make_unique<FunctionsClient>(*server);
        // Codes live 2 s, mails to an address are 1 s apart, three go out a day, and a sign-in
        // lock lasts 2 s. The code outlives the pause, so TOO_SOON can be seen while the first
        // code is still valid.
        fast = std::make_unique<ServerProcess>(QStringList{
            QStringLiteral("--code-lifetime"), QStringLiteral("2"), QStringLiteral("--mail-interval"), QStringLiteral("1"),
            QStringLiteral("--mail-day-limit"), QStringLiteral("3"), QStringLiteral("--login-lock"), QStringLiteral("2")});
        QVERIFY2(fast->start(), fast->output().constData());
        fastFn = std::make_unique<FunctionsClient>(*fast);
        // Registered on the default server alone. The fast server has its own store and does not
        // know this member.
        taken = fn->signUp(QStringLiteral("taken_id"), QStringLiteral("taken@quillo-mail.kr"));
        guestToken = fn->guest();
    }

    void fullSignUpWithPhotoThenBothSignIns()
    {
        // A session of its own: the sign-up below turns it into a member's, which would spoil the
        // shared guest session for the other checks.
        const QString token = fn->guest();
        // The wizard's photo is uploaded under the guest session.
        const QJsonObject slot = fn->reserveAvatar(token);
        // The reservation hands out a URL to upload to and an ID. The bytes go to the URL, and the
        // profile refers to the photo by the ID.
        QCOMPARE(fn->put(slot.value(QStringLiteral("url")).toString(), "image/jpeg", FunctionsClient::tinyJpeg()).status, 201);
        // The prefix p: marks an uploaded photo. It is cut off again with mid(2) below to form the
        // path under /avatars.
        const QString avatar = QStringLiteral("p:") + slot.value(QStringLiteral("id")).toString();

        const QString email = QStringLiteral("newbie@quillo-mail.kr");
        // An empty code from codeOf means that the call succeeded. The comparisons with QString()
        // in this class rest on that.
        QCOMPARE(FunctionsClient::codeOf(fn->rpc(token, QStringLiteral("auth_check_id"), obj(R"({"kelId":"new_bie"})"))), QString());
        // Sign-up accepts a code only after it has been checked, so a code taken straight from the
        // mail would not do here.
        const QString code = fn->verifiedCode(token, email, QStringLiteral("signup"));
        const QString mail = fn->lastMail(email);
        QVERIFY(mail.contains(QStringLiteral("Subject: [Quillo]")));
        // Section 1 after a split at blank lines is everything behind the mail's headers, so a
        // code that stood in a header would not satisfy this.
        QVERIFY(mail.section(QStringLiteral("\n\n"), 1).contains(code));

        // Two edge values that must pass: the leap day of 2000, and a nickname with blanks around
        // it, which is read back trimmed below.
        FunctionsClient::Member m{QStringLiteral("new_bie"), email, QStringLiteral("Newbie2024"), QStringLiteral("2000-02-29"),
                                  QStringLiteral("  새내기  "), {}, {}};
        QJsonObject payload = fn->signupPayload(m, code, avatar);
        // The referrer is found in spite of its upper case, although auth_check_id refuses
        // upper-case letters in a new ID. An unknown referrer would end the sign-up with
        // REFERRER_NOT_FOUND.
        payload.insert(QStringLiteral("referrer"), QStringLiteral("TAKEN_ID"));
        payload.insert(QStringLiteral("country"), QStringLiteral("JP"));
        QCOMPARE(FunctionsClient::codeOf(fn->rpc(token, QStringLiteral("auth_signup"), payload)), QString());
        // The same guest session cannot sign up twice.
        payload.insert(QStringLiteral("kelId"), QStringLiteral("new_bie2"));
        // The ID is a fresh one, so ID_TAKEN is ruled out. The address is taken and the code spent
        // by now too, yet the state of the session is what gets reported.
        QCOMPARE(FunctionsClient::codeOf(fn->rpc(token, QStringLiteral("auth_signup"), payload)), QStringLiteral("ALREADY_MEMBER"));

        // The address was registered in lower case. Signing in with NewBie shows that its case
        // does not matter.
        const RestAnswer byEmail = fn->login(QStringLiteral("NewBie@quillo-mail.kr"), m.password);
        QCOMPARE(byEmail.status, 200);
        const RestAnswer byId = fn->loginById(m.kelId, m.password);
        QCOMPARE(byId.status, 200);
        const QString session = byId.body.value(QStringLiteral("token")).toString();

        // The profile is read back with the session of the sign-in by ID, which shows that this
        // session belongs to the account just created.
        const QJsonObject user = fn->rest().call("GET", QStringLiteral("/v2/account"), {}, session)
                                     .body.value(QStringLiteral("user")).toObject();
        QCOMPARE(user.value(QStringLiteral("username")).toString(), m.kelId);
        QCOMPARE(user.value(QStringLiteral("display_name")).toString(), QStringLiteral("새내기"));
        QCOMPARE(user.value(QStringLiteral("avatar_url")).toString(), avatar);
        // The metadata field is a string that holds JSON, so it has to be parsed a second time to
        // reach the bubble colour.
        QCOMPARE(obj(user.value(QStringLiteral("metadata")).toString()).value(QStringLiteral("bubble")).toString(),
                 QStringLiteral("#2E9A5A"));

        const QJsonObject info = FunctionsClient::ok(fn->rpc(session, QStringLiteral("account_info"), QStringLiteral("{}")));
        QCOMPARE(info.value(QStringLiteral("kelId")).toString(), m.kelId);
        QCOMPARE(info.value(QStringLiteral("email")).toString(), email);
        QCOMPARE(info.value(QStringLiteral("country")).toString(), QStringLiteral("JP"));
        // A minute of tolerance either way allows for the time the test takes. JSON numbers are
        // doubles, which hold a millisecond timestamp exactly.
        QVERIFY(qAbs(info.value(QStringLiteral("joinedMs")).toDouble() - QDateTime::currentMSecsSinceEpoch()) < 60000);

        // The photo now belongs to the member: usable in the profile, served to everyone.
        QCOMPARE(fn->rest().call("GET", QStringLiteral("/avatars/%1.jpg").arg(avatar.mid(2))).raw, FunctionsClient::tinyJpeg());
        // The code was used up.
        QCOMPARE(FunctionsClient::codeOf(fn->rpc(token, QStringLiteral("auth_check_code"),
                                                 QJsonObject{{QStringLiteral("email"), email},
                                                             {QStringLiteral("purpose"), QStringLiteral("signup")},
                                                             {QStringLiteral("code"), code}})),
                 QStringLiteral("CODE_EXPIRED"));
    }

    // The payload column is raw text, not an object, so that broken JSON and wrong top-level types
    // can be sent as they are. The code column is the error message expected back.
    void guestInputErrors_data()
    {
        QTest::addColumn<QString>("rpc");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("code");
        const QString check = QStringLiteral("auth_check_id");
        const QString send = QStringLiteral("auth_send_code");
        // The first rows concern the form of the request and share one answer. Rows about the
        // content of a field follow, each with a more specific code.
        QTest::newRow("not JSON") << check << "{kelId:" << "BAD_REQUEST";
        QTest::newRow("not an object") << check << R"(["kim_01"])" << "BAD_REQUEST";
        QTest::newRow("wrong type") << check << R"({"kelId":42})" << "BAD_REQUEST";
        QTest::newRow("missing key") << check << "{}" << "BAD_REQUEST";
        QTest::newRow("extra key") << check << R"({"kelId":"kim_01","x":1})" << "BAD_REQUEST";
        // The JSON is well formed and has the right key, and the ID is far too long. BAD_REQUEST
        // in place of BAD_ID shows that the payload is turned down before the ID rule is applied.
        QTest::newRow("huge payload") << check << QStringLiteral(R"({"kelId":"%1"})").arg(QString(20000, 'a')) << "BAD_REQUEST";
        QTest::newRow("id too short") << check << R"({"kelId":"abc"})" << "BAD_ID";
        // The letters a to u make 21 characters.
        QTest::newRow("id too long") << check << R"({"kelId":"abcdefghijklmnopqrstu"})" << "BAD_ID";
        QTest::newRow("id upper case") << check << R"({"kelId":"Kim_01"})" << "BAD_ID";
        QTest::newRow("id with hyphen") << check << R"({"kelId":"kim-01"})" << "BAD_ID";
        // The JSON escape covers four hex digits, so the ID is kim, the character U+0001 and then
        // 01.
        QTest::newRow("id control char") << check << "{\"kelId\":\"kim\\u000101\"}" << "BAD_ID";
        QTest::newRow("id taken") << check << R"({"kelId":"taken_id"})" << "ID_TAKEN";
        QTest::newRow("bad purpose") << send << R"({"email":"a1@quillo-mail.kr","purpose":"login"})" << "BAD_REQUEST";
        QTest::newRow("no at sign") << send << R"({"email":"kim.quillo-mail.kr","purpose":"signup"})" << "BAD_EMAIL";
        QTest::newRow("two at signs") << send << R"({"email":"kim@x@quillo-mail.kr","purpose":"signup"})" << "BAD_EMAIL";
        QTest::newRow("space inside") << send << R"({"email":"kim lee@quillo-mail.kr","purpose":"signup"})" << "BAD_EMAIL";
        QTest::newRow("no domain dot") << send << R"({"email":"kimlee@localhost","purpose":"signup"})" << "BAD_EMAIL";
        // The answer carries the suggested domain after the colon, so a caller can offer the
        // correction. The suggestion may differ in the name, as here, or in the ending, as in the
        // two rows below.
        QTest::newRow("gmial") << send << R"({"email":"kim@gmial.com","purpose":"signup"})" << "EMAIL_TYPO:gmail.com";
        QTest::newRow("naver.con") << send << R"({"email":"kim@naver.con","purpose":"signup"})" << "EMAIL_TYPO:naver.com";
        QTest::newRow("hanmail.com") << send << R"({"email":"kim@hanmail.com","purpose":"signup"})" << "EMAIL_TYPO:hanmail.net";
        // example.com and .test are names reserved for documentation and testing, so no mail can
        // reach a person there. They are well-formed addresses, hence a code other than BAD_EMAIL.
        QTest::newRow("example.com") << send << R"({"email":"kim@example.com","purpose":"signup"})" << "EMAIL_DOMAIN";
        QTest::newRow(".test") << send << R"({"email":"kim@mail.test","purpose":"signup"})" << "EMAIL_DOMAIN";
        // The address has dots in its domain and so passes the rule behind the row without one. It
        // fails because the last label is a number.
        QTest::newRow("numeric tld") << send << R"({"email":"kim@10.0.0.1","purpose":"signup"})" << "EMAIL_DOMAIN";
        // The purpose decides which state is an error: sign-up needs an address nobody has, a
        // reset one that somebody has. The capital T shows that the comparison ignores case.
        QTest::newRow("taken for sign-up") << send << R"({"email":"Taken@quillo-mail.kr","purpose":"signup"})" << "EMAIL_TAKEN";
        QTest::newRow("unknown for reset") << send << R"({"email":"nobody@quillo-mail.kr","purpose":"reset"})" << "EMAIL_NOT_FOUND";
        QTest::newRow("id reminder unknown") << "auth_send_id" << R"({"email":"nobody@quillo-mail.kr"})" << "EMAIL_NOT_FOUND";
        // The code has the right form, but none was ever mailed to this address. That gets the
        // same answer as a code that has run out.
        QTest::newRow("check without code") << "auth_check_code"
                                            << R"({"email":"nocode@quillo-mail.kr","purpose":"signup","code":"123456"})"
                                            << "CODE_EXPIRED";
        QTest::newRow("bad kind") << "character_list" << R"({"kind":"X"})" << "BAD_KIND";
        QTest::newRow("upload with keys") << "avatar_upload" << R"({"size":1})" << "BAD_REQUEST";
        QTest::newRow("unknown function") << "auth_magic" << "{}" << "RPC function not found";
    }
    void guestInputErrors()
    {
        QFETCH(QString, rpc);
        QFETCH(QString, payload);
        QFETCH(QString, code);
        // The rows share one guest session, and each expects a refusal, so none leaves an account
        // or a mail behind for the next.
        const RestAnswer a = fn->rpc(guestToken, rpc, payload);
        QCOMPARE(FunctionsClient::codeOf(a), code);
        // A refusal has to be a client error. A 5xx would mean that the bad input upset the
        // server, even if the message matched.
        QVERIFY(a.status >= 400 && a.status < 500);
    }

    // Each row replaces or removes one key of an otherwise valid sign-up, so the expected code can
    // be put down to that key.
    void signupFieldErrors_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");  // JSON text of the value; "-" removes the key
        QTest::addColumn<QString>("code");
        QTest::newRow("missing agree") << "agree" << "-" << "BAD_REQUEST";
        QTest::newRow("agree as text") << "agree" << R"("true")" << "BAD_REQUEST";
        QTest::newRow("nickname as number") << "nickname" << "7" << "BAD_REQUEST";
        QTest::newRow("bad email") << "email" << R"("nope")" << "BAD_EMAIL";
        QTest::newRow("bad id") << "kelId" << R"("ab")" << "BAD_ID";
        QTest::newRow("password short") << "password" << R"("abc1234")" << "BAD_PASSWORD";
        QTest::newRow("password no digit") << "password" << R"("abcdefgh")" << "BAD_PASSWORD";
        QTest::newRow("password no letter") << "password" << R"("12345678")" << "BAD_PASSWORD";
        // a1 and 63 times b make 65 characters. A letter and a digit are both present, which
        // leaves the length as the sole reason.
        QTest::newRow("password 65") << "password" << QStringLiteral("\"a1%1\"").arg(QString(63, 'b')) << "BAD_PASSWORD";
        // Three characters as sent, but one after trimming, and the trimmed length is what counts.
        QTest::newRow("nickname 1") << "nickname" << R"(" 김 ")" << "BAD_NICKNAME";
        // Thirteen Hangul syllables, which take 39 bytes in UTF-8.
        QTest::newRow("nickname 13") << "nickname" << R"("가나다라마바사아자차카타파")" << "BAD_NICKNAME";
        // In a raw string the backslash stays for the JSON parser, which turns it into a real line
        // feed. In the row below the same happens with U+202E, the right-to-left override, which
        // can make a name display in another order than it is stored.
        QTest::newRow("nickname newline") << "nickname" << R"("kim\nlee")" << "BAD_NICKNAME";
        QTest::newRow("nickname bidi") << "nickname" << R"("kim\u202Elee")" << "BAD_NICKNAME";
        // The birth rows go from the form (no leading zeros) over a day missing from the calendar
        // to dates that exist but lie in the future or before 1900. All share one code.
        QTest::newRow("birth form") << "birth" << R"("2001-3-9")" << "BAD_BIRTH";
        QTest::newRow("birth no such day") << "birth" << R"("2001-02-30")" << "BAD_BIRTH";
        QTest::newRow("birth future") << "birth" << R"("2999-01-01")" << "BAD_BIRTH";
        QTest::newRow("birth 1899") << "birth" << R"("1899-12-31")" << "BAD_BIRTH";
        QTest::newRow("country") << "country" << R"("CN")" << "BAD_COUNTRY";
        QTest::newRow("country lower") << "country" << R"("kr")" << "BAD_COUNTRY";
        QTest::newRow("avatar unknown") << "avatar" << R"("Z99")" << "BAD_AVATAR";
        QTest::newRow("avatar empty") << "avatar" << R"("")" << "BAD_AVATAR";
        QTest::newRow("avatar path") << "avatar" << R"("../server.key")" << "BAD_AVATAR";
        // The reference has the form of a real one, but no photo was uploaded under that ID, so
        // the form alone is not enough.
        QTest::newRow("photo not uploaded") << "avatar" << R"("p:0123456789abcdef0123456789abcdef")" << "BAD_AVATAR";
        QTest::newRow("bubble short") << "bubble" << R"("#12345")" << "BAD_BUBBLE";
        QTest::newRow("bubble name") << "bubble" << R"("red")" << "BAD_BUBBLE";
        QTest::newRow("bubble three") << "bubble" << R"("#112233/#445566/#778899")" << "BAD_BUBBLE";
        // A false consent is a valid value with a code of its own, unlike a missing or wrongly
        // typed one, which is a malformed request.
        QTest::newRow("no consent") << "agree" << "false" << "NEED_AGREE";
        // Fourteen years ago tomorrow, in UTC: this person turns 14 tomorrow and is 13 today.
        // Being computed at run time, the row stays on the boundary.
        const QDate young = QDateTime::currentDateTimeUtc().date().addYears(-14).addDays(1);
        QTest::newRow("13 years") << "birth" << QStringLiteral("\"%1\"").arg(young.toString(Qt::ISODate)) << "UNDER_14";
        QTest::newRow("referrer unknown") << "referrer" << R"("nobody_here")" << "REFERRER_NOT_FOUND";
        // A referrer that could not be an ID at all is answered like one that does not exist, not
        // with BAD_ID.
        QTest::newRow("referrer malformed") << "referrer" << R"("x")" << "REFERRER_NOT_FOUND";
        // The fields in this row are all acceptable, so the check gets as far as the code.
        QTest::newRow("no code sent") << "email" << R"("fresh@quillo-mail.kr")" << "CODE_EXPIRED";
    }
    void signupFieldErrors()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, code);
        FunctionsClient::Member m{QStringLiteral("field_test"), QStringLiteral("field@quillo-mail.kr"),
                                  QStringLiteral("Fields123"), QStringLiteral("1990-05-05"), QStringLiteral("필드"), {}, {}};
        // No code was ever mailed to this address, so the payload could not succeed even
        // unchanged. Every row but the last still expects a field's own error, which fixes the
        // order: fields first, then the code.
        QJsonObject payload = fn->signupPayload(m, QStringLiteral("000000"));
        // The value is parsed inside brackets because a QJsonDocument holds an array or an object
        // at its top level. The text 7 becomes [7], and at(0) gives back the number 7.
        if (value == QLatin1String("-"))
            payload.remove(key);
        else
            payload.insert(key, QJsonDocument::fromJson("[" + value.toUtf8() + "]").array().at(0));
        // A fresh session for each row, so that one attempt cannot influence the next.
        const QString token = fn->guest();
        QCOMPARE(FunctionsClient::codeOf(fn->rpc(token, QStringLiteral("auth_signup"), payload)), code);
        // Nothing was written: the ID is still free.
        QCOMPARE(FunctionsClient::codeOf(fn->rpc(token, QStringLiteral("auth_check_id"), obj(R"({"kelId":"field_test"})"))), QString());
    }

    void signupNeedsTheCheckedCodeAndFreeNames()
    {
        // One session and one code serve the whole sequence: unchecked, checked, wrong code, taken
        // ID, success. The order matters, because the final success uses the code up.
        const QString token = fn->guest();
        const QString email = QStringLiteral("codes@quillo-mail.kr");
        FunctionsClient::Member m{QStringLiteral("codes_1"), email, QStringLiteral("Codes1234"), QStringLiteral("1995-01-01"),
                                  QStringLiteral("코드"), {}, {}};
        // The code is requested directly and not through verifiedCode, since the next step needs
        // one that was sent but not yet checked.
        FunctionsClient::ok(fn->rpc(token, QStringLiteral("auth_send_code"),
                                    QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("purpose"), QStringLiteral("signup")}}));
        const QString code = fn->lastCode(email);
        // Right code, but never checked.
        QCOMPARE(FunctionsClient::codeOf(fn->rpc(token, QStringLiteral("auth_signup"), fn->signupPayload(m, code))),
                 QStringLiteral("BAD_CODE"));
        const QJsonObject check{{QStringLiteral("email"), email}, {QStringLiteral("purpose"), QStringLiteral("signup")},
                                {QStringLiteral("code"), code}};
        FunctionsClient::ok(fn->rpc(token, QStringLiteral("auth_check_code"), check));
        // A code for sign-up does not serve a reset.
        QJsonObject reset = check;
        // The same digits for the other purpose count as no code at all, hence CODE_EXPIRED and
        // not BAD_CODE.
        reset.insert(QStringLiteral("purpose"), QStringLiteral("reset"));
        QCOMPARE(FunctionsClient::codeOf(fn->rpc(token, QStringLiteral("auth_check_code"), reset)), QStringLiteral("CODE_EXPIRED"));
        QString wrong = code;
        // Moves the first digit on by one, modulo 10: 412345 becomes 512345 and 912345 becomes
        // 012345. The result keeps its length and always differs from the real code.
        wrong[0] = QChar(u'0' + (code[0].digitValue() + 1) % 10);
        QCOMPARE(FunctionsClient::codeOf(fn->rpc(token, QStringLiteral("auth_signup"), fn->signupPayload(m, wrong))),
                 QStringLiteral("BAD_CODE"));
        // The refusal for the taken ID must leave the code usable, because the attempt after it
        // succeeds with the same one.
        m.kelId = QStringLiteral("taken_id");
        QCOMPARE(FunctionsClient::codeOf(fn->rpc(token, QStringLiteral("auth_signup"), fn->signupPayload(m, code))),
                 QStringLiteral("ID_TAKEN"));
        m.kelId = QStringLiteral("codes_1");
        QCOMPARE(FunctionsClient::codeOf(fn->rpc(token, QStringLiteral("auth_signup"), fn->signupPayload(m, code))), QString());

        // Sign-up of the now taken address, with a code checked before that sign-up finished.
        const QString other = fn->guest();
        // The refusal for the taken address comes first here: the code mail for it went out
        // moments ago on a server with a minute's pause, yet the answer is not TOO_SOON.
        QCOMPARE(FunctionsClient::codeOf(fn->rpc(other, QStringLiteral("auth_send_code"),
                                                 QJsonObject{{QStringLiteral("email"), email},
                                                             {QStringLiteral("purpose"), QStringLiteral("signup")}})),
                 QStringLiteral("EMAIL_TAKEN"));
    }

    // Runs on the default server, whose minute between mails is still running at the end. With the
    // fast server's one-second pause the last check could find it already over.
    void codeLocksAfterFiveWrongTries()
    {
        const QString token = fn->guest();
        const QString email = QStringLiteral("locker@quillo-mail.kr");
        FunctionsClient::ok(fn->rpc(token, QStringLiteral("auth_send_code"),
                                    QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("purpose"), QStringLiteral("signup")}}));
        const QString code = fn->lastCode(email);
        // Each call is one try against the same address and purpose, so the order of the calls
        // below is the count itself.
        const auto tryCode = [&](const QString &c) {
            return FunctionsClient::codeOf(fn->rpc(token, QStringLiteral("auth_check_code"),
                                                   QJsonObject{{QStringLiteral("email"), email},
                                                               {QStringLiteral("purpose"), QStringLiteral("signup")},
                                                               {QStringLiteral("code"), c}}));
        };
        // Any fixed guess could happen to be the real code, so a second one stands by for that
        // case.
        const QString wrong = code == QLatin1String("999999") ? QStringLiteral("999998") : QStringLiteral("999999");
        QCOMPARE(tryCode(wrong), QStringLiteral("BAD_CODE"));
        // Malformed codes cost a try as well. Wrong, too short, letters and wrong make four, so
        // the next wrong one is the fifth and locks. If the malformed ones were free, it would be
        // the third and still answer BAD_CODE.
        QCOMPARE(tryCode(QStringLiteral("12345")), QStringLiteral("BAD_CODE"));
        QCOMPARE(tryCode(QStringLiteral("abcdef")), QStringLiteral("BAD_CODE"));
        QCOMPARE(tryCode(wrong), QStringLiteral("BAD_CODE"));
        QCOMPARE(tryCode(wrong), QStringLiteral("CODE_LOCKED"));
        // The lock holds against the right code too, otherwise guessing could simply go on.
        QCOMPARE(tryCode(code), QStringLiteral("CODE_LOCKED"));
        // A new code is only possible after the pause between mails.
        QCOMPARE(FunctionsClient::codeOf(fn->rpc(token, QStringLiteral("auth_send_code"),
                                                 QJsonObject{{QStringLiteral("email"), email},
                                                             {QStringLiteral("purpose"), QStringLiteral("signup")}})),
                 QStringLiteral("TOO_SOON"));
    }

    // The waits are tied to the options given in initTestCase. Changing --code-lifetime,
    // --mail-interval or --mail-day-limit there means changing this sequence as well.
    void codeExpiryPauseAndDailyLimit()
    {
        const QString token = fastFn->guest();
        const QString email = QStringLiteral("timer@quillo-mail.kr");
        const QJsonObject send{{QStringLiteral("email"), email}, {QStringLiteral("purpose"), QStringLiteral("signup")}};
        QCOMPARE(FunctionsClient::codeOf(fastFn->rpc(token, QStringLiteral("auth_send_code"), send)), QString());
        const QString code = fastFn->lastCode(email);
        // Has to follow the first mail within its one-second pause. The refused request sends
        // nothing and, as the count below shows, does not use up a mail of the day.
        QCOMPARE(FunctionsClient::codeOf(fastFn->rpc(token, QStringLiteral("auth_send_code"), send)), QStringLiteral("TOO_SOON"));
        QTest::qWait(2100); // code lifetime 2 s, pause 1 s
        QJsonObject check = send;
        check.insert(QStringLiteral("code"), code);
        QCOMPARE(FunctionsClient::codeOf(fastFn->rpc(token, QStringLiteral("auth_check_code"), check)), QStringLiteral("CODE_EXPIRED"));
        QCOMPARE(FunctionsClient::codeOf(fastFn->rpc(token, QStringLiteral("auth_send_code"), send)), QString());
        const QString second = fastFn->lastCode(email);
        QVERIFY(fastFn->lastCode(email) == second);
        // A little more than the one-second pause, so that the next answer depends on the daily
        // limit alone.
        QTest::qWait(1100);
        // The limit of three mails a day holds for every kind of mail to the address.
        QCOMPARE(FunctionsClient::codeOf(fastFn->rpc(token, QStringLiteral("auth_send_code"), send)), QString());
        QTest::qWait(1100);
        // Three mails have gone out: the first, the one after the expiry and the one just before.
        // The pause is over again, so this fourth request meets the daily limit and not TOO_SOON.
        QCOMPARE(FunctionsClient::codeOf(fastFn->rpc(token, QStringLiteral("auth_send_code"), send)), QStringLiteral("TOO_MANY"));
        // Other addresses are not affected.
        QCOMPARE(FunctionsClient::codeOf(fastFn->rpc(token, QStringLiteral("auth_send_code"),
                                                     QJsonObject{{QStringLiteral("email"), QStringLiteral("other@quillo-mail.kr")},
                                                                 {QStringLiteral("purpose"), QStringLiteral("signup")}})),
                 QString());
    }

    // Two separate cases: a server of its own with mail switched off, and the shared fast server
    // with its outbox made unusable for a moment. They have separate stores, so the same address
    // can serve both.
    void mailOffAndMailFailure()
    {
        ServerProcess off({QStringLiteral("--mail"), QStringLiteral("off")});
        QVERIFY2(off.start(), off.output().constData());
        FunctionsClient offFn(off);
        const QJsonObject send{{QStringLiteral("email"), QStringLiteral("mailless@quillo-mail.kr")},
                               {QStringLiteral("purpose"), QStringLiteral("signup")}};
        QCOMPARE(FunctionsClient::codeOf(offFn.rpc(offFn.guest(), QStringLiteral("auth_send_code"), send)),
                 QStringLiteral("MAIL_NOT_CONFIGURED"));

        // The outbox cannot be written: a file sits where its folder should be.
        const QString outbox = fast->dataDir() + QStringLiteral("/outbox");
        // The folder is moved aside and not deleted, so the mails already in it are back for the
        // slots that follow.
        QVERIFY(QDir().rename(outbox, outbox + QStringLiteral(".kept")));
        QFile blocker(outbox);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        // Creating the empty file is all that is needed. It is closed at once, because some
        // platforms do not remove a file that is still open.
        blocker.close();
        const QString token = fastFn->guest();
        QCOMPARE(FunctionsClient::codeOf(fastFn->rpc(token, QStringLiteral("auth_send_code"), send)), QStringLiteral("MAIL_FAILED"));
        // The file has to go first, since QDir::rename does not replace an existing name.
        QVERIFY(QFile::remove(outbox));
        QVERIFY(QDir().rename(outbox + QStringLiteral(".kept"), outbox));
        // A failed mail does not count: the next try goes out at once.
        QCOMPARE(FunctionsClient::codeOf(fastFn->rpc(token, QStringLiteral("auth_send_code"), send)), QString());
    }

    void passwordResetAndIdReminder()
    {
        // The fast server: its pause between two mails to one address is a second.
        FunctionsClient *fn = fastFn.get();
        const FunctionsClient::Member m = fn->signUp(QStringLiteral("forgetful"), QStringLiteral("forgetful@quillo-mail.kr"));
        const QString token = fn->guest();
        // The sign-up above already mailed a code to this address, so the reset code has to wait
        // out the one-second pause.
        QTest::qWait(1100);
        const QString code = fn->verifiedCode(token, m.email, QStringLiteral("reset"));
        QJsonObject reset{{QStringLiteral("email"), m.email}, {QStringLiteral("code"), code},
                          {QStringLiteral("birth"), QStringLiteral("2001-03-10")}, {QStringLiteral("password"), QStringLiteral("Renewed123")}};
        // The code is right and checked, but the birth date is not the member's. The refusal
        // leaves the code valid for the attempts below.
        QCOMPARE(FunctionsClient::codeOf(fn->rpc(token, QStringLiteral("auth_reset_password"), reset)), QStringLiteral("BIRTH_MISMATCH"));
        reset.insert(QStringLiteral("birth"), m.birth);
        reset.insert(QStringLiteral("password"), QStringLiteral("short1"));
        // Here the birth date is right and the password is not. In the next attempt the password
        // is still too short, and BAD_BIRTH shows that the form of the date is judged before the
        // password.
        QCOMPARE(FunctionsClient::codeOf(fn->rpc(token, QStringLiteral("auth_reset_password"), reset)), QStringLiteral("BAD_PASSWORD"));
        reset.insert(QStringLiteral("birth"), QStringLiteral("03/09/2001"));
        QCOMPARE(FunctionsClient::codeOf(fn->rpc(token, QStringLiteral("auth_reset_password"), reset)), QStringLiteral("BAD_BIRTH"));
        reset.insert(QStringLiteral("birth"), m.birth);
        reset.insert(QStringLiteral("password"), QStringLiteral("Renewed123"));
        QCOMPARE(FunctionsClient::codeOf(fn->rpc(token, QStringLiteral("auth_reset_password"), reset)), QString());

        // The reset ends the sessions opened before it: the token from the sign-up is no longer
        // accepted, and neither is the old password.
        QCOMPARE(fn->rest().call("GET", QStringLiteral("/v2/account"), {}, m.token).status, 401);
        QCOMPARE(fn->login(m.email, m.password).status, 401);
        QCOMPARE(fn->login(m.email, QStringLiteral("Renewed123")).status, 200);
        // The code was used up by the reset.
        QCOMPARE(FunctionsClient::codeOf(fn->rpc(token, QStringLiteral("auth_reset_password"), reset)), QStringLiteral("CODE_EXPIRED"));

        // Guessing the birth date costs the code's tries.
        const FunctionsClient::Member g = fastFn->signUp(QStringLiteral("guessed"), QStringLiteral("guessed@quillo-mail.kr"));
        const QString fastToken = fastFn->guest();
        QTest::qWait(1100);
        const QString guessCode = fastFn->verifiedCode(fastToken, g.email, QStringLiteral("reset"));
        QJsonObject guess{{QStringLiteral("email"), g.email}, {QStringLiteral("code"), guessCode},
                          {QStringLiteral("birth"), QStringLiteral("1990-01-01")}, {QStringLiteral("password"), QStringLiteral("Guess1234")}};
        // The code is correct each time, so what is counted is the wrong birth date. Four
        // mismatches and a fifth that locks match the five tries of auth_check_code, and the
        // successful check inside verifiedCode has not used one up.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(FunctionsClient::codeOf(fastFn->rpc(fastToken, QStringLiteral("auth_reset_password"), guess)),
                     QStringLiteral("BIRTH_MISMATCH"));
        QCOMPARE(FunctionsClient::codeOf(fastFn->rpc(fastToken, QStringLiteral("auth_reset_password"), guess)),
                 QStringLiteral("CODE_LOCKED"));

        // The third mail to this address after the sign-up and reset codes, which just fits the
        // limit of three a day. One more mail added before it would turn the answer into TOO_MANY.
        QTest::qWait(1100);
        QCOMPARE(FunctionsClient::codeOf(fastFn->rpc(fastToken, QStringLiteral("auth_send_id"),
                                                     QJsonObject{{QStringLiteral("email"), QStringLiteral("GUESSED@quillo-mail.kr")}})),
                 QString());
        // The request was made with the address in capitals, but the mail is found under the
        // registered spelling.
        const QString reminder = fastFn->lastMail(g.email);
        // The headers are cut off because the address contains the word guessed itself and would
        // satisfy the search without the ID being told.
        QVERIFY(reminder.section(QStringLiteral("\n\n"), 1).contains(QStringLiteral("guessed")));
    }

    void signInLockOutAndItsEnd()
    {
        const FunctionsClient::Member m = fastFn->signUp(QStringLiteral("locked_out"), QStringLiteral("locked@quillo-mail.kr"));
        for (int i = 0; i < 4; ++i) {
            // Even rounds sign in by e-mail, odd ones by ID. The fifth failure locks, so both ways
            // add to one count for the account.
            const RestAnswer a = i % 2 ? fastFn->loginById(m.kelId, QStringLiteral("Wrong1234")) : fastFn->login(m.email, QStringLiteral("Wrong1234"));
            QCOMPARE(a.status, 401);
        }
        const RestAnswer fifth = fastFn->login(m.email, QStringLiteral("Wrong1234"));
        // At the moment of locking the full time is left, which is the 2 given with --login-lock.
        QCOMPARE(fifth.body.value(QStringLiteral("message")).toString(), QStringLiteral("LOGIN_LOCKED:2"));
        // While locked even the right password is refused, with the seconds left.
        const RestAnswer right = fastFn->loginById(m.kelId, m.password);
        // The ID is refused as well, although e-mail caused the lock. The seconds are not
        // compared, as they depend on how fast the test gets here.
        QVERIFY(right.body.value(QStringLiteral("message")).toString().startsWith(QStringLiteral("LOGIN_LOCKED:")));
        QVERIFY(right.status != 200);
        QTest::qWait(2100);
        QCOMPARE(fastFn->login(m.email, m.password).status, 200);
        // The count started again: one wrong password is just a wrong password.
        QCOMPARE(fastFn->login(m.email, QStringLiteral("Wrong1234")).status, 401);
        // The right password works at once after a single failure, so one wrong try does not bring
        // the lock back.
        QCOMPARE(fastFn->login(m.email, m.password).status, 200);
    }

    void accountLookupsLimitedPerSessionAndAddress()
    {
        if (ServerProcess::onNakama())
            QSKIP("the limits per address and session are the local service's");
        // Three lookups a session and six an address. The pause between mails is set to 0, because
        // held@quillo-mail.kr gets a second mail right after its sign-up code and TOO_SOON would
        // hide the counting.
        ServerProcess limited({QStringLiteral("--lookup-limit"), QStringLiteral("3"), QStringLiteral("--lookup-address-limit"),
                               QStringLiteral("6"), QStringLiteral("--mail-interval"), QStringLiteral("0")});
        QVERIFY2(limited.start(), limited.output().constData());
        FunctionsClient lfn(limited);
        lfn.signUp(QStringLiteral("held_id"), QStringLiteral("held@quillo-mail.kr"));  // one lookup: its code mail
        const auto checkId = [&](const QString &token, const QString &kelId) {
            return lfn.rpc(token, QStringLiteral("auth_check_id"), QJsonObject{{QStringLiteral("kelId"), kelId}});
        };
        const QString first = lfn.guest();
        // The check still tells whether an ID is taken, within the limit.
        QCOMPARE(FunctionsClient::codeOf(checkId(first, QStringLiteral("held_id"))), QStringLiteral("ID_TAKEN"));
        QCOMPARE(FunctionsClient::codeOf(checkId(first, QStringLiteral("free_id1"))), QString());
        // The third lookup of this session. The reminder counts with the ID checks because its
        // answer also tells whether an account exists.
        QCOMPARE(FunctionsClient::codeOf(lfn.rpc(first, QStringLiteral("auth_send_id"),
                                                 QJsonObject{{QStringLiteral("email"), QStringLiteral("held@quillo-mail.kr")}})),
                 QString());
        // The address has used four of its six by now, one for the sign-up and three here, so it
        // is the session's limit that refuses this.
        const RestAnswer sessionSpent = checkId(first, QStringLiteral("free_id2"));
        QCOMPARE(sessionSpent.status, 429);
        QCOMPARE(sessionSpent.body.value(QStringLiteral("code")).toInt(), 8);
        // A fresh session from the same address has only the address's rest: two more.
        const QString second = lfn.guest();
        QCOMPARE(FunctionsClient::codeOf(checkId(second, QStringLiteral("free_id3"))), QString());
        // No mail is sent for a taken address, but the answer gives away that it is taken, so it
        // counts as a lookup.
        QCOMPARE(FunctionsClient::codeOf(lfn.rpc(second, QStringLiteral("auth_send_code"),
                                                 QJsonObject{{QStringLiteral("email"), QStringLiteral("held@quillo-mail.kr")},
                                                             {QStringLiteral("purpose"), QStringLiteral("signup")}})),
                 QStringLiteral("EMAIL_TAKEN"));
        // The address stands at 1 + 3 + 2 = 6 while this session has used two of its three, so the
        // address limit refuses. The refused call of the first session was not counted, or the one
        // before this would have failed already.
        QCOMPARE(checkId(second, QStringLiteral("free_id4")).status, 429);
        // A session that has looked up nothing yet is refused too, so opening new sessions does
        // not help.
        QCOMPARE(checkId(lfn.guest(), QStringLiteral("free_id5")).status, 429);
        // The realtime socket is no way around the address's limit.
        RtClient socket(limited.realtimeUrl(), lfn.guest());
        QVERIFY(socket.open());
        nakama::realtime::Envelope call;
        call.mutable_rpc()->set_id("auth_check_id");
        call.mutable_rpc()->set_payload(R"({"kelId":"free_id6"})");
        const auto answer = socket.request(call);
        QVERIFY(answer);
        // Over the socket the refusal arrives as an error inside the envelope, with no HTTP
        // status, so the message is what can be compared.
        QVERIFY(answer->has_error());
        QCOMPARE(QString::fromStdString(answer->error().message()), QStringLiteral("Too many requests, try again later."));
    }

    void guestsMayOnlySignUp()
    {
        if (ServerProcess::onNakama())
            QSKIP("the guest rules are the local service's");
        ServerProcess strict({QStringLiteral("--guests"), QStringLiteral("signup")});
        QVERIFY2(strict.start(), strict.output().constData());
        FunctionsClient sfn(strict);
        // Two members are needed, so that what is refused with a guest can be shown to work
        // between members.
        const FunctionsClient::Member member = sfn.signUp(QStringLiteral("member_1"), QStringLiteral("member1@quillo-mail.kr"));
        const FunctionsClient::Member friendly = sfn.signUp(QStringLiteral("member_2"), QStringLiteral("member2@quillo-mail.kr"));
        const TestUser guest = sfn.rest().deviceUser(QStringLiteral("vantor-guest-device"));
        // The channel types handed to joinError.
        constexpr int kRoom = 1, kDirect = 2;

        RtClient guestSocket(strict.realtimeUrl(), guest.token);
        QVERIFY(guestSocket.open());
        // A guest is told to sign up whatever the target is. A member gets NOT_ALLOWED for the
        // same room below, as signing up would not change that answer.
        QCOMPARE(joinError(guestSocket, QStringLiteral("open-room"), kRoom), QStringLiteral("SIGNUP_REQUIRED"));
        QCOMPARE(joinError(guestSocket, member.userId, kDirect), QStringLiteral("SIGNUP_REQUIRED"));
        // Members have Quillo's rooms only, and none with a guest.
        RtClient memberSocket(strict.realtimeUrl(), member.token);
        QVERIFY(memberSocket.open());
        QCOMPARE(joinError(memberSocket, QStringLiteral("open-room"), kRoom), QStringLiteral("NOT_ALLOWED"));
        QCOMPARE(joinError(memberSocket, guest.id, kDirect), QStringLiteral("NOT_ALLOWED"));
        // The two members are not friends yet at this point, so the direct chat does not depend on
        // the friendship made further down.
        QCOMPARE(joinError(memberSocket, friendly.userId, kDirect), QString());

        const auto befriend = [&](const QString &token, const QString &userId) {
            return sfn.rest().call("POST", QStringLiteral("/v2/friend?ids=") + userId, {}, token);
        };
        const RestAnswer fromGuest = befriend(guest.token, member.userId);
        // The same rule over HTTP: the guest's request is refused with the message known from the
        // socket, and a member cannot get round it by asking the guest.
        QCOMPARE(fromGuest.status, 403);
        QCOMPARE(fromGuest.body.value(QStringLiteral("message")).toString(), QStringLiteral("SIGNUP_REQUIRED"));
        QCOMPARE(befriend(member.token, guest.id).status, 403);
        QCOMPARE(befriend(member.token, friendly.userId).status, 200);
        // What sign-up needs stays open to the guest.
        QCOMPARE(FunctionsClient::codeOf(sfn.rpc(guest.token, QStringLiteral("auth_check_id"),
                                                 QJsonObject{{QStringLiteral("kelId"), QStringLiteral("member_1")}})),
                 QStringLiteral("ID_TAKEN"));
    }

    void codeMailsLimitedPerAddress()
    {
        if (ServerProcess::onNakama())
            QSKIP("the limits per address and session are the local service's");
        // Two code mails for one caller's address. The other limits keep their defaults.
        ServerProcess limited({QStringLiteral("--code-mail-limit"), QStringLiteral("2")});
        QVERIFY2(limited.start(), limited.output().constData());
        FunctionsClient lfn(limited);
        // Opens a new guest session on each call, so no session asks twice and a limit per session
        // cannot be the cause of the refusal.
        const auto sendCode = [&](const QString &email) {
            return lfn.rpc(lfn.guest(), QStringLiteral("auth_send_code"),
                           QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("purpose"), QStringLiteral("signup")}});
        };
        QCOMPARE(FunctionsClient::codeOf(sendCode(QStringLiteral("one@quillo-mail.kr"))), QString());
        QCOMPARE(FunctionsClient::codeOf(sendCode(QStringLiteral("two@quillo-mail.kr"))), QString());
        // Each to another address, each from another session: the caller's address is what counts.
        const RestAnswer third = sendCode(QStringLiteral("three@quillo-mail.kr"));
        QCOMPARE(third.status, 429);
        // The refusal has to come before the mail is made: nothing for this address may have
        // reached the outbox.
        QCOMPARE(lfn.lastMail(QStringLiteral("three@quillo-mail.kr")), QString());
    }
};

// Starts the slots without a graphical application. They still need an event loop object, which
// the macro creates as a QCoreApplication, for the processes, sockets and waits.
QTEST_GUILESS_MAIN(ServerSignupTest)
#include "tst_server_signup.moc"
