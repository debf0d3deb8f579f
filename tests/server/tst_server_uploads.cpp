// Uploads and downloads of chat media through the front of a real quillo-server: bodies streamed
// to disk as they arrive (pausing, stalling, refused from their declared size), pictures checked
// for what they claim, and every stored medium served so that a browser neither sniffs nor runs it.
#include "ChatFixture.h"
#include "RawHttp.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace quillo::test;

namespace {

// Encodes a single-colour square. The input is fixed for a given side, so calling it again yields
// the same bytes, which photoMustBeWhatItClaims relies on when it compares a download with a fresh
// encoding.
QByteArray jpeg(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(QColor(30, 140, 200));
    QByteArray bytes;
    // The buffer writes straight into bytes, so nothing has to be copied out afterwards.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

// Builds only the request head. The length is whatever the caller declares and need not match what
// is sent next, which lets tests announce a body and then delay it, cut it short or leave it out.
// The path must fit Latin-1.
QByteArray putHead(const QString &pathAndQuery, qint64 length, const QByteArray &type)
{
    return "PUT " + pathAndQuery.toLatin1() + " HTTP/1.1\r\nHost: x\r\nContent-Type: " + type
           + "\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
}

} // namespace

// The slots follow a medium from reservation to download: reserve() obtains one-time paths from
// the service, an upload goes to one of them, and the stored file is fetched by its day and id.
// RawHttp is used where the timing or the declared size matters, and the fixture's own put() where
// a plain upload is enough. The slots share one server, owner and room made in initTestCase,
// except the quota test, which starts a server of its own.
class ServerUploadsTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<ChatFixture> chat;
    ChatFixture::Member owner;
    // Set once in initTestCase, and added by reserve() to each reservation.
    QString roomId;

    // Returns the service's answer with the id and day of the medium and its one-time paths: url
    // for a file or emoticon, full and thumb for a photo.
    QJsonObject reserve(const QJsonObject &payload)
    {
        QJsonObject p = payload;
        p.insert(QStringLiteral("roomId"), roomId);
        return chat->call(owner, QStringLiteral("media_upload"), p);
    }

    // A file of `size` bytes whose every position can be checked.
    static QByteArray pattern(qint64 size)
    {
        QByteArray out(size, Qt::Uninitialized);
        // i * 7 alone repeats every 256 bytes, so a block written at the wrong offset could go
        // unnoticed. The i / 251 term breaks that: byte 0 is 0, while byte 256 is (1792 + 1) &
        // 0xff = 1.
        for (qint64 i = 0; i < size; ++i)
            out[i] = char((i * 7 + i / 251) & 0xff);
        return out;
    }

    // Reads the server's data directory on disk, so it sees leftovers that no HTTP answer would
    // reveal.
    QStringList uploadsInProgress() const
    {
        return QDir(chat->server.dataDir() + QStringLiteral("/uploading")).entryList(QDir::Files);
    }

private slots:
    void initTestCase()
    {
        // The limit is two seconds: long enough for the one-second pause in
        // fileStreamsThroughAndBack, short enough for stalledUploadLeavesNothing to wait it out.
        chat = std::make_unique<ChatFixture>(QStringList{QStringLiteral("--body-timeout"), QStringLiteral("2")});
        QVERIFY2(chat->start(), chat->failure.constData());
        owner = chat->member();
        const ChatFixture::Member other = chat->member();
        chat->befriend(owner, other);
        roomId = chat->call(owner, QStringLiteral("chat_group_create"),
                            {{QStringLiteral("title"), QStringLiteral("자료실")},
                             {QStringLiteral("members"), QJsonArray{other.userId}}})
                     .value(QStringLiteral("roomId"))
                     .toString();
        // An empty id means the group was not made, and the reservations of the later slots depend
        // on it.
        QVERIFY(!roomId.isEmpty());
    }

    // A 5 MiB file sent in pieces with a pause shorter than the limit; served back whole, in
    // ranges, and as a download.
    void fileStreamsThroughAndBack()
    {
        const QJsonObject slot = reserve({{QStringLiteral("kind"), QStringLiteral("file")},
                                          {QStringLiteral("name"), QStringLiteral("보고서.pdf")}});
        const QByteArray bytes = pattern(5 << 20);
        RawHttp up(chat->server.port());
        // The head and the first 2 MiB go out together, and the other 3 MiB follow after the
        // pause.
        up.send(putHead(slot.value(QStringLiteral("url")).toString(), bytes.size(), "application/pdf")
                + bytes.left(2 << 20));
        // Half of the two-second body limit, so the connection must survive it.
        QTest::qWait(1000);
        QVERIFY(up.isConnected());
        up.send(bytes.mid(2 << 20));
        const auto stored = up.read(10000);
        QVERIFY(stored);
        QCOMPARE(stored->status, 201);
        // By the time 201 is answered, the upload must already have left the in-progress
        // directory.
        QVERIFY(uploadsInProgress().isEmpty());

        // The stored name comes from the day and id with a .dat ending; the .pdf name given at
        // reservation plays no part in the path.
        const QByteArray path = "/media/" + slot.value(QStringLiteral("day")).toString().toLatin1() + '/'
                                + slot.value(QStringLiteral("id")).toString().toLatin1() + ".dat";
        RawHttp down(chat->server.port());
        // Both requests go out at once on one connection, so the answers must come back in the
        // same order, whole file first. Range ends are inclusive: 4194304 to 4194403 is 100 bytes,
        // starting exactly 4 MiB into the file.
        down.send("GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\nGET " + path + " HTTP/1.1\r\nHost: x\r\nRange: bytes=4194304-4194403\r\n\r\n");
        const auto whole = down.read(10000);
        QVERIFY(whole);
        QCOMPARE(whole->status, 200);
        QCOMPARE(whole->body.size(), bytes.size());
        QVERIFY(whole->body == bytes);
        QCOMPARE(whole->header("x-content-type-options"), QByteArray("nosniff"));
        QCOMPARE(whole->header("content-security-policy"), QByteArray("default-src 'none'"));
        QVERIFY(whole->header("content-disposition").startsWith("attachment"));
        const auto part = down.read();
        QVERIFY(part);
        QCOMPARE(part->status, 206);
        QCOMPARE(part->body, bytes.mid(4194304, 100));
    }

    // A body that stops for longer than the limit is cut off; nothing of it stays, and the
    // one-time path is still unused.
    void stalledUploadLeavesNothing()
    {
        const QJsonObject slot = reserve({{QStringLiteral("kind"), QStringLiteral("file")},
                                          {QStringLiteral("name"), QStringLiteral("notes.txt")}});
        const QString url = slot.value(QStringLiteral("url")).toString();
        const QByteArray bytes = pattern(1 << 20);
        RawHttp stalled(chat->server.port());
        // Declares 1 MiB, sends 300 KiB and then stays silent with the connection open, so only
        // the server's time limit can end it.
        stalled.send(putHead(url, bytes.size(), "text/plain") + bytes.left(300 * 1024));
        const auto cut = stalled.read(10000);
        QVERIFY(cut);
        QCOMPARE(cut->status, 408);
        QVERIFY(stalled.waitClosed());
        // Polled rather than checked once, since the partial file may be removed a little after
        // the answer is sent.
        QTRY_VERIFY_WITH_TIMEOUT(uploadsInProgress().isEmpty(), 5000);

        RawHttp again(chat->server.port());
        // Uses the same path as the stalled attempt; 201 shows that a cut-off body does not use it
        // up.
        again.send(putHead(url, bytes.size(), "text/plain") + bytes);
        QCOMPARE(again.read(10000)->status, 201);
    }

    // Each kind is held to its own limit from the declared size, before any of the body is read.
    void oversizedUploadRefusedBeforeItsBody_data()
    {
        QTest::addColumn<QJsonObject>("reservation");
        // Names the field of the answer that holds the upload path, because a photo is given full
        // and thumb instead of url.
        QTest::addColumn<QString>("pathKey");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<QByteArray>("type");
        // Each row declares one byte more than its limit; here 30 * 1024 * 1024 = 31457280, plus
        // one.
        QTest::newRow("file over 30 MiB") << QJsonObject{{QStringLiteral("kind"), QStringLiteral("file")},
                                                         {QStringLiteral("name"), QStringLiteral("archive.zip")}}
                                          << QStringLiteral("url") << qint64(31457281) << QByteArray("application/octet-stream");
        QTest::newRow("photo over 10 MiB") << QJsonObject{{QStringLiteral("kind"), QStringLiteral("photo")}}
                                           << QStringLiteral("full") << qint64((10 << 20) + 1) << QByteArray("image/jpeg");
        // The hash matches no real picture, which does not matter as the body is never sent.
        QTest::newRow("emoticon over 5 MiB") << QJsonObject{{QStringLiteral("kind"), QStringLiteral("emoticon")},
                                                            {QStringLiteral("ext"), QStringLiteral("png")},
                                                            {QStringLiteral("hash"), QString(64, QLatin1Char('e'))}}
                                             << QStringLiteral("url") << qint64((5 << 20) + 1) << QByteArray("image/png");
    }
    void oversizedUploadRefusedBeforeItsBody()
    {
        QFETCH(QJsonObject, reservation);
        QFETCH(QString, pathKey);
        QFETCH(qint64, length);
        QFETCH(QByteArray, type);
        const QJsonObject slot = reserve(reservation);
        RawHttp raw(chat->server.port());
        // Only the head is sent, so the refusal can rest on nothing but the declared length.
        raw.send(putHead(slot.value(pathKey).toString(), length, type));
        const auto a = raw.read();
        QVERIFY(a);
        QCOMPARE(a->status, 413);
        // The connection has to end here: kept open, whatever came next on it would count as part
        // of the declared body.
        QVERIFY(raw.waitClosed());
        QVERIFY(uploadsInProgress().isEmpty());
    }

    // Each user's stored uploads share one quota: a body that would pass it is refused from its
    // declared size, two bodies that each fit alone are held to it together, a full user may not
    // reserve more, another user is not held by it, and a deleted file frees its share.
    void storageQuotaPerUser()
    {
        if (ServerProcess::onNakama())
            QSKIP("the storage quota is the local service's");
        // A separate server with a quota of 300000 bytes, small enough to fill with a few short
        // uploads and without limiting the other slots.
        ChatFixture small({QStringLiteral("--storage-quota"), QStringLiteral("300000")});
        QVERIFY2(small.start(), small.failure.constData());
        const ChatFixture::Member user = small.member(), other = small.member();
        small.befriend(user, other);
        const QString room = small.call(user, QStringLiteral("chat_group_create"),
                                        {{QStringLiteral("title"), QStringLiteral("용량")},
                                         {QStringLiteral("members"), QJsonArray{other.userId}}})
                                 .value(QStringLiteral("roomId"))
                                 .toString();
        QVERIFY(!room.isEmpty());
        const auto reserveFile = [&](const ChatFixture::Member &m, const QString &name) {
            return small.call(m, QStringLiteral("media_upload"),
                              {{QStringLiteral("roomId"), room}, {QStringLiteral("kind"), QStringLiteral("file")},
                               {QStringLiteral("name"), name}});
        };
        const auto put = [&](const QString &url, const QByteArray &bytes) {
            return small.functions().put(url, "application/octet-stream", bytes).status;
        };
        // Reserved while there is still room, because reservations are refused once the quota is
        // full. It is used at the end to show that the upload itself is checked too.
        const QString avatarUrl =
            small.call(user, QStringLiteral("avatar_upload"), {}).value(QStringLiteral("url")).toString();

        const QJsonObject first = reserveFile(user, QStringLiteral("first.bin"));
        // Takes 200000 of the 300000 bytes and leaves 100000.
        QCOMPARE(put(first.value(QStringLiteral("url")).toString(), pattern(200000)), 201);

        // Over what is left: refused from the head, before any of the body.
        const QJsonObject second = reserveFile(user, QStringLiteral("second.bin"));
        RawHttp over(small.server.port());
        // 150000 is more than the 100000 left.
        over.send(putHead(second.value(QStringLiteral("url")).toString(), 150000, "application/octet-stream"));
        const auto refused = over.read();
        QVERIFY(refused);
        QCOMPARE(refused->status, 507);
        QCOMPARE(QJsonDocument::fromJson(refused->body).object().value(QStringLiteral("message")).toString(),
                 QStringLiteral("STORAGE_FULL"));
        QVERIFY(over.waitClosed());
        QVERIFY(QDir(small.server.dataDir() + QStringLiteral("/uploading")).isEmpty());

        // Two bodies that each fit what is left, sent at once: the one stored first takes the room.
        const QJsonObject third = reserveFile(user, QStringLiteral("third.bin"));
        RawHttp a(small.server.port()), b(small.server.port());
        // The path refused above is used again. Each head asks for 60000 of the 100000 left, so
        // each fits alone, but together they need 120000.
        a.send(putHead(second.value(QStringLiteral("url")).toString(), 60000, "application/octet-stream"));
        b.send(putHead(third.value(QStringLiteral("url")).toString(), 60000, "application/octet-stream"));
        a.send(pattern(60000));
        // Waiting for this answer before sending b's body fixes the order: a is stored, usage
        // rises to 260000, and b's 60000 no longer fits in the 40000 left.
        QCOMPARE(a.read()->status, 201);
        b.send(pattern(60000));
        QCOMPARE(b.read()->status, 507);

        // Full: no more reservations, an avatar neither; another user's uploads go on.
        QCOMPARE(put(third.value(QStringLiteral("url")).toString(), pattern(40000)), 201);
        QCOMPARE(small.refusal(user, QStringLiteral("media_upload"),
                               {{QStringLiteral("roomId"), room}, {QStringLiteral("kind"), QStringLiteral("photo")}}),
                 QStringLiteral("STORAGE_FULL"));
        QCOMPARE(small.refusal(user, QStringLiteral("avatar_upload"), {}), QStringLiteral("STORAGE_FULL"));
        RawHttp avatar(small.server.port());
        // The path was reserved before the quota filled, yet the head alone is refused: holding a
        // reservation does not set room aside.
        avatar.send(putHead(avatarUrl, jpeg(64).size(), "image/jpeg"));
        QCOMPARE(avatar.read()->status, 507);
        // The same server takes 200000 bytes from the other member, whose usage is counted apart.
        QCOMPARE(put(reserveFile(other, QStringLiteral("other.bin")).value(QStringLiteral("url")).toString(),
                     pattern(200000)),
                 201);

        // Deleting the message that showed a file frees its share.
        const auto socket = small.socket(user);
        QVERIFY(ChatFixture::joinGroup(*socket, room));
        // The id and day in the message tie it to the stored file, which is how deleting the
        // message can reach that file.
        const auto sent = ChatFixture::send(*socket, room.toStdString(),
                                            {{"t", "file"}, {"id", first.value("id")}, {"day", first.value("day")},
                                             {"name", "first.bin"}, {"size", "200000"}});
        const std::string messageId = ChatFixture::storedId(sent);
        QVERIFY(!messageId.empty());
        QVERIFY(ChatFixture::deleteMessage(*socket, room.toStdString(), messageId)->has_channel_message_ack());
        const QJsonObject again = reserveFile(user, QStringLiteral("again.bin"));
        // Deleting first.bin brings usage from 300000 down to 100000, so 150000 more fits. Had its
        // share not been freed, this would be answered with 507.
        QCOMPARE(put(again.value(QStringLiteral("url")).toString(), pattern(150000)), 201);
    }

    void photoMustBeWhatItClaims()
    {
        const QJsonObject slot = reserve({{QStringLiteral("kind"), QStringLiteral("photo")}});
        const QString full = slot.value(QStringLiteral("full")).toString();
        const QString thumb = slot.value(QStringLiteral("thumb")).toString();
        // Begins with the bytes that open a JPEG and goes on as HTML, so a check of the leading
        // bytes alone would let it through.
        const QByteArray script("\xFF\xD8\xFF<html><script>alert(1)</script></html>");
        QCOMPARE(chat->functions().put(full, "image/jpeg", script).status, 415);
        // A real JPEG cut off after 40 bytes: the start is right but there is no complete picture.
        QCOMPARE(chat->functions().put(full, "image/jpeg", jpeg(64).left(40)).status, 415);
        // The same path still works after two refusals, so a rejected picture does not use it up.
        QCOMPARE(chat->functions().put(full, "image/jpeg", jpeg(64)).status, 201);
        QCOMPARE(chat->functions().put(thumb, "image/jpeg", jpeg(16)).status, 201);

        RawHttp down(chat->server.port());
        down.send("GET /media/" + slot.value(QStringLiteral("day")).toString().toLatin1() + '/'
                  + slot.value(QStringLiteral("id")).toString().toLatin1() + ".jpg HTTP/1.1\r\nHost: x\r\n\r\n");
        const auto a = down.read();
        QVERIFY(a);
        QCOMPARE(a->status, 200);
        QCOMPARE(a->header("content-type"), QByteArray("image/jpeg"));
        QCOMPARE(a->header("x-content-type-options"), QByteArray("nosniff"));
        QCOMPARE(a->header("content-security-policy"), QByteArray("default-src 'none'"));
        // Unlike the file download, a photo carries no disposition header, which leaves the
        // browser free to show it in place.
        QVERIFY(a->header("content-disposition").isEmpty());
        // The picture must come back byte for byte as it was uploaded, not encoded anew.
        QCOMPARE(a->body, jpeg(64));
    }
};

// Runs with a QCoreApplication, which gives the sockets an event loop without needing a display;
// QImage can encode without a GUI application.
QTEST_GUILESS_MAIN(ServerUploadsTest)
#include "tst_server_uploads.moc"
