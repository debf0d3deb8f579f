// Chat media over real sockets: reservations, one-time upload paths, limits and hostile uploads,
// the /media paths with their headers and byte ranges, shared emoticons and deletion, kill -9.
#include "ChatFixture.h"

#include "store/Database.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QEventLoop>
#include <QImage>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

using namespace quillo::test;
using nakama::realtime::Envelope;
using Member = ChatFixture::Member;

namespace {

// Pads or cuts the small picture to exactly `size` bytes. The start stays a real JPEG as long as
// `size` is not below the picture's own length, so a test can sit right on a limit: jpeg(2049) is
// one byte over 2048.
QByteArray jpeg(int size)
{
    QByteArray b = FunctionsClient::tinyJpeg();
    b.resize(size, '\x22');
    return b;
}

// A real 4 × 4 PNG (the server reads the header of stored pictures) with `tail` after its end.
QByteArray png(const QByteArray &tail)
{
    // The tail comes after the picture's end, so the header still says 4 × 4 while the length and
    // hash depend on the tail. Different tails give different files of the same picture.
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(QColor(10, 200, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes + tail;
}

// Lower-case hex over the whole file, tail included: the form in which an emoticon reservation
// announces its `hash`.
QString sha256(const QByteArray &b) { return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex()); }

// Every stored file name under the media folder.
QStringList storedFiles(const QString &dataDir)
{
    // The last path segment is kept, so names from the day folders and from media/tmp land in one
    // flat list. A partial file left in a subfolder would therefore show up when hostileUploads()
    // compares the lists.
    QStringList out;
    QDirIterator it(dataDir + QStringLiteral("/media"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next().section(QLatin1Char('/'), -1);
    return out;
}

} // namespace

// initTestCase() starts one service with users a and b for the tests to share; a test that needs
// other options starts a ChatFixture of its own. A test reserves with reserve(), sends bytes with
// put() to the path it got back, and checks the result with get() or by a message on aSocket.
// killDuringUploads() restarts the shared service and replaces a's socket, and on Nakama a's token
// too.
class ServerMediaTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<ChatFixture> chat;
    Member a, b;
    // Stays joined to `room`, as the tests send on it without joining again.
    std::unique_ptr<RtClient> aSocket;
    QString room;  // a's one-to-one room with b

    // An upload has to go to the service that issued its path, so a test with its own ChatFixture
    // passes it as `on`; null means the shared one.
    RestAnswer put(const QString &path, const QByteArray &type, const QByteArray &body, ChatFixture *on = nullptr)
    {
        return (on ? on : chat.get())->functions().put(path, type, body);
    }
    // No token is passed, so media are fetched without signing in: the request carries the day and
    // id in its path and the given headers, such as Range.
    RestAnswer get(const QString &path, const QList<std::pair<QByteArray, QByteArray>> &headers = {})
    {
        return chat->functions().rest().call("GET", path, {}, {}, "application/json", headers);
    }
    // A payload without a roomId gets the shared room, and without `as` the request is made by a.
    // The answer holds the `id` and `day` that make up the download path, and the upload path in
    // `url` or, for a photo, two of them in `full` and `thumb`.
    QJsonObject reserve(const QJsonObject &payload, const Member *as = nullptr)
    {
        QJsonObject p = payload;
        if (!p.contains("roomId"))
            p.insert("roomId", room);
        return chat->call(as ? *as : a, "media_upload", p);
    }
    // Files are served as .dat whatever they were called: notes.txt with day 20260101 and id X is
    // at /media/20260101/X.dat. The name travels in the chat message instead.
    static QString fileUrl(const QJsonObject &r) { return QStringLiteral("/media/%1/%2.dat").arg(r.value("day").toString(), r.value("id").toString()); }

private slots:
    // QtTest skips the tests when this fails, so they can rely on the members being set. An
    // exception from member() is turned into a failure here, because one that leaves a test slot
    // would end the whole run.
    void initTestCase()
    {
        chat = std::make_unique<ChatFixture>();
        QVERIFY2(chat->start(), chat->failure.constData());
        try {
            a = chat->member();
            b = chat->member();
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
        aSocket = chat->socket(a);
        const auto channel = ChatFixture::joinDirect(*aSocket, b.userId);
        QVERIFY(channel);
        room = QString::fromStdString(*channel);
    }

    void photoRoundTrip()
    {
        // A photo is one reservation with two upload paths, and both pictures are stored under the
        // same id.
        const QJsonObject r = reserve({{"kind", "photo"}});
        const QString id = r.value("id").toString(), day = r.value("day").toString();
        QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(id).hasMatch());
        QVERIFY(QRegularExpression("^[0-9]{8}$").match(day).hasMatch());
        QVERIFY(r.value("thumb").toString().startsWith('/'));
        QVERIFY(r.value("full").toString() != r.value("thumb").toString());

        // The lengths differ, so pictures swapped on the way would fail the comparisons below.
        const QByteArray thumb = jpeg(300), full = jpeg(5000);
        QCOMPARE(put(r.value("thumb").toString(), "image/jpeg", thumb).status, 201);
        // Not served, nor sendable, until both pictures are there.
        QCOMPARE(get(QStringLiteral("/media/%1/%2_t.jpg").arg(day, id)).status, 404);
        // The same content is sent three times: refused while the full picture is missing, taken
        // once both are stored, and refused in another room.
        const QJsonObject image{{"t", "image"}, {"id", id}, {"day", day}, {"w", "640"}, {"h", "480"}};
        QVERIFY(ChatFixture::send(*aSocket, room.toStdString(), image)->has_error());
        QCOMPARE(put(r.value("full").toString(), "image/jpeg", full).status, 201);
        QCOMPARE(put(r.value("full").toString(), "image/jpeg", full).status, 404);  // one use only

        const RestAnswer served = get(QStringLiteral("/media/%1/%2.jpg").arg(day, id));
        QCOMPARE(served.status, 200);
        QCOMPARE(served.raw, full);
        QCOMPARE(served.headers.value("content-type"), QByteArray("image/jpeg"));
        QCOMPARE(served.headers.value("content-length"), QByteArray::number(full.size()));
        QCOMPARE(served.headers.value("x-content-type-options"), QByteArray("nosniff"));
        // 365 days × 86400 seconds = 31536000. A path takes one upload only, so its picture can be
        // cached for a year.
        QVERIFY(served.headers.value("cache-control").contains("max-age=31536000"));
        QCOMPARE(get(QStringLiteral("/media/%1/%2_t.jpg").arg(day, id)).raw, thumb);
        QCOMPARE(get(QStringLiteral("/media/20000101/%1.jpg").arg(id)).status, 404);  // wrong day
        QCOMPARE(get(QStringLiteral("/media/%1/%2.dat").arg(day, id)).status, 404);   // wrong kind

        QVERIFY(ChatFixture::send(*aSocket, room.toStdString(), image)->has_channel_message_ack());
        // Read from b's own room list. A photo has no text, so the preview is a fixed word.
        QCOMPARE(chat->listed(b, room).value("preview").toString(), QStringLiteral("사진"));
        // A photo belongs to the room it was uploaded for.
        const Member c = chat->member();
        // c has the right id and day and writes in a room that a is in too, yet the photo is
        // refused: knowing the id is not enough.
        auto sc = chat->socket(c);
        const auto other = ChatFixture::joinDirect(*sc, a.userId);
        QVERIFY(ChatFixture::send(*sc, *other, image)->has_error());
    }

    void hostileUploads_data()
    {
        // `how` picks the change that hostileUploads() makes to a good request, and `status` is
        // the expected answer to its last put().
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("status");
        QTest::newRow("png type for a photo") << "type" << 415;
        QTest::newRow("png bytes as jpeg") << "bytes" << 415;
        QTest::newRow("forged token") << "token" << 404;
        QTest::newRow("no token") << "notoken" << 404;
        QTest::newRow("unknown path") << "unknown" << 404;
        QTest::newRow("dot dot") << "dotdot" << 404;
        QTest::newRow("expired") << "expired" << 404;
        QTest::newRow("another user's path is still single use") << "twice" << 404;
    }

    void hostileUploads()
    {
        QFETCH(QString, how);
        QFETCH(int, status);
        // Every row starts from a valid file reservation. The two photo rows reserve a photo
        // besides and upload nothing to this one, so its file must be missing at the end there as
        // well.
        const QJsonObject r = reserve({{"kind", "file"}, {"name", "notes.txt"}});
        QString path = r.value("url").toString();
        QByteArray type = "application/octet-stream";
        QByteArray body = "plain text";
        if (how == "type" || how == "bytes") {
            const QJsonObject photo = reserve({{"kind", "photo"}});
            path = photo.value("full").toString();
            // For "type" the bytes are a JPEG under a PNG header; for "bytes" the header is right
            // and the bytes are a PNG. Both give 415, so the header and the content are each
            // checked.
            type = how == "type" ? "image/png" : "image/jpeg";
            body = how == "type" ? jpeg(400) : png("abc");
        } else if (how == "token") {
            // The length stays the same, so the refusal cannot come from a path of the wrong size.
            path = path.left(path.size() - 4) + "0000";
        } else if (how == "notoken") {
            path = path.section('?', 0, 0);
        } else if (how == "unknown") {
            // The query comes from a genuine reservation but the id in front of it is another one:
            // a token counts for its own id.
            path = "/upload/media/0123456789abcdef0123456789abcdef?" + path.section('?', 1);
        } else if (how == "dotdot") {
            // %2e%2e is a percent-encoded "..", so once decoded this path climbs out of the upload
            // folder.
            path = "/upload/media/%2e%2e/%2e%2e/quillo.db?" + path.section('?', 1);
        } else if (how == "expired") {
            if (ServerProcess::onNakama()) {
                // The expiry is signed into the path: a service whose paths live a second.
                ChatFixture shortLived({"--upload-lifetime", "1"});
                QVERIFY2(shortLived.start(), shortLived.failure.constData());
                const Member x = shortLived.member(), y = shortLived.member();
                auto sx = shortLived.socket(x);
                const QString dm = QString::fromStdString(*ChatFixture::joinDirect(*sx, y.userId));
                const QJsonObject late = shortLived.call(x, "media_upload", {{"roomId", dm}, {"kind", "file"}, {"name", "late.txt"}});
                // 1100 ms is just past the lifetime of 1 second given above.
                QTest::qWait(1100);
                QCOMPARE(put(late.value("url").toString(), type, body, &shortLived).status, status);
                // Nothing else was uploaded to this service, so its media folder must be empty.
                // The checks further down look at the shared service, hence the return.
                QVERIFY(storedFiles(shortLived.server.dataDir()).isEmpty());
                return;
            }
            // Without Nakama the expiry is a column, so a second connection to the service's
            // database sets it to 0 and no waiting is needed.
            quillo::server::Database db(chat->server.dataDir(), QStringLiteral("test-side"));
            // The id is the part with index 3 when the path is split at '/': "/upload/media/ID?…"
            // gives "", "upload", "media" and "ID?…". The second section() drops the query.
            db.exec(QStringLiteral("UPDATE media_uploads SET expires_ms = 0 WHERE id = ?"),
                    {path.section('/', 3, 3).section('?', 0, 0)});
        } else if (how == "twice") {
            // The first upload succeeds and uses up the path; the common put() below repeats it
            // unchanged.
            QCOMPARE(put(path, type, body).status, 201);
        }
        // Taken after the branches above, so in the "twice" row the first, valid upload is already
        // in the list.
        const QStringList before = storedFiles(chat->server.dataDir());
        QCOMPARE(put(path, type, body).status, status);
        // Nothing stored, nothing left over.
        QCOMPARE(storedFiles(chat->server.dataDir()), before);
        // In the "twice" row the first upload did store this file, so a 404 would be wrong there.
        if (how != "twice")
            QCOMPARE(get(fileUrl(r)).status, 404);
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("name");
        // An empty code means that the reservation is accepted.
        QTest::addColumn<QString>("code");
        QTest::newRow("pdf") << "보고서.pdf" << "";
        QTest::newRow("archive") << "backup.tar.gz" << "";
        // Without a dot there is no extension, and the bare name "exe" is no reason to refuse.
        QTest::newRow("no extension") << "exe" << "";
        QTest::newRow("exe") << "setup.exe" << "BAD_FILE_TYPE";
        QTest::newRow("upper case") << "SETUP.EXE" << "BAD_FILE_TYPE";
        // The dot at the end must not hide the extension before it.
        QTest::newRow("trailing dot") << "run.bat." << "BAD_FILE_TYPE";
        QTest::newRow("installer") << "install.msi" << "BAD_FILE_TYPE";
        QTest::newRow("script") << "tool.ps1" << "BAD_FILE_TYPE";
        QTest::newRow("empty") << "" << "BAD_REQUEST";
        QTest::newRow("control") << "a\nb.txt" << "BAD_REQUEST";
    }

    void fileNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, code);
        QCOMPARE(chat->refusal(a, "media_upload", {{"roomId", room}, {"kind", "file"}, {"name", name}}), code);
    }

    void fileMessagesMatchTheirReservation_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("code");
        // "plain text" is 5 + 1 + 4 = 10 bytes, the size of what
        // fileMessagesMatchTheirReservation() uploads.
        QTest::newRow("as reserved") << "notes.txt" << "10" << "";
        // This name and those down to report.txt.scr also differ from the reserved notes.txt, yet
        // BAD_FILE_TYPE is expected: the type is judged ahead of the match with the reservation.
        QTest::newRow("exe") << "setup.exe" << "10" << "BAD_FILE_TYPE";
        QTest::newRow("bat") << "run.bat" << "10" << "BAD_FILE_TYPE";
        QTest::newRow("lnk") << "link.lnk" << "10" << "BAD_FILE_TYPE";
        QTest::newRow("hta") << "page.hta" << "10" << "BAD_FILE_TYPE";
        QTest::newRow("js") << "x.js" << "10" << "BAD_FILE_TYPE";
        QTest::newRow("hidden behind a second extension") << "report.txt.scr" << "10" << "BAD_FILE_TYPE";
        QTest::newRow("another name") << "notes-final.txt" << "10" << "FILE_MISMATCH";
        QTest::newRow("another size") << "notes.txt" << "11" << "FILE_MISMATCH";
        QTest::newRow("no size") << "notes.txt" << "0" << "FILE_MISMATCH";
    }

    void fileMessagesMatchTheirReservation()
    {
        // A modified client reserves a harmless name and sends its message under another one.
        QFETCH(QString, name);
        QFETCH(QString, size);
        QFETCH(QString, code);
        const QJsonObject r = reserve({{"kind", "file"}, {"name", "notes.txt"}});
        QCOMPARE(put(r.value("url").toString(), "application/octet-stream", "plain text").status, 201);
        const QJsonObject file{{"t", "file"}, {"id", r.value("id")}, {"day", r.value("day")}, {"name", name}, {"size", size}};
        const auto answer = ChatFixture::send(*aSocket, room.toStdString(), file);
        QVERIFY(answer);
        // For an ack, error() gives protobuf's empty default message, so the accepted row compares
        // "" with "".
        QCOMPARE(QString::fromStdString(answer->error().message()), code);
        QCOMPARE(answer->has_channel_message_ack(), code.isEmpty());
    }

    void fileLimits()
    {
        // Exactly 30 MiB is taken; one byte more is refused with nothing stored.
        const QJsonObject fits = reserve({{"kind", "file"}, {"name", "big.bin"}});
        // 30 × 1024 × 1024 = 31457280. The append() below makes it 31457281, one byte too many.
        QByteArray body(31457280, '\x5a');
        QCOMPARE(put(fits.value("url").toString(), "application/octet-stream", body).status, 201);
        QCOMPARE(get(fileUrl(fits)).headers.value("content-length"), QByteArray("31457280"));
        const QJsonObject over = reserve({{"kind", "file"}, {"name", "big.bin"}});
        body.append('\x5a');
        QCOMPARE(put(over.value("url").toString(), "application/octet-stream", body).status, 413);
        QCOMPARE(get(fileUrl(over)).status, 404);
        // Programs are refused by their bytes too.
        const QJsonObject program = reserve({{"kind", "file"}, {"name", "readme.txt"}});
        // The length 4 is given because the text holds a zero byte, which would otherwise end it
        // early. The next put() uses the same path and gets 415, not 404: a refused upload does
        // not use up its path.
        QCOMPARE(put(program.value("url").toString(), "application/octet-stream", QByteArray("MZ\x90\x00", 4) + QByteArray(100, 0)).status, 415);
        // The literal is split because E is a hex digit and would be read as part of the \x7F
        // escape.
        QCOMPARE(put(program.value("url").toString(), "application/octet-stream", "\x7F" "ELF\x02\x01").status, 415);
    }

    void photoLimitsAndSwitch()
    {
        ChatFixture limited({"--photo-max-bytes", "2048", "--photo-day-limit", "2"});
        QVERIFY2(limited.start(), limited.failure.constData());
        const Member x = limited.member(), y = limited.member();
        auto sx = limited.socket(x);
        const QString dm = QString::fromStdString(*ChatFixture::joinDirect(*sx, y.userId));
        const QJsonObject first = limited.call(x, "media_upload", {{"roomId", dm}, {"kind", "photo"}});
        // A refusal for size leaves the path open, so the same path takes the 2048-byte picture
        // next.
        QCOMPARE(put(first.value("full").toString(), "image/jpeg", jpeg(2049), &limited).status, 413);
        QCOMPARE(put(first.value("full").toString(), "image/jpeg", jpeg(2048), &limited).status, 201);
        // Never uploaded, but it counts: the third reservation of the day is refused although one
        // photo is stored. The limit of 2 is on reservations.
        limited.call(x, "media_upload", {{"roomId", dm}, {"kind", "photo"}});
        QCOMPARE(limited.refusal(x, "media_upload", {{"roomId", dm}, {"kind", "photo"}}), QStringLiteral("MEDIA_DAY_LIMIT"));
        // Other kinds are not photos.
        QCOMPARE(limited.refusal(x, "media_upload", {{"roomId", dm}, {"kind", "file"}, {"name", "a.txt"}}), QString());

        ChatFixture off({"--media", "off"});
        QVERIFY2(off.start(), off.failure.constData());
        const Member v = off.member(), w = off.member();
        auto sv = off.socket(v);
        const QString dm2 = QString::fromStdString(*ChatFixture::joinDirect(*sv, w.userId));
        // The name goes with the file kind, so both requests are well formed and MEDIA_OFF is the
        // reason left to refuse them.
        for (const char *kind : {"photo", "file"}) {
            QJsonObject p{{"roomId", dm2}, {"kind", kind}};
            if (QByteArray(kind) == "file")
                p.insert("name", "a.txt");
            QCOMPARE(off.refusal(v, "media_upload", p), QStringLiteral("MEDIA_OFF"));
        }
    }

    void roomListSaysHowLongMediaAreKept()
    {
        // The client shows this beside photos and files, so it must be the service's own setting.
        QCOMPARE(chat->call(a, "chat_list", {}).value("mediaKeepDays").toInt(), 5);
        // 9 differs from the 5 expected of the shared service, so a fixed number in the answer
        // could not pass both checks.
        ChatFixture longer({"--media-keep-days", "9"});
        QVERIFY2(longer.start(), longer.failure.constData());
        const Member x = longer.member();
        QCOMPARE(longer.call(x, "chat_list", {}).value("mediaKeepDays").toInt(), 9);
    }

    void ranges_data()
    {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("length");
        // The stored file has 1000 bytes, numbered 0 to 999; `from` and `length` describe the
        // slice expected as the body.
        QTest::newRow("none") << QByteArray() << 200 << 0 << 1000;
        QTest::newRow("first ten") << QByteArray("bytes=0-9") << 206 << 0 << 10;
        QTest::newRow("middle") << QByteArray("bytes=500-599") << 206 << 500 << 100;
        QTest::newRow("resume to end") << QByteArray("bytes=900-") << 206 << 900 << 100;
        // A range without a start counts from the end: the last 5 of 1000 bytes begin at 1000 - 5
        // = 995.
        QTest::newRow("last bytes") << QByteArray("bytes=-5") << 206 << 995 << 5;
        // The end is cut to the last byte, 999, which leaves 990 to 999: ten bytes.
        QTest::newRow("end past size") << QByteArray("bytes=990-5000") << 206 << 990 << 10;
        // The last byte is 999, so nothing is left to serve. ranges() does not look at `from` and
        // `length` for a 416.
        QTest::newRow("past the end") << QByteArray("bytes=1000-") << 416 << 0 << 0;
        // A list of ranges, like the unknown unit below, is answered as if there were no Range
        // header.
        QTest::newRow("several") << QByteArray("bytes=0-1,5-6") << 200 << 0 << 1000;
        QTest::newRow("other unit") << QByteArray("items=0-1") << 200 << 0 << 1000;
    }

    void ranges()
    {
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(int, from);
        QFETCH(int, length);
        // Runs once, on the first row, and is kept for the others, so the whole table reads one
        // stored file. A failed upload would show in the status of the rows.
        static const QJsonObject stored = [this] {
            const QJsonObject r = reserve({{"kind", "file"}, {"name", "digits.txt"}});
            QByteArray body;
            for (int i = 0; i < 1000; ++i)
                body.append(char('0' + i % 10));
            put(r.value("url").toString(), "application/octet-stream", body);
            return r;
        }();
        // Byte i is the digit i % 10, so a slice shows where it was cut: the last five bytes must
        // read 56789.
        QByteArray all;
        for (int i = 0; i < 1000; ++i)
            all.append(char('0' + i % 10));
        QList<std::pair<QByteArray, QByteArray>> headers;
        if (!range.isEmpty())
            headers.append({"Range", range});
        const RestAnswer answer = get(fileUrl(stored), headers);
        QCOMPARE(answer.status, status);
        if (status == 416) {
            QCOMPARE(answer.headers.value("content-range"), QByteArray("bytes */1000"));
            return;
        }
        QCOMPARE(answer.raw, all.mid(from, length));
        QCOMPARE(answer.headers.value("content-length"), QByteArray::number(length));
        QCOMPARE(answer.headers.value("accept-ranges"), QByteArray("bytes"));
        // Content-Range names the last byte, not the one after it: from 500 with length 100 gives
        // 500 + 100 - 1 = 599.
        if (status == 206)
            QCOMPARE(answer.headers.value("content-range"),
                     QStringLiteral("bytes %1-%2/1000").arg(from).arg(from + length - 1).toLatin1());
    }

    void sharedEmoticonsAndDeletion()
    {
        const QByteArray picture = png(QByteArray(500, '\x42'));
        const QString hash = sha256(picture);
        const QJsonObject first = reserve({{"kind", "emoticon"}, {"ext", "png"}, {"hash", hash}});
        QCOMPARE(first.value("reuse").toBool(), false);
        const QString url = first.value("url").toString();
        // The stored bytes must be the announced ones, of the announced type.
        QCOMPARE(put(url, "image/png", png("other bytes")).status, 400);
        QCOMPARE(put(url, "image/gif", picture).status, 415);
        // The two refusals above did not use up the url: the correct upload still goes through on
        // it.
        QCOMPARE(put(url, "image/png", picture).status, 201);

        const Member c = chat->member(), d = chat->member();
        auto sc = chat->socket(c);
        const std::string otherRoom = *ChatFixture::joinDirect(*sc, d.userId);
        // c announces the same hash for another room and gets the id and day of the stored picture
        // but no url, as there is nothing left to upload.
        const QJsonObject again = chat->call(c, "media_upload", {{"roomId", QString::fromStdString(otherRoom)}, {"kind", "emoticon"}, {"ext", "png"}, {"hash", hash}});
        QCOMPARE(again.value("reuse").toBool(), true);
        QCOMPARE(again.value("id"), first.value("id"));
        QCOMPARE(again.value("day"), first.value("day"));
        QVERIFY(!again.contains("url"));
        QCOMPARE(chat->refusal(a, "media_upload", {{"roomId", room}, {"kind", "emoticon"}, {"ext", "bmp"}, {"hash", hash}}), QStringLiteral("BAD_FILE_TYPE"));
        QCOMPARE(chat->refusal(a, "media_upload", {{"roomId", room}, {"kind", "emoticon"}, {"ext", "png"}, {"hash", "ABC"}}), QStringLiteral("BAD_REQUEST"));

        const QString id = first.value("id").toString(), day = first.value("day").toString();
        const QJsonObject emoticon{{"t", "emoticon"}, {"id", id}, {"day", day}, {"ext", "png"}, {"w", "64"}, {"h", "64"}};
        // Both messages point at one stored picture, which the deletions below take away one at a
        // time.
        const auto mine = ChatFixture::send(*aSocket, room.toStdString(), emoticon);
        const auto theirs = ChatFixture::send(*sc, otherRoom, emoticon);
        QVERIFY(mine->has_channel_message_ack() && theirs->has_channel_message_ack());
        // Emoticons are served under /media/k and keep their extension in the path, unlike files.
        const QString served = QStringLiteral("/media/k/%1/%2.png").arg(day, id);
        const RestAnswer shown = get(served);
        QCOMPARE(shown.raw, picture);
        QCOMPARE(shown.headers.value("content-type"), QByteArray("image/png"));
        QCOMPARE(get(QStringLiteral("/media/k/%1/%2.gif").arg(day, id)).status, 404);

        // Deleting one message keeps the picture the other still shows; the last one takes it along.
        QVERIFY(ChatFixture::deleteMessage(*aSocket, room.toStdString(), mine->channel_message_ack().message_id())->has_channel_message_ack());
        // The first push of this emoticon has no `deleted` key, which reads as false, so the wait
        // passes over it and ends at the deletion.
        const auto deleted = ChatFixture::waitContent(*aSocket, "emoticon", [](const QJsonObject &c) { return c.value("deleted").toBool(); });
        QVERIFY(deleted);
        // QJsonObject gives its keys sorted. The id, day and extension are gone, so a deleted
        // message no longer points at its picture, while its number stays.
        QCOMPARE(deleted->keys(), (QStringList{"deleted", "seq", "t"}));
        QCOMPARE(chat->listed(a, room).value("preview").toString(), QStringLiteral("삭제된 메시지입니다"));
        QCOMPARE(get(served).status, 200);
        QVERIFY(ChatFixture::deleteMessage(*sc, otherRoom, theirs->channel_message_ack().message_id())->has_channel_message_ack());
        QCOMPARE(get(served).status, 404);
        QVERIFY(!storedFiles(chat->server.dataDir()).contains(id + ".png"));
        // Only the sender deletes, and a deleted message stays deleted.
        QVERIFY(ChatFixture::deleteMessage(*aSocket, otherRoom, theirs->channel_message_ack().message_id())->has_error());
    }

    void killDuringUploads()
    {
        QList<QJsonObject> reserved;
        QList<QByteArray> bodies;
        // Eight bodies of 2 MiB, each filled with its own letter from a to h, so a file cut short
        // or stored under the wrong id differs from its body.
        for (int i = 0; i < 8; ++i) {
            reserved << reserve({{"kind", "file"}, {"name", QStringLiteral("part%1.bin").arg(i)}});
            bodies << QByteArray(2 * 1024 * 1024, char('a' + i));
        }
        QNetworkAccessManager net;
        QEventLoop loop;
        int finished = 0;
        for (int i = 0; i < reserved.size(); ++i) {
            QNetworkRequest request(chat->server.baseUrl().resolved(QUrl(reserved[i].value("url").toString())));
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
            QNetworkReply *reply = net.put(request, bodies[i]);
            // The loop ends at the first finished upload, when others are likely still on their
            // way. It is also the connection's context: destroyed before `net` and its replies, it
            // takes the callback with it.
            connect(reply, &QNetworkReply::finished, &loop, [&] {
                if (++finished == 1)
                    loop.quit();
            });
        }
        // Ends the wait after 10 seconds if no upload finishes at all.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        chat->server.killMediaStore();
        QVERIFY(chat->server.start());
        // Every medium is either whole or not there at all, and no path takes a second upload.
        QList<int> served;
        for (int i = 0; i < reserved.size(); ++i) {
            const RestAnswer answer = get(fileUrl(reserved[i]));
            QVERIFY2(answer.status == 404 || (answer.status == 200 && answer.raw == bodies[i]), qPrintable(QString::number(answer.status)));
            served << answer.status;
            if (answer.status == 200)
                QCOMPARE(put(reserved[i].value("url").toString(), "application/octet-stream", bodies[i]).status, 404);
        }
        QVERIFY(QDir(chat->server.dataDir() + "/media/tmp").entryList(QDir::Files).isEmpty());
        if (ServerProcess::onNakama()) {
            // Nakama killed in turn: the media stay. Its sessions were in memory only.
            chat->server.kill();
            QVERIFY(chat->server.start());
            // `served` holds the statuses from before this second kill: what was whole stays 200,
            // what was missing stays 404.
            for (int i = 0; i < reserved.size(); ++i)
                QCOMPARE(get(fileUrl(reserved[i])).status, served[i]);
            // b's token is left as it is, since just b's user id is used below.
            a.token = chat->functions().login(a.email, a.password).body.value("token").toString();
        }
        // A new socket that can open the room again shows that chat works after the restart.
        aSocket = chat->socket(a);
        QVERIFY(ChatFixture::joinDirect(*aSocket, b.userId));
    }
};

// Runs without a GUI application, which is enough for QImage and gives the network code its event
// loop.
QTEST_GUILESS_MAIN(ServerMediaTest)
#include "tst_server_media.moc"
