// quillo-cli as a user runs it: the real binary against a real quillo-server, JSON lines out.

#include "ChatFixture.h"

#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryFile>
#include <QTest>

#if defined(Q_OS_WIN)
#include <qt_windows.h>
#else
#include <csignal>
#endif

using namespace quillo;
using namespace quillo::test;

namespace {

// A status of -1 stands for a process that did not finish in time, so it matches none of the exit
// codes the tests expect.
struct Run {
    int status = -1;
    QList<QJsonObject> lines;
    QString errors;
};

QList<QJsonObject> parseLines(const QByteArray &out)
{
    QList<QJsonObject> lines;
    // Blank lines are dropped, but a line that is not a JSON object still adds an empty one. Stray
    // output therefore shows up in the size checks.
    for (const QByteArray &line : out.split('\n'))
        if (!line.trimmed().isEmpty())
            lines << QJsonDocument::fromJson(line).object();
    return lines;
}

// Starts `watch` so that it can be asked to stop as a user would: SIGTERM, or on Windows
// Ctrl+Break to its own process group on the console it shares with this test.
void startStoppable(QProcess &process, const QStringList &args)
{
#if defined(Q_OS_WIN)
    AllocConsole(); // none when started without one; a second call changes nothing
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *arguments) {
        // The new group gets the child's process id as its own id, which lets askToStop address
        // the child without sending Ctrl+Break to the test itself.
        arguments->flags |= CREATE_NEW_PROCESS_GROUP;
    });
#endif
    process.start(QStringLiteral(QUILLO_CLI_BINARY), args);
}

// False when it cannot be asked (Wine gives a test started without a terminal no console).
bool askToStop(QProcess &process)
{
#if defined(Q_OS_WIN)
    // The process id serves as the group id here, which holds only for a process started through
    // startStoppable.
    return GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, DWORD(process.processId()));
#else
    // A result of 0 says that the signal was sent, not that the process has ended; the caller
    // still waits for that.
    return ::kill(pid_t(process.processId()), SIGTERM) == 0;
#endif
}

} // namespace

// Drives the command-line client one process per command, with two accounts on one server. The
// slots build on each other in declaration order: the friendship and _roomId made in the second
// test are used by the later ones, so a test picked out alone may lack what it needs.
class TestQuilloCli : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(_server.start(), _server.output().constData());
        _a = uniqueName("clia");
        _b = uniqueName("clib");
        signedUpUser(_server, _a, testPassword);
        signedUpUser(_server, _b, testPassword);
    }

    void usageAndMissingCredentials()
    {
        // Exit code 2 stands for wrong usage, with no command or an unknown one; 1 stands for a
        // command that was understood but failed.
        const Run bare = run(_a, {});
        QCOMPARE(bare.status, 2);
        QVERIFY(bare.errors.contains("사용법"));
        const Run unknown = run(_a, {"fly"});
        QCOMPARE(unknown.status, 2);
        QProcessEnvironment env = environment(_a);
        // Removed after environment() has set it, so a password in the developer's own shell
        // cannot fill the gap.
        env.remove("QUILLO_PASSWORD");
        const Run noPassword = run(_a, {"whoami"}, env);
        QCOMPARE(noPassword.status, 1);
        QVERIFY(noPassword.errors.contains("QUILLO_PASSWORD"));
        QVERIFY(noPassword.lines.isEmpty());
        // Now the variable is present but wrong, so the failure has to come from signing in and
        // not from the check for missing credentials.
        env.insert("QUILLO_PASSWORD", "wrong-pass-1");
        const Run wrong = run(_a, {"whoami"}, env);
        QCOMPARE(wrong.status, 1);
        QVERIFY(!wrong.errors.trimmed().isEmpty());
        QVERIFY(!wrong.errors.contains("LOGIN_FAILED")); // the Korean message, not the code
    }

    void whoamiFriendsDmSendHistoryRead()
    {
        const Run me = run(_a, {"whoami"});
        QCOMPARE(me.status, 0);
        QCOMPARE(me.lines.size(), 1);
        QCOMPARE(me.lines[0]["kelId"].toString(), _a);

        // value(0) gives an empty object when nothing was printed, so the comparison fails cleanly
        // where an index would run past the end.
        QCOMPARE(run(_a, {"add-friend", _b}).lines.value(0)["state"].toString(), QStringLiteral("requested"));
        const Run missing = run(_a, {"add-friend", "nobody_" + _a});
        QCOMPARE(missing.status, 1);
        QVERIFY(!missing.errors.trimmed().isEmpty());
        // The friendship takes both sides: _a's request stays "requested" until _b accepts it, and
        // then _a's list shows "friend".
        QCOMPARE(run(_b, {"accept", _a}).status, 0);
        const Run friends = run(_a, {"friends"});
        QCOMPARE(friends.lines.size(), 1);
        QCOMPARE(friends.lines[0]["state"].toString(), QStringLiteral("friend"));

        const Run dm = run(_a, {"dm", _b});
        QCOMPARE(dm.status, 0);
        // Kept for the file and watch tests, which send into this same room.
        _roomId = dm.lines.value(0)["roomId"].toString();
        QVERIFY(!_roomId.isEmpty());
        QCOMPARE(run(_a, {"send", _roomId, "안녕, 명령줄"}).status, 0);

        const Run rooms = run(_b, {"rooms"});
        QCOMPARE(rooms.lines.size(), 1);
        QCOMPARE(rooms.lines[0]["roomId"].toString(), _roomId);
        // _b has read nothing yet, so the single message gives unread 1. These exact counts hold
        // because both accounts are new for this run.
        QCOMPARE(rooms.lines[0]["unread"].toInt(), 1);
        QCOMPARE(rooms.lines[0]["preview"].toString(), QStringLiteral("안녕, 명령줄"));
        const Run history = run(_b, {"history", _roomId});
        QCOMPARE(history.lines.size(), 1);
        QCOMPARE(history.lines[0]["body"].toString(), QStringLiteral("안녕, 명령줄"));
        QCOMPARE(history.lines[0]["seq"].toInt(), 1);
        QCOMPARE(run(_b, {"read", _roomId}).lines.value(0)["unread"].toInt(), 0);
        // Asked again in a separate process, which shows that the read position was stored by the
        // service and not just echoed by the read command.
        QCOMPARE(run(_b, {"rooms"}).lines.value(0)["unread"].toInt(), 0);
        QCOMPARE(run(_b, {"history", "no-such-room"}).status, 1);
    }

    void sendFileShowsProgress()
    {
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write(QByteArray(200 * 1024, 'x'));
        // The client opens the file by name in another process, so bytes still in this process's
        // buffer would be absent from the upload.
        file.flush();
        const Run sent = run(_a, {"send-file", _roomId, file.fileName()});
        QCOMPARE(sent.status, 0);
        // Progress goes to the error stream, which leaves standard output to the JSON lines.
        QVERIFY(sent.errors.contains("보내는 중 100%"));
        // History is in ascending order, so the file just sent is the last line, after the earlier
        // text.
        const Run history = run(_b, {"history", _roomId});
        QCOMPARE(history.lines.last()["t"].toString(), QStringLiteral("file"));
    }

    void watchPrintsEventsAndEndsWhenAskedToStop()
    {
        QProcess watch;
        watch.setProcessEnvironment(environment(_b));
        startStoppable(watch, {"watch"});
        QVERIFY(watch.waitForStarted());
        QByteArray out;
        // The message must not be sent before the watcher is connected, or its event could be
        // missed. Each read empties the process's buffer, so the pieces are collected in out.
        QVERIFY(waitUntil([&] {
            out += watch.readAllStandardOutput();
            return out.contains("\"event\":\"connection\"");
        }));
        QCOMPARE(run(_a, {"send", _roomId, "지켜보는 중"}).status, 0);
        QVERIFY(waitUntil([&] {
            out += watch.readAllStandardOutput();
            // A read may end in the middle of a line, so only the part up to the last newline is
            // parsed: for "{}\n{" that is the first three characters. With no newline yet,
            // lastIndexOf gives -1 and the part is empty.
            for (const QJsonObject &line : parseLines(out.left(out.lastIndexOf('\n') + 1)))
                if (line["event"] == "message" && line["body"] == "지켜보는 중" && line["roomId"] == _roomId)
                    return true;
            return false;
        }));
        if (!askToStop(watch)) {
            // The watcher would run on without a stop request, so it is ended by force before the
            // test is skipped.
            watch.kill();
            QSKIP("no console to send Ctrl+Break through");
        }
        QVERIFY(watch.waitForFinished(10000));
        // A process that SIGTERM had killed outright would count as crashed on Unix; a normal exit
        // with code 0 shows that the client handled the request and shut down by itself.
        QCOMPARE(watch.exitStatus(), QProcess::NormalExit);
        QCOMPARE(watch.exitCode(), 0);
    }

    void groupCreateAndLeave()
    {
        const Run group = run(_a, {"group-create", "명령줄 모임", _b});
        QCOMPARE(group.status, 0);
        const QString roomId = group.lines.value(0)["roomId"].toString();
        QVERIFY(group.lines.value(0)["group"].toBool());
        QCOMPARE(run(_b, {"leave", roomId}).status, 0);
        // _b still has the direct room with _a, so the list is searched for the group's id instead
        // of being expected empty.
        for (const QJsonObject &line : run(_b, {"rooms"}).lines)
            QVERIFY(line["roomId"].toString() != roomId);
    }

    // The rest of the two users' conversation: a group renamed and a member removed by its owner,
    // and a message deleted for everyone by its sender only.
    void groupTitleKickAndDeletion()
    {
        const QString c = uniqueName("clic");
        signedUpUser(_server, c, testPassword);
        // The third user is made a friend of _a first, since _a is the one who puts c into the new
        // group.
        QCOMPARE(run(_a, {"add-friend", c}).status, 0);
        QCOMPARE(run(c, {"accept", _a}).status, 0);
        const QString roomId = run(_a, {"group-create", "모임", _b, c}).lines.value(0)["roomId"].toString();
        QVERIFY(!roomId.isEmpty());
        // The blanks around the title are there to show that it is stored trimmed.
        QCOMPARE(run(_a, {"group-title", roomId, " 새 이름 "}).lines.value(0)["title"].toString(), QStringLiteral("새 이름"));
        // _b is a member but not the owner, so the refusal is about the role and not about access
        // to the room.
        QCOMPARE(run(_b, {"group-title", roomId, "남의 방"}).status, 1);
        QCOMPARE(run(_a, {"group-kick", roomId, c}).status, 0);
        for (const QJsonObject &line : run(c, {"rooms"}).lines)
            QVERIFY(line["roomId"].toString() != roomId);

        QCOMPARE(run(_a, {"send", roomId, "지울 글"}).status, 0);
        QString messageId;
        // _b looks up the message id by its text, which also shows that the message had reached
        // the other member before it is deleted.
        for (const QJsonObject &line : run(_b, {"history", roomId}).lines)
            if (line["body"].toString() == QStringLiteral("지울 글"))
                messageId = line["id"].toString();
        QVERIFY(!messageId.isEmpty());
        // _b's attempt comes first, while the message still exists, so it fails because _b is not
        // the sender.
        QCOMPARE(run(_b, {"delete", roomId, messageId}).status, 1);
        QCOMPARE(run(_a, {"delete", roomId, messageId}).lines.value(0)["deleted"].toString(), messageId);
        bool deleted = false;
        // The entry stays in the history under its id, flagged and with an empty body. The flag
        // variable starts false, so a message that had vanished altogether would fail the check as
        // well.
        for (const QJsonObject &line : run(_b, {"history", roomId}).lines)
            if (line["id"].toString() == messageId)
                deleted = line["deleted"].toBool() && line["body"].toString().isEmpty();
        QVERIFY(deleted);
        for (const QJsonObject &line : run(_b, {"rooms"}).lines)
            if (line["roomId"].toString() == roomId) {
                // Seen from _b's side, the owner's title has held, without the rename _b was
                // refused, and the preview shows the deletion notice in place of the text.
                QCOMPARE(line["title"].toString(), QStringLiteral("새 이름"));
                QCOMPARE(line["preview"].toString(), QStringLiteral("삭제된 메시지입니다"));
            }
    }

private:
    QProcessEnvironment environment(const QString &login) const
    {
        // Starts from the system environment so that the client still finds what it needs to run;
        // the inserted values replace any of the same name.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUILLO_SERVICE_URL", baseOf(_server));
        env.insert("QUILLO_SERVER_KEY", _server.serverKey());
        env.insert("QUILLO_LOGIN", login);
        env.insert("QUILLO_PASSWORD", testPassword);
        return env;
    }

    Run run(const QString &login, const QStringList &args, std::optional<QProcessEnvironment> env = std::nullopt)
    {
        QProcess process;
        // A given environment replaces the default one entirely, so login has no effect then.
        process.setProcessEnvironment(env ? *env : environment(login));
        process.start(QStringLiteral(QUILLO_CLI_BINARY), args);
        Run result;
        // Blocks until the client ends, for at most 60 s. On a timeout the default Run goes back
        // with status -1 and no lines, and the QProcess destructor kills the process.
        if (!process.waitForFinished(60000))
            return result;
        result.status = process.exitCode();
        result.lines = parseLines(process.readAllStandardOutput());
        result.errors = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    // Belongs to the test object, so one server and its data last through all the slots.
    ServerProcess _server;
    QString _a, _b, _roomId;
};

// No window is needed here, so the test runs on a QCoreApplication and works without a display.
QTEST_GUILESS_MAIN(TestQuilloCli)
#include "tst_quillo_cli.moc"
