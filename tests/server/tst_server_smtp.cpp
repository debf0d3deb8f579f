// The SMTP mail transport against a real SMTP server (aiosmtpd, started by the test): code mails
// over STARTTLS, TLS and plain loopback with and without sign-in, the message's MIME form, a relay
// that refuses, is down or never answers, the socket path, unsafe settings, and no secret in the log.
#include "FunctionsClient.h"
#include "mail/MimeMessage.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace quillo::test;
using nakama::realtime::Envelope;

namespace {

const QString kUser = QStringLiteral("quillo-relay");
// The sink is started with these credentials and the server signs in with them, so both sides must
// use the same constants. The password holds spaces, so a reader that cuts at white space would
// break the sign-in.
const QString kPassword = QStringLiteral("Relay pass 7f3a-QX");
const QString kSender = QStringLiteral("no-reply@quillo-mail.kr");

QJsonObject sendCode(const QString &email)
{
    return {{QStringLiteral("email"), email}, {QStringLiteral("purpose"), QStringLiteral("signup")}};
}

// An RPC's body: the payload's JSON text as a JSON string.
QByteArray rpcBody(const QJsonObject &payload)
{
    // QJsonDocument takes only an object or an array at its top level, so a bare JSON string is
    // made by wrapping it in a one-element array. The payload {"a":1} becomes ["{\"a\":1}"], and
    // cutting the first and last byte leaves the quoted, escaped string.
    const QByteArray text = QJsonDocument(QJsonArray{QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact))})
                                .toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}

// An aiosmtpd server on a free loopback port writing each mail it takes into a folder.
class SmtpSink
{
public:
    // Blocks until the sink prints its first line, so a caller can use port() right after
    // construction. If Python does not start, nothing comes within 15 s or the line is something
    // else, the port stays 0, which the tests check before going on.
    SmtpSink(const QString &mode, const QString &certDir, bool signIn)
    {
        QStringList args{QFINDTESTDATA("smtp_sink.py"), QStringLiteral("--folder"), m_dir.path(), QStringLiteral("--mode"), mode,
                         QStringLiteral("--cert"), certDir + QStringLiteral("/cert.pem"), QStringLiteral("--key"),
                         certDir + QStringLiteral("/key.pem")};
        if (signIn)
            args << QStringLiteral("--user") << kUser << QStringLiteral("--password") << kPassword;
        // Debian's interpreter, which has python3-aiosmtpd, whatever python3 comes first in PATH.
        m_process.start(QStringLiteral("/usr/bin/python3"), args);
        if (m_process.waitForReadyRead(15000)) {
            const QByteArray line = m_process.readLine().trimmed();
            // The line "port 40123" gives 40123 once its five leading characters are cut. Text
            // that is not a number gives 0, the same as no line at all.
            if (line.startsWith("port "))
                m_port = quint16(line.mid(5).toUInt());
        }
    }
    ~SmtpSink()
    {
        // Waiting after the kill makes sure the process has ended before the members go. They are
        // destroyed in reverse order, so m_process goes before the folder it writes into.
        m_process.kill();
        m_process.waitForFinished();
    }

    quint16 port() const { return m_port; }
    // Reading drains the buffer, so a second call returns only what was written since the first.
    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }
    // The mails taken so far, oldest first, as the sink's parser read them.
    QList<QJsonObject> mails() const
    {
        // The folder is read afresh on each call, which lets the tests poll this until a mail
        // shows up. The order comes from sorting the file names.
        QList<QJsonObject> out;
        const QDir dir(m_dir.path());
        for (const QString &name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
            QFile f(dir.filePath(name));
            if (f.open(QIODevice::ReadOnly))
                out << QJsonDocument::fromJson(f.readAll()).object();
        }
        return out;
    }

private:
    // Declared before m_process so that it outlives it; the constructor also needs its path for
    // the arguments.
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

// The encoded-words of a header value decoded (only the UTF-8 base64 form the server writes).
QString decodeWords(const QString &value)
{
    static const QRegularExpression word(QStringLiteral(R"(=\?UTF-8\?B\?([A-Za-z0-9+/=]*)\?=)"));
    // The bytes of all words are joined before decoding, and the folding between words is dropped.
    // A character split over two words would still come out right here, which is why
    // subjectEncoding also decodes each word by itself.
    QByteArray utf8;
    auto it = word.globalMatch(value);
    while (it.hasNext())
        utf8 += QByteArray::fromBase64(it.next().captured(1).toLatin1());
    return QString::fromUtf8(utf8);
}

} // namespace

// Qt Test runs the private slots as test functions and calls one with a matching _data slot once
// per row. The cases share only the certificate folder and the password file, both filled in by
// initTestCase; each starts its own server, so the pause between mails in one case cannot touch
// another.
class ServerSmtpTest : public QObject
{
    Q_OBJECT
    QTemporaryDir certDir;
    // Lies inside certDir, so it is removed along with the certificate and key.
    QString passwordFile;

    // `trustSink`: the sink's certificate is trusted; otherwise only the system's authorities are.
    QStringList smtpArgs(const QString &tls, quint16 port, bool trustSink = true) const
    {
        // The server is pointed at the numeric address, which is one of the names the test
        // certificate is issued for. Callers append further flags to the returned list.
        QStringList args{QStringLiteral("--mail"), QStringLiteral("smtp"), QStringLiteral("--smtp-host"), QStringLiteral("127.0.0.1"),
                         QStringLiteral("--smtp-port"), QString::number(port), QStringLiteral("--smtp-tls"), tls,
                         QStringLiteral("--smtp-from"), kSender};
        // Without this flag the self-signed certificate has no trusted issuer, which is how the
        // untrusted relay row makes the TLS handshake fail.
        if (trustSink)
            args << QStringLiteral("--smtp-ca-file") << certDir.filePath(QStringLiteral("cert.pem"));
        return args;
    }

    // The log must name where the mail went but hold neither the code nor the password.
    static void checkLogClean(ServerProcess &server, const QStringList &secrets)
    {
        // A failing QVERIFY2 returns from this helper only. The test is marked as failed, but its
        // remaining lines still run.
        const QByteArray log = server.output();
        for (const QString &secret : secrets)
            QVERIFY2(!log.contains(secret.toUtf8()), qPrintable(QStringLiteral("the log holds ") + secret));
    }

private slots:
    void initTestCase()
    {
        // When a check in initTestCase fails, Qt Test skips the test functions, so none of them
        // runs without a certificate.
        QVERIFY(certDir.isValid());
        // A self-signed certificate for the sink, trusted by the server through --smtp-ca-file.
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                       QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"), QStringLiteral("-keyout"),
                       certDir.filePath(QStringLiteral("key.pem")), QStringLiteral("-out"), certDir.filePath(QStringLiteral("cert.pem"))});
        QVERIFY(openssl.waitForFinished(60000));
        QCOMPARE(openssl.exitCode(), 0);
        passwordFile = certDir.filePath(QStringLiteral("smtp-password"));
        QFile f(passwordFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The newline is not part of the password the sink was started with, so the signed-in row
        // also covers reading a file that ends in one. The QFile closes at the end of this
        // function, which flushes the text before a server reads it.
        f.write(kPassword.toUtf8() + '\n');
    }

    void codeMailArrives_data()
    {
        QTest::addColumn<QString>("tls");
        QTest::addColumn<bool>("signIn");
        QTest::addColumn<bool>("passwordFromEnvironment");
        QTest::newRow("starttls, signed in, password file") << QStringLiteral("starttls") << true << false;
        QTest::newRow("tls, signed in, password in the environment") << QStringLiteral("tls") << true << true;
        QTest::newRow("starttls, no sign-in") << QStringLiteral("starttls") << false << false;
        QTest::newRow("plain on loopback") << QStringLiteral("none") << false << false;
    }

    // Follows one code all the way round: the server mails it, the sink records the mail, the test
    // picks the code out of the body and hands it back to auth_check_code.
    void codeMailArrives()
    {
        QFETCH(QString, tls);
        QFETCH(bool, signIn);
        QFETCH(bool, passwordFromEnvironment);
        SmtpSink sink(tls, certDir.path(), signIn);
        QVERIFY2(sink.port(), qPrintable(sink.errors()));

        QStringList args = smtpArgs(tls, sink.port());
        if (signIn) {
            args << QStringLiteral("--smtp-user") << kUser;
            if (!passwordFromEnvironment)
                args << QStringLiteral("--smtp-password-file") << passwordFile;
        }
        ServerProcess server(args);
        // The variable is set in the test's own environment, from which the server process takes
        // it when it starts.
        if (passwordFromEnvironment)
            qputenv("QUILLO_SMTP_PASSWORD", kPassword.toUtf8());
        // The result is kept in a variable so that the environment is cleaned before QVERIFY2 can
        // return early. A variable left behind would reach later servers and supply the password
        // that the "user without password" row needs to be absent.
        const bool started = server.start();
        qunsetenv("QUILLO_SMTP_PASSWORD");
        QVERIFY2(started, server.output().constData());
        FunctionsClient fn(server);

        const QString email = QStringLiteral("sein.park@quillo-mail.kr");
        const QString token = fn.guest();
        // An empty code means the call succeeded.
        QCOMPARE(FunctionsClient::codeOf(fn.rpc(token, QStringLiteral("auth_send_code"), sendCode(email))), QString());
        // The sink is a separate process, so its file may appear a little after the server's
        // answer; hence the polling. Once the size is 1, constFirst below has an element to
        // return.
        QTRY_COMPARE_WITH_TIMEOUT(sink.mails().size(), 1, 10000);
        const QJsonObject mail = sink.mails().constFirst();

        QCOMPARE(mail.value(QStringLiteral("rcptTos")).toArray(), QJsonArray{email});
        QCOMPARE(mail.value(QStringLiteral("mailFrom")).toString(), kSender);
        // Without sign-in the sink must report no login at all, so an unexpected sign-in fails the
        // row as well.
        QCOMPARE(mail.value(QStringLiteral("login")).toString(), signIn ? kUser : QString());
        QCOMPARE(mail.value(QStringLiteral("tls")).toBool(), tls != QLatin1String("none"));
        QCOMPARE(mail.value(QStringLiteral("to")).toString(), email);
        QCOMPARE(mail.value(QStringLiteral("from")).toString(), kSender);
        QCOMPARE(mail.value(QStringLiteral("subject")).toString(), QStringLiteral("[Quillo] 회원가입 인증번호"));
        // The parsed subject would read the same if it had been sent as raw UTF-8, so the header
        // is also checked as it went over the wire.
        QVERIFY(mail.value(QStringLiteral("rawSubject")).toString().startsWith(QStringLiteral("=?UTF-8?B?")));
        QCOMPARE(mail.value(QStringLiteral("contentType")).toString(), QStringLiteral("text/plain"));
        QCOMPARE(mail.value(QStringLiteral("charset")).toString().toLower(), QStringLiteral("utf-8"));
        QCOMPARE(mail.value(QStringLiteral("transferEncoding")).toString(), QStringLiteral("base64"));
        QVERIFY(mail.value(QStringLiteral("dateOk")).toBool());
        QVERIFY(mail.value(QStringLiteral("messageId")).toString().endsWith(QStringLiteral("@quillo-mail.kr>")));
        QVERIFY(mail.value(QStringLiteral("crlf")).toBool());

        const QString body = mail.value(QStringLiteral("body")).toString();
        QVERIFY(body.contains(QStringLiteral("회원가입 인증번호는")));
        // Six digits standing alone match, while a run of seven does not. Without the Unicode
        // option \b knows only ASCII word characters, so Hangul directly after the digits still
        // counts as a boundary.
        const QRegularExpressionMatch code = QRegularExpression(QStringLiteral("\\b(\\d{6})\\b")).match(body);
        QVERIFY2(code.hasMatch(), qPrintable(body));
        // The code in the mail is the one the server keeps.
        QJsonObject check = sendCode(email);
        // The check reuses the email and purpose of the send call and adds only the code.
        check.insert(QStringLiteral("code"), code.captured(1));
        QCOMPARE(FunctionsClient::codeOf(fn.rpc(token, QStringLiteral("auth_check_code"), check)), QString());

        QVERIFY(server.output().contains("mail sent via smtp to s***@quillo-mail.kr"));
        // The address counts as a secret too: the log may show it only in the masked form checked
        // above.
        checkLogClean(server, {code.captured(1), kPassword, email});
    }

    // The relay turns the mail down, is not there, or takes the connection and never speaks:
    // the call answers MAIL_FAILED, the event loop serves others meanwhile, and a failed mail
    // does not count against the pause between mails.
    void relayFailureAnswersMailFailed_data()
    {
        QTest::addColumn<QString>("relay");
        QTest::newRow("wrong password") << QStringLiteral("wrong password");
        QTest::newRow("certificate not trusted") << QStringLiteral("untrusted");
        QTest::newRow("nothing listening") << QStringLiteral("down");
        QTest::newRow("never answers") << QStringLiteral("silent");
    }

    void relayFailureAnswersMailFailed()
    {
        QFETCH(QString, relay);
        // Only two of the four rows start a sink. For the others this stays null, which the check
        // for delivered mails relies on.
        std::unique_ptr<SmtpSink> sink;
        QTcpServer silent;
        QStringList args;
        const QString wrongPassword = QStringLiteral("not-the-relay-password");
        QTemporaryDir scratch;
        if (relay == QLatin1String("wrong password") || relay == QLatin1String("untrusted")) {
            sink = std::make_unique<SmtpSink>(QStringLiteral("starttls"), certDir.path(), true);
            QVERIFY2(sink->port(), qPrintable(sink->errors()));
            // Each of these rows has a single cause of failure: the untrusted row has the right
            // password but no CA file, the other trusts the certificate but signs in with the
            // wrong password.
            args = smtpArgs(QStringLiteral("starttls"), sink->port(), relay != QLatin1String("untrusted"));
            const QString file = scratch.filePath(QStringLiteral("password"));
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(relay == QLatin1String("untrusted") ? kPassword.toUtf8() : wrongPassword.toUtf8());
            // Closed now so that the password is on disk before the server starts and reads it.
            f.close();
            args << QStringLiteral("--smtp-user") << kUser << QStringLiteral("--smtp-password-file") << file;
        } else if (relay == QLatin1String("down")) {
            // Listening on port 0 lets the system pick a free port. The probe closes at the end of
            // this block, so by the time the server connects nothing listens there.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            args = smtpArgs(QStringLiteral("none"), probe.serverPort());
        } else {
            // Listening, so the kernel completes the connection, but never read nor answered.
            QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
            // Four seconds leave time for the other requests made while the mail is out, and stay
            // well under the 20 s the test waits for the answer.
            args = smtpArgs(QStringLiteral("starttls"), silent.serverPort()) << QStringLiteral("--smtp-timeout") << QStringLiteral("4");
        }
        ServerProcess server(args);
        QVERIFY2(server.start(), server.output().constData());
        FunctionsClient fn(server);
        const QString token = fn.guest();
        const QString email = QStringLiteral("hana.kim@quillo-mail.kr");

        // The call is started without waiting, and another request is answered while it is out.
        QNetworkAccessManager net;
        // fn.rpc returns only with the answer, so the request is built by hand to get a reply
        // object that can be watched while other calls run.
        QNetworkRequest request(server.baseUrl().resolved(QUrl(QStringLiteral("/v2/rpc/auth_send_code"))));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        std::unique_ptr<QNetworkReply> reply(net.post(request, rpcBody(sendCode(email))));
        // Only this row holds the call open for a known time. In the others the failure may come
        // at once, so there would be no reliable moment to test in between.
        if (relay == QLatin1String("silent")) {
            // The server's mail worker has connected and waits for a greeting that never comes.
            QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 10000);
            QCOMPARE(fn.rest().call("GET", QStringLiteral("/healthcheck")).status, 200);
            QCOMPARE(FunctionsClient::codeOf(fn.rpc(token, QStringLiteral("auth_check_id"),
                                                     QJsonObject{{QStringLiteral("kelId"), QStringLiteral("still_here")}})),
                     QString());
            // Shows that the two calls above were answered while the mail was still out, and not
            // after it had timed out.
            QVERIFY(!reply->isFinished());
        }
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 20000);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 500);
        QCOMPARE(QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("message")).toString(),
                 QStringLiteral("MAIL_FAILED"));
        // A refused sign-in or certificate must stop the delivery, not just turn the answer into
        // an error.
        if (sink)
            QCOMPARE(sink->mails().size(), 0);

        // Not counted: trying again at once is another attempt, not TOO_SOON.
        const RestAnswer again = fn.rpc(token, QStringLiteral("auth_send_code"), sendCode(email));
        QCOMPARE(FunctionsClient::codeOf(again), QStringLiteral("MAIL_FAILED"));
        QVERIFY(server.output().contains("mail not sent via smtp to h***@quillo-mail.kr"));
        checkLogClean(server, {kPassword, wrongPassword, email});
    }

    // A client that gives up while its mail is out: nothing is answered, nothing breaks.
    void clientGoneBeforeTheAnswer()
    {
        // Nothing accepts or answers on this socket, so the mail stays out until the server's 2 s
        // timeout, well inside the 15 s allowed for the log line.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        ServerProcess server(smtpArgs(QStringLiteral("starttls"), silent.serverPort()) << QStringLiteral("--smtp-timeout")
                                                                                           << QStringLiteral("2"));
        QVERIFY2(server.start(), server.output().constData());
        FunctionsClient fn(server);
        const QString token = fn.guest();
        QNetworkAccessManager net;
        QNetworkRequest request(server.baseUrl().resolved(QUrl(QStringLiteral("/v2/rpc/auth_send_code"))));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        std::unique_ptr<QNetworkReply> reply(net.post(request, rpcBody(sendCode(QStringLiteral("gone.user@quillo-mail.kr")))));
        // Aborting earlier could cut the request off before the server had read it. A connection
        // at the relay proves that the mail is under way.
        QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 10000);
        reply->abort();
        QTRY_VERIFY_WITH_TIMEOUT(server.output().contains("not delivered: the client has gone"), 15000);
        // The late result has no one to go to, so the server must drop it and go on serving
        // others.
        QVERIFY(server.isRunning());
        QCOMPARE(fn.rest().call("GET", QStringLiteral("/healthcheck")).status, 200);
    }

    // Over the realtime socket the answer comes later too, matched by cid.
    void socketCallsWaitForTheMail()
    {
        SmtpSink sink(QStringLiteral("starttls"), certDir.path(), false);
        QVERIFY2(sink.port(), qPrintable(sink.errors()));
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        // Read before close(), since serverPort() returns 0 once the server no longer listens.
        const quint16 downPort = probe.serverPort();
        probe.close();

        // The relay is fixed by the start arguments, so each pass needs its own server. The first
        // delivers to the sink; the second connects to the closed port.
        for (const bool up : {true, false}) {
            ServerProcess server(smtpArgs(up ? QStringLiteral("starttls") : QStringLiteral("none"), up ? sink.port() : downPort));
            QVERIFY2(server.start(), server.output().constData());
            FunctionsClient fn(server);
            RtClient rt(server.realtimeUrl(), fn.guest());
            QVERIFY(rt.open());
            Envelope call;
            call.mutable_rpc()->set_id("auth_send_code");
            call.mutable_rpc()->set_payload(
                QJsonDocument(sendCode(QStringLiteral("minjun@quillo-mail.kr"))).toJson(QJsonDocument::Compact).toStdString());
            // A null answer means that nothing came back within 20 s.
            const auto answer = rt.request(call, 20000);
            QVERIFY(answer);
            if (up) {
                QVERIFY2(answer->has_rpc(), answer->DebugString().c_str());
                QCOMPARE(answer->rpc().payload(), std::string("{}"));
                QTRY_COMPARE_WITH_TIMEOUT(sink.mails().size(), 1, 10000);
            } else {
                // Over the socket a failure arrives as an error envelope in place of the rpc one,
                // with the same message text as over HTTP.
                QVERIFY(answer->has_error());
                QCOMPARE(answer->error().message(), std::string("MAIL_FAILED"));
            }
        }
    }

    // Settings that would send mail or the password in the clear, or lack what a relay needs,
    // stop the server with the reason.
    void unsafeOrIncompleteSettingsStopTheServer_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("reason");
        // Holds no host, so that each row can add its own or leave it out.
        const QStringList base{QStringLiteral("--mail"), QStringLiteral("smtp"), QStringLiteral("--smtp-from"), kSender};
        QTest::newRow("plain to another host")
            << (base + QStringList{QStringLiteral("--smtp-host"), QStringLiteral("smtp.quillo-mail.kr"), QStringLiteral("--smtp-tls"), QStringLiteral("none")})
            << QStringLiteral("in the clear");
        // Only base fills the args column here. The "--smtp-host" after it is the second column,
        // the text expected in the reason, and is not passed to the server.
        QTest::newRow("no host") << base << QStringLiteral("--smtp-host");
        QTest::newRow("no sender")
            << QStringList{QStringLiteral("--mail"), QStringLiteral("smtp"), QStringLiteral("--smtp-host"), QStringLiteral("127.0.0.1")}
            << QStringLiteral("--smtp-from");
        QTest::newRow("user without password")
            << (base + QStringList{QStringLiteral("--smtp-host"), QStringLiteral("127.0.0.1"), QStringLiteral("--smtp-user"), kUser})
            << QStringLiteral("needs a password");
        // A password on the command line shows up in process listings. The flag must be refused,
        // and the refusal must not repeat its value.
        QTest::newRow("password as a flag")
            << (base + QStringList{QStringLiteral("--smtp-host"), QStringLiteral("127.0.0.1"), QStringLiteral("--smtp-password"), kPassword})
            << QStringLiteral("smtp-password");
        QTest::newRow("unknown tls mode")
            << (base + QStringList{QStringLiteral("--smtp-host"), QStringLiteral("127.0.0.1"), QStringLiteral("--smtp-tls"), QStringLiteral("ssl3")})
            << QStringLiteral("starttls, tls or none");
    }

    void unsafeOrIncompleteSettingsStopTheServer()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, reason);
        ServerProcess server(args);
        // Success here is a start that fails: the server has to stop by itself and leave its
        // reason in the output.
        QVERIFY(!server.start(10000));
        const QByteArray output = server.output();
        QVERIFY2(output.contains(reason.toUtf8()), output.constData());
        QVERIFY(!output.contains(kPassword.toUtf8()));
    }

    void plainToAnotherHostWhenAllowed()
    {
        // The same settings as the refused "plain to another host" row, plus --smtp-allow-plain.
        // No mail is sent, so the host does not have to exist.
        ServerProcess server({QStringLiteral("--mail"), QStringLiteral("smtp"), QStringLiteral("--smtp-from"), kSender,
                              QStringLiteral("--smtp-host"), QStringLiteral("smtp.quillo-mail.kr"), QStringLiteral("--smtp-tls"),
                              QStringLiteral("none"), QStringLiteral("--smtp-allow-plain")});
        QVERIFY2(server.start(), server.output().constData());
        // No --smtp-port was given, so this also pins port 25 as the default for this mode.
        QVERIFY(server.output().contains("mail goes to smtp://smtp.quillo-mail.kr:25"));
    }

    // Subjects as encoded-words: decodable, no word over 75 characters, no character split
    // between words, no line break smuggled in.
    void subjectEncoding_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<bool>("encoded");
        QTest::newRow("ascii") << QStringLiteral("[Quillo] hello") << false;
        QTest::newRow("korean") << QStringLiteral("[Quillo] 회원가입 인증번호") << true;
        // The leading letters put a word's byte limit inside a character.
        QTest::newRow("long korean") << QStringLiteral("ab") + QStringLiteral("가나다라마바사아자차카타파하").repeated(6) << true;
        // Each emoji takes 4 bytes in UTF-8 and two QChars, so cutting between QChars could tear
        // one apart. The 122 bytes cannot fit into one word: 75 characters less 12 of framing
        // leave 60 of base64, or 45 bytes.
        QTest::newRow("emoji") << QStringLiteral("xy") + QStringLiteral("😀").repeated(30) << true;
        QTest::newRow("line break") << QStringLiteral("안녕\r\nBcc: x@y.kr") << true;
        // Plain ASCII, yet it has to be encoded, or a mail reader would take it for an
        // encoded-word and show something else.
        QTest::newRow("looks encoded") << QStringLiteral("=?UTF-8?B?x?=") << true;
    }

    void subjectEncoding()
    {
        QFETCH(QString, subject);
        QFETCH(bool, encoded);
        const QString value = QString::fromLatin1(quillo::server::mime::encodedWords(subject));
        // CR and LF each turn into one space, so the "line break" row expects two spaces before
        // "Bcc:" and no new header line.
        QString expected = subject;
        expected.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (!encoded) {
            QCOMPARE(value, expected);
            return;
        }
        QCOMPARE(decodeWords(value), expected);
        // The words are folded with one on each line, so splitting at CRLF gives them one by one;
        // trimming removes the white space that starts a continuation line.
        for (const QString &line : value.split(QStringLiteral("\r\n"))) {
            // The 9 characters of "Subject: " are counted on every line, although only the first
            // carries them. That holds each line to 69 characters, tighter than the 75 allowed for
            // a word.
            QVERIFY2(line.trimmed().size() <= 75 && (QStringLiteral("Subject: ") + line).size() <= 78, qPrintable(line));
            // Each word decodes to whole characters on its own.
            const QByteArray utf8 = QByteArray::fromBase64(line.trimmed().mid(10).chopped(2).toLatin1());
            // The payload is what remains without the 10 characters of "=?UTF-8?B?" and the
            // closing "?=". A cut character would decode to U+FFFD and encode back to different
            // bytes, so the round trip would not match.
            QCOMPARE(QString::fromUtf8(utf8).toUtf8(), utf8);
            QVERIFY(!QString::fromUtf8(utf8).contains(QChar::ReplacementCharacter));
        }
    }
};

// Runs on a QCoreApplication, so no display is needed, while the sockets and the polling macros
// still have an event loop.
QTEST_GUILESS_MAIN(ServerSmtpTest)
#include "tst_server_smtp.moc"
