/*
 * Drives the download function against a small HTTP server inside the test process and compares
 * the resulting files with what the server sent. Each test makes its own server, runs the download
 * to its end with runTask or failureOf, then looks at the returned path, the bytes on disk and the
 * server's request count. That count is how a test tells a reused file from a fresh download. The
 * tests share one temporary folder, which is emptied between them, so the numbered names they
 * expect start afresh.
 */
#include "CoroTest.h"
#include "diagnostics/Failures.h"
#include "media/Download.h"
#include "media/DownloadIndex.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace quillo::media;
using quillo::diagnostics::StateError;
using quillo::test::runTask;

namespace {

// A loopback HTTP/1.1 server with a few fixed answers, one request per connection.
class FileServer : public QObject {
public:
    FileServer()
    {
        // This matches the default size in download() and the length of the files the tests plant,
        // so length alone can't tell one file from another.
        body = QByteArray(300000, 'q');
        // One newConnection signal may stand for several waiting sockets, hence the loop. The
        // socket is the context of its own readyRead handler, so the handler ends with it.
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = _server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { _answer(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // No port is given, so the system picks a free one and url() has to ask for it.
        QVERIFY(_server.listen(QHostAddress::LocalHost));
    }

    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(_server.serverPort()).arg(path));
    }

    QByteArray body;
    int requests = 0;

private:
    // Collects bytes per socket until the blank line that ends the headers, since a request may
    // arrive in pieces. The path is the second word of the request line: "GET /file HTTP/1.1"
    // gives "/file". A path with no branch here is counted and then closed without an answer.
    void _answer(QTcpSocket *socket)
    {
        _pending[socket] += socket->readAll();
        if (!_pending[socket].contains("\r\n\r\n"))
            return;
        ++requests;
        const QByteArray path = _pending[socket].split(' ').value(1);
        // The entry is keyed by the socket's address, which a later socket could be given again,
        // so it must not outlive the request.
        _pending.remove(socket);
        if (path == "/file") {
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size())
                          + "\r\nConnection: close\r\n\r\n");
            // In pieces, so that progress is reported more than once.
            for (qsizetype at = 0; at < body.size(); at += 65536)
                socket->write(body.mid(at, 65536));
        } else if (path == "/unannounced") {
            // Without a Content-Length the client learns the end of the body from the closing
            // connection.
            socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body);
        } else if (path == "/missing") {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found");
        } else if (path == "/broken") {
            socket->write("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\nConnection: close\r\n\r\noops");
        } else if (path == "/cut") {
            // Announces 900000 bytes but sends 1000, so the close comes in the middle of the body.
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 900000\r\nConnection: close\r\n\r\n" + body.left(1000));
        }
        // Queued bytes are still written before the connection closes, so large answers arrive
        // whole.
        socket->disconnectFromHost();
    }

    QTcpServer _server;
    QHash<QTcpSocket *, QByteArray> _pending;
};

// Turns a caught failure into text that can be compared. Only a StateError yields its bare
// message; another standard exception gets the "other: " prefix and so can't pass for an expected
// message. A null pointer, meaning no failure, gives an empty string.
QString failureText(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const StateError &state) {
        return state.message();
    } catch (const std::exception &other) {
        return QStringLiteral("other: ") + QString::fromUtf8(other.what());
    }
    return {};
}

} // namespace

class DownloadTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir _downloads;
    // Builds the expected path of a saved file. An empty name gives the folder itself, with a
    // trailing slash.
    QString quillo(const QString &name) const { return _downloads.path() + QStringLiteral("/Quillo/") + name; }

private slots:
    // QtTest calls this after each test function and each data row. The index file lies in the
    // same folder and goes with it, so no media id is remembered from one test to the next.
    void cleanup() { QDir(_downloads.path() + QStringLiteral("/Quillo")).removeRecursively(); }

    void streamsToDiskWithProgress_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("expected");
        QTest::addColumn<double>("last");
        // The announced length serves as the total although the expected size is 0: 300000 /
        // 300000 = 1.0.
        QTest::newRow("announced length") << "/file" << qint64(0) << 1.0;
        QTest::newRow("expected size stands in") << "/unannounced" << qint64(300000) << 1.0;
        // Nothing announced and nothing expected: the total is 1 byte.
        QTest::newRow("neither") << "/unannounced" << qint64(0) << 300000.0;
    }
    void streamsToDiskWithProgress()
    {
        QFETCH(QString, path);
        QFETCH(qint64, expected);
        QFETCH(double, last);
        FileServer server;
        QList<double> progress;
        // The slash in "a/b.bin" must become an underscore, or the name would point into a
        // subfolder.
        const QString file = runTask(_downloadFileIn(_downloads.path(), server.url(path), QStringLiteral("m1"),
                                                     QStringLiteral("a/b.bin"), expected,
                                                     [&](double share) { progress << share; }));
        QCOMPARE(file, quillo(QStringLiteral("a_b.bin")));
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), server.body);
        // Checked first because last() may not be called on an empty list.
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last(), last);
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));
    }

    // QtTest runs only slots that return void and take no parameters, so this helper is not run as
    // a test despite its section.
    QString download(FileServer &server, const QString &mediaId, const QString &name, qint64 size = 300000)
    {
        return runTask(_downloadFileIn(_downloads.path(), server.url(QStringLiteral("/file")), mediaId, name, size, {}));
    }

    // Which file belongs to a message is decided by its media id, never by name and length: a
    // file of the same name and length that is already there is another file.
    void sameNameAndLengthIsAnotherFile()
    {
        FileServer server;
        QDir().mkpath(quillo(QString()));
        QFile planted(quillo(QStringLiteral("report.pdf")));
        QVERIFY(planted.open(QIODevice::WriteOnly));
        // Same length as the served body but other bytes, so the content comparison below shows
        // which file was returned.
        planted.write(QByteArray(300000, 'x'));
        planted.close();

        const QString first = download(server, QStringLiteral("m1"), QStringLiteral("report.pdf"));
        QCOMPARE(first, quillo(QStringLiteral("report (2).pdf")));
        QCOMPARE(server.requests, 1);
        QFile saved(first);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), server.body);

        // The same media again: its own file, without the network.
        QCOMPARE(download(server, QStringLiteral("m1"), QStringLiteral("report.pdf")), first);
        QCOMPARE(server.requests, 1);
        // Another media of that name and length: a file of its own.
        QCOMPARE(download(server, QStringLiteral("m2"), QStringLiteral("report.pdf")), quillo(QStringLiteral("report (3).pdf")));
        QCOMPARE(server.requests, 2);
        // The index survives the process: another run finds m1's file the same way.
        QCOMPARE(DownloadIndex(quillo(QString())).find(QStringLiteral("m1")), std::optional<QString>(first));
    }

    // A downloaded file changed since (edited, replaced) is no longer the media's: it stays as
    // the user left it and the media downloads again beside it.
    void changedFileIsDownloadedAgain()
    {
        FileServer server;
        const QString first = download(server, QStringLiteral("m1"), QStringLiteral("notes.txt"));
        QFile edited(first);
        QVERIFY(edited.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The length stays at 300000, which leaves the modification time as the sign of the
        // change.
        edited.write(QByteArray(300000, 'e'));
        // Flushed before the time is set, since a later write of buffered data would move the time
        // to now again.
        edited.flush();
        // A full minute back, so the time differs from the recorded one even where file times are
        // coarse.
        QVERIFY(edited.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
        edited.close();
        const QString again = download(server, QStringLiteral("m1"), QStringLiteral("notes.txt"));
        QCOMPARE(again, quillo(QStringLiteral("notes (2).txt")));
        QCOMPARE(server.requests, 2);
        QVERIFY(edited.open(QIODevice::ReadOnly));
        QCOMPARE(edited.readAll(), QByteArray(300000, 'e'));

        // Deleted by the user: downloaded again, under the first free name.
        QVERIFY(QFile::remove(again));
        // The edited file still holds "notes.txt", so the first free name is "notes (2).txt" once
        // more.
        QCOMPARE(download(server, QStringLiteral("m1"), QStringLiteral("notes.txt")), again);
        QCOMPARE(server.requests, 3);
    }

    // A damaged index is no index: nothing is taken for downloaded, and the next download
    // writes a sound one.
    void damagedIndexIsIgnored()
    {
        FileServer server;
        const QString first = download(server, QStringLiteral("m1"), QStringLiteral("a.bin"));
        QFile index(quillo(DownloadIndex::fileName()));
        QVERIFY(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The array after "m1" is never closed, so the text doesn't parse as a whole. The "m9"
        // entry before it is complete and points outside the folder; it must not be picked up
        // either.
        index.write(R"({"m9": {"name": "../../outside", "size": 1, "modified": 1}, "m1": [)");
        index.close();
        QCOMPARE(download(server, QStringLiteral("m1"), QStringLiteral("a.bin")), quillo(QStringLiteral("a (2).bin")));
        QCOMPARE(DownloadIndex(quillo(QString())).find(QStringLiteral("m9")), std::nullopt);
        // Same path and still two requests: the download before this one recorded m1 in a readable
        // index.
        QCOMPARE(download(server, QStringLiteral("m1"), QStringLiteral("a.bin")), quillo(QStringLiteral("a (2).bin")));
        QCOMPARE(server.requests, 2);
        QVERIFY(QFileInfo::exists(first));
    }

    // A name longer than the file system takes is saved shortened, the extension kept.
    void longNameIsSaved()
    {
        FileServer server;
        const QString name = QString(200, QChar(0xAC00)) + QStringLiteral(".hwpx"); // 600 bytes in UTF-8
        const QString file = download(server, QStringLiteral("m1"), name);
        QVERIFY(file.endsWith(QStringLiteral(".hwpx")));
        // Common file systems limit a name to 255 bytes, not characters. This name has 600 + 5
        // bytes, so it has to be cut.
        QVERIFY(QFileInfo(file).fileName().toUtf8().size() <= 255);
        QCOMPARE(QFileInfo(file).size(), server.body.size());
        // The second copy also needs room for " (2)" within the same 255 bytes.
        const QString second = download(server, QStringLiteral("m2"), name);
        QVERIFY(second.endsWith(QStringLiteral(" (2).hwpx")));
        QVERIFY(QFileInfo(second).fileName().toUtf8().size() <= 255);
        QCOMPARE(QFileInfo(second).size(), server.body.size());
    }

    // A 404 is reported as an expired file, with the given number of days in the text; the other
    // failures share one general message.
    void failuresLeaveNoFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("keepDays");  // the service's
        QTest::addColumn<QString>("message");
        QTest::newRow("404") << "/missing" << 5 << QStringLiteral("보관 기간(5일)이 지난 파일입니다");
        QTest::newRow("404, kept longer") << "/missing" << 9 << QStringLiteral("보관 기간(9일)이 지난 파일입니다");
        QTest::newRow("500") << "/broken" << 5 << QStringLiteral("파일을 받지 못했습니다");
        QTest::newRow("cut short") << "/cut" << 5 << QStringLiteral("파일을 받지 못했습니다");
    }
    void failuresLeaveNoFile()
    {
        QFETCH(QString, path);
        QFETCH(int, keepDays);
        QFETCH(QString, message);
        FileServer server;
        // The expected size equals the length "/cut" announces, so that row fails on the early
        // close and not on a differing size.
        const auto error = quillo::test::failureOf(_downloadFileIn(_downloads.path(), server.url(path), QStringLiteral("m1"),
                                                                   QStringLiteral("gone.txt"), 900000, {}, keepDays));
        QCOMPARE(failureText(error), message);
        QVERIFY(!QFileInfo::exists(quillo(QStringLiteral("gone.txt"))));
    }

    void refusedConnection()
    {
        quint16 port;
        {
            // The probe is given a free port and releases it at the end of this block, leaving a
            // port number on which nothing listens.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            port = probe.serverPort();
        }
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/file").arg(port));
        const auto error = quillo::test::failureOf(
            _downloadFileIn(_downloads.path(), url, QStringLiteral("m1"), QStringLiteral("x.txt"), 0, {}));
        QCOMPARE(failureText(error), QStringLiteral("파일을 받지 못했습니다"));
        QVERIFY(!QFileInfo::exists(quillo(QStringLiteral("x.txt"))));
    }
};

// Sockets need an event loop but no window system, so a core application is enough.
QTEST_GUILESS_MAIN(DownloadTest)
#include "DownloadTest.moc"
