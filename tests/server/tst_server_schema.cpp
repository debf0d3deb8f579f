// The store on disk: only its owner reads it; a database written by the build that counted one
// version for the whole database opens, is brought up to date and keeps working; a newer build's
// is refused.
#include "ChatFixture.h"

#include "store/Database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMap>
#include <QTest>

using namespace quillo::test;
using quillo::server::Database;

namespace {

// What the store holds of the schema: tables and indexes with their definitions (blanks folded),
// the whole-database version and the steps each domain has applied.
QStringList schemaOf(const QString &dataDir)
{
    // The counter gives each call its own second argument, schema-1, schema-2 and so on, so the
    // two calls inside one QCOMPARE never share a name.
    static int opened = 0;
    Database db(dataDir, QStringLiteral("schema-%1").arg(++opened));
    QStringList out;
    // The sort makes two lists comparable whatever order their tables were created in. SQLite
    // keeps no SQL text for the indexes it makes by itself, so such a line ends in an empty last
    // field.
    QSqlQuery q = db.exec("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
    while (q.next())
        out << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                           q.value(3).toString().simplified()}.join(" | ");
    QSqlQuery version = db.exec("PRAGMA user_version");
    // A missing row gives -1, which stands apart from SQLite's default version of 0.
    out << QStringLiteral("user_version %1").arg(version.next() ? version.value(0).toInt() : -1);
    // One line per domain: a row with domain rooms and applied 2 becomes "rooms 2". A store
    // without the steps of another therefore differs in its text even where the tables agree.
    QSqlQuery steps = db.exec("SELECT domain, applied FROM schema_steps ORDER BY domain");
    while (steps.next())
        out << QStringLiteral("%1 %2").arg(steps.value(0).toString()).arg(steps.value(1).toInt());
    return out;
}

// The members of the stored database (tests/server/data/README.md).
ChatFixture::Member signIn(ChatFixture &chat, const QString &email, const QString &password)
{
    // A failed sign-in throws, because the QVERIFY macros leave a function with a plain return and
    // this one must return a value.
    const RestAnswer session = chat.functions().login(email, password);
    if (session.status != 200)
        throw std::runtime_error("sign-in failed: " + email.toStdString());
    ChatFixture::Member m;
    m.email = email;
    m.password = password;
    m.token = session.body.value("token").toString();
    // The sign-in answer is used for its token alone. The user ID comes from the account read with
    // that token, and the test needs it later for owners, read marks and direct joins.
    const RestAnswer account = chat.functions().rest().call("GET", "/v2/account", {}, m.token);
    m.userId = account.body.value("user").toObject().value("id").toString();
    return m;
}

// The first room with the title wins. Without a match the result is an empty object, whose lastSeq
// reads as 0, so the caller's comparison with 3 or 5 fails there.
QJsonObject roomTitled(const QJsonArray &rooms, const QString &title)
{
    for (const QJsonValue &room : rooms)
        if (room.toObject().value("title").toString() == title)
            return room.toObject();
    return {};
}

} // namespace

// The slots share no fields: each starts its own server or servers on their own data folders, so a
// store changed in one slot is not seen by another.
class ServerSchemaTest : public QObject
{
    Q_OBJECT
private slots:
    void upgradesADatabaseOfTheWholeDatabaseVersion()
    {
        // Written by quillo-server before each domain counted its own schema steps (version 4):
        // members, friends, a one-to-one room with a deleted message, a file and a photo, a renamed
        // group with an emoticon and a read mark. Its keeping times would have run out since.
        const QStringList keep{"--media-keep-days", "36500",
                               "--sent-id-lifetime", "3153600000"};
        // Both times come to a hundred years of 365 days: 36500 days, and 36500 * 86400 =
        // 3153600000 seconds.
        ChatFixture old(keep);
        // The copy has to be in place before the start, which is when the store is opened and
        // brought up to date. QFile::copy does not overwrite, so it also fails if a quillo.db is
        // already there.
        QVERIFY(QFile::copy(QFINDTESTDATA("data/quillo-v4.db"), old.server.dataDir() + "/quillo.db"));
        // QFile::copy takes over the permissions of its source, which may be read-only in a source
        // tree, while the server has to write to this file.
        QFile::setPermissions(old.server.dataDir() + "/quillo.db", QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY2(old.start(), old.failure.constData());
        ChatFixture fresh;
        QVERIFY2(fresh.start(), fresh.failure.constData());
        // The upgraded store must end up textually equal to one created from nothing. A difference
        // in a definition, the version or a domain's step count shows up as a differing line.
        QCOMPARE(schemaOf(old.server.dataDir()), schemaOf(fresh.server.dataDir()));

        const auto kim = signIn(old, "oldkim@quillo-mail.kr", "Secret7919pw");
        const auto lee = signIn(old, "oldlee@quillo-mail.kr", "Secret15838pw");
        QCOMPARE(old.call(kim, "account_info", {}).value("kelId").toString(),
                 "oldkim01");

        const QJsonArray rooms = old.call(kim, "chat_list", {}).value("rooms").toArray();
        QCOMPARE(rooms.size(), 2);
        const QJsonObject group = roomTitled(rooms, "옛 모임 2");
        // This 3, and the 5 of the direct room below, are the starting points for later checks:
        // one new group message must give 4, a resend must leave 5.
        QCOMPARE(group.value("lastSeq").toInt(), 3);
        const QString groupId = group.value("roomId").toString();
        const QJsonObject direct = roomTitled(rooms, "닉네임2");
        QCOMPARE(direct.value("lastSeq").toInt(), 5);
        const QString directId = direct.value("roomId").toString();

        // Read marks, owners and the history as they were.
        const QJsonObject state = old.call(kim, "chat_room_state", {{"roomId", groupId}});
        QCOMPARE(state.value("owner").toString(), kim.userId);
        QCOMPARE(state.value("members").toArray().size(), 3);
        // Keyed by user ID, so the order of the members does not matter. A missing member would
        // read as 0, which neither expected mark is.
        QMap<QString, int> readSeq;
        for (const QJsonValue &m : state.value("members").toArray())
            readSeq.insert(m["userId"].toString(), m["readSeq"].toInt());
        QCOMPARE(readSeq.value(kim.userId), 1);
        QCOMPARE(readSeq.value(lee.userId), 3);
        const QJsonArray history = old.history(kim, directId);
        QVERIFY(!history.isEmpty());
        QCOMPARE(ChatFixture::contentOf(history.first()["content"].toString().toStdString())
                     .value("t").toString(),
                 "image");

        // New messages go on numbering; a resend of a message sent before is still known as one.
        auto kimSocket = old.socket(kim);
        const std::string groupChannel = *ChatFixture::joinGroup(*kimSocket, groupId);
        QVERIFY(ChatFixture::send(*kimSocket, groupChannel, {{"t", "text"},
                                                             {"body", "다시 왔어요"}}));
        QCOMPARE(old.listed(kim, groupId).value("lastSeq").toInt(), 4);
        auto leeSocket = old.socket(lee);
        const std::string directChannel = *ChatFixture::joinDirect(*leeSocket, kim.userId);
        const auto resent = ChatFixture::send(*leeSocket, directChannel,
                                              {{"t", "text"},
                                               {"body", "반가워"},
                                               {"clientId", "0123456789abcdef0123456789abcdef"}});
        QVERIFY(resent);
        // An answer alone does not tell a resend from a new message. The unchanged number does: a
        // second copy would have made it 6.
        QCOMPARE(old.listed(kim, directId).value("lastSeq").toInt(), 5);

        // A stored file keeps the name and size its message must carry.
        const QJsonObject fileMessage = [&] {
            // The history was fetched before the sends above, so this finds the file message from
            // the stored database. If there is none, the empty object fails the name check below.
            for (const QJsonValue &m : history) {
                const QJsonObject c = ChatFixture::contentOf(m["content"].toString().toStdString());
                if (c.value("t").toString() == QLatin1String("file"))
                    return c;
            }
            return QJsonObject();
        }();
        QCOMPARE(fileMessage.value("name").toString(), "notes.txt");
        // Kim joins the direct room on the own socket, as the channel joined earlier belongs to
        // Lee's.
        auto kimDirect = *ChatFixture::joinDirect(*kimSocket, lee.userId);
        QJsonObject again{{"t", "file"}, {"id", fileMessage["id"]},
                          {"day", fileMessage["day"]},
                          {"name", "notes.txt"}, {"size", fileMessage["size"]}};
        QVERIFY(ChatFixture::send(*kimSocket, kimDirect, again));
        again.insert("size", "1");
        // The same message went through a moment ago with the stored size, so the changed size
        // alone can be the reason for this refusal.
        const auto mismatch = ChatFixture::send(*kimSocket, kimDirect, again);
        QVERIFY(mismatch && mismatch->has_error());
        QCOMPARE(QString::fromStdString(mismatch->error().message()), "FILE_MISMATCH");
    }

    // Each row is one SQL statement run on a store that the server itself has just created, so it
    // differs from an accepted store in a single point.
    void refusesTheStoreOfANewerBuild_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("a later whole-database version") << "PRAGMA user_version=6";
        // The row relies on a domain named rooms being present. Without one the UPDATE would
        // change nothing and the server would start.
        QTest::newRow("more steps of a domain") << "UPDATE schema_steps SET applied = applied + 1 WHERE domain = 'rooms'";
        QTest::newRow("a domain unknown here") << "INSERT INTO schema_steps (domain, applied) VALUES ('polls', 1)";
    }
    // Other users of the machine read nothing of the store, also one an earlier build left open.
    void theStoreIsItsOwnersAlone_data()
    {
        QTest::addColumn<bool>("leftReadable");
        QTest::newRow("new store") << false;
        QTest::newRow("store left readable") << true;
    }

    void theStoreIsItsOwnersAlone()
    {
        QFETCH(bool, leftReadable);
        ServerProcess server;
        QVERIFY2(server.start(), server.output().constData());
        const QString path = QDir(server.dataDir()).filePath("quillo.db");
        if (leftReadable) {
            server.stop();
            // Owner read and write, group and others read: 0644 in the usual notation.
            const auto readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                  | QFileDevice::ReadOther;
            // The server is stopped here, and SQLite normally removes the -wal and -shm files when
            // the last connection closes, so a companion file may be absent.
            for (const char *suffix : {"", "-wal", "-shm"})
                if (QFile::exists(path + suffix))
                    QVERIFY(QFile::setPermissions(path + suffix, readable));
            QVERIFY2(server.start(), server.output().constData());
        }
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                            | QFileDevice::WriteOther;
        int files = 0;
        // The files are looked at while the server runs, since that is when the companions of the
        // database exist.
        for (const char *suffix : {"", "-wal", "-shm"}) {
            const QFileInfo file(path + suffix);
            if (!file.exists())
                continue;
            ++files;
            QVERIFY2(!(file.permissions() & others), qPrintable(file.fileName()));
        }
        // At least the database and one companion must have been seen, otherwise the loop could
        // pass by skipping what it should check.
        QVERIFY(files >= 2);
    }

    void refusesTheStoreOfANewerBuild()
    {
        QFETCH(QString, change);
        ServerProcess server;
        QVERIFY2(server.start(), server.output().constData());
        // The first run creates the store with the current schema. The server is stopped before
        // the statement is applied, so the change is met at the next start.
        server.stop();
        {
            // The inner block closes this connection before the store is read again and the server
            // restarted.
            Database db(server.dataDir(), "newer");
            db.exec(change);
        }
        // Taken after the change, so the equality at the end shows that the refused start altered
        // nothing in the schema, the version or the steps.
        const QStringList before = schemaOf(server.dataDir());
        QVERIFY(!server.start());
        QVERIFY2(server.output().contains("the database was written by a newer quillo-server"), server.output().constData());
        QCOMPARE(schemaOf(server.dataDir()), before);
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(ServerSchemaTest)
#include "tst_server_schema.moc"
